// The room's trailer: a cut at any point of a switch leaves a list that the
// next edit settles by zeroing only what the then-current block does not
// reference; room whose trailer, zeros or references do not check is
// never used.
#include <gtest/gtest.h>

#include "block_plan.h"
#include "block_room.h"
#include "plan_steps.h"
#include "tiff_builder.h"
#include "tiff_index.h"

using imglib::BlockEdits;
using imglib::BlockIfd;
using imglib::BlockPlan;
using imglib::RangeList;
using imglib::RoomState;
using imglib::TiffIndex;

namespace {

RoomState roomOf(const Bytes &payload) {
    return imglib::inspectRoom(payload.data(), payload.size(), indexOf(payload));
}

// A block with GPS whose room a first edit made; then the plan of removing
// the GPS position through the room.
struct Switching {
    Bytes stored;
    BlockPlan plan;
};
Switching removalThroughRoom() {
    FixtureSpec fixture;
    fixture.note = NoteLayout::NoteRelative;
    Bytes base = buildPayload(fixture);
    BlockPlan grown = plan(base, addGpsPosition(false));
    EXPECT_EQ(grown.kind, BlockPlan::Kind::Grown);
    Switching s{grown.newPayload, plan(grown.newPayload, removeGpsPosition())};
    EXPECT_TRUE(s.plan.isSwitch());
    return s;
}

bool allZero(const Bytes &payload, const RangeList &ranges) {
    for (const imglib::TiffRange &r : ranges) {
        for (std::uint64_t i = r.offset; i < r.end(); ++i) {
            if (payload[kTiff + i] != 0) return false;
        }
    }
    return true;
}

TEST(BlockRoom, CutBeforeOrAfterTheSwitchZeroesOnlyWhatIsUnreferenced) {
    const Switching s = removalThroughRoom();
    const TiffIndex oldIndex = indexOf(s.stored);
    const TiffIndex newIndex = indexOf(s.plan.newPayload);
    // Cut after prepare: the stored block is current, the list names the new
    // parts too, which it does not reference.
    const Bytes prepared = afterPrepare(s.stored, s.plan);
    RoomState before = roomOf(prepared);
    ASSERT_TRUE(before.valid);
    EXPECT_TRUE(imglib::intersected(before.stale, oldIndex.references()).empty());
    EXPECT_FALSE(before.stale.empty());
    // Cut after the switch: the new block is current; the old GPS IFD and
    // values are listed and unreferenced.
    const Bytes switched = afterSwitch(s.stored, s.plan);
    RoomState after = roomOf(switched);
    ASSERT_TRUE(after.valid);
    EXPECT_TRUE(imglib::intersected(after.stale, newIndex.references()).empty());
    const imglib::IndexedIfd &gps = oldIndex.ifd(BlockIfd::Gps);
    EXPECT_TRUE(imglib::coveredBy({gps.offset, gps.byteLength()}, after.stale));
    // The next edit from either state zeroes exactly those ranges, and keeps
    // every byte its block references.
    for (const Bytes *state : {&prepared, &switched}) {
        RoomState room = roomOf(*state);
        BlockEdits edits;
        edits.record(asciiEdit(BlockIfd::Ifd0, 0x013B, "After a cut"));
        BlockPlan next = plan(*state, edits);
        ASSERT_EQ(next.kind, BlockPlan::Kind::SameLength);
        EXPECT_TRUE(allZero(next.newPayload, imglib::subtracted(room.stale, indexOf(next.newPayload).references())));
        const TiffIndex current = indexOf(*state);
        const RangeList kept = imglib::intersected(current.references(), indexOf(next.newPayload).references());
        for (const imglib::TiffRange &r : kept) {
            for (std::uint64_t i = r.offset; i < r.end(); ++i) {
                const bool switchedField = kTiff + i >= next.switchField.offset &&
                                           kTiff + i < next.switchField.offset + next.switchField.bytes.size();
                if (!switchedField) {
                    ASSERT_EQ((*state)[kTiff + i], next.newPayload[kTiff + i]) << "byte " << i;
                }
            }
        }
        EXPECT_TRUE(roomOf(next.newPayload).valid);
    }
}

// A copy of a payload with one change made to it.
Bytes changed(const Bytes &p, const std::function<void(Bytes &, const TiffIndex &, const RoomState &)> &f) {
    Bytes b = p;
    TiffIndex index = indexOf(p);
    RoomState room = imglib::inspectRoom(p.data(), p.size(), index);
    f(b, index, room);
    return b;
}

TEST(BlockRoom, RoomThatDoesNotCheckIsNeverUsed) {
    const Switching s = removalThroughRoom();
    const Bytes good = s.plan.newPayload;
    ASSERT_TRUE(roomOf(good).valid);
    struct Case {
        const char *name;
        std::function<void(Bytes &, const TiffIndex &, const RoomState &)> spoil;
    } cases[] = {
        {"checksum", [](Bytes &b, const TiffIndex &, const RoomState &) { b[b.size() - imglib::kTrailerSize + 2] ^= 1; }},
        {"signature", [](Bytes &b, const TiffIndex &, const RoomState &) { b[b.size() - 1] ^= 1; }},
        {"unlisted byte", [](Bytes &b, const TiffIndex &, const RoomState &r) {
             const imglib::TiffRange area = r.trailer.area();
             b[kTiff + area.offset + area.length - 2] = 0x01; }},
        {"reference into it", [](Bytes &b, const TiffIndex &i, const RoomState &r) {
             // Model's value moved by another program to the room's last bytes.
             const imglib::IndexedEntry *model = i.find(BlockIfd::Ifd0, 0x0110);
             const imglib::TiffRange area = r.trailer.area();
             std::uint32_t to = area.offset + area.length - 20;
             std::copy(b.begin() + kTiff + model->valueOffset,
                       b.begin() + kTiff + model->valueOffset + model->byteLength, b.begin() + kTiff + to);
             imglib::writeU32(b.data() + kTiff + model->fieldOffset, to, i.bigEndian()); }},
        {"switch field of neither version", [](Bytes &b, const TiffIndex &i, const RoomState &r) {
             imglib::writeU32(b.data() + kTiff + r.trailer.fieldOffset, r.trailer.fieldNew + 2, i.bigEndian());
             (void)i; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bad = changed(good, c.spoil);
        TiffIndex index;
        if (!index.build(bad.data() + kTiff, bad.size() - kTiff)) continue;
        EXPECT_FALSE(imglib::inspectRoom(bad.data(), bad.size(), index).valid);
        BlockEdits edits;
        edits.record(asciiEdit(BlockIfd::Ifd0, 0x013B, "Someone"));
        BlockPlan p = plan(bad, edits);
        EXPECT_EQ(p.kind, BlockPlan::Kind::Grown) << kindName(p.kind);
        // The spoiled bytes are kept where they were: they may be another
        // program's.
        if (p.kind == BlockPlan::Kind::Grown) {
            EXPECT_TRUE(std::equal(bad.begin(), bad.end() - static_cast<std::ptrdiff_t>(imglib::kTrailerSize),
                                   p.newPayload.begin()) ||
                        indexOf(p.newPayload).ifd(BlockIfd::Ifd0).offset != indexOf(bad).ifd(BlockIfd::Ifd0).offset);
        }
    }
}

TEST(BlockRoom, CameraZerosAreNeverRoom) {
    FixtureSpec fixture;
    fixture.trailingZeros = 3000;  // as iPhones end their block
    Bytes stored = buildPayload(fixture);
    EXPECT_FALSE(roomOf(stored).valid);
    BlockPlan p = plan(stored, addGpsPosition(false));
    ASSERT_EQ(p.kind, BlockPlan::Kind::Grown);
    // The zeros stay, the room begins after them.
    RoomState room = roomOf(p.newPayload);
    ASSERT_TRUE(room.valid);
    EXPECT_GE(room.trailer.areaStart, stored.size() - kTiff);
    EXPECT_TRUE(std::equal(stored.end() - 3000, stored.end(), p.newPayload.begin() + static_cast<std::ptrdiff_t>(stored.size()) - 3000));
}

TEST(BlockRoom, TrailerRoundTrips) {
    imglib::RoomTrailer t;
    t.areaStart = 100;
    t.areaLength = 400;
    t.payloadSize = 6 + 500 + imglib::kTrailerSize;
    t.fieldOffset = 4;
    t.fieldOld = 8;
    t.fieldNew = 120;
    t.listed = {{10, 4}, {200, 30}};
    Bytes payload(t.payloadSize, 0);
    imglib::encodeTrailer(t, payload.data() + payload.size() - imglib::kTrailerSize);
    imglib::RoomTrailer back;
    ASSERT_TRUE(imglib::decodeTrailer(payload.data(), payload.size(), &back));
    EXPECT_EQ(back.areaStart, 100u);
    EXPECT_EQ(back.listed, t.listed);
    EXPECT_EQ(back.fieldNew, 120u);
    // The same trailer at the end of a payload of another length is not ours.
    Bytes longer(payload.size() + 2, 0);
    std::copy(payload.end() - imglib::kTrailerSize, payload.end(), longer.end() - imglib::kTrailerSize);
    EXPECT_FALSE(imglib::decodeTrailer(longer.data(), longer.size(), &back));
}

}  // namespace
