// Paths from Java: the VM's modified UTF-8 turned into the UTF-8 that the
// file system holds, in the conversion itself and at each entry that takes
// a path.
#include <gtest/gtest.h>

#include <string>

#include "exif_handle.h"
#include "fake_jni.h"
#include "handle_registry.h"
#include "java_path.h"
#include "jpeg_fixture.h"
#include "log_capture.h"
#include "test_files.h"

namespace {

// U+1F600 as the VM's two three-byte halves, and as UTF-8.
const std::string kEmojiPair = "\xED\xA0\xBD\xED\xB8\x80";
// The pair decodes to D83D and DE00, and 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, the code point
// these four bytes spell.
const std::string kEmojiUtf8 = "\xF0\x9F\x98\x80";

// One row of the conversion table. A row with usable false has an empty utf8, since a refused path
// must leave nothing behind in the output.
struct PathCase {
    const char *name;
    std::string modifiedUtf8;
    bool usable;
    std::string utf8;
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PathCase. Without it a failure would show the parameter as a dump of raw bytes.
void PrintTo(const PathCase &c, std::ostream *os) { *os << c.name; }

class PathConversion : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathConversion, GivesTheFileSystemsBytesOrRefusesU0000) {
    const PathCase &c = GetParam();
    // Starts non-empty so that a conversion which appends to the output, or which leaves it alone
    // on refusal, fails the comparison below.
    std::string out = "left over";
    // A C string can carry every row whole, because modified UTF-8 writes U+0000 as C0 80 and so
    // holds no zero byte before its end.
    EXPECT_EQ(imglib::pathFromModifiedUtf8(c.modifiedUtf8.c_str(), out), c.usable);
    EXPECT_EQ(out, c.utf8);
}

// The FirstAndLastSupplementary row covers both ends of the pair range: D800 DC00 gives U+10000
// and DBFF DFFF gives U+10FFFF. The lambda turns each name into part of a test name, so names must
// be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Paths, PathConversion,
    ::testing::Values(
        PathCase{"Empty", "", true, ""},
        PathCase{"AsciiTwoAndThreeBytes", "/sdcard/\xC3\xA9t\xC3\xA9 \xE2\x82\xAC.jpg", true,
                 "/sdcard/\xC3\xA9t\xC3\xA9 \xE2\x82\xAC.jpg"},
        PathCase{"SurrogatePair", "/a/" + kEmojiPair + ".jpg", true, "/a/" + kEmojiUtf8 + ".jpg"},
        PathCase{"FirstAndLastSupplementary", "\xED\xA0\x80\xED\xB0\x80\xED\xAF\xBF\xED\xBF\xBF",
                 true, "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
        PathCase{"PairsBackToBack", kEmojiPair + kEmojiPair, true, kEmojiUtf8 + kEmojiUtf8},
        // Some VMs hand a supplementary character out in four bytes already.
        PathCase{"FourByteForm", "/a/" + kEmojiUtf8, true, "/a/" + kEmojiUtf8},
        PathCase{"BothFormsInOnePath", kEmojiUtf8 + "/" + kEmojiPair, true,
                 kEmojiUtf8 + "/" + kEmojiUtf8},
        // U+0000 names no file, and a path cut there would name another.
        PathCase{"NulFirst", "\xC0\x80photo.jpg", false, ""},
        PathCase{"NulInside", "/a/photo.jpg\xC0\x80.txt", false, ""},
        PathCase{"NulLast", "/a/photo.jpg\xC0\x80", false, ""},
        // Bytes that make no pair are kept as they are: a name that native
        // code made from the same string still opens.
        PathCase{"LoneHighSurrogate", "a\xED\xA0\xBD" "b", true, "a\xED\xA0\xBD" "b"},
        PathCase{"LoneLowSurrogate", "a\xED\xB8\x80", true, "a\xED\xB8\x80"},
        PathCase{"LowBeforeHigh", "\xED\xB8\x80\xED\xA0\xBD", true, "\xED\xB8\x80\xED\xA0\xBD"},
        PathCase{"HighThenCutLow", "\xED\xA0\xBD\xED\xB8", true, "\xED\xA0\xBD\xED\xB8"},
        PathCase{"InvalidBytes", "\xFF\xFE\x80\xC1\xC0", true, "\xFF\xFE\x80\xC1\xC0"},
        PathCase{"OverlongSlashIsNoSlash", "a\xC0\xAF" "b", true, "a\xC0\xAF" "b"}),
    [](const ::testing::TestParamInfo<PathCase> &i) { return std::string(i.param.name); });

class JavaPaths : public ::testing::Test {
protected:
    FakeJni jni;
    LogCapture log;
    TempDir dir;

