// Which field an edit through the room switches, by the table of changes,
// and the states a commit passes through: after prepare the stored block
// is whole, after the switch it is the new one.
#include <gtest/gtest.h>

#include <functional>

#include "block_plan.h"
#include "block_room.h"
#include "plan_steps.h"
#include "tiff_builder.h"
#include "tiff_index.h"

using imglib::BlockEdits;
using imglib::BlockIfd;
using imglib::BlockPlan;
using imglib::TiffIndex;

namespace {

// A camera block with a GPS IFD and a thumbnail, given room by a first edit
// that grows it.
Bytes withRoom(bool bigEndian) {
    FixtureSpec fixture;
    fixture.bigEndian = bigEndian;
    fixture.gps = true;
    fixture.note = NoteLayout::TiffRelative;
    const Bytes stored = buildPayload(fixture);
    BlockEdits grow;
    grow.record(asciiEdit(BlockIfd::Ifd0, 0x010E, std::string(600, 'd')));
    BlockPlan p = plan(stored, grow);
    EXPECT_EQ(p.kind, BlockPlan::Kind::Grown);
    return p.newPayload;
}

// Every byte the stored block references is as it was.
void expectStoredWhole(const Bytes &stored, const Bytes &state) {
    TiffIndex before = indexOf(stored);
    for (const imglib::TiffRange &r : before.references()) {
        for (std::uint64_t i = r.offset; i < r.end(); ++i) {
            ASSERT_EQ(stored[kTiff + i], state[kTiff + i]) << "byte " << i << " of the stored block changed";
        }
    }
}

struct SwitchCase {
    const char *name;
    std::function<BlockEdits(bool)> edits;
    // The TIFF offset of the field expected to switch, from the stored index.
    std::function<std::uint32_t(const TiffIndex &)> field;
};

std::uint32_t pointerField(const TiffIndex &i, BlockIfd ifd, std::uint16_t tag) {
    const imglib::IndexedEntry *e = i.find(ifd, tag);
    return e ? e->fieldOffset : 0;
}

const SwitchCase kCases[] = {
    {"Ifd0Only", [](bool) { BlockEdits e; e.record(asciiEdit(BlockIfd::Ifd0, 0x013B, "An Artist")); return e; },
     [](const TiffIndex &) { return 4u; }},
    {"ExifOnly", [](bool) { BlockEdits e; e.record(asciiEdit(BlockIfd::Exif, 0xA420, "0123456789abcdef0123456789abcdef")); return e; },
     [](const TiffIndex &i) { return pointerField(i, BlockIfd::Ifd0, 0x8769); }},
    {"GpsOnly", [](bool) { BlockEdits e; e.record(asciiEdit(BlockIfd::Gps, 0x0012, "WGS-84")); return e; },
     [](const TiffIndex &i) { return pointerField(i, BlockIfd::Ifd0, 0x8825); }},
    {"InteropOnly", [](bool) { BlockEdits e; e.record(asciiEdit(BlockIfd::Interop, 0x1000, "Exif JPEG Ver. 2.32")); return e; },
     [](const TiffIndex &i) { return pointerField(i, BlockIfd::Exif, 0xA005); }},
    {"Ifd1Only", [](bool be) { BlockEdits e; e.record(shortEdit(BlockIfd::Ifd1, 0x0213, 1, be)); return e; },
     [](const TiffIndex &i) { return i.ifd(BlockIfd::Ifd0).nextLinkOffset; }},
    {"ThumbnailRemoved", [](bool) { BlockEdits e; e.removeThumbnail = true; return e; },
     [](const TiffIndex &i) { return i.ifd(BlockIfd::Ifd0).nextLinkOffset; }},
    {"TwoIfds", [](bool) {
         BlockEdits e;
         e.record(asciiEdit(BlockIfd::Exif, 0xA420, "0123456789abcdef0123456789abcdef"));
         e.record(asciiEdit(BlockIfd::Gps, 0x0012, "WGS-84"));
         return e; },
     [](const TiffIndex &) { return 4u; }},
    {"OneValue", [](bool) { BlockEdits e; e.record(asciiEdit(BlockIfd::Ifd0, 0x010E, std::string(600, 'e'))); return e; },
     [](const TiffIndex &i) { return pointerField(i, BlockIfd::Ifd0, 0x010E); }},
};

class BlockSwitch : public testing::TestWithParam<std::tuple<int, bool>> {};

TEST_P(BlockSwitch, SwitchesTheTopmostFieldOfTheChange) {
    const SwitchCase &c = kCases[std::get<0>(GetParam())];
    const bool be = std::get<1>(GetParam());
    SCOPED_TRACE(c.name);
    const Bytes stored = withRoom(be);
    const TiffIndex before = indexOf(stored);
    BlockPlan p = plan(stored, c.edits(be));
    ASSERT_EQ(p.kind, BlockPlan::Kind::SameLength) << kindName(p.kind);
    ASSERT_TRUE(p.isSwitch());
    EXPECT_EQ(p.switchField.offset, kTiff + c.field(before));
    EXPECT_EQ(p.switchField.bytes.size(), 4u);
    // The trailer goes first, so that a cut after it keeps the room usable.
    ASSERT_FALSE(p.prepare.empty());
    EXPECT_EQ(p.prepare.front().offset, stored.size() - imglib::kTrailerSize);

    const Bytes prepared = afterPrepare(stored, p);
    expectStoredWhole(stored, prepared);
    EXPECT_EQ(indexOf(prepared).references(), before.references());
    const Bytes switched = afterSwitch(stored, p);
    EXPECT_EQ(indexOf(switched).references(), indexOf(p.newPayload).references());
    EXPECT_EQ(afterCommit(stored, p), p.newPayload);
    // The result has room that checks, and every listed range that the new
    // block leaves unreferenced zeroed; the trailer keeps listing them (their
    // zeros get no sync of their own), so the next plan zeroes them again.
    imglib::RoomState room = imglib::inspectRoom(p.newPayload.data(), p.newPayload.size(), indexOf(p.newPayload));
    EXPECT_TRUE(room.valid);
    EXPECT_TRUE(p.trailerCleared.bytes.empty());
    for (const imglib::TiffRange &r : room.stale) {
        for (std::uint64_t i = r.offset; i < r.end(); ++i) ASSERT_EQ(p.newPayload[kTiff + i], 0) << "byte " << i;
    }
    for (const imglib::PayloadRange &z : p.zeroAfter) {
        EXPECT_TRUE(imglib::coveredBy({static_cast<std::uint32_t>(z.offset - kTiff), static_cast<std::uint32_t>(z.length)},
                                      room.stale));
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BlockSwitch,
                         testing::Combine(testing::Range(0, static_cast<int>(std::size(kCases))), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<int, bool>> &param) {
                             return std::string(kCases[std::get<0>(param.param)].name) +
                                    (std::get<1>(param.param) ? "_MM" : "_II");
                         });

TEST(BlockSwitch, OrientationAloneIsOneSectorPatch) {
    FixtureSpec fixture;
    fixture.note = NoteLayout::NoteRelative;
    const Bytes stored = buildPayload(fixture);
    BlockEdits e;
    e.record(shortEdit(BlockIfd::Ifd0, 0x0112, 8, false));
    BlockPlan p = plan(stored, e);
    ASSERT_EQ(p.kind, BlockPlan::Kind::SameLength);
    EXPECT_FALSE(p.isSwitch());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < stored.size(); ++i) differing += stored[i] != p.newPayload[i];
    EXPECT_EQ(differing, 1u);
    // Setting it to what it holds changes nothing.
    BlockEdits same;
    same.record(shortEdit(BlockIfd::Ifd0, 0x0112, 1, false));
    EXPECT_EQ(plan(stored, same).kind, BlockPlan::Kind::Unchanged);
}

TEST(BlockSwitch, FieldAcrossASectorSwitchesOneLevelHigherOrNotAtAll) {
    const Bytes stored = withRoom(false);
    const TiffIndex before = indexOf(stored);
    BlockEdits exif;
    exif.record(asciiEdit(BlockIfd::Exif, 0xA420, "0123456789abcdef0123456789abcdef"));
    // The file offset that puts the ExifIFDPointer's field across a sector.
    const std::uint32_t field = pointerField(before, BlockIfd::Ifd0, 0x8769);
    const off_t across = static_cast<off_t>(512 * 4 + 510 - kTiff - field);
    imglib::ImageFacts facts;
    BlockPlan p = imglib::planBlockEdit(stored.data(), stored.size(), across, exif, facts);
    ASSERT_EQ(p.kind, BlockPlan::Kind::SameLength);
    ASSERT_TRUE(p.isSwitch());
    EXPECT_EQ(p.switchField.offset, kTiff + 4);
    // The header's field across a sector (an APP2 before the EXIF can put it
    // there): no switch, the whole change for the journal.
    const off_t headerAcross = static_cast<off_t>(512 * 4 + 510 - kTiff - 4);
    BlockEdits ifd0;
    ifd0.record(asciiEdit(BlockIfd::Ifd0, 0x013B, "An Artist"));
    BlockPlan q = imglib::planBlockEdit(stored.data(), stored.size(), headerAcross, ifd0, facts);
    ASSERT_EQ(q.kind, BlockPlan::Kind::SameLength);
    EXPECT_FALSE(q.isSwitch());
    EXPECT_TRUE(q.prepare.empty());
    const TiffIndex after = indexOf(q.newPayload);
    ASSERT_NE(after.find(BlockIfd::Ifd0, 0x013B), nullptr);
    EXPECT_EQ(after.ifd(BlockIfd::Exif).offset, before.ifd(BlockIfd::Exif).offset);
}

}  // namespace

