// The lazy read of a photo's stored block against libexif's model of the
// same block: every answer of every reader alike, on the corpus, on blocks
// with their structure damaged at random, and on heads out of the
// ordinary; the one wanted difference (a sub-IFD pointer past the block).
#include <gtest/gtest.h>

#include <libexif/exif-content.h>
#include <libexif/exif-entry.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>

#include "exif_handle.h"
#include "exif_loading.h"
#include "entry_reads.h"
#include "fake_jni.h"
#include "handle_record.h"
#include "jpeg_fixture.h"
#include "log_capture.h"
#include "photo_opens.h"
#include "stored_exif.h"
#include "stored_queries.h"
#include "stored_reads.h"
#include "test_files.h"
#include "tiff_builder.h"
#include "tiff_index.h"
#include "xmp_segment.h"

namespace {

using imglib::BlockIfd;
using imglib::IndexedEntry;
using imglib::StoredExif;
using imglib::TiffIndex;

// Whether the handle answers from the block as stored.
bool readsLazily(jint handle) {
    // AsIs leaves the record as it is held. Asking through handleToRecord would turn it over to
    // libexif's model and so change the answer being asked for.
    imglib::HeldRecord record(handle, imglib::HeldRecord::Stored::AsIs);
    return imglib::storedExifOf(record.get()) != nullptr;
}

// Every tag number an IFD of the block's TIFF data stores (held by libexif
// or not), by selector.
std::set<std::pair<int, int>> storedTags(const StoredExif &stored) {
    std::set<std::pair<int, int>> tags;
    TiffIndex index;
    // A block the index refuses gives an empty set; the caller then compares just its fixed tags
    // and the listed ones.
    if (!index.build(stored.tiff(), stored.tiffSize())) return tags;
    for (int s = 0; s < imglib::kBlockIfdCount; ++s) {
        for (const IndexedEntry *e = index.begin(BlockIfd(s)); e != index.end(BlockIfd(s)); ++e) {
            tags.insert({s, e->tag});
        }
    }
    return tags;
}

// What one call of each reader gives for a tag, with the lines it logs.
struct Answers {
    bool hasBytes = false;
    std::vector<unsigned char> bytes;
    jint integer = 0;
    bool hasText = false;
    std::string text;
    // Floating-point answers are kept as bits, so that a NaN equals the same NaN and 0.0 differs
    // from -0.0; comparing the numbers with == would do the opposite.
    std::uint32_t floatBits = 0;
    std::uint64_t doubleBits = 0;
    std::vector<LogLine> lines;
    bool operator==(const Answers &o) const {
        return hasBytes == o.hasBytes && bytes == o.bytes && integer == o.integer && hasText == o.hasText &&
               text == o.text && floatBits == o.floatBits && doubleBits == o.doubleBits && lines == o.lines;
    }
};

// One call of each reader, in a fixed order. The log is cleared first and read last, so the lines
// belong to these calls and can be compared between two handles line by line.
Answers answersOf(FakeJni &jni, LogCapture &log, jint handle, int selector, int tag) {
    Answers a;
    log.clear();
    a.hasBytes = imglib::readEntryBytes(handle, selector, tag, &a.bytes);
    a.integer = getExifTagInt(jni.env(), nullptr, handle, selector, tag);
    jstring text = getExifTagString(jni.env(), nullptr, handle, selector, tag);
    // A null string and an empty one are different answers; text alone would show both as empty.
    a.hasText = text != nullptr;
    if (text != nullptr) a.text = *jni.text(text);
    float f = getExifTagFloat(jni.env(), nullptr, handle, selector, tag);
    double d = getExifTagDouble(jni.env(), nullptr, handle, selector, tag);
    std::memcpy(&a.floatBits, &f, sizeof f);
    std::memcpy(&a.doubleBits, &d, sizeof d);
    a.lines = log.lines();
    return a;
}

// Gives sizes and counts for the failure message. If two unequal answers print alike, the
// difference lies in the bytes, the float or double bits or the log text, which are compared but
// not printed.
std::string describe(const Answers &a) {
    std::string s = a.hasBytes ? "entry of " + std::to_string(a.bytes.size()) + " bytes" : "no entry";
    s += ", int " + std::to_string(a.integer) + ", text " + (a.hasText ? "'" + a.text + "'" : "null");
    return s + ", " + std::to_string(a.lines.size()) + " log lines";
}

// Opens the photo twice: one handle reads lazily, the other is made to
// answer from libexif's model (as a caller of handleToRecord holds it);
// every tag the block stores, and a few it does not, read alike through
// both. Gives whether the first handle read lazily (-1: no handle).
int expectSameAnswers(FakeJni &jni, LogCapture &log, const std::string &path) {
    jint lazy = readExifDataBegin(jni.env(), nullptr, jni.string(path));
    jint model = readExifDataBegin(jni.env(), nullptr, jni.string(path));
    EXPECT_EQ(lazy != 0, model != 0);
    if (lazy == 0 || model == 0) return -1;
    const bool wasLazy = readsLazily(lazy);
    // Tags asked of each opened photo, stored or not; 0x8769 is the pointer to the EXIF IFD, which
    // both sides must treat alike.
    std::set<std::pair<int, int>> tags = {{0, 0x0112}, {1, 0x9003}, {3, 0x0002}, {4, 0x0201}, {7, 0x0112}, {0, 0x8769}};
    if (wasLazy) {
        imglib::HeldRecord record(lazy, imglib::HeldRecord::Stored::AsIs);
        std::set<std::pair<int, int>> stored = storedTags(*imglib::storedExifOf(record.get()));
        tags.insert(stored.begin(), stored.end());
    }
    // This call is what makes the second handle answer from libexif. Without it both handles could
    // read lazily and the comparison would prove nothing, hence the check on the next line.
    EXPECT_NE(handleToRecord(model), nullptr);
    EXPECT_FALSE(readsLazily(model));
    std::vector<jint> lazyList, modelList;
    EXPECT_TRUE(imglib::listEntryTags(lazy, &lazyList));
    EXPECT_TRUE(imglib::listEntryTags(model, &modelList));
    EXPECT_EQ(lazyList, modelList);
    // A key holds the selector in its high 16 bits and the tag in the low ones: 0x19003 is
    // selector 1, tag 0x9003.
    for (jint key : modelList) tags.insert({key >> 16, key & 0xFFFF});
    for (const auto &t : tags) {
        Answers fromLazy = answersOf(jni, log, lazy, t.first, t.second);
        Answers fromModel = answersOf(jni, log, model, t.first, t.second);
        EXPECT_TRUE(fromLazy == fromModel) << "IFD " << t.first << " tag 0x" << std::hex << t.second << std::dec
                                           << ": lazily " << describe(fromLazy) << "; libexif "
                                           << describe(fromModel);
    }
    EXPECT_EQ(imglib::blockByteOrder(lazy), imglib::blockByteOrder(model));
    readExifDataEnd(jni.env(), nullptr, lazy);
    readExifDataEnd(jni.env(), nullptr, model);
    return wasLazy ? 1 : 0;
}

class StoredRead : public ::testing::Test {
protected:
    FakeJni jni;
    LogCapture log;
    TempDir dir;

