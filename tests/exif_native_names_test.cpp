// ExifNative's tag names through their JNI functions: every name of
// libexif's table found in the IFD where libexif records it, with numbers
// that repeat across IFDs kept apart by name.
#include <gtest/gtest.h>

#include <libexif/exif-data.h>
#include <libexif/exif-tag.h>

#include <cstring>
#include <string>

#include "tag_names.h"
#include "fake_jni.h"
#include "exif_native_natives.h"

namespace {

// Checks the two directions of the tag name lookup against each other and against libexif. A name
// goes through tagByName to one packed integer, unpack splits it into IFD selector, format and tag
// number, and tagName must turn selector and number back into the same name. Fixed cases pin known
// values, and a walk over libexif's table covers the rest. The index in this array is the
// selector, which differs from libexif's own enum value, so a selector must be mapped here before
// it reaches a libexif call.
const int kSelectorIfd[] = {EXIF_IFD_0, EXIF_IFD_EXIF, EXIF_IFD_INTEROPERABILITY, EXIF_IFD_GPS, EXIF_IFD_1};

struct Packed {
    int ifd, format, tag;
};
// The selector sits in bits 24 to 31, the format in bits 16 to 23 and the tag below: 0x03050002
// gives selector 3, format 5 (rational), tag 2, which is GPSLatitude. A result of -1 would unpack
// to 255, 255 and 0xFFFF, so test for it first.
Packed unpack(jint v) { return {(v >> 24) & 0xFF, (v >> 16) & 0xFF, v & 0xFFFF}; }

jint tagByName(FakeJni &jni, const char *name) {
    return Java_com_quorvel_imagelib_ExifNative_tagByName(jni.env(), nullptr,
                                                         name != nullptr ? jni.string(name) : nullptr);
}

// A null result becomes the text "(null)", so a missing name can be compared like any other
// string.
std::string tagName(FakeJni &jni, int ifd, int tag) {
    jstring s = Java_com_quorvel_imagelib_ExifNative_tagName(jni.env(), nullptr, ifd, tag);
    return s != nullptr ? *jni.text(s) : std::string("(null)");
}

// One data type that lists the tag as mandatory or optional is enough; unknown and not recorded
// both count as no.
bool recordedIn(ExifTag tag, ExifIfd ifd) {
    for (int type = 0; type < EXIF_DATA_TYPE_COUNT; ++type) {
        ExifSupportLevel level = exif_tag_get_support_level_in_ifd(tag, ifd, static_cast<ExifDataType>(type));
        if (level == EXIF_SUPPORT_LEVEL_MANDATORY || level == EXIF_SUPPORT_LEVEL_OPTIONAL) return true;
    }
    return false;
}

TEST(ExifNativeNames, KnownNamesGiveTheirIfdFormatAndTag) {
    FakeJni jni;
    // A format of 0, as for InteroperabilityIndex, still belongs to a found name; only -1 means
    // not found.
    struct Case {
        const char *name;
        int ifd, format, tag;
    } cases[] = {
        {"Orientation", 0, EXIF_FORMAT_SHORT, 0x0112},
        {"Make", 0, EXIF_FORMAT_ASCII, 0x010F},
        {"XResolution", 0, EXIF_FORMAT_RATIONAL, 0x011A},
        {"DateTimeOriginal", 1, EXIF_FORMAT_ASCII, 0x9003},
        {"ExposureBiasValue", 1, EXIF_FORMAT_SRATIONAL, 0x9204},
        {"ExifVersion", 1, EXIF_FORMAT_UNDEFINED, 0x9000},
        {"InteroperabilityIndex", 2, 0, 0x0001},
        {"GPSVersionID", 3, EXIF_FORMAT_BYTE, 0x0000},
        {"GPSLatitudeRef", 3, EXIF_FORMAT_ASCII, 0x0001},
        {"GPSLatitude", 3, EXIF_FORMAT_RATIONAL, 0x0002},
        {"GPSTimeStamp", 3, EXIF_FORMAT_RATIONAL, 0x0007},
        {"JPEGInterchangeFormat", 4, EXIF_FORMAT_LONG, 0x0201},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Packed got = unpack(tagByName(jni, c.name));
        EXPECT_EQ(got.ifd, c.ifd);
        EXPECT_EQ(got.format, c.format);
        EXPECT_EQ(got.tag, c.tag);
    }
    // Matching is exact: letter case and a leading space both count.
    for (const char *unknown : {"NoSuchTag", "orientation", "", " Orientation", static_cast<const char *>(nullptr)}) {
        EXPECT_EQ(tagByName(jni, unknown), -1) << (unknown != nullptr ? unknown : "null");
    }
}

// Every named row of libexif's table: the name comes back from tagName in
// the IFD it was found in, no earlier IFD records it under that name, and
// the format is the one libexif gives an entry there.
TEST(ExifNativeNames, EveryNameOfLibexifsTableIsFoundWhereItIsRecorded) {
    FakeJni jni;
    unsigned named = 0, pointers = 0;
    for (unsigned int row = 0; row < exif_tag_table_count(); ++row) {
        const char *name = exif_tag_table_get_name(row);
        if (name == nullptr) continue;
        ++named;
        SCOPED_TRACE(name);
        jint packed = tagByName(jni, name);
        // The pointers to the sub-IFDs are libexif's own to write: no entry
        // holds them, and libexif names them in no IFD.
        if (std::strstr(name, "IFDPointer") != nullptr || std::strcmp(name, "ExifIfdPointer") == 0) {
            EXPECT_EQ(packed, -1);
            ++pointers;
            continue;
        }
        ASSERT_NE(packed, -1);
        Packed got = unpack(packed);
        // Keeps the index into kSelectorIfd within its five elements.
        ASSERT_LT(got.ifd, 5);
        EXPECT_EQ(tagName(jni, got.ifd, got.tag), name);
        ExifTag tag = static_cast<ExifTag>(got.tag);
        ExifIfd ifd = static_cast<ExifIfd>(kSelectorIfd[got.ifd]);
        EXPECT_EQ(got.format, imglib::defaultFormatIn(ifd, got.tag));
        if (recordedIn(tag, ifd)) {
            // The name is compared as well as the number: GPSLatitudeRef is found under selector
            // 3, and selector 2 also has tag 0x0001, but as InteroperabilityIndex.
            for (int earlier = 0; earlier < got.ifd; ++earlier) {
                ExifIfd e = static_cast<ExifIfd>(kSelectorIfd[earlier]);
                const char *there = exif_tag_get_name_in_ifd(tag, e);
                EXPECT_FALSE(there != nullptr && std::strcmp(there, name) == 0 && recordedIn(tag, e))
                    << "recorded in IFD selector " << earlier << " already";
            }
        }
    }
    // Without a lower bound, an empty table would pass the loop unchecked.
    EXPECT_GT(named, 150u);
    EXPECT_EQ(pointers, 3u);
}

TEST(ExifNativeNames, TagNameIsLibexifsNameInThatIfd) {
    FakeJni jni;
    EXPECT_EQ(tagName(jni, 3, 0x0001), "GPSLatitudeRef");
    EXPECT_EQ(tagName(jni, 2, 0x0001), "InteroperabilityIndex");
    EXPECT_EQ(tagName(jni, 3, 0x0000), "GPSVersionID");
    EXPECT_EQ(tagName(jni, 0, 0x0112), "Orientation");
    EXPECT_EQ(tagName(jni, 4, 0x0112), "Orientation");
    EXPECT_EQ(tagName(jni, 1, 0x0112), "(null)");
    EXPECT_EQ(tagName(jni, 0, 0x0001), "(null)");
    EXPECT_EQ(tagName(jni, 5, 0x0112), "(null)");
    EXPECT_EQ(tagName(jni, -1, 0x0112), "(null)");
    // The low 16 bits are Orientation's 0x0112, so cutting the number down to 16 bits would
    // wrongly find a name.
    EXPECT_EQ(tagName(jni, 0, 0x10112), "(null)");
    EXPECT_EQ(jni.invalidNewStrings(), 0);
}

}  // namespace
