// The gallery benchmark's floor reader (bench/exif_floor.c): every other
// reader's values are checked against its, so it must read blocks of both
// byte orders and odd layouts right, and agree with exiftool on the corpus.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "entry_reads.h"
#include "exif_floor.h"
#include "exif_handle.h"
#include "fake_jni.h"
#include "handle_record.h"
#include "photo_opens.h"
#include "exiftool.h"
#include "test_files.h"

namespace {

// A TIFF block with IFD0 (Orientation, the EXIF and GPS pointers), an EXIF
// IFD (DateTimeOriginal, OffsetTimeOriginal) and a GPS IFD (a position in
// the south-west), in a fixed layout; the fields make the odd variants.
struct BlockShape {
    bool bigEndian = false;
    uint16_t exifPointerType = 4;  // LONG
    uint32_t exifPointerCount = 1;
    bool exifPointerPastEnd = false;
    bool dateValuePastEnd = false;
    char latitudeRef = 'S';
};

// The block's bytes are followed by a tail that is not part of it: a copy
// of the EXIF IFD and another date. A reader that looks past the block's
// end finds values there, so that a missing bound shows as a wrong value.
struct Block {
    Bytes bytes;
    std::size_t size;  // the block's own bytes
};

const uint32_t kLatitude[6] = {35, 1, 39, 1, 3141, 100};
const uint32_t kLongitude[6] = {139, 1, 41, 1, 3012, 100};
const double kLatitudeDegrees = -(35 + 39 / 60.0 + 31.41 / 3600);
const double kLongitudeDegrees = -(139 + 41 / 60.0 + 30.12 / 3600);

class Tiff {
public:
    explicit Tiff(bool bigEndian) : be_(bigEndian) {}
    void u16(uint32_t v) {
        unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
        if (be_) std::swap(b[0], b[1]);
        bytes_.insert(bytes_.end(), b, b + 2);
    }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            int shift = be_ ? 24 - 8 * i : 8 * i;
            bytes_.push_back(static_cast<unsigned char>(v >> shift));
        }
    }
    void raw(const std::string &s) { bytes_.insert(bytes_.end(), s.begin(), s.end()); }
    void entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t field) {
        u16(tag);
        u16(type);
        u32(count);
        u32(field);
    }
    // An entry whose value (at most 4 bytes) stands in its field.
    void inlineEntry(uint16_t tag, uint16_t type, uint32_t count, const std::string &value) {
        u16(tag);
        u16(type);
        u32(count);
        std::string field = value;
        field.resize(4, '\0');
        raw(field);
    }
    std::size_t size() const { return bytes_.size(); }
    const Bytes &bytes() const { return bytes_; }

private:
    bool be_;
    Bytes bytes_;
};

