// Native callers may pass null where a JNIEnv or a Java string belongs:
// each exported handle-layer function answers with the failure result it
// already has, and never crashes.
#include <gtest/gtest.h>

#include "exif_handle.h"
#include "java_string_copy.h"
#include "fake_jni.h"
#include "handle_registry.h"
#include "jpeg_fixture.h"
#include "log_capture.h"
#include "test_files.h"

namespace {

// The line logged when a Begin call gets a path but no environment to read it with.
const LogLine kNoEnv = imglibLine(6, "NG - JNIEnv is null.");

TEST(NullArguments, StringCopyGivesNullForANullEnvOrString) {
    FakeJni jni;
    jstring s = jni.string("/a.jpg");
    EXPECT_EQ(allocAndConvertString(nullptr, s), nullptr);
    jstring none = nullptr;
    EXPECT_EQ(allocAndConvertString(jni.env(), none), nullptr);
    // Neither call may get as far as asking for the string's characters, as there would be no copy
    // to show for them.
    EXPECT_EQ(jni.charsHandedOut(), 0);
}

TEST(NullArguments, BeginWithAPathButNoEnvGivesZero) {
    FakeJni jni;
    LogCapture log;
    // The count is compared with its value at the start, not with 0, so handles left live
    // elsewhere in the process do not matter.
    const std::size_t live = imglib::liveHandleCount();
    EXPECT_EQ(readExifDataBegin(nullptr, nullptr, jni.string("/a.jpg")), 0);
    EXPECT_EQ(modifyExifDataBegin(nullptr, nullptr, jni.string("/a.jpg")), 0);
    EXPECT_EQ(log.lines(), std::vector<LogLine>(2, kNoEnv));
    EXPECT_EQ(imglib::liveHandleCount(), live);
}

TEST(NullArguments, CallsOnALiveHandleWithoutAnEnvFailAndEndStillFreesIt) {
    FakeJni jni;
    TempDir dir;
    imglib::ExifDataPtr exif = newExifData();
    addAscii(exif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "Quorvel");
    const std::string path = dir.file("photo.jpg");
    writeFile(path, jpegWithExif(exif.get()));
    const Bytes before = readFile(path);

    // Without a path modifyExifDataBegin needs no env.
    jint h = modifyExifDataBegin(nullptr, nullptr, nullptr);
    ASSERT_NE(h, 0);
    LogCapture log;
    // Setting a string needs the environment to read the value, so it fails as a null value would.
    // The integer calls below touch no Java object and work without one.
    EXPECT_EQ(setExifTagString(nullptr, nullptr, h, 3, 1, jni.string("N")), -1);
    EXPECT_EQ(setExifTagInt(nullptr, nullptr, h, 0, EXIF_TAG_ORIENTATION, 3), 0);
    EXPECT_EQ(getExifTagInt(nullptr, nullptr, h, 0, EXIF_TAG_ORIENTATION), 3);
    // Without an environment the path cannot be read, so End fails as it does for a null path: the
    // handle is freed and the photo stays as it was.
    EXPECT_EQ(modifyExifDataEnd(nullptr, nullptr, h, jni.string(path)), -1);
    EXPECT_EQ(imglib::lookupHandle(h), nullptr);
    EXPECT_EQ(readFile(path), before);
    // Only the string setter logs; the failed End adds no line.
    EXPECT_EQ(log.lines(), std::vector<LogLine>{imglibLine(6, "NG - value is null.")});

    h = readExifDataBegin(jni.env(), nullptr, jni.string(path));
    ASSERT_NE(h, 0);
    // The file does have a Make, so null here means that no Java string could be made, not that
    // the tag is missing.
    EXPECT_EQ(getExifTagString(nullptr, nullptr, h, 0, EXIF_TAG_MAKE), nullptr);
    EXPECT_EQ(readExifDataEnd(nullptr, nullptr, h), 0);
    EXPECT_EQ(jni.charsHandedOut(), jni.charsHandedBack());
}

}  // namespace