    std::string photoOf(const Bytes &payload, const std::string &name = "photo.jpg") {
        std::string path = dir.file(name);
        writeFile(path, jpegAroundPayload(payload));
        return path;
    }
};

TEST_F(StoredRead, EveryCorpusTagReadsAsLibexifReadsIt) {
    REQUIRE_CORPUS();
    int lazily = 0;
    for (const std::string &photo : corpusPhotos()) {
        SCOPED_TRACE(photo);
        // A result of -1, no handle, counts as neither lazy nor left to libexif, yet it still
        // weighs against the total below.
        int read = expectSameAnswers(jni, log, photo);
        if (read == 0) std::cout << "[ corpus ] " << photo << ": block left to libexif\n";
        lazily += read == 1;
    }
    // Camera photos are ordinary: nearly all of them read lazily.
    EXPECT_GE(lazily, static_cast<int>(corpusPhotos().size()) - 3);
}

// The structure bytes of a block (IFD counts, entry heads and fields, the
// next links), where damage changes what a reader finds.
std::vector<std::uint32_t> structureBytes(const TiffIndex &index) {
    // Bytes 4 to 7 of the TIFF header hold the offset of IFD0. The byte order mark and the 42
    // before them stay undamaged. Positions count from the TIFF header, so the caller adds 6 to
    // reach the byte in the APP1 payload.
    std::vector<std::uint32_t> at = {4, 5, 6, 7};
    for (int s = 0; s < imglib::kBlockIfdCount; ++s) {
        const imglib::IndexedIfd &d = index.ifd(BlockIfd(s));
        if (!d.present) continue;
        // These are the two bytes of the entry count; an entry then takes 12 bytes: tag, format,
        // count and the value field.
        at.push_back(d.offset);
        at.push_back(d.offset + 1);
        for (std::uint32_t i = 0; i < 4; ++i) at.push_back(d.nextLinkOffset + i);
        for (const IndexedEntry *e = index.begin(BlockIfd(s)); e != index.end(BlockIfd(s)); ++e) {
            for (std::uint32_t i = 0; i < 12; ++i) at.push_back(e->entryOffset + i);
        }
    }
    return at;
}

// Whether a sub-IFD pointer, or the thumbnail's offset or length in IFD1,
// leads past the block: there libexif gives up the rest of the IFD that
// holds it.
bool pointsPastTheBlock(const TiffIndex &index) {
    for (const IndexedEntry &e : index.entries()) {
        // An offset equal to the size is already past the block, since the last byte is at size -
        // 1.
        if (e.pointer && index.get32(e.fieldOffset) >= index.size()) return true;
    }
    for (std::uint16_t tag : {imglib::kTagThumbnailOffset, imglib::kTagThumbnailLength}) {
        const IndexedEntry *e = index.find(BlockIfd::Ifd1, tag);
        if (e != nullptr && index.get32(e->fieldOffset) >= index.size()) return true;
    }
    return false;
}

// The entries of libexif's model of app1 against the stored block's.
void expectModelAnswers(const Bytes &app1, const StoredExif &stored) {
    // The ASSERTs here leave just this function, so a caller that loops has to look at HasFailure
    // itself.
    imglib::ExifDataPtr model = imglib::loadExifBlock(app1.data(), static_cast<unsigned int>(app1.size()));
    ASSERT_TRUE(model);
    ASSERT_EQ(exif_data_get_byte_order(model.get()), imglib::byteOrderOf(stored));
    std::vector<std::int32_t> listed;
    stored.listTags(&listed);
    std::vector<std::int32_t> held;
    for (int s = 0; s < imglib::kBlockIfdCount; ++s) {
        const ExifContent *c = model->ifd[getIfd(s)];
        for (unsigned i = 0; i < c->count; ++i) {
            const ExifEntry *m = c->entries[i];
            // Built in the form listTags gives, selector by selector, so that the two lists can be
            // compared whole.
            held.push_back((s << 16) | m->tag);
            // Whatever libexif holds must be in the stored block with the same format, count and
            // bytes. The other direction is settled by the lists at the end.
            const IndexedEntry *e = stored.entry(s, m->tag);
            ASSERT_NE(e, nullptr) << "IFD " << s << " tag 0x" << std::hex << m->tag;
            EXPECT_EQ(e->type, m->format);
            EXPECT_EQ(e->count, m->components);
            ASSERT_EQ(stored.valueSize(*e), m->size);
            EXPECT_EQ(std::memcmp(stored.valueOf(*e), m->data, m->size), 0);
            if (m->format == EXIF_FORMAT_ASCII || m->format == EXIF_FORMAT_RATIONAL ||
                m->format == EXIF_FORMAT_SRATIONAL) {
                // Texts longer than 24 characters do not fit this buffer, so the way they are cut
                // has to agree too. libexif's call takes a non-const entry, hence the cast.
                char fromModel[25] = {}, fromStored[25] = {};
                exif_entry_get_value(const_cast<ExifEntry *>(m), fromModel, sizeof fromModel);
                imglib::renderStoredValue(stored, s, *e, fromStored, sizeof fromStored);
                EXPECT_STREQ(fromStored, fromModel);
            }
        }
    }
    TiffIndex index;
    ASSERT_TRUE(index.build(stored.tiff(), stored.tiffSize()));
    if (listed != held) {
        // More entries, never others: those libexif gave up behind the pointer.
        std::string lists = "stored:";
        for (std::int32_t k : listed) lists += " " + std::to_string(k >> 16) + "/" + std::to_string(k & 0xFFFF);
        lists += "; libexif:";
        for (std::int32_t k : held) lists += " " + std::to_string(k >> 16) + "/" + std::to_string(k & 0xFFFF);
        EXPECT_TRUE(pointsPastTheBlock(index)) << lists;
        // The loop above found each libexif entry in the stored block, so a longer list means
        // extras on the stored side. Equal lengths with other keys or another order fail here.
        EXPECT_GT(listed.size(), held.size());
    }
}

TEST_F(StoredRead, DamagedBlocksReadAsLibexifReadsThemOrAreLeftToIt) {
    REQUIRE_CORPUS();
    // A fixed seed makes the damage repeat from run to run on the same blocks; a block added to
    // the corpus shifts the damage of the blocks behind it.
    std::mt19937 random(20270104);
    int lazily = 0, left = 0;
    std::vector<Bytes> blocks;
    for (const std::string &photo : corpusPhotos()) {
        jint handle = readExifDataBegin(jni.env(), nullptr, jni.string(photo));
        if (handle == 0) continue;
        {
            imglib::HeldRecord record(handle, imglib::HeldRecord::Stored::AsIs);
            if (const StoredExif *stored = imglib::storedExifOf(record.get())) {
                // Copied out, because the stored block is reached through the handle, which is
                // closed below.
                blocks.emplace_back(stored->app1().data(), stored->app1().data() + stored->app1().size());
            }
        }
        readExifDataEnd(jni.env(), nullptr, handle);
    }
    // Fixtures of every shape the builder makes, besides.
    for (bool be : {false, true}) {
        for (NoteLayout note : {NoteLayout::None, NoteLayout::TiffRelative, NoteLayout::SubIfds}) {
            FixtureSpec spec;
            spec.bigEndian = be;
            spec.note = note;
            spec.gps = true;
            blocks.push_back(buildPayload(spec));
        }
    }
    ASSERT_FALSE(blocks.empty());
    for (const Bytes &block : blocks) {
        TiffIndex index;
        // Indexed from the undamaged block, so the positions hold for every round; the damage
        // changes bytes but not the block's size.
        ASSERT_TRUE(index.build(block.data() + 6, block.size() - 6));
        const std::vector<std::uint32_t> at = structureBytes(index);
        for (int round = 0; round < 1000; ++round) {
            Bytes damaged = block;
            std::string damage;
            // One to three bytes are damaged. A quarter of the draws write zero outright, so that
            // zeros in counts, types and offsets turn up far more often than the 1 in 256 of
            // random bytes. A position drawn twice keeps the later value, though damage lists
            // both.
            for (int n = 1 + static_cast<int>(random() % 3); n > 0; --n) {
                std::uint32_t where = at[random() % at.size()];
                damaged[6 + where] = static_cast<unsigned char>(random() % 4 == 0 ? 0 : random());
                damage += " " + std::to_string(where) + "=" + std::to_string(damaged[6 + where]);
            }
            imglib::ByteBlock app1(damaged.data(), damaged.size());
            // adopt either takes the block or leaves it untouched and gives null. The comparisons
            // use damaged, the test's own copy, so they do not depend on what became of app1.
            std::unique_ptr<StoredExif> stored = StoredExif::adopt(app1);
            if (!stored) {
                ASSERT_EQ(app1.size(), damaged.size());  // left as it was, for libexif
                EXPECT_EQ(std::memcmp(app1.data(), damaged.data(), damaged.size()), 0);
                ++left;
                continue;
            }
            ++lazily;
            SCOPED_TRACE("block of " + std::to_string(block.size()) + " bytes damaged at" + damage);
            expectModelAnswers(damaged, *stored);
            // One failure ends the test: the trace already names the block's size and the changed
            // bytes as offset=value, which point to the round that failed.
            if (HasFailure()) return;
        }
    }
    std::cout << "[ damaged ] " << lazily << " read lazily, " << left << " left to libexif\n";
    // Both outcomes must occur, otherwise the rounds would have tried just one of the two paths.
    EXPECT_GT(lazily, 0);
    EXPECT_GT(left, 0);
}

TEST_F(StoredRead, AnExifPointerPastTheBlockKeepsTheGpsIfdThatLibexifLoses) {
    FixtureSpec spec;
    spec.gps = true;
    Bytes app1 = buildPayload(spec);
    TiffIndex index;
    ASSERT_TRUE(index.build(app1.data() + 6, app1.size() - 6));
    const IndexedEntry *pointer = index.find(BlockIfd::Ifd0, imglib::kTagExifPointer);
    ASSERT_NE(pointer, nullptr);
    // The field is found through the index of the undamaged block and its offset counts from the
    // TIFF header, hence the 6. The new pointer, near 16 MiB, lies far past the block, as an APP1
    // segment holds less than 64 KiB.
    imglib::writeU32(app1.data() + 6 + pointer->fieldOffset, 0x00FFFFF0u, false);
    std::string path = photoOf(app1);

    imglib::ExifDataPtr model = imglib::loadExifOfFile(path);
    ASSERT_TRUE(model);
    EXPECT_EQ(model->ifd[EXIF_IFD_GPS]->count, 0u);  // what every read gave before

    jint handle = readExifDataBegin(jni.env(), nullptr, jni.string(path));
    ASSERT_NE(handle, 0);
    // The damaged pointer must not push the photo to libexif, or the GPS values below would be
    // lost as they are in the model above.
    EXPECT_TRUE(readsLazily(handle));
    jstring ref = getExifTagString(jni.env(), nullptr, handle, 3, 0x0001);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(*jni.text(ref), "S");
    std::vector<unsigned char> latitude;
    ASSERT_TRUE(imglib::readEntryBytes(handle, 3, 0x0002, &latitude));
    EXPECT_EQ(latitude, (Bytes{5, 0, 0, 0, 3, 0, 0, 0, 33, 0, 0, 0, 1, 0, 0, 0, 52, 0, 0, 0, 1, 0, 0, 4, 0xD2, 0, 0, 0, 100}));
    EXPECT_EQ(getExifTagInt(jni.env(), nullptr, handle, 0, 0x0112), 1);
    EXPECT_EQ(getExifTagInt(jni.env(), nullptr, handle, 1, 0x8827), -1);  // no EXIF IFD
    std::vector<jint> tags;
    ASSERT_TRUE(imglib::listEntryTags(handle, &tags));
    EXPECT_EQ(std::count_if(tags.begin(), tags.end(), [](jint k) { return k >> 16 == 3; }), 7);
    readExifDataEnd(jni.env(), nullptr, handle);
}

TEST_F(StoredRead, OddPointersReadAsBeforeLazilyOrThroughLibexif) {
    struct Case {
        const char *name;
        FixtureSpec spec;
        bool lazily;
    };
    std::vector<Case> cases(3);
    cases[0] = {"exif-pointer-ascii", {}, true};
    cases[0].spec.exifPointerAscii = true;  // followed, as libexif follows it
    cases[1] = {"gps-pointer-count-0", {}, false};
    cases[1].spec.gpsPointerCount0 = true;  // libexif reads the EXIF IFD a second time there
    cases[2] = {"big-endian-with-note", {}, true};
    cases[2].spec.bigEndian = true;
    cases[2].spec.note = NoteLayout::SubIfds;
    cases[2].spec.gps = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both handles must give equal answers; the expected number tells which path the first one
        // took, so a case that silently moved to the other path fails too.
        EXPECT_EQ(expectSameAnswers(jni, log, photoOf(buildPayload(c.spec), std::string(c.name) + ".jpg")),
                  c.lazily ? 1 : 0);
    }
}