Block buildBlock(const BlockShape &s) {
    // IFD0 at 8 (3 entries: 42 bytes), the EXIF IFD at 50 (2: 30), the GPS
    // IFD at 80 (4: 54), then the values: the date at 134 (20), the offset
    // at 154 (7, and a pad byte), the latitude at 162 and the longitude at
    // 186 (24 each); 210 bytes in all. The tail: 8 bytes, the EXIF IFD's
    // copy at 218, another date at 248.
    const uint32_t exifAt = 50, gpsAt = 80, dateAt = 134, offsetAt = 154, latAt = 162, lonAt = 186;
    const uint32_t total = 210, tailExifAt = 218, tailDateAt = 248;
    Tiff t(s.bigEndian);
    t.raw(s.bigEndian ? "MM" : "II");
    t.u16(42);
    t.u32(8);
    t.u16(3);
    t.u16(0x0112);
    t.u16(3);
    t.u32(1);
    t.u16(6);
    t.u16(0);
    t.entry(0x8769, s.exifPointerType, s.exifPointerCount, s.exifPointerPastEnd ? tailExifAt : exifAt);
    t.entry(0x8825, 4, 1, gpsAt);
    t.u32(0);
    t.u16(2);
    t.entry(0x9003, 2, 20, s.dateValuePastEnd ? tailDateAt : dateAt);
    t.entry(0x9011, 2, 7, offsetAt);
    t.u32(0);
    t.u16(4);
    t.inlineEntry(0x0001, 2, 2, std::string(1, s.latitudeRef) + std::string("\0", 1));
    t.entry(0x0002, 5, 3, latAt);
    t.inlineEntry(0x0003, 2, 2, std::string("W\0", 2));
    t.entry(0x0004, 5, 3, lonAt);
    t.u32(0);
    t.raw(std::string("2024:05:01 10:20:30\0", 20));
    t.raw(std::string("+09:00\0\0", 8));
    for (uint32_t v : kLatitude) t.u32(v);
    for (uint32_t v : kLongitude) t.u32(v);
    EXPECT_EQ(t.size(), total);
    Bytes bytes = t.bytes();
    bytes.resize(tailExifAt, 0);
    bytes.insert(bytes.end(), bytes.begin() + exifAt, bytes.begin() + gpsAt);
    const std::string otherDate("1999:12:31 23:59:59\0", 20);
    bytes.insert(bytes.end(), otherDate.begin(), otherDate.end());
    EXPECT_EQ(bytes.size(), tailDateAt + 20u);
    return {bytes, total};
}

void segment(Bytes &jpeg, unsigned char marker, const Bytes &payload) {
    std::size_t length = payload.size() + 2;
    jpeg.insert(jpeg.end(), {0xFF, marker, static_cast<unsigned char>(length >> 8),
                             static_cast<unsigned char>(length & 0xFF)});
    jpeg.insert(jpeg.end(), payload.begin(), payload.end());
}

