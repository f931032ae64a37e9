// The pointers to the sub-IFDs are libexif's to write: an integer written
// to one by ImageLib's writer, or an entry stored by ExifNative, would go
// out as a second pointer in the committed block.
#include <gtest/gtest.h>

#include "exif_handle.h"
#include "exiftool.h"
#include "fake_jni.h"
#include "exif_native_natives.h"
#include "jpeg_fixture.h"
#include "log_capture.h"
#include "test_files.h"

namespace {

// One entry in each of the Exif, GPS and interoperability IFDs makes libexif write all three
// pointers on commit. The test tries to store each pointer by hand through both writers, commits,
// and then has exiftool read the file independently.
TEST(SubIfdPointers, NoWriteStoresOneAndTheCommittedBlockKeepsItsOwn) {
    if (!haveExiftool()) GTEST_SKIP() << "exiftool is not installed";
    FakeJni jni;
    TempDir dir;
    imglib::ExifDataPtr exif = newExifData(EXIF_BYTE_ORDER_MOTOROLA);
    addAscii(exif.get(), EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, "2024:01:02 03:04:05");
    addEntry(exif.get(), EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_VERSION_ID));
    addAscii(exif.get(), EXIF_IFD_INTEROPERABILITY, EXIF_TAG_INTEROPERABILITY_INDEX, "R98");
    std::string path = dir.file("photo.jpg");
    writeFile(path, jpegWithExif(exif.get()));

    jint handle = modifyExifDataBegin(jni.env(), nullptr, jni.string(path));
    ASSERT_NE(handle, 0);
    // Selector 0 is IFD0 and 1 is the Exif IFD, which is where the interoperability pointer lives.
    struct Pointer {
        int selector, tag;
    } pointers[] = {{0, EXIF_TAG_EXIF_IFD_POINTER}, {0, EXIF_TAG_GPS_INFO_IFD_POINTER},
                    {1, EXIF_TAG_INTEROPERABILITY_IFD_POINTER}};
    LogCapture log;
    for (const Pointer &p : pointers) {
        SCOPED_TRACE(p.tag);
        EXPECT_EQ(setExifTagInt(jni.env(), nullptr, handle, p.selector, p.tag, 8), -1);
        // The four bytes are a big-endian 8, one well-formed LONG in this Motorola-order block, so
        // format and size give no cause for the refusal.
        EXPECT_EQ(Java_com_quorvel_imagelib_ExifNative_setEntry(jni.env(), nullptr, handle, p.selector, p.tag,
                                                               EXIF_FORMAT_LONG, 1, jni.byteArray({0, 0, 0, 8})),
                  -1);
    }
    char line[80];
    std::snprintf(line, sizeof line, "NG - tag 0x%04x points to an IFD; libexif writes it",
                  static_cast<unsigned>(EXIF_TAG_EXIF_IFD_POINTER));
    EXPECT_TRUE(log.contains(imglibLine(6, line)));
    // Three pointers tried through two writers make six refusals, and six lines in all.
    EXPECT_EQ(log.lines().size(), 6u);
    ASSERT_EQ(modifyExifDataEnd(jni.env(), nullptr, handle, jni.string(path)), 0);

    std::vector<std::string> warnings = exiftoolWarnings({path}).at(0);
    // Warnings of other kinds are let through; only a repeated entry fails the test.
    for (const std::string &warning : warnings) {
        EXPECT_EQ(warning.find("Duplicate"), std::string::npos) << warning;
    }
    ToolTags tags = exiftoolTags({path}).at(0);
    // exiftool reaches these values by following the pointers, so finding all three shows that
    // each still leads to its own IFD.
    EXPECT_EQ(tags["[ExifIFD] 0x9003 DateTimeOriginal"], "2024:01:02 03:04:05");
    EXPECT_EQ(tags["[GPS] 0x0000 GPSVersionID"], "2 2 0 0");
    EXPECT_EQ(tags["[InteropIFD] 0x0001 InteropIndex"], "R98");
}

}  // namespace
