/*
 * The tests open EXIF data behind an integer handle with a Begin call, look at it or change it
 * through the handle registry, and pass the handle to modifyExifDataEnd, which writes the data
 * into a JPEG. Results are then read back from disk, with libexif or as raw TIFF bytes, so the
 * checks see the file and not the memory. End uses up a live handle in success and in failure
 * alike: a lookup afterwards gives null. Failed Ends are told apart by their result, -1 for a
 * path, data or file that cannot be used and -3 for a handle that is not live.
 */
#include <gtest/gtest.h>

#include <libexif/exif-utils.h>

#include <cstring>

#include "exif_handle.h"
#include "fake_jni.h"
#include "handle_registry.h"
#include "jpeg_fixture.h"
#include "log_capture.h"
#include "test_files.h"
#include "tiff_walk.h"

namespace {

// The value is decoded in the byte order of the data it came from. An EXIF short is unsigned, 0 to
// 65535, so -1 for a missing entry cannot be mistaken for a stored value.
int orientationOf(ExifData *exif) {
    ExifEntry *e = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    return e ? exif_get_short(e->data, exif_data_get_byte_order(exif)) : -1;
}

class ModifyHandles : public ::testing::Test {
protected:
    FakeJni jni;
    TempDir dir;

    // A photo whose EXIF data holds Make, Orientation 1 and a thumbnail.
    std::string photo(const std::string &name, ExifByteOrder order = EXIF_BYTE_ORDER_MOTOROLA) {
        imglib::ExifDataPtr exif = newExifData(order);
        addAscii(exif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "Quorvel");
        addEntry(exif.get(), EXIF_IFD_0, EXIF_TAG_ORIENTATION);
        static const unsigned char thumb[] = {0xFF, 0xD8, 0x01, 0x02, 0x03, 0xFF, 0xD9};
        // libexif frees exif->data together with the ExifData, so the thumbnail must be a heap
        // copy; a pointer to the static array would end up in that free.
        exif->data = static_cast<unsigned char *>(std::malloc(sizeof thumb));
        std::memcpy(exif->data, thumb, sizeof thumb);
        exif->size = sizeof thumb;
        std::string path = dir.file(name);
        writeFile(path, jpegWithExif(exif.get()));
        return path;
    }

    // The registry keeps ownership of the record. The result is null once End has freed the
    // handle, which several tests use as their proof.
    EXIF_HANDLE *record(jint handle) { return imglib::lookupHandle(handle); }

    // Changes the record's data directly, without going through the exported setters. The handle
    // must be live and have EXIF data, since neither pointer is checked. After a Begin with a null
    // path there is no Orientation entry yet, so one is added first.
    void setOrientation(jint handle, int value) {
        ExifData *exif = record(handle)->exifData;
        ExifEntry *e = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
        if (e == nullptr) e = addEntry(exif, EXIF_IFD_0, EXIF_TAG_ORIENTATION);
        exif_set_short(e->data, exif_data_get_byte_order(exif), static_cast<ExifShort>(value));
    }
};

TEST_F(ModifyHandles, BeginFindsItsDataInTheFileOrStartsEmpty) {
    LogCapture log;
    std::string withExif = photo("a.jpg");
    std::string plain = dir.file("plain.jpg");
    writeFile(plain, jpeg({sosSegment(), scanData()}));

    // expectData says whether the record has an ExifData at all, expectEntries whether the file's
    // Make is in it. A null path or a missing file gives empty data that can be filled; an empty
    // path or a string without characters gives a live handle with no data.
    struct Case {
        const char *what;
        jstring path;
        bool expectData;
        bool expectEntries;
    } cases[] = {
        {"null path", nullptr, true, false},
        {"file with EXIF", jni.string(withExif), true, true},
        {"missing file", jni.string(dir.file("missing.jpg")), true, false},
        {"JPEG without EXIF", jni.string(plain), true, false},
        {"empty path", jni.string(""), false, false},
        {"no characters", jni.stringWithoutChars(), false, false},
    };
    for (const Case &c : cases) {
        jint handle = modifyExifDataBegin(jni.env(), nullptr, c.path);
        ASSERT_NE(handle, 0) << c.what;
        ExifData *exif = record(handle)->exifData;
        EXPECT_EQ(exif != nullptr, c.expectData) << c.what;
        if (exif != nullptr) {
            bool hasMake = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_MAKE) != nullptr;
            EXPECT_EQ(hasMake, c.expectEntries) << c.what;
        }
        // Frees the handle without writing, so the read-side End also serves handles from
        // modifyExifDataBegin.
        EXPECT_EQ(readExifDataEnd(jni.env(), nullptr, handle), 0);
    }
    EXPECT_TRUE(log.lines().empty());
    // Every string buffer obtained from the JNI environment must be returned, on the paths that
    // find no data too.
    EXPECT_EQ(jni.charsHandedOut(), jni.charsHandedBack());
}