// SOI, APP0, the segments given, the EXIF APP1, SOS and a few bytes of scan.
Bytes jpegWith(const Bytes &tiff, const std::vector<std::pair<unsigned char, Bytes>> &before = {}) {
    Bytes jpeg = {0xFF, 0xD8};
    segment(jpeg, 0xE0, Bytes{'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
    for (const auto &s : before) segment(jpeg, s.first, s.second);
    Bytes app1 = {'E', 'x', 'i', 'f', 0, 0};
    app1.insert(app1.end(), tiff.begin(), tiff.end());
    segment(jpeg, 0xE1, app1);
    segment(jpeg, 0xDA, Bytes{1, 1, 0, 0, 0x3F, 0});
    jpeg.insert(jpeg.end(), {0x12, 0x34, 0xFF, 0xD9});
    return jpeg;
}

struct Expected {
    bool orientation, date, offset, position;
};

void expectValues(const floor_tags &t, const Expected &e) {
    EXPECT_EQ(t.has_orientation, e.orientation ? 1 : 0);
    if (e.orientation) {
        EXPECT_EQ(t.orientation, 6);
    }
    EXPECT_EQ(t.has_date, e.date ? 1 : 0);
    if (e.date) {
        EXPECT_STREQ(t.date, "2024:05:01 10:20:30");
    }
    EXPECT_EQ(t.has_offset, e.offset ? 1 : 0);
    if (e.offset) {
        EXPECT_STREQ(t.offset, "+09:00");
    }
    EXPECT_EQ(t.has_position, e.position ? 1 : 0);
    if (e.position) {
        EXPECT_NEAR(t.latitude, kLatitudeDegrees, 1e-9);
        EXPECT_NEAR(t.longitude, kLongitudeDegrees, 1e-9);
    }
}

struct LayoutCase {
    const char *name;
    BlockShape shape;
    Expected expected;
};

// A pointer is the 4 bytes of its value field whatever its type (as libexif
// reads it, and so the library): ASCII of count 4 holds it there, and so
// does ASCII of count 154, whose field would otherwise be an offset.
// A value or an IFD past the block's end is not read, the rest is; a
// position needs refs of "N"/"S" and "E"/"W".
const LayoutCase kLayouts[] = {
    {"little-endian", {false, 4, 1, false, false, 'S'}, {true, true, true, true}},
    {"big-endian", {true, 4, 1, false, false, 'S'}, {true, true, true, true}},
    {"EXIF pointer past the block's end, GPS still read (II)", {false, 4, 1, true, false, 'S'},
     {true, false, false, true}},
    {"EXIF pointer past the block's end, GPS still read (MM)", {true, 4, 1, true, false, 'S'},
     {true, false, false, true}},
    {"EXIF pointer stored as ASCII of count 4", {false, 2, 4, false, false, 'S'}, {true, true, true, true}},
    {"EXIF pointer stored as ASCII of count 154 (MM)", {true, 2, 154, false, false, 'S'},
     {true, true, true, true}},
    {"DateTimeOriginal's value past the block's end", {true, 4, 1, false, true, 'S'}, {true, false, true, true}},
    {"GPSLatitudeRef X", {false, 4, 1, false, false, 'X'}, {true, true, true, false}},
};

TEST(ExifFloor, ReadsBlocksOfBothByteOrdersAndOddPointers) {
    for (const LayoutCase &c : kLayouts) {
        SCOPED_TRACE(c.name);
        Block block = buildBlock(c.shape);
        floor_tags t;
        ASSERT_EQ(floor_parse_tiff(block.bytes.data(), block.size, &t), 1);
        expectValues(t, c.expected);
    }
}

TEST(ExifFloor, FindsTheExifSegmentThroughTheFileCalls) {
    TempDir dir;
    BlockShape shape;
    shape.bigEndian = true;
    Block block = buildBlock(shape);
    Bytes tiff(block.bytes.begin(), block.bytes.begin() + static_cast<long>(block.size));
    Bytes xmp = {'h', 't', 't', 'p', ':', '/', '/', 'n', 's', '.', 'a', 'd', 'o', 'b', 'e', '.', 'c', 'o', 'm', '/'};
    Bytes icc(20000, 0x55);  // the EXIF segment then starts past the first read
    struct FileCase {
        const char *name;
        Bytes jpeg;
    };
    const FileCase cases[] = {
        {"EXIF APP1 after APP0", jpegWith(tiff)},
        {"an XMP APP1 and a 20 KB APP2 before it", jpegWith(tiff, {{0xE1, xmp}, {0xE2, icc}})},
    };
    for (const FileCase &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file("photo.jpg");
        writeFile(path, c.jpeg);
        floor_tags plain, safe;
        EXPECT_EQ(floor_read_path(path.c_str(), &plain), 1);
        expectValues(plain, {true, true, true, true});
        EXPECT_EQ(floor_read_path_safe(path.c_str(), &safe), 1);
        expectValues(safe, {true, true, true, true});
    }
    // No EXIF segment before SOS: no values, and not an error; an EXIF
    // segment behind SOS is no part of the photo's head and is not read.
    std::string bare = dir.file("bare.jpg");
    Bytes head = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02};
    Bytes behind = jpegWith(tiff);
    head.insert(head.end(), behind.begin() + 2, behind.end());
    writeFile(bare, head);
    floor_tags none;
    EXPECT_EQ(floor_read_path(bare.c_str(), &none), 0);
    EXPECT_EQ(none.has_orientation + none.has_date + none.has_offset + none.has_position, 0);
    EXPECT_EQ(floor_read_path(dir.file("missing.jpg").c_str(), &none), -1);
}

// What the library's readers give for the floor's tags: the Java API's
// entries (as ExifReader decodes them) and the handle layer's typed reads.
std::uint32_t bigEndian32(const unsigned char *p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// An entry in ExifNative.getEntry's layout: format, count, then the
// components in big-endian order.
struct Entry {
    bool found = false;
    int format = 0;
    std::uint32_t count = 0;
    Bytes value;
};

Entry entryOf(jint handle, int selector, int tag) {
    Entry e;
    std::vector<unsigned char> bytes;
    if (!imglib::readEntryBytes(handle, selector, tag, &bytes) || bytes.size() < 5) return e;
    e.found = true;
    e.format = bytes[0];
    e.count = bigEndian32(&bytes[1]);
    e.value.assign(bytes.begin() + 5, bytes.end());
    return e;
}

bool textOf(jint handle, int selector, int tag, char *to) {
    Entry e = entryOf(handle, selector, tag);
    if (!e.found || e.format != 2) return false;
    std::string text(e.value.begin(), e.value.end());
    text = text.substr(0, text.find('\0')).substr(0, FLOOR_TEXT_MAX);
    std::memcpy(to, text.c_str(), text.size() + 1);
    return true;
}

bool degreesOf(jint handle, int tag, int refTag, const char *positive, const char *negative, double *to) {
    Entry value = entryOf(handle, 3, tag), ref = entryOf(handle, 3, refTag);
    if (!value.found || value.format != 5 || value.count != 3 || !ref.found) return false;
    std::string r(ref.value.begin(), ref.value.end());
    r = r.substr(0, r.find('\0'));
    if (r != positive && r != negative) return false;
    double d = 0, scale = 1;
    for (int i = 0; i < 3; ++i, scale *= 60) {
        d += double(bigEndian32(&value.value[8 * i])) / bigEndian32(&value.value[8 * i + 4]) / scale;
    }
    *to = r == negative ? -d : d;
    return true;
}

floor_tags oursThroughTheJavaApi(const std::string &path) {
    floor_tags t;
    floor_clear(&t);
    jint handle = imglib::openAtPath(path, imglib::OpenFor::Reading, imglib::HandleApi::JavaApi).handle;
    EXPECT_NE(handle, 0);
    Entry orientation = entryOf(handle, 0, 0x0112);
    if (orientation.found && orientation.format == 3 && orientation.value.size() >= 2) {
        t.has_orientation = 1;
        t.orientation = orientation.value[0] << 8 | orientation.value[1];
    }
    t.has_date = textOf(handle, 1, 0x9003, t.date);
    t.has_offset = textOf(handle, 1, 0x9011, t.offset);
    t.has_position = degreesOf(handle, 0x0002, 0x0001, "N", "S", &t.latitude) &&
                     degreesOf(handle, 0x0004, 0x0003, "E", "W", &t.longitude);
    imglib::endHandle(handle);
    return t;
}

// The handle layer's readExifDataBegin, getExifTagInt and getExifTagString
// (the position has no number in that contract).
floor_tags oursThroughTheHandleLayer(const std::string &path) {
    FakeJni jni;
    floor_tags t;
    floor_clear(&t);
    jint handle = readExifDataBegin(jni.env(), nullptr, jni.string(path));
    EXPECT_NE(handle, 0);
    jint orientation = getExifTagInt(jni.env(), nullptr, handle, 0, 0x0112);
    t.has_orientation = orientation >= 0;
    t.orientation = orientation;
    auto text = [&](int tag, char *to) {
        jstring s = getExifTagString(jni.env(), nullptr, handle, 1, tag);
        if (s == nullptr || jni.text(s) == nullptr) return 0;
        std::memcpy(to, jni.text(s)->c_str(), std::min<std::size_t>(jni.text(s)->size(), FLOOR_TEXT_MAX) + 1);
        to[FLOOR_TEXT_MAX] = '\0';
        return 1;
    };
    t.has_date = text(0x9003, t.date);
    t.has_offset = text(0x9011, t.offset);
    readExifDataEnd(jni.env(), nullptr, handle);
    return t;
}

// Every odd layout read from a photo's file: the library's readers give
// what the floor gives. A sub-IFD pointer past the block keeps the GPS IFD
// behind it, as the floor reads it.
TEST(ExifFloor, TheLibrarysReadersAgreeWithItOnEachLayout) {
    TempDir dir;
    for (const LayoutCase &c : kLayouts) {
        SCOPED_TRACE(c.name);
        Block block = buildBlock(c.shape);
        Bytes tiff(block.bytes.begin(), block.bytes.begin() + static_cast<long>(block.size));
        std::string path = dir.file("photo.jpg");
        writeFile(path, jpegWith(tiff));
        floor_tags floor;
        ASSERT_EQ(floor_read_path(path.c_str(), &floor), 1);
        expectValues(floor, c.expected);
        expectValues(oursThroughTheJavaApi(path), c.expected);
        floor_tags layer = oursThroughTheHandleLayer(path);
        EXPECT_EQ(layer.has_orientation, floor.has_orientation);
        EXPECT_EQ(layer.orientation, floor.has_orientation ? floor.orientation : -1);
        EXPECT_EQ(layer.has_date, floor.has_date);
        EXPECT_STREQ(layer.date, floor.date);
        EXPECT_EQ(layer.has_offset, floor.has_offset);
        EXPECT_STREQ(layer.offset, floor.offset);
    }
}

std::string tool(const ToolTags &tags, const std::string &key) {
    auto it = tags.find(key);
    return it == tags.end() ? "" : it->second;
}

// The floor's values of every corpus photo are exiftool's: the EXIF groups'
// tags alone (exiftool also lists XMP's and makers' Orientation and dates).
TEST(ExifFloor, AgreesWithExiftoolOnTheCorpus) {
    REQUIRE_CORPUS();
    if (!haveExiftool()) GTEST_SKIP() << "exiftool is not installed";
    std::vector<std::string> photos = corpusPhotos();
    std::vector<ToolTags> tags = exiftoolTags(photos);
    ASSERT_EQ(tags.size(), photos.size());
    int positions = 0, orientations = 0, dates = 0;
    for (std::size_t i = 0; i < photos.size(); ++i) {
        SCOPED_TRACE(photos[i]);
        floor_tags t;
        floor_read_path(photos[i].c_str(), &t);
        const ToolTags &x = tags[i];
        std::string orientation = tool(x, "[IFD0] 0x0112 Orientation");
        EXPECT_EQ(t.has_orientation ? std::to_string(t.orientation) : "", orientation);
        EXPECT_EQ(t.has_date ? std::string(t.date) : "", tool(x, "[ExifIFD] 0x9003 DateTimeOriginal"));
        EXPECT_EQ(t.has_offset ? std::string(t.offset) : "", tool(x, "[ExifIFD] 0x9011 OffsetTimeOriginal"));
        std::string latRef = tool(x, "[GPS] 0x0001 GPSLatitudeRef");
        std::string lonRef = tool(x, "[GPS] 0x0003 GPSLongitudeRef");
        std::string lat = tool(x, "[GPS] 0x0002 GPSLatitude"), lon = tool(x, "[GPS] 0x0004 GPSLongitude");
        bool toolHasPosition = !lat.empty() && !lon.empty() && (latRef == "N" || latRef == "S") &&
                               (lonRef == "E" || lonRef == "W");
        ASSERT_EQ(t.has_position == 1, toolHasPosition);
        if (toolHasPosition) {
            EXPECT_NEAR(t.latitude, std::stod(lat) * (latRef == "S" ? -1 : 1), 1e-6);
            EXPECT_NEAR(t.longitude, std::stod(lon) * (lonRef == "W" ? -1 : 1), 1e-6);
        }
        positions += t.has_position;
        orientations += t.has_orientation;
        dates += t.has_date;
    }
    // The corpus holds each kind of value, so the comparison covers them all.
    EXPECT_GT(positions, 0);
    EXPECT_GT(orientations, 0);
    EXPECT_GT(dates, 0);
}

}  // namespace