TEST_F(StoredRead, TextsRenderAsLibexifRendersThem) {
    // Tags whose rendering libexif makes its own way, stored with text and
    // rational formats: the XP texts (a scratch copy through the entry's
    // allocator), Copyright (two parts), FocalLength (the camera's 35 mm
    // factor, by Make and Model), ExposureTime and the GPS position.
    for (ExifByteOrder order : {EXIF_BYTE_ORDER_INTEL, EXIF_BYTE_ORDER_MOTOROLA}) {
        imglib::ExifDataPtr exif = newExifData(order);
        addAscii(exif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "Minolta Co., Ltd.");
        addAscii(exif.get(), EXIF_IFD_0, EXIF_TAG_MODEL, "DiMAGE 7");
        addAscii(exif.get(), EXIF_IFD_0, EXIF_TAG_COPYRIGHT, "Photographer");
        // 0x9C9C and 0x9C9B are XP tags, whose text is usually UCS-2 bytes; here they are stored
        // as ASCII, once with text and once empty, to reach the edges of that rendering.
        addAscii(exif.get(), EXIF_IFD_0, 0x9C9C, "not UCS-2 at all");
        addAscii(exif.get(), EXIF_IFD_0, 0x9C9B, "");
        // Reads as 8 in either byte order: 8/1 as Motorola, and 0x08000000/0x01000000, again 8, as
        // Intel. So one constant serves both rounds, and the latitude comes to 8 degrees, 8
        // minutes, 8 seconds.
        const Bytes eight = {0, 0, 0, 8, 0, 0, 0, 1};
        addRawEntry(exif.get(), EXIF_IFD_EXIF, EXIF_TAG_FOCAL_LENGTH, EXIF_FORMAT_RATIONAL, 1, eight);
        addRawEntry(exif.get(), EXIF_IFD_EXIF, EXIF_TAG_EXPOSURE_TIME, EXIF_FORMAT_RATIONAL, 1, eight);
        addRawEntry(exif.get(), EXIF_IFD_GPS, 0x0002, EXIF_FORMAT_RATIONAL, 3, concat({eight, eight, eight}));
        addAscii(exif.get(), EXIF_IFD_GPS, 0x0001, "N");
        std::string path = dir.file(order == EXIF_BYTE_ORDER_INTEL ? "texts-ii.jpg" : "texts-mm.jpg");
        writeFile(path, jpegWithExif(exif.get()));
        SCOPED_TRACE(path);
        EXPECT_EQ(expectSameAnswers(jni, log, path), 1);
    }
}