TEST_F(ModifyHandles, EndWritesTheChangeWithoutThumbnailAndKeepsTheImage) {
    std::string path = photo("a.jpg");
    Bytes before = readFile(path);
    jint handle = modifyExifDataBegin(jni.env(), nullptr, jni.string(path));
    ASSERT_NE(handle, 0);
    // Without a thumbnail at the start, the size of 0 checked after End would prove nothing.
    ASSERT_NE(record(handle)->exifData->size, 0u) << "the fixture carries a thumbnail";
    setOrientation(handle, 6);

    EXPECT_EQ(modifyExifDataEnd(jni.env(), nullptr, handle, jni.string(path)), 0);
    EXPECT_EQ(record(handle), nullptr) << "End frees the handle";
    EXPECT_FALSE(fileExists(path + ".t"));

    Bytes after = readFile(path);
    // Only the image data can be compared, because the EXIF block in front of it has changed.
    EXPECT_EQ(imageDataOf(after), imageDataOf(before));
    imglib::ExifDataPtr written(exif_data_new_from_file(path.c_str()));
    ASSERT_TRUE(written);
    EXPECT_EQ(orientationOf(written.get()), 6);
    EXPECT_EQ(written->size, 0u) << "no thumbnail in the written block";
    EXPECT_NE(exif_content_get_entry(written->ifd[EXIF_IFD_0], EXIF_TAG_MAKE), nullptr);
}

// IFD1 describes the thumbnail, which the written block never carries; so
// IFD1 is left out too, tags set in it through selector 4 included.
TEST_F(ModifyHandles, EndLeavesIfd1OutWithTheThumbnail) {
    const int kSelectorIfd1 = 4;
    std::string path = photo("a.jpg");
    jint handle = modifyExifDataBegin(jni.env(), nullptr, jni.string(path));
    ASSERT_NE(handle, 0);
    ExifData *exif = record(handle)->exifData;
    ASSERT_EQ(setExifTagInt(jni.env(), nullptr, handle, kSelectorIfd1, EXIF_TAG_COMPRESSION, 6), 0);
    ASSERT_EQ(setExifTagInt(jni.env(), nullptr, handle, kSelectorIfd1, EXIF_TAG_RESOLUTION_UNIT, 2), 0);
    // Both tags must really be in IFD1 before End, or their absence from the written file would
    // show nothing. The exif pointer belongs to the record, so it is used only while the handle is
    // live.
    ASSERT_EQ(exif->ifd[EXIF_IFD_1]->count, 2u);

    ASSERT_EQ(modifyExifDataEnd(jni.env(), nullptr, handle, jni.string(path)), 0);
    Bytes tiff = exifTiffOf(readFile(path));
    std::vector<TiffEntry> entries = tiffEntries(tiff);
    ASSERT_FALSE(entries.empty());
    for (const TiffEntry &e : entries) EXPECT_NE(e.ifd, "IFD1") << e.tag;
    ExifByteOrder order = tiff[0] == 'M' ? EXIF_BYTE_ORDER_MOTOROLA : EXIF_BYTE_ORDER_INTEL;
    // A TIFF header holds the offset of IFD0 in its bytes 4 to 7, in the byte order named by its
    // first letters.
    uint32_t ifd0 = exif_get_long(tiff.data() + 4, order);
    unsigned count = exif_get_short(tiff.data() + ifd0, order);
    // An IFD is a 2-byte count, 12 bytes for each entry and a 4-byte link to the next IFD. With
    // IFD0 at offset 8 and 3 entries the link is at 8 + 2 + 36 = 46; a link of 0 ends the chain.
    EXPECT_EQ(exif_get_long(tiff.data() + ifd0 + 2 + 12 * count, order), 0u) << "IFD0 links to no IFD1";
}

TEST_F(ModifyHandles, NullPathBeginWritesOnlyWhatWasSet) {
    std::string path = photo("a.jpg");
    jint handle = modifyExifDataBegin(jni.env(), nullptr, nullptr);
    setOrientation(handle, 3);
    ASSERT_EQ(modifyExifDataEnd(jni.env(), nullptr, handle, jni.string(path)), 0);

    imglib::ExifDataPtr written(exif_data_new_from_file(path.c_str()));
    ASSERT_TRUE(written);
    EXPECT_EQ(orientationOf(written.get()), 3);
    EXPECT_EQ(exif_content_get_entry(written->ifd[EXIF_IFD_0], EXIF_TAG_MAKE), nullptr)
        << "the file's old Make must be gone with its old block";
}

