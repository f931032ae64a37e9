// Where stored values and the XMP packet stand, and the writer's new XMP
// segment: the TIFF walk against libexif's own serialisation, the walk on
// blocks that point outside themselves, the XMP segment among others.
#include <gtest/gtest.h>

#include <libexif/exif-content.h>
#include <libexif/exif-entry.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "jpeg_fixture.h"
#include "jpeg_layer.h"
#include "section_table_view.h"
#include "stored_layout.h"
#include "xmp_segment.h"

namespace {

using imglib::StoredValue;

// The signature includes the NUL after the closing slash: 28 characters and the NUL make 29. The
// length is passed because a std::string made from the bare literal would stop before the NUL.
const std::string kMainNs("http://ns.adobe.com/xap/1.0/\0", 29);
const std::string kExtensionNs("http://ns.adobe.com/xmp/extension/\0", 35);

// The TIFF data of the block libexif serialises.
Bytes tiffOf(ExifData *exif) {
    // The block starts with the six bytes "Exif\0\0"; the TIFF header follows, and offsets inside
    // the block count from it. Without the skip a found offset would stand six bytes off.
    Bytes block = exifBlock(exif);
    return Bytes(block.begin() + 6, block.end());
}

const StoredValue *find(const std::vector<StoredValue> &values, int selector, int tag) {
    for (const StoredValue &v : values) {
        if (v.selector == selector && v.tag == tag) return &v;
    }
    return nullptr;
}

TEST(StoredLayout, EveryValueIsWhereLibexifWroteIt) {
    // Both byte orders run over the same raw value bytes. The comparison below is byte by byte, so
    // it does not matter that {0, 6} is 6 as a Motorola short and 0x0600 as an Intel one.
    for (ExifByteOrder order : {EXIF_BYTE_ORDER_INTEL, EXIF_BYTE_ORDER_MOTOROLA}) {
        SCOPED_TRACE(order == EXIF_BYTE_ORDER_INTEL ? "II" : "MM");
        imglib::ExifDataPtr exif = newExifData(order);
        addAscii(exif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "Maker of long names");
        addRawEntry(exif.get(), EXIF_IFD_0, EXIF_TAG_ORIENTATION, EXIF_FORMAT_SHORT, 1, Bytes{0, 6});
        addRawEntry(exif.get(), EXIF_IFD_EXIF, EXIF_TAG_FNUMBER, EXIF_FORMAT_RATIONAL, 1,
                    Bytes{0, 0, 0, 71, 0, 0, 0, 10});
        addRawEntry(exif.get(), EXIF_IFD_EXIF, EXIF_TAG_USER_COMMENT, EXIF_FORMAT_UNDEFINED, 12,
                    bytesOf(std::string("ASCII\0\0\0text", 12)));
        // Four bytes fit in the entry's own value field, so this value and the R98 one below stand
        // inline, while the FNumber's eight bytes must stand elsewhere in the block. The walk has
        // to give the right offset for both kinds.
        addRawEntry(exif.get(), EXIF_IFD_GPS, 0x0000, EXIF_FORMAT_BYTE, 4, Bytes{2, 3, 0, 0});
        addRawEntry(exif.get(), EXIF_IFD_INTEROPERABILITY, 0x0001, EXIF_FORMAT_ASCII, 4, bytesOf(std::string("R98\0", 4)));
        Bytes tiff = tiffOf(exif.get());
        std::vector<StoredValue> values = imglib::mapTiffValues(tiff.data(), tiff.size());
        // Two numberings of the IFDs meet here: the selector of mapTiffValues (1 EXIF, 2
        // interoperability, 3 GPS) and libexif's ExifIfd. A value is looked up by both, so a
        // mixed-up selector shows as a missing value.
        struct Want {
            int selector;
            ExifIfd ifd;
            int tag;
        } wants[] = {{0, EXIF_IFD_0, EXIF_TAG_MAKE},        {0, EXIF_IFD_0, EXIF_TAG_ORIENTATION},
                     {1, EXIF_IFD_EXIF, EXIF_TAG_FNUMBER},  {1, EXIF_IFD_EXIF, EXIF_TAG_USER_COMMENT},
                     {3, EXIF_IFD_GPS, 0x0000},             {2, EXIF_IFD_INTEROPERABILITY, 0x0001}};
        for (const Want &w : wants) {
            SCOPED_TRACE(w.tag);
            const ExifEntry *entry = exif_content_get_entry(exif->ifd[w.ifd], static_cast<ExifTag>(w.tag));
            ASSERT_NE(entry, nullptr);
            const StoredValue *v = find(values, w.selector, w.tag);
            ASSERT_NE(v, nullptr);
            ASSERT_EQ(v->length, entry->size);
            EXPECT_EQ(Bytes(tiff.begin() + v->offset, tiff.begin() + v->offset + v->length),
                      Bytes(entry->data, entry->data + entry->size));
        }
        EXPECT_EQ(find(values, 0, 0x8769), nullptr) << "a pointer is no value";
        EXPECT_EQ(values.size(), 6u);
    }
}

// A big-endian TIFF of one IFD0 at 8 with the entries given (12 bytes
// each), the next-IFD field, then tail.
Bytes tiffWith(const std::vector<Bytes> &entries, uint32_t next, const Bytes &tail = {}) {
    // The entry count is written as a zero byte and one low byte, so up to 255 entries fit.
    // Entries start at 10; with two of them the next-IFD field is at 34 and the block without a
    // tail ends at 38.
    Bytes t{'M', 'M', 0, 42, 0, 0, 0, 8, 0, static_cast<unsigned char>(entries.size())};
    for (const Bytes &e : entries) t.insert(t.end(), e.begin(), e.end());
    for (int s : {24, 16, 8, 0}) t.push_back(static_cast<unsigned char>(next >> s));
    t.insert(t.end(), tail.begin(), tail.end());
    return t;
}

// value fills the four-byte field as a big-endian number, so inline text is packed from the high
// byte down: 0x41424300 becomes 'A', 'B', 'C', NUL.
Bytes entry(uint16_t tag, uint16_t format, uint32_t count, uint32_t value) {
    Bytes e;
    for (int s : {8, 0}) e.push_back(static_cast<unsigned char>(tag >> s));
    for (int s : {8, 0}) e.push_back(static_cast<unsigned char>(format >> s));
    for (int s : {24, 16, 8, 0}) e.push_back(static_cast<unsigned char>(count >> s));
    for (int s : {24, 16, 8, 0}) e.push_back(static_cast<unsigned char>(value >> s));
    return e;
}

TEST(StoredLayout, AWalkNeverLeavesTheBlockNorLoops) {
    const Bytes make = entry(0x010F, 2, 4, 0x41424300);  // inline "ABC\0"
    // The good Make entry beside the damage shows that the walk drops the bad part and keeps the
    // rest. In a 38-byte block of two entries, 40 bytes at 26 would end at 66. The overflow case
    // asks for 0x40000000 rationals of 8 bytes, 0x200000000 in total, which is 0 in 32 bits and
    // would then pass a bounds check. An IFD0 reached a second time must not give Make twice.
    struct Case {
        const char *what;
        Bytes tiff;
        std::size_t values;  // how many the walk gives
    } cases[] = {
        {"a value inline, one past the end", tiffWith({make, entry(0x0110, 2, 40, 26)}, 0), 1},
        {"a count whose bytes overflow 32 bits", tiffWith({make, entry(0x0110, 5, 0x40000000, 26)}, 0), 1},
        {"an unknown format", tiffWith({make, entry(0x0110, 99, 1, 0)}, 0), 1},
        {"IFD1 that is IFD0 again", tiffWith({make}, 8), 1},
        {"IFD1 past the end", tiffWith({make}, 0xFFFFFFF0u), 1},
        {"an EXIF pointer to IFD0", tiffWith({make, entry(0x8769, 4, 1, 8)}, 0), 1},
        {"an EXIF pointer past the end", tiffWith({make, entry(0x8769, 4, 1, 4000)}, 0), 1},
        {"more entries than the block holds", Bytes{'M', 'M', 0, 42, 0, 0, 0, 8, 0xFF, 0xFF, 1, 2, 3}, 0},
        {"no TIFF header", Bytes{'X', 'X', 0, 42, 0, 0, 0, 8, 0, 0}, 0},
        {"a header alone", Bytes{'M', 'M', 0, 42}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<StoredValue> values = imglib::mapTiffValues(c.tiff.data(), c.tiff.size());
        EXPECT_EQ(values.size(), c.values);
        for (const StoredValue &v : values) EXPECT_LE(v.offset + v.length, c.tiff.size());
    }
}

// readMainXmp over the bytes of a file.
bool xmpOf(const Bytes &file, std::vector<uint8_t> *packet) {
    std::FILE *in = fmemopen(const_cast<unsigned char *>(file.data()), file.size(), "rb");
    EXPECT_NE(in, nullptr);
    bool found = imglib::readMainXmp(in, packet);
    std::fclose(in);
    return found;
}

TEST(StoredLayout, TheMainXmpPacketIsFoundAmongTheSegmentsBeforeTheScan) {
    imglib::ExifDataPtr exif = newExifData();
    addAscii(exif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "Make");
    const Bytes app1 = segment(0xE1, exifBlock(exif.get()));
    const Bytes main = segment(0xE1, bytesOf(kMainNs + "<x:xmpmeta/>"));
    const Bytes extension = segment(0xE1, bytesOf(kExtensionNs + std::string(40, 'G') + "<rdf/>"));
    const Bytes other = segment(0xE1, bytesOf("http://example.com/other"));
    const Bytes whole = jpeg({app1, main});
    // Behind SOS the bytes are scan data, so a main segment there does not count. The cut file
    // loses three bytes at its end, which leaves the XMP segment's length field claiming more than
    // is there.
    struct Case {
        const char *what;
        Bytes file;
        bool found;
    } cases[] = {
        {"behind EXIF and an extension", jpeg({app1, extension, main, sosSegment(), scanData()}), true},
        {"behind another http APP1 and fill bytes",
         jpeg({other, segmentAfterFill(3, 0xDB, payload("", 65)), main, sosSegment(), scanData()}), true},
        {"none", jpeg({app1, extension, sosSegment(), scanData()}), false},
        {"only behind SOS", concat({jpeg({app1, sosSegment()}), main, scanData()}), false},
        {"cut short inside it", Bytes(whole.begin(), whole.end() - 3), false},
        {"no JPEG", bytesOf("GIF89a"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> packet;
        EXPECT_EQ(xmpOf(c.file, &packet), c.found);
        // The packet comes back without the namespace and its NUL; what a failed search leaves in
        // it is not checked.
        if (c.found) {
            EXPECT_EQ(Bytes(packet.begin(), packet.end()), bytesOf("<x:xmpmeta/>"));
        }
    }
}

// The reader and writer work on one segment table that outlives a call, which is why it is reset
// before a test and discarded after it. TearDown runs even when an ASSERT leaves the test body
// early.
class XmpWriter : public ::testing::Test {
protected:
    TempDir dir;
    imglib::ExifDataPtr exif = newExifData(EXIF_BYTE_ORDER_MOTOROLA);
    void SetUp() override {
        addAscii(exif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "NewMake");
        ResetJpgfile();
    }
    void TearDown() override { DiscardData(); }
};

TEST_F(XmpWriter, ANewPacketReplacesTheMainSegmentOrStandsBehindTheExifSegment) {
    imglib::ExifDataPtr old = newExifData();
    addAscii(old.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "OldMake");
    const Bytes oldApp1 = segment(0xE1, exifBlock(old.get()));
    const Bytes newApp1 = segment(0xE1, exifBlock(exif.get()));
    const Bytes main = segment(0xE1, bytesOf(kMainNs + "<old/>"));
    const Bytes extension = segment(0xE1, bytesOf(kExtensionNs + std::string(40, 'G') + "<rdf/>"));
    const Bytes dqt = segment(0xDB, payload("", 65));
    const Bytes com = segment(0xFE, bytesOf("a comment"));
    const std::vector<uint8_t> packet = {'<', 'n', 'e', 'w', '/', '>'};
    const Bytes newMain = segment(0xE1, concat({bytesOf(kMainNs), Bytes(packet.begin(), packet.end())}));
    // The new EXIF block goes to the front even when a comment stood before the old one, as the
    // third case shows. A new main segment takes the place of the first old one, and a further
    // main segment is dropped.
    struct Case {
        const char *what;
        Bytes source;
        Bytes expected;
        std::size_t mainsWithout;  // main segments written without a replacement
    } cases[] = {
        {"in place of the old one, the extension kept",
         jpeg({oldApp1, com, main, extension, dqt, sosSegment(), scanData()}),
         jpeg({newApp1, com, newMain, extension, dqt, sosSegment(), scanData()}), 1},
        {"a second main segment dropped", jpeg({oldApp1, main, dqt, main, sosSegment(), scanData()}),
         jpeg({newApp1, newMain, dqt, sosSegment(), scanData()}), 2},
        {"none before: right behind the new EXIF", jpeg({com, oldApp1, extension, dqt, sosSegment(), scanData()}),
         jpeg({newApp1, newMain, com, extension, dqt, sosSegment(), scanData()}), 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ResetJpgfile();
        ASSERT_EQ(readJpegBytes(c.source, READ_META | READ_IMAGE_DATA), 1);
        std::string out = dir.file("out.jpg");
        {
            // The replacement is in force for the life of this object. The inner scope ends it
            // before the second write, which must find the old XMP again.
            imglib::XmpReplacement replacement(&packet);
            EXPECT_EQ(WriteJpegFile(out.c_str(), exif.get()), 1);
        }
        EXPECT_EQ(readFile(out), c.expected);
        // Without one, the same table goes out with its own XMP.
        EXPECT_EQ(WriteJpegFile(out.c_str(), exif.get()), 1);
        Bytes imageData;
        std::vector<FileSegment> written = splitJpeg(readFile(out), &imageData);
        std::size_t oldMains = 0;
        for (const FileSegment &s : written) {
            // A segment's data starts with its two length bytes, hence the 2. The size test comes
            // first so that memcmp stays within the segment.
            if (s.data.size() > 2 + kMainNs.size() &&
                std::memcmp(s.data.data() + 2, kMainNs.data(), kMainNs.size()) == 0) {
                oldMains++;
                EXPECT_EQ(s.data, Bytes(main.begin() + 2, main.end()));
            }
        }
        // The second case gives 2: the first write left out the extra main segment without taking
        // it from the table.
        EXPECT_EQ(oldMains, c.mainsWithout);
        DiscardData();
    }
}

}  // namespace
