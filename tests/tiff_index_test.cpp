// The index of a stored TIFF block: every IFD and value where it stands in
// both byte orders, and bounded on malformed blocks (loops, offsets past the
// end, overlapping IFDs, counts whose size overflows 32 bits), through the
// index and through a plan of edits over them.
#include <gtest/gtest.h>

#include <cstring>

#include "block_plan.h"
#include "block_room.h"
#include "plan_steps.h"
#include "tiff_builder.h"
#include "tiff_index.h"
#include "tiff_walk.h"

using imglib::BlockIfd;
using imglib::BlockPlan;
using imglib::TiffIndex;

namespace {

// Checks the index against the test's own walker over the same bytes. Equal entry counts, together
// with a successful lookup for each walked entry, mean that the index neither misses entries nor
// adds its own.
TEST(TiffIndex, FindsEveryEntryTheWalkerFindsInBothOrders) {
    for (bool be : {false, true}) {
        SCOPED_TRACE(be ? "MM" : "II");
        FixtureSpec fixture;
        fixture.bigEndian = be;
        fixture.gps = true;
        fixture.note = NoteLayout::SubIfds;
        const Bytes payload = buildPayload(fixture);
        // Offsets inside a TIFF block count from its byte-order mark, so the bytes before kTiff
        // must be cut off before anything is indexed.
        const Bytes tiff(payload.begin() + kTiff, payload.end());
        TiffIndex index;
        ASSERT_TRUE(index.build(tiff.data(), tiff.size()));
        EXPECT_EQ(index.bigEndian(), be);
        const std::vector<TiffEntry> walked = tiffEntries(tiff);
        ASSERT_EQ(walked.size(), index.entries().size());
        // The order must follow the values of BlockIfd: k picks the name here and is also cast to
        // the enum. A further IFD in kBlockIfdCount needs its name added.
        const char *groups[] = {"IFD0", "ExifIFD", "InteropIFD", "GPS", "IFD1"};
        for (const TiffEntry &w : walked) {
            // Stays null both when the walker's IFD name matches no group and when the index lacks
            // the tag, so the assertion after the loop catches either.
            const imglib::IndexedEntry *e = nullptr;
            for (int k = 0; k < imglib::kBlockIfdCount; ++k) {
                if (w.ifd == groups[k]) e = index.find(static_cast<BlockIfd>(k), static_cast<std::uint16_t>(w.tag));
            }
            ASSERT_NE(e, nullptr) << w.ifd << " " << w.tag;
            EXPECT_EQ(e->type, w.type);
            EXPECT_EQ(e->count, w.count);
            if (!e->pointer) {
                EXPECT_EQ(e->valueOffset, w.valueOffset) << w.tag;
            }
        }
        // References: the note whole, the thumbnail, every IFD.
        const imglib::RangeList refs = index.references();
        EXPECT_TRUE(imglib::coveredBy(index.makerNote(), refs));
        for (int k = 0; k < imglib::kBlockIfdCount; ++k) {
            const imglib::IndexedIfd &d = index.ifd(static_cast<BlockIfd>(k));
            ASSERT_TRUE(d.present) << groups[k];
            EXPECT_TRUE(imglib::coveredBy({d.offset, d.byteLength()}, refs));
        }
        // The value of 0x0201 is itself the thumbnail's offset, so it is read out of the entry's
        // field first; the 160 bytes from there must then be covered.
        const imglib::IndexedEntry *thumb = index.find(BlockIfd::Ifd1, 0x0201);
        ASSERT_NE(thumb, nullptr);
        EXPECT_TRUE(imglib::coveredBy({index.get32(thumb->fieldOffset), 160}, refs));
    }
}

// Malformed blocks, each a change to a good one.
struct Malformed {
    const char *name;
    // Receives a fresh copy of the good block and the index of that same block, so the offsets
    // found through good hold in the copy until spoil changes its size.
    std::function<void(Bytes &tiff, const TiffIndex &good)> spoil;
    bool indexes;  // whether IFD0 can still be read
};

// The last argument is the big-endian flag, so both helpers write II order whatever the block
// uses. The numbers in the table mean what they say only in a little-endian block.
void put32(Bytes &t, std::uint32_t at, std::uint32_t v) { imglib::writeU32(t.data() + at, v, false); }
void put16(Bytes &t, std::uint32_t at, std::uint16_t v) { imglib::writeU16(t.data() + at, v, false); }

const Malformed kMalformed[] = {
    {"no byte order", [](Bytes &t, const TiffIndex &) { t[0] = 'X'; }, false},
    {"IFD0 past the end", [](Bytes &t, const TiffIndex &) { put32(t, 4, 0xFFFFFFF0u); }, false},
    {"IFD0 count past the end", [](Bytes &t, const TiffIndex &g) { put16(t, g.ifd(BlockIfd::Ifd0).offset, 0xFFFF); }, false},
    {"truncated header", [](Bytes &t, const TiffIndex &) { t.resize(6); }, false},
    {"IFD1 loops to IFD0", [](Bytes &t, const TiffIndex &g) { put32(t, g.ifd(BlockIfd::Ifd0).nextLinkOffset, 8); }, true},
    {"EXIF pointer to IFD0", [](Bytes &t, const TiffIndex &g) {
         put32(t, g.find(BlockIfd::Ifd0, 0x8769)->fieldOffset, g.ifd(BlockIfd::Ifd0).offset); }, true},
    {"Interop pointer to the EXIF IFD", [](Bytes &t, const TiffIndex &g) {
         put32(t, g.find(BlockIfd::Exif, 0xA005)->fieldOffset, g.ifd(BlockIfd::Exif).offset); }, true},
    {"EXIF IFD overlapping IFD0", [](Bytes &t, const TiffIndex &g) {
         // An IFD starts with a 2-byte count followed by 12-byte entries, so offset + 14 is where
         // IFD0's second entry begins: the EXIF IFD would start inside IFD0.
         put32(t, g.find(BlockIfd::Ifd0, 0x8769)->fieldOffset, g.ifd(BlockIfd::Ifd0).offset + 14); }, true},
    {"EXIF pointer past the end", [](Bytes &t, const TiffIndex &g) {
         put32(t, g.find(BlockIfd::Ifd0, 0x8769)->fieldOffset, 0x7FFFFFFF); }, true},
    {"count whose size overflows 32 bits", [](Bytes &t, const TiffIndex &g) {
         // Within an entry the type stands at +2 and the count at +4. Type 5 takes 8 bytes a
         // value, and 0x20000001 * 8 = 0x100000008, which cut to 32 bits is a harmless-looking 8.
         put32(t, g.find(BlockIfd::Ifd0, 0x010F)->entryOffset + 4, 0x20000001); put16(t, g.find(BlockIfd::Ifd0, 0x010F)->entryOffset + 2, 5); }, true},
    {"value offset past the end", [](Bytes &t, const TiffIndex &g) {
         // A bound check that adds in 32 bits would wrap here: 0xFFFFFFFF + 1 is 0, which seems to
         // lie inside the block.
         put32(t, g.find(BlockIfd::Ifd0, 0x0110)->fieldOffset, 0xFFFFFFFF); }, true},
    {"thumbnail past the end", [](Bytes &t, const TiffIndex &g) {
         // The thumbnail's offset stays good and only its length is spoiled. Added in 32 bits, an
         // offset of 0x20 would give an end of 0x10.
         put32(t, g.find(BlockIfd::Ifd1, 0x0202)->fieldOffset, 0xFFFFFFF0u); }, true},
    {"strips of a huge count", [](Bytes &t, const TiffIndex &g) {
         // Two existing IFD1 entries are retagged as strip offsets (0x0111) and strip byte counts
         // (0x0117), so that the block keeps its size. At 4 bytes a value, 0x40000000 values take
         // 0x100000000 bytes, which is 0 in 32 bits.
         const imglib::IndexedEntry *e = g.find(BlockIfd::Ifd1, 0x0103);
         put16(t, e->entryOffset, 0x0111); put16(t, e->entryOffset + 2, 4); put32(t, e->entryOffset + 4, 0x40000000);
         const imglib::IndexedEntry *f = g.find(BlockIfd::Ifd1, 0x0128);
         put16(t, f->entryOffset, 0x0117); put16(t, f->entryOffset + 2, 4); put32(t, f->entryOffset + 4, 0x40000000); }, true},
    {"value offset at the header", [](Bytes &t, const TiffIndex &g) {
         // Offset 0 is the TIFF header itself. The date edit in the test below sets this same tag,
         // so writing it where the offset points would destroy the byte order.
         put32(t, g.find(BlockIfd::Ifd0, 0x0132)->fieldOffset, 0); }, true},
    {"IFD1 running just past the end", [](Bytes &t, const TiffIndex &g) {
         const std::uint32_t at = g.ifd(BlockIfd::Ifd1).offset;
         // The count is made from the space left: with 600 bytes from IFD1 to the end it becomes
         // 50 + 40 = 90 entries, or 1080 bytes, some 480 too many.
         put16(t, at, static_cast<std::uint16_t>((t.size() - at) / 12 + 40)); }, true},
    {"a tag stored twice", [](Bytes &t, const TiffIndex &g) { put16(t, g.find(BlockIfd::Ifd0, 0x0110)->entryOffset, 0x010F); }, true},
    {"type 0 and type 0xFFFF", [](Bytes &t, const TiffIndex &g) {
         put16(t, g.find(BlockIfd::Ifd0, 0x0131)->entryOffset + 2, 0);
         put16(t, g.find(BlockIfd::Ifd0, 0x0132)->entryOffset + 2, 0xFFFF); }, true},
};

TEST(TiffIndex, MalformedBlocksAreBoundedAndNeverCrash) {
    FixtureSpec fixture;
    fixture.note = NoteLayout::TiffRelative;
    const Bytes good = buildPayload(fixture);
    TiffIndex goodIndex;
    ASSERT_TRUE(goodIndex.build(good.data() + kTiff, good.size() - kTiff));
    for (const Malformed &m : kMalformed) {
        SCOPED_TRACE(m.name);
        // Each row starts again from the good block, so changes do not add up from one row to the
        // next.
        Bytes tiff(good.begin() + kTiff, good.end());
        m.spoil(tiff, goodIndex);
        TiffIndex index;
        EXPECT_EQ(index.build(tiff.data(), tiff.size()), m.indexes);
        if (index.valid()) {
            for (const imglib::TiffRange &r : index.references()) EXPECT_LE(r.end(), tiff.size());
            // No two IFDs overlap.
            imglib::RangeList ifds;
            std::uint64_t total = 0;
            for (int k = 0; k < imglib::kBlockIfdCount; ++k) {
                const imglib::IndexedIfd &d = index.ifd(static_cast<BlockIfd>(k));
                if (!d.present) continue;
                ifds.push_back({d.offset, d.byteLength()});
                total += d.byteLength();
            }
            // Overlapping ranges join to fewer bytes than their lengths add up to: IFDs at 8 to 38
            // and 28 to 58 total 60 bytes but join to 50. Equal sums therefore mean no overlap.
            std::uint64_t joined = 0;
            for (const imglib::TiffRange &r : imglib::normalized(ifds)) joined += r.length;
            EXPECT_EQ(joined, total);
        }
        // Zero-filled, so the bytes between "Exif" and kTiff are already the zeros that end the
        // identifier.
        Bytes payload(kTiff + tiff.size(), 0);
        std::memcpy(payload.data(), "Exif", 4);
        std::copy(tiff.begin(), tiff.end(), payload.begin() + kTiff);
        imglib::BlockEdits date, make;
        // These two edits aim at tags the table spoils: 0x0132 has a row with a bad offset and one
        // with a bad type, 0x010F one with a huge count and one where it is stored twice.
        date.record(asciiEdit(BlockIfd::Ifd0, 0x0132, "2025:01:02 03:04:05"));
        make.record(removeEdit(BlockIfd::Ifd0, 0x010F));
        for (const imglib::BlockEdits &edits :
             {orientationAndIso(false), addGpsPosition(false), removeGpsPosition(), date, make}) {
            BlockPlan p = plan(payload, edits);
            if (!m.indexes) {
                EXPECT_EQ(p.kind, BlockPlan::Kind::Unreadable);
            }
            if (!p.newPayload.empty()) {
                TiffIndex again;
                // However broken the stored block was, what a plan writes must index again.
                ASSERT_TRUE(again.build(p.newPayload.data() + kTiff, p.newPayload.size() - kTiff));
                // The header is never written over by a value, and the same
                // edits again change nothing.
                EXPECT_TRUE(std::equal(payload.begin(), payload.begin() + kTiff + 4, p.newPayload.begin()));
                EXPECT_EQ(plan(p.newPayload, edits).kind, BlockPlan::Kind::Unchanged);
                // A grown block's IFDs are those of the stored one.
                if (p.kind == BlockPlan::Kind::Grown) {
                    // An IFD that the index turned down, such as a looping IFD1, must not come
                    // back through the rewrite. GPS is excused because addGpsPosition may create
                    // it.
                    for (BlockIfd k : {BlockIfd::Gps, BlockIfd::Interop, BlockIfd::Ifd1}) {
                        if (!index.ifd(k).present) {
                            EXPECT_TRUE(!again.ifd(k).present || k == BlockIfd::Gps) << static_cast<int>(k);
                        }
                    }
                }
            }
        }
    }
}

TEST(TiffIndex, EditsThatWouldBreakTheStructureAreIgnored) {
    FixtureSpec fixture;
    const Bytes payload = buildPayload(fixture);
    // All three edits go into one plan, so Unchanged proves that each of them was ignored.
    imglib::BlockEdits edits;
    edits.record(shortEdit(BlockIfd::Ifd0, 0x8769, 8, false));             // a pointer
    edits.record(shortEdit(BlockIfd::Ifd1, 0x0201, 8, false));             // the thumbnail's
    imglib::EntryEdit wrong = shortEdit(BlockIfd::Ifd0, 0x0112, 3, false);  // data of the wrong size
    // Claims two shorts, 4 bytes, while the edit still carries the data of one.
    wrong.components = 2;
    edits.record(wrong);
    EXPECT_EQ(plan(payload, edits).kind, BlockPlan::Kind::Unchanged);
}

}  // namespace

