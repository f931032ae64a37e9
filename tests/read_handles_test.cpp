/*
 * Opens photos with readExifDataBegin, inspects the record behind the handle with lookupHandle,
 * and closes it with readExifDataEnd. Return values and, in most cases, the exact log lines are
 * compared. A null path, a missing file and a JPEG without EXIF data give 0, while an empty path
 * gives a real handle that must still be closed. Live handles are counted against the number at
 * the start of the test, so a failed open that left a record behind would show.
 */
#include <gtest/gtest.h>

#include "exif_handle.h"
#include "fake_jni.h"
#include "handle_registry.h"
#include "jpeg_fixture.h"
#include "log_capture.h"
#include "test_files.h"

namespace {

class ReadHandles : public ::testing::Test {
protected:
    FakeJni jni;
    LogCapture log;
    TempDir dir;

    std::string photoWithExif() {
        imglib::ExifDataPtr exif = newExifData();
        addAscii(exif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "Quorvel");
        std::string path = dir.file("photo.jpg");
        writeFile(path, jpegWithExif(exif.get()));
        return path;
    }
};

TEST_F(ReadHandles, NullPathGivesZeroAndTheMessage) {
    std::size_t live = imglib::liveHandleCount();
    EXPECT_EQ(readExifDataBegin(jni.env(), nullptr, nullptr), 0);
    EXPECT_EQ(log.lines(), std::vector<LogLine>{imglibLine(6, "NG - filePath is null.")});
    EXPECT_EQ(imglib::liveHandleCount(), live);
}

TEST_F(ReadHandles, EmptyPathOrNoCharsGivesAHandleWithoutExifData) {
    // The second string is one whose characters cannot be had; it must act like the empty path.
    for (jstring path : {jni.string(""), jni.stringWithoutChars()}) {
        jint handle = readExifDataBegin(jni.env(), nullptr, path);
        ASSERT_NE(handle, 0);
        EXIF_HANDLE *record = imglib::lookupHandle(handle);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->exifData, nullptr);
        EXPECT_EQ(readExifDataEnd(jni.env(), nullptr, handle), 0);
    }
    EXPECT_TRUE(log.lines().empty());
    // Each string's characters must be given back, or a real JVM would leak them.
    EXPECT_EQ(jni.charsHandedOut(), jni.charsHandedBack());
}

TEST_F(ReadHandles, MissingFileLogsThePathThenTheWarningAndGivesZero) {
    std::string missing = dir.file("missing.jpg");
    std::size_t live = imglib::liveHandleCount();
    EXPECT_EQ(readExifDataBegin(jni.env(), nullptr, jni.string(missing)), 0);
    EXPECT_EQ(log.lines(), (std::vector<LogLine>{imglibLine(3, "load exif from file:" + missing),
                                                 imglibLine(5, "new pitem->exifData NG")}));
    EXPECT_EQ(imglib::liveHandleCount(), live);
}

TEST_F(ReadHandles, JpegWithoutExifCannotBeOpened) {
    std::string path = dir.file("plain.jpg");
    // A readable file with no EXIF segment ends like a missing one, not like the empty path.
    writeFile(path, jpeg({segment(0xDB, payload("", 65)), sosSegment(), scanData()}));
    EXPECT_EQ(readExifDataBegin(jni.env(), nullptr, jni.string(path)), 0);
    EXPECT_TRUE(log.contains(imglibLine(5, "new pitem->exifData NG")));
}

TEST_F(ReadHandles, OpensTheFilesExifDataAndEndFreesIt) {
    std::string path = photoWithExif();
    jint handle = readExifDataBegin(jni.env(), nullptr, jni.string(path));
    ASSERT_NE(handle, 0);
    EXPECT_EQ(log.lines(), std::vector<LogLine>{imglibLine(3, "load exif from file:" + path)});
    EXIF_HANDLE *record = imglib::lookupHandle(handle);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->exifData, nullptr);
    EXPECT_STREQ(record->filePath, path.c_str());
    EXPECT_NE(exif_content_get_entry(record->exifData->ifd[EXIF_IFD_0], EXIF_TAG_MAKE), nullptr);

    // Drops the line logged by the open, so the check below sees only what closing logs.
    log.clear();
    EXPECT_EQ(readExifDataEnd(jni.env(), nullptr, handle), 0);
    EXPECT_TRUE(log.lines().empty());
    // A closed handle no longer leads to a record.
    EXPECT_EQ(imglib::lookupHandle(handle), nullptr);
}

TEST_F(ReadHandles, EndRefusesZeroStaleAndForgedHandles) {
    jint handle = readExifDataBegin(jni.env(), nullptr, jni.string(photoWithExif()));
    ASSERT_NE(handle, 0);
    ASSERT_EQ(readExifDataEnd(jni.env(), nullptr, handle), 0);
    log.clear();

    // Zero, the handle just closed, a negative number, the largest jint and a number not handed
    // out here.
    for (jint bad : {jint{0}, handle, jint{-1}, jint{0x7FFFFFFF}, handle + 1000}) {
        EXPECT_EQ(readExifDataEnd(jni.env(), nullptr, bad), -3) << bad;
    }
    // One line for each of the five refusals, and nothing else.
    EXPECT_EQ(log.lines(), std::vector<LogLine>(5, imglibLine(6, "NG - Invalid handle.")));
}

}  // namespace