TEST_F(StoredRead, HeadsOutOfTheOrdinaryReadAsTheSectionReaderReadsThem) {
    FixtureSpec spec;
    spec.gps = true;
    const Bytes app1 = buildPayload(spec);
    const Bytes exif = segment(0xE1, app1);
    const Bytes big = segment(0xE2, payload("ICC_PROFILE", 30000));  // past the first window
    Bytes xmpPayload(imglib::kXmpNamespace, imglib::kXmpNamespace + imglib::kXmpNamespaceSize);
    const Bytes packetText = bytesOf("<x:xmpmeta xmlns:x='adobe:ns:meta/'/>");
    xmpPayload.insert(xmpPayload.end(), packetText.begin(), packetText.end());
    const Bytes xmp = segment(0xE1, xmpPayload);
    const Bytes image = concat({segment(0xDB, payload("", 65)), sosSegment(), scanData()});
    const Bytes &rest = image;
    struct Case {
        const char *name;
        Bytes file;
        int read;  // 1 lazily, 0 through libexif, -1 no handle
    };
    // Forty bytes are missing at the end while the segment's length still counts them, so the APP1
    // cannot be read whole.
    Bytes cut = concat({Bytes{0xFF, 0xD8}, exif});
    cut.resize(cut.size() - 40);
    // Zeros added behind the data leave its offsets valid; 40000 bytes still fit the 16-bit
    // segment length.
    Bytes longExif = app1;
    longExif.resize(40000, 0);  // an APP1 longer than the first window
    // The fill-byte pair marks the limit: with 16 the photo reads lazily, with 17 it goes through
    // libexif. XMP before or behind the EXIF segment does not change the way the tags are read,
    // and XMP alone gives no handle.
    const std::vector<Case> cases = {
        {"behind-a-long-segment", concat({Bytes{0xFF, 0xD8}, big, exif, rest}), 1},
        {"long-app1", concat({Bytes{0xFF, 0xD8}, segment(0xE1, longExif), rest}), 1},
        {"fill-bytes", concat({Bytes{0xFF, 0xD8}, segmentAfterFill(16, 0xE1, app1), rest}), 1},
        {"too-many-fill-bytes", concat({Bytes{0xFF, 0xD8}, segmentAfterFill(17, 0xE1, app1), rest}), 0},
        {"cut-inside-the-app1", cut, 0},
        {"no-exif", concat({Bytes{0xFF, 0xD8}, big, rest}), -1},
        {"xmp-before-exif", concat({Bytes{0xFF, 0xD8}, xmp, exif, rest}), 1},
        {"xmp-behind-a-long-segment", concat({Bytes{0xFF, 0xD8}, exif, big, xmp, rest}), 1},
        {"xmp-without-exif", concat({Bytes{0xFF, 0xD8}, xmp, rest}), -1},
        {"not-a-jpeg", Bytes(app1.begin(), app1.end()), -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file(std::string(c.name) + ".jpg");
        writeFile(path, c.file);
        EXPECT_EQ(expectSameAnswers(jni, log, path), c.read);
        // The reader's XMP packet: the one the stream's walk finds.
        jint reader = imglib::openAtPath(path, imglib::OpenFor::Reading, imglib::HandleApi::JavaApi).handle;
        if (reader == 0) continue;
        std::vector<std::uint8_t> packet, expected;
        // The packet kept with the handle is checked against a fresh walk over the file, both for
        // being found and, if so, for its bytes.
        const bool found = imglib::storedXmp(reader, &packet);
        imglib::FilePtr in(std::fopen(path.c_str(), "rb"));
        ASSERT_TRUE(in);
        EXPECT_EQ(found, imglib::readMainXmp(in.get(), &expected));
        if (found) {
            EXPECT_EQ(packet, expected);
        }
        readExifDataEnd(jni.env(), nullptr, reader);
    }
}

}  // namespace