TEST_F(ModifyHandles, ExifDataOfOneFileGoesIntoAnother) {
    // The source is little-endian to show that its byte order is kept or converted consistently:
    // an 8 stored as 08 00 but read as big-endian would come back as 2048.
    std::string source = photo("source.jpg", EXIF_BYTE_ORDER_INTEL);
    std::string target = dir.file("target.jpg");
    // The target starts with no EXIF block, so End has to insert one and not just replace it.
    writeFile(target, jpeg({segment(0xDB, payload("", 65)), sosSegment(), scanData()}));
    Bytes sourceBefore = readFile(source);

    jint handle = modifyExifDataBegin(jni.env(), nullptr, jni.string(source));
    setOrientation(handle, 8);
    ASSERT_EQ(modifyExifDataEnd(jni.env(), nullptr, handle, jni.string(target)), 0);

    EXPECT_EQ(readFile(source), sourceBefore);
    imglib::ExifDataPtr written(exif_data_new_from_file(target.c_str()));
    ASSERT_TRUE(written);
    EXPECT_EQ(orientationOf(written.get()), 8);
    EXPECT_NE(exif_content_get_entry(written->ifd[EXIF_IFD_0], EXIF_TAG_MAKE), nullptr);
}

TEST_F(ModifyHandles, EndWithoutAUsablePathOrDataFreesTheHandleAndTouchesNothing) {
    LogCapture log;
    std::string path = photo("a.jpg");
    Bytes before = readFile(path);
    // Each row spoils one thing: the first three the End path, the last the data, since Begin with
    // an empty path leaves the record without any.
    struct Case {
        const char *what;
        jstring beginPath;
        jstring endPath;
    } cases[] = {
        {"null End path", jni.string(path), nullptr},
        {"empty End path", jni.string(path), jni.string("")},
        {"End path without characters", jni.string(path), jni.stringWithoutChars()},
        {"handle without EXIF data", jni.string(""), jni.string(path)},
    };
    for (const Case &c : cases) {
        jint handle = modifyExifDataBegin(jni.env(), nullptr, c.beginPath);
        ASSERT_NE(handle, 0) << c.what;
        EXPECT_EQ(modifyExifDataEnd(jni.env(), nullptr, handle, c.endPath), -1) << c.what;
        EXPECT_EQ(record(handle), nullptr) << c.what;
        // Compared inside the loop, so that a row that damages the photo is the one named in the
        // failure.
        EXPECT_EQ(readFile(path), before) << c.what;
    }
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(fileExists(path + ".t"));
}

TEST_F(ModifyHandles, EndOnAFileThatIsNotAJpegFailsAndLeavesItAlone) {
    std::string path = dir.file("notes.txt");
    writeFile(path, bytesOf("not a photo"));
    jint handle = modifyExifDataBegin(jni.env(), nullptr, nullptr);
    // Capturing starts after Begin, so the single line expected below can only come from End.
    LogCapture log;
    EXPECT_EQ(modifyExifDataEnd(jni.env(), nullptr, handle, jni.string(path)), -1);
    EXPECT_EQ(record(handle), nullptr);
    EXPECT_EQ(readFile(path), bytesOf("not a photo"));
    EXPECT_EQ(log.lines(),
              std::vector<LogLine>{imglibLine(3, "Cannot parse JPEG sections for file: " + path)});
}

TEST_F(ModifyHandles, EndRefusesInvalidHandles) {
    LogCapture log;
    std::string path = photo("a.jpg");
    jint handle = modifyExifDataBegin(jni.env(), nullptr, nullptr);
    // This End fails for its null path but still frees the handle, which leaves a number that was
    // valid once for the loop below.
    ASSERT_EQ(modifyExifDataEnd(jni.env(), nullptr, handle, nullptr), -1);
    for (jint bad : {jint{0}, handle}) {
        EXPECT_EQ(modifyExifDataEnd(jni.env(), nullptr, bad, jni.string(path)), -3);
    }
    // One line for each refused handle, the zero and the freed one; the End with the null path
    // above logged nothing.
    EXPECT_EQ(log.lines(), std::vector<LogLine>(2, imglibLine(6, "NG - Invalid handle.")));
}

// End does not depend on which Begin made the handle: one opened for reading can be changed and
// written back too.
TEST_F(ModifyHandles, AReadHandleIsWrittenTheSameWay) {
    std::string path = photo("a.jpg");
    jint handle = readExifDataBegin(jni.env(), nullptr, jni.string(path));
    ASSERT_NE(handle, 0);
    setOrientation(handle, 5);
    EXPECT_EQ(modifyExifDataEnd(jni.env(), nullptr, handle, jni.string(path)), 0);
    imglib::ExifDataPtr written(exif_data_new_from_file(path.c_str()));
    ASSERT_TRUE(written);
    EXPECT_EQ(orientationOf(written.get()), 5);
}

}  // namespace