// A power cut after the switch was durable and before the ranges it left
// were zeroed: the trailer still lists them. The next edit, though it
// changes one sector only (Orientation), zeroes them, going through the
// room as a switch; a bare patch would leave a removed position for good.
TEST(BlockSwitch, AnEditOfOneSectorAfterACutZeroesWhatTheTrailerLists) {
    const Bytes stored = withRoom(false);
    BlockPlan removal = plan(stored, removeGpsPosition());
    ASSERT_TRUE(removal.isSwitch());
    ASSERT_FALSE(removal.zeroAfter.empty());
    const Bytes cut = afterSwitch(stored, removal);
    BlockEdits orientation;
    orientation.record(shortEdit(BlockIfd::Ifd0, 0x0112, 8, false));
    BlockPlan next = plan(cut, orientation);
    ASSERT_EQ(next.kind, BlockPlan::Kind::SameLength) << kindName(next.kind);
    EXPECT_TRUE(next.isSwitch());
    const Bytes done = afterCommit(cut, next);
    const TiffIndex now = indexOf(done);
    for (const imglib::PayloadRange &r : removal.zeroAfter) {
        const imglib::RangeList left =
            imglib::subtracted({{static_cast<std::uint32_t>(r.offset - kTiff), static_cast<std::uint32_t>(r.length)}},
                               now.references());
        for (const imglib::TiffRange &l : left) {
            for (std::uint64_t i = l.offset; i < l.end(); ++i) {
                ASSERT_EQ(done[kTiff + i], 0) << "byte " << i << " the cut left listed";
            }
        }
    }
    ASSERT_NE(now.find(BlockIfd::Ifd0, 0x0112), nullptr);
    imglib::RoomState room = imglib::inspectRoom(done.data(), done.size(), now);
    EXPECT_TRUE(room.valid);
    // What stays listed is zero: the edit after it is a one-sector patch.
    for (const imglib::TiffRange &l : room.stale) {
        for (std::uint64_t i = l.offset; i < l.end(); ++i) ASSERT_EQ(done[kTiff + i], 0) << "listed byte " << i;
    }
    BlockEdits another;
    another.record(shortEdit(BlockIfd::Ifd0, 0x0112, 6, false));
    BlockPlan after = plan(done, another);
    EXPECT_EQ(after.kind, BlockPlan::Kind::SameLength) << kindName(after.kind);
    EXPECT_FALSE(after.isSwitch());
}