namespace {

// A broken offset may put a value inside IFD1's thumbnail (no entry owns
// those bytes as its value): a set of that value must not be written where
// the offset points, or the thumbnail is broken.
TEST(TiffIndex, AValueStoredOverTheThumbnailIsWrittenElsewhere) {
    for (bool be : {false, true}) {
        SCOPED_TRACE(be ? "MM" : "II");
        FixtureSpec fixture;
        fixture.bigEndian = be;
        Bytes payload = buildPayload(fixture);
        TiffIndex stored;
        ASSERT_TRUE(stored.build(payload.data() + kTiff, payload.size() - kTiff));
        const imglib::IndexedEntry *date = stored.find(BlockIfd::Ifd0, 0x0132);
        ASSERT_NE(date, nullptr);
        // The new date is also 20 bytes with its closing NUL, so by size alone it would fit where
        // the old one stands. Being longer than 4 bytes, the value is reached through an offset,
        // which can be broken.
        ASSERT_EQ(date->count, 20u);
        const std::uint32_t thumbAt = stored.get32(stored.find(BlockIfd::Ifd1, 0x0201)->fieldOffset);
        const std::uint32_t thumbLength = stored.get32(stored.find(BlockIfd::Ifd1, 0x0202)->fieldOffset);
        // The misplaced date covers bytes 20 to 39 of the thumbnail, so a shorter thumbnail would
        // not hold all of it.
        ASSERT_GE(thumbLength, 40u);
        imglib::writeU32(payload.data() + kTiff + date->fieldOffset, thumbAt + 20, be);
        const Bytes thumbnail(payload.begin() + kTiff + thumbAt, payload.begin() + kTiff + thumbAt + thumbLength);

        imglib::BlockEdits edits;
        edits.record(asciiEdit(BlockIfd::Ifd0, 0x0132, "2025:01:02 03:04:05"));
        const BlockPlan p = plan(payload, edits);
        // Either outcome is right: the date may find other room in the block or make it grow.
        ASSERT_TRUE(p.kind == BlockPlan::Kind::SameLength || p.kind == BlockPlan::Kind::Grown)
            << kindName(p.kind);
        const Bytes after = afterCommit(payload, p);
        // Compared at the old offset, so the thumbnail must keep its place as well as its bytes,
        // even in a grown block.
        EXPECT_EQ(Bytes(after.begin() + kTiff + thumbAt, after.begin() + kTiff + thumbAt + thumbLength), thumbnail);
        TiffIndex now;
        ASSERT_TRUE(now.build(after.data() + kTiff, after.size() - kTiff));
        const imglib::IndexedEntry *newDate = now.find(BlockIfd::Ifd0, 0x0132);
        ASSERT_NE(newDate, nullptr);
        // Must hold before the comparison below, which reads 20 bytes at valueOffset.
        ASSERT_TRUE(newDate->inBounds);
        EXPECT_EQ(std::memcmp(after.data() + kTiff + newDate->valueOffset, "2025:01:02 03:04:05", 20), 0);
    }
}

}  // namespace