    // Writes a small JPEG with a Make and an Orientation and returns its full path. The name goes
    // to the file system as it stands, so it must already be in UTF-8.
    std::string photo(const std::string &name) {
        imglib::ExifDataPtr exif = newExifData();
        addAscii(exif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "Quorvel");
        addEntry(exif.get(), EXIF_IFD_0, EXIF_TAG_ORIENTATION);
        std::string path = dir.file(name);
        writeFile(path, jpegWithExif(exif.get()));
        return path;
    }
};

TEST_F(JavaPaths, APhotoNamedWithAnEmojiIsReadAndRewrittenUnderItsOwnName) {
    const std::string utf8 = photo("photo-" + kEmojiUtf8 + ".jpg");
    // The same name as the VM spells it. No file has these bytes in its name, so the calls below
    // find the photo only if the path is converted first.
    const std::string fromVm = dir.file("photo-" + kEmojiPair + ".jpg");

    jint h = readExifDataBegin(jni.env(), nullptr, jni.string(fromVm));
    ASSERT_NE(h, 0);
    EXPECT_STREQ(imglib::lookupHandle(h)->filePath, utf8.c_str());
    // Compares the whole log, so a second line would fail as well. Priority 3 is Android's debug
    // level.
    EXPECT_EQ(log.lines(), std::vector<LogLine>{imglibLine(3, "load exif from file:" + utf8)});
    EXPECT_EQ(readExifDataEnd(jni.env(), nullptr, h), 0);

    h = modifyExifDataBegin(jni.env(), nullptr, jni.string(fromVm));
    ASSERT_NE(h, 0);
    // A value of 1 shows that the tags came from the photo; the later 6 can then only come from
    // the rewrite.
    EXPECT_EQ(getExifTagInt(jni.env(), nullptr, h, 0, EXIF_TAG_ORIENTATION), 1) << "loaded from it";
    EXPECT_EQ(setExifTagInt(jni.env(), nullptr, h, 0, EXIF_TAG_ORIENTATION, 6), 0);
    EXPECT_EQ(modifyExifDataEnd(jni.env(), nullptr, h, jni.string(fromVm)), 0);

    h = readExifDataBegin(jni.env(), nullptr, jni.string(fromVm));
    ASSERT_NE(h, 0);
    EXPECT_EQ(getExifTagInt(jni.env(), nullptr, h, 0, EXIF_TAG_ORIENTATION), 6);
    EXPECT_EQ(readExifDataEnd(jni.env(), nullptr, h), 0);
    // A save under the unconverted name would appear here as a second file, as would a temporary
    // file left behind.
    EXPECT_EQ(directoryEntries(dir.path()),
              std::vector<std::string>{"photo-" + kEmojiUtf8 + ".jpg"});
    // Characters borrowed from a Java string must go back to the VM on every path through the
    // calls.
    EXPECT_EQ(jni.charsHandedOut(), jni.charsHandedBack());
}

TEST_F(JavaPaths, APathHoldingU0000IsRefusedAtEveryEntryAndNoFileIsTouched) {
    const std::string path = photo("photo.jpg");
    const Bytes before = readFile(path);
    // Cut at the C0 80, this path would name the real photo.jpg, so the unchanged bytes checked at
    // the end prove that no cut happened.
    const std::string withNul = path + std::string("\xC0\x80") + ".txt";
    const std::size_t live = imglib::liveHandleCount();
    const LogLine refused = imglibLine(6, "NG - filePath holds U+0000.");

    EXPECT_EQ(readExifDataBegin(jni.env(), nullptr, jni.string(withNul)), 0);
    EXPECT_EQ(modifyExifDataBegin(jni.env(), nullptr, jni.string(withNul)), 0);
    EXPECT_EQ(log.lines(), std::vector<LogLine>(2, refused));
    // A refused Begin must not leave a live record behind, as the caller gets 0 and has no handle
    // to end it with.
    EXPECT_EQ(imglib::liveHandleCount(), live);

    log.clear();
    // A null path gives a handle with no photo loaded, and the tag set next gives End something to
    // write, which leaves the path as the reason for the failure.
    jint h = modifyExifDataBegin(jni.env(), nullptr, nullptr);
    ASSERT_NE(h, 0);
    ASSERT_EQ(setExifTagInt(jni.env(), nullptr, h, 0, EXIF_TAG_ORIENTATION, 8), 0);
    // The result is -1 for a failed save, not the -3 that an invalid handle gives.
    EXPECT_EQ(modifyExifDataEnd(jni.env(), nullptr, h, jni.string(withNul)), -1);
    EXPECT_EQ(log.lines(), std::vector<LogLine>{refused});
    EXPECT_EQ(imglib::lookupHandle(h), nullptr) << "End frees the handle all the same";
    EXPECT_EQ(readFile(path), before);
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"photo.jpg"});
    EXPECT_EQ(jni.charsHandedOut(), jni.charsHandedBack());
}

}  // namespace
