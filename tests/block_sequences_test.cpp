// Edits in a row and what an edit removes: room reused so the payload keeps
// its size, removed values zeroed and found nowhere, a block too large for
// one APP1 refused, and the stored layouts libexif misreads kept.
#include <gtest/gtest.h>

#include <set>

#include "block_plan.h"
#include "block_room.h"
#include "exiftool.h"
#include "plan_steps.h"
#include "tiff_builder.h"
#include "tiff_index.h"

using imglib::BlockEdits;
using imglib::BlockIfd;
using imglib::BlockPlan;
using imglib::TiffIndex;

namespace {

// The bytes a list of numerators and denominators takes in a block of the given order, for
// searching a payload. The IFD and tag passed on do not matter, as only the edit's data is used.
Bytes rationalBytes(const std::vector<std::uint32_t> &numbers, bool be) {
    return rationalEdit(BlockIfd::Gps, 2, numbers, be).data;
}

// Each result is the input of the next edit, so a leak of room or a drift of the note would add up
// over the run and show.
TEST(BlockSequences, AThousandAlternatingEditsReuseTheRoom) {
    for (bool be : {false, true}) {
        SCOPED_TRACE(be ? "MM" : "II");
        FixtureSpec fixture;
        fixture.bigEndian = be;
        fixture.note = NoteLayout::SubIfds;
        Bytes payload = buildPayload(fixture);
        const std::uint32_t noteAt = indexOf(payload).makerNote().offset;
        int grown = 0;
        std::size_t sizeAfterSecond = 0;
        for (int i = 0; i < 1000; ++i) {
            // The edits go round in threes: add the position, remove it, set Orientation.
            BlockEdits edits = i % 3 == 0 ? addGpsPosition(be)
                               : i % 3 == 1 ? removeGpsPosition()
                                            : BlockEdits();
            if (i % 3 == 2) {
                // The values stay within 1 to 8, the range of Orientation. The edits at i = 2, 5,
                // 8 and 11 set 3, 6, 1 and 4, so two Orientation edits in a row never ask for the
                // same value.
                edits.record(shortEdit(BlockIfd::Ifd0, 0x0112, static_cast<std::uint16_t>(1 + i % 8), be));
            }
            BlockPlan p = plan(payload, edits);
            ASSERT_TRUE(p.kind == BlockPlan::Kind::SameLength || p.kind == BlockPlan::Kind::Grown ||
                        p.kind == BlockPlan::Kind::Unchanged)
                << "edit " << i << ": " << kindName(p.kind);
            // An unchanged plan leaves nothing to commit, and the payload goes on to the next edit
            // as it is.
            if (p.kind == BlockPlan::Kind::Unchanged) continue;
            if (p.kind == BlockPlan::Kind::Grown) ++grown;
            Bytes next = afterCommit(payload, p);
            ASSERT_EQ(next, p.newPayload) << "edit " << i;
            payload = next;
            // The size is fixed once the position has been added and removed. The second edit must
            // therefore change something, or the size stays 0 and the comparisons below fail.
            if (i == 1) sizeAfterSecond = payload.size();
            if (i > 1) {
                ASSERT_EQ(payload.size(), sizeAfterSecond) << "edit " << i;
            }
            // Offsets inside a maker note may count from the TIFF header, so the note must not
            // move, whatever else does.
            ASSERT_EQ(indexOf(payload).makerNote().offset, noteAt);
        }
        // Only the edit that first makes the room may lengthen the payload; the others have to fit
        // in it.
        EXPECT_LE(grown, 1);
        imglib::RoomState room = imglib::inspectRoom(payload.data(), payload.size(), indexOf(payload));
        EXPECT_TRUE(room.valid);
    }
}

TEST(BlockSequences, RemovedGpsIsZeroedAndFoundNowhere) {
    for (bool be : {false, true}) {
        SCOPED_TRACE(be ? "MM" : "II");
        FixtureSpec fixture;
        fixture.bigEndian = be;
        fixture.gps = true;
        fixture.note = NoteLayout::PreviewAfter;
        Bytes stored = buildPayload(fixture);
        const TiffIndex before = indexOf(stored);
        // The ranges are taken before the edit, while the index still knows them: the IFD itself
        // and the values stored outside it. A value that fits in its entry is covered by the IFD's
        // own range.
        imglib::RangeList gpsRanges;
        const imglib::IndexedIfd &gps = before.ifd(BlockIfd::Gps);
        ASSERT_TRUE(gps.present);
        gpsRanges.push_back({gps.offset, gps.byteLength()});
        for (const imglib::IndexedEntry *e = before.begin(BlockIfd::Gps); e != before.end(BlockIfd::Gps); ++e) {
            if (e->outOfLine) gpsRanges.push_back(e->valueRange(before.size()));
        }
        // Through a whole rewrite first (no room yet), then, after adding
        // it back, through the room.
        BlockEdits remove;
        // Tags 0 to 6 run from GPSVersionID to GPSAltitude. With no entry left, the GPS IFD and
        // its pointer in IFD0 (0x8825) must go too, as checked below.
        for (std::uint16_t tag = 0; tag <= 6; ++tag) remove.record(removeEdit(BlockIfd::Gps, tag));
        BlockPlan p = plan(stored, remove);
        ASSERT_EQ(p.kind, BlockPlan::Kind::Grown);
        const Bytes &after = p.newPayload;
        // The old places are checked by offset here, and the searches after this look through the
        // whole payload, so a copy carried to a new place would also be found.
        for (const imglib::TiffRange &r : gpsRanges) {
            for (std::uint64_t i = r.offset; i < r.end(); ++i) ASSERT_EQ(after[kTiff + i], 0) << "byte " << i;
        }
        // The fixture's own latitude as three rationals: 33/1 degrees, 52/1 minutes and 1234/100,
        // or 12.34, seconds. The longitude below is built the same way.
        EXPECT_EQ(findBytes(after, rationalBytes({33, 1, 52, 1, 1234, 100}, be)), std::string::npos);
        EXPECT_EQ(findBytes(after, rationalBytes({151, 1, 12, 1, 3456, 100}, be)), std::string::npos);
        EXPECT_FALSE(indexOf(after).ifd(BlockIfd::Gps).present);
        EXPECT_EQ(indexOf(after).find(BlockIfd::Ifd0, 0x8825), nullptr);

        // The whole rewrite left room behind it, so adding a position no longer changes the
        // length.
        BlockPlan add = plan(after, addGpsPosition(be));
        ASSERT_EQ(add.kind, BlockPlan::Kind::SameLength);
        BlockPlan again = plan(add.newPayload, removeGpsPosition());
        ASSERT_EQ(again.kind, BlockPlan::Kind::SameLength);
        ASSERT_TRUE(again.isSwitch());
        // This is the state after all the plan's steps, zeroing included; the switched state below
        // stops before the zeroing.
        const Bytes done = afterCommit(add.newPayload, again);
        EXPECT_EQ(findBytes(done, rationalBytes(kFixtureLatitude, be)), std::string::npos);
        EXPECT_EQ(findBytes(done, rationalBytes(kFixtureLongitude, be)), std::string::npos);
        // Before the zeroing, the trailer lists what the switch left behind.
        const Bytes switched = afterSwitch(add.newPayload, again);
        // The old latitude must still be there at this point, or the check of the list would have
        // nothing to find.
        EXPECT_NE(findBytes(switched, rationalBytes(kFixtureLatitude, be)), std::string::npos);
        imglib::RoomState room = imglib::inspectRoom(switched.data(), switched.size(), indexOf(switched));
        ASSERT_TRUE(room.valid);
        // The search gives a payload offset and the room's ranges count from the TIFF header,
        // hence the subtraction. A latitude is three rationals of 8 bytes, 24 in all.
        const std::size_t lat = findBytes(switched, rationalBytes(kFixtureLatitude, be)) - kTiff;
        EXPECT_TRUE(imglib::coveredBy({static_cast<std::uint32_t>(lat), 24}, room.stale));
        // After the zeroing too: the zeros get no sync of their own, so the
        // list keeps them until a later edit's prepare sync has made them
        // durable, and the next plan zeroes them again.
        imglib::RoomState settled = imglib::inspectRoom(done.data(), done.size(), indexOf(done));
        ASSERT_TRUE(settled.valid);
        EXPECT_TRUE(imglib::coveredBy({static_cast<std::uint32_t>(lat), 24}, settled.stale));
        // Cut before the zeros reached the disk: the next edit, though it
        // changes one sector only (Orientation), goes through the room and
        // zeroes the listed position before its switch. Once the zeros are
        // there, Orientation is a one-sector patch again and keeps the list.
        const Bytes cutBeforeZeros = switched;
        BlockEdits orientation;
        orientation.record(shortEdit(BlockIfd::Ifd0, 0x0112, 3, be));
        BlockPlan through = plan(cutBeforeZeros, orientation);
        ASSERT_EQ(through.kind, BlockPlan::Kind::SameLength);
        ASSERT_TRUE(through.isSwitch());
        BlockPlan patch = plan(done, orientation);
        ASSERT_EQ(patch.kind, BlockPlan::Kind::SameLength);
        EXPECT_FALSE(patch.isSwitch()) << "zeroed listed ranges need no switch";
        // The patch is committed as well, to show that the trailer still checks afterwards and
        // still names the old latitude.
        const Bytes patched = afterCommit(done, patch);
        imglib::RoomState kept = imglib::inspectRoom(patched.data(), patched.size(), indexOf(patched));
        ASSERT_TRUE(kept.valid);
        EXPECT_TRUE(imglib::coveredBy({static_cast<std::uint32_t>(lat), 24}, kept.stale));
        // Only the prepare step is applied here: the zeros must be written while the old block is
        // still current, not left to the end of the commit.
        EXPECT_EQ(findBytes(afterPrepare(cutBeforeZeros, through), rationalBytes(kFixtureLatitude, be)),
                  std::string::npos)
            << "the next edit through the room zeroes the listed position before its switch";
    }
}

// Removing the thumbnail needs no new space: IFD0's link to IFD1 is cleared and what belonged to
// IFD1 is zeroed where it stands, so the plan has no switch.
TEST(BlockSequences, ThumbnailRemovedWithoutRoomKeepsTheLength) {
    for (bool be : {false, true}) {
        FixtureSpec fixture;
        fixture.bigEndian = be;
        fixture.note = NoteLayout::PreviewAfter;
        const Bytes stored = buildPayload(fixture);
        const TiffIndex before = indexOf(stored);
        const imglib::IndexedEntry *thumb = before.find(BlockIfd::Ifd1, 0x0201);
        ASSERT_NE(thumb, nullptr);
        // The value of tag 0x0201 is itself the offset of the JPEG thumbnail, so it is read from
        // the entry's field. The 160 is the length of the fixture's thumbnail and must follow it
        // if that changes.
        const imglib::TiffRange thumbnail{before.get32(thumb->fieldOffset), 160};
        BlockEdits edits;
        edits.removeThumbnail = true;
        BlockPlan p = plan(stored, edits);
        ASSERT_EQ(p.kind, BlockPlan::Kind::SameLength);
        EXPECT_FALSE(p.isSwitch());
        const TiffIndex after = indexOf(p.newPayload);
        EXPECT_FALSE(after.ifd(BlockIfd::Ifd1).present);
        // A next link of 0 ends the chain of IFDs, so readers no longer reach IFD1.
        EXPECT_EQ(after.ifd(BlockIfd::Ifd0).next, 0u);
        for (std::uint64_t i = thumbnail.offset; i < thumbnail.end(); ++i) EXPECT_EQ(p.newPayload[kTiff + i], 0);
        // Everything else stays: the note and its preview after it.
        EXPECT_EQ(after.makerNote(), before.makerNote());
        const imglib::IndexedIfd &ifd1 = before.ifd(BlockIfd::Ifd1);
        // Every byte of the payload is compared except those the removal may touch, so a stray
        // write anywhere else fails with its position.
        for (std::size_t i = 0; i < stored.size(); ++i) {
            // For the bytes before the TIFF header this wraps to a huge number. The test of i
            // below keeps them out of the dropped ranges, and no value range reaches that far.
            const std::uint64_t t = i - kTiff;
            // Three ranges may change: the thumbnail's data, IFD1 itself and the four bytes of
            // IFD0's next link.
            const bool dropped = i >= kTiff && ((t >= thumbnail.offset && t < thumbnail.end()) ||
                                                (t >= ifd1.offset && t < ifd1.offset + ifd1.byteLength()) ||
                                                (t >= before.ifd(BlockIfd::Ifd0).nextLinkOffset &&
                                                 t < before.ifd(BlockIfd::Ifd0).nextLinkOffset + 4u));
            // The values that IFD1's entries keep outside the IFD may be zeroed too.
            bool value = false;
            for (const imglib::IndexedEntry *e = before.begin(BlockIfd::Ifd1); e != before.end(BlockIfd::Ifd1); ++e) {
                value = value || (e->outOfLine && t >= e->valueOffset && t < e->valueOffset + e->byteLength);
            }
            if (!dropped && !value) {
                ASSERT_EQ(stored[i], p.newPayload[i]) << "byte " << i;
            }
        }
    }
}

TEST(BlockSequences, TooLargeForOneApp1IsRefused) {
    FixtureSpec fixture;
    // The zeros fill the block to about 1500 bytes below the limit. Clearing the lowest bit rounds
    // the count down to an even number, so it can only leave a byte more, never pass the limit.
    fixture.trailingZeros = (imglib::kMaxApp1Payload - buildPayload(fixture).size() - 1500) & ~std::size_t(1);
    Bytes stored = buildPayload(fixture);
    ASSERT_LE(stored.size(), imglib::kMaxApp1Payload);
    BlockEdits big;
    // The 4000 characters cannot fit in the 1500 or so bytes left, whatever is done about room.
    big.record(asciiEdit(BlockIfd::Ifd0, 0x010E, std::string(4000, 'x')));
    EXPECT_EQ(plan(stored, big).kind, BlockPlan::Kind::TooLarge);
    // A small addition still fits: the room shrinks to what is left.
    BlockPlan small = plan(stored, addGpsPosition(false));
    // The same block takes the position's few values, so the refusal above comes from the size of
    // the edit and not from the block being nearly full.
    ASSERT_EQ(small.kind, BlockPlan::Kind::Grown);
    EXPECT_LE(small.newPayload.size(), imglib::kMaxApp1Payload);
    // The camera's trailing zeros are kept, never taken for room.
    EXPECT_GE(small.newPayload.size(), stored.size());
}

// Entries libexif cannot hold (count 0, a type outside 1-12) survive an
// edit that copies their IFD.
TEST(BlockSequences, EntriesLibexifCannotHoldAreKept) {
    FixtureSpec fixture;
    Bytes stored = buildPayload(fixture);
    // The index is built before the entries are spoiled. Its offsets stay right, since only type
    // and count bytes are overwritten and nothing moves.
    TiffIndex index = indexOf(stored);
    // Turn Software (0x0131) into type 99 and ResolutionUnit into count 0.
    const imglib::IndexedEntry *software = index.find(BlockIfd::Ifd0, 0x0131);
    const imglib::IndexedEntry *unit = index.find(BlockIfd::Ifd0, 0x0128);
    ASSERT_TRUE(software && unit);
    // A TIFF entry has 12 bytes: the tag at 0, the type at 2, the count at 4 and the value or its
    // offset at 8. The last argument, false, writes little-endian, the fixture's order.
    imglib::writeU16(stored.data() + kTiff + software->entryOffset + 2, 99, false);
    imglib::writeU32(stored.data() + kTiff + unit->entryOffset + 4, 0, false);
    // The copy is taken after the type was changed, so the comparison below expects the odd type
    // and the value field to survive exactly as stored.
    const Bytes softwareEntry(stored.begin() + kTiff + software->entryOffset,
                              stored.begin() + kTiff + software->entryOffset + 12);
    BlockEdits edits;
    // Artist is a new entry, so IFD0 has to grow and is written anew elsewhere, which takes the
    // two odd entries through the copying.
    edits.record(asciiEdit(BlockIfd::Ifd0, 0x013B, "An Artist"));
    BlockPlan p = plan(stored, edits);
    ASSERT_EQ(p.kind, BlockPlan::Kind::Grown);
    TiffIndex after = indexOf(p.newPayload);
    const imglib::IndexedEntry *kept = after.find(BlockIfd::Ifd0, 0x0131);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(Bytes(p.newPayload.begin() + kTiff + kept->entryOffset,
                    p.newPayload.begin() + kTiff + kept->entryOffset + 12), softwareEntry);
    const imglib::IndexedEntry *zero = after.find(BlockIfd::Ifd0, 0x0128);
    ASSERT_NE(zero, nullptr);
    // A count of 0 must not be mended to 1 on the way.
    EXPECT_EQ(zero->count, 0u);
}

// The pointer's entry is in IFD0 but leads to no GPS IFD: the index must report the entry and
// still call the IFD absent.
TEST(BlockSequences, GpsPointerOfCountZeroNeverAliasesTheExifIfd) {
    FixtureSpec fixture;
    fixture.gpsPointerCount0 = true;
    Bytes stored = buildPayload(fixture);
    TiffIndex index = indexOf(stored);
    EXPECT_TRUE(index.ifd(BlockIfd::Exif).present);
    EXPECT_FALSE(index.ifd(BlockIfd::Gps).present);
    EXPECT_NE(index.find(BlockIfd::Ifd0, 0x8825), nullptr);
    // Nothing asked of GPS: its odd pointer stays as stored.
    BlockPlan iso = plan(stored, orientationAndIso(false));
    // The size is checked first because the next line indexes the new payload.
    ASSERT_NE(iso.newPayload.size(), 0u);
    EXPECT_EQ(indexOf(iso.newPayload).find(BlockIfd::Ifd0, 0x8825)->count, 0u);
    // Adding a position makes a GPS IFD of its own.
    BlockPlan p = plan(stored, addGpsPosition(false));
    ASSERT_EQ(p.kind, BlockPlan::Kind::Grown);
    TiffIndex after = indexOf(p.newPayload);
    ASSERT_TRUE(after.ifd(BlockIfd::Gps).present);
    EXPECT_NE(after.ifd(BlockIfd::Gps).offset, after.ifd(BlockIfd::Exif).offset);
    // 0x829A is ExposureTime, which belongs to the Exif IFD. Finding it under GPS would mean that
    // the new pointer leads to the Exif IFD or to a copy of it.
    EXPECT_EQ(after.find(BlockIfd::Gps, 0x829A), nullptr);
    // The five are the version, the two references, the latitude and the longitude, with nothing
    // taken over from elsewhere.
    EXPECT_EQ(after.ifd(BlockIfd::Gps).count, 5u);
    // Adding GPS does not touch the Exif IFD, so it stays at its offset.
    EXPECT_EQ(after.ifd(BlockIfd::Exif).offset, index.ifd(BlockIfd::Exif).offset);
    if (!haveExiftool()) GTEST_SKIP() << "exiftool is not installed";
    TempDir dir;
    writeFile(dir.file("before.jpg"), jpegAroundPayload(stored));
    writeFile(dir.file("after.jpg"), jpegAroundPayload(p.newPayload));
    std::vector<ToolTags> tags = exiftoolTags({dir.file("before.jpg"), dir.file("after.jpg")});
    // The same question put to another reader: under GPS it may see only names that begin with
    // GPS, and under ExifIFD only tags it saw before. The values are not compared here.
    for (const auto &kv : tags[1]) {
        if (groupOf(kv.first) == "GPS") {
            EXPECT_TRUE(nameOf(kv.first).rfind("GPS", 0) == 0) << kv.first << " in the GPS IFD";
        }
        if (groupOf(kv.first) == "ExifIFD") {
            EXPECT_EQ(tags[0].count(kv.first), 1u) << kv.first;
        }
    }
}

// Taken literally, ASCII with a count of 154 would be a text of 154 bytes stored elsewhere. The
// index must follow the field as a pointer all the same, and so not report a value out of line.
TEST(BlockSequences, ExifPointerStoredAsAsciiIsFollowedAndKept) {
    FixtureSpec fixture;
    fixture.exifPointerAscii = true;
    Bytes stored = buildPayload(fixture);
    TiffIndex index = indexOf(stored);
    ASSERT_TRUE(index.ifd(BlockIfd::Exif).present);
    const imglib::IndexedEntry *pointer = index.find(BlockIfd::Ifd0, 0x8769);
    ASSERT_NE(pointer, nullptr);
    EXPECT_EQ(pointer->type, 2);
    EXPECT_EQ(pointer->count, 154u);
    EXPECT_FALSE(pointer->outOfLine);
    // Its 154 "bytes" are not a value of its own: nothing to zero there.
    BlockEdits edits;
    // ImageUniqueID is new to the Exif IFD, so the IFD is written anew and the pointer in IFD0
    // must be changed to lead to it while its type stays ASCII.
    edits.record(asciiEdit(BlockIfd::Exif, 0xA420, "0123456789abcdef0123456789abcdef"));
    BlockPlan p = plan(stored, edits);
    ASSERT_EQ(p.kind, BlockPlan::Kind::Grown);
    TiffIndex after = indexOf(p.newPayload);
    ASSERT_TRUE(after.ifd(BlockIfd::Exif).present);
    EXPECT_NE(after.find(BlockIfd::Exif, 0xA420), nullptr);
    EXPECT_EQ(after.find(BlockIfd::Ifd0, 0x8769)->type, 2);
    // This is a condition and not a skip, because a byte comparison that needs no exiftool follows
    // it.
    if (haveExiftool()) {
        TempDir dir;
        writeFile(dir.file("before.jpg"), jpegAroundPayload(stored));
        writeFile(dir.file("after.jpg"), jpegAroundPayload(p.newPayload));
        std::vector<ToolTags> tags = exiftoolTags({dir.file("before.jpg"), dir.file("after.jpg")});
        // exiftool may not follow a pointer of type ASCII; either way it
        // sees nothing changed but the tag set.
        for (const std::string &name : differingNames(tags[0], tags[1])) EXPECT_EQ(name, "ImageUniqueID");
    }
    // The bytes after the pointer's field that 154 would span are intact.
    EXPECT_TRUE(std::equal(stored.begin() + kTiff + 8, stored.begin() + kTiff + index.ifd(BlockIfd::Exif).offset,
                           p.newPayload.begin() + kTiff + 8) ||
                after.ifd(BlockIfd::Ifd0).offset == index.ifd(BlockIfd::Ifd0).offset);
}

TEST(BlockSequences, NewBlockCarriesTheRequiredTags) {
    // Where there is no block, an edit that sets nothing makes none. The same holds for one that
    // only removes, as there is nothing to remove from.
    EXPECT_EQ(imglib::planNewBlock(BlockEdits(), imglib::ImageFacts(), 20).kind, BlockPlan::Kind::Unchanged);
    BlockEdits removeOnly;
    removeOnly.record(removeEdit(BlockIfd::Exif, 0x8827));
    EXPECT_EQ(imglib::planNewBlock(removeOnly, imglib::ImageFacts(), 20).kind, BlockPlan::Kind::Unchanged);
    // The values are encoded in the order the new block will have, since an edit carries its bytes
    // ready to be stored.
    BlockEdits edits = addGpsPosition(imglib::kNewBlockBigEndian);
    edits.record(shortEdit(BlockIfd::Exif, 0x8827, 200, imglib::kNewBlockBigEndian));
    imglib::ImageFacts facts;
    facts.width = facts.height = 16;
    BlockPlan p = imglib::planNewBlock(edits, facts, 20);
    ASSERT_EQ(p.kind, BlockPlan::Kind::Grown);
    TiffIndex index = indexOf(p.newPayload);
    // This pins the new block's order to little-endian, whatever the constant used for the edits
    // says.
    EXPECT_FALSE(index.bigEndian());
    for (std::uint16_t tag : {0x011A, 0x011B, 0x0128, 0x0213}) EXPECT_NE(index.find(BlockIfd::Ifd0, tag), nullptr) << tag;
    // Only the last of these, the ISO speed 0x8827, was asked for. The others are the tags a new
    // block brings along, among them the pixel dimensions 0xA002 and 0xA003.
    for (std::uint16_t tag : {0x9000, 0x9101, 0xA000, 0xA001, 0xA002, 0xA003, 0x8827})
        EXPECT_NE(index.find(BlockIfd::Exif, tag), nullptr) << tag;
    EXPECT_NE(index.find(BlockIfd::Gps, 0x0000), nullptr);
    // A new block has valid room from the start, so later edits can go through it without
    // lengthening the payload.
    EXPECT_TRUE(imglib::inspectRoom(p.newPayload.data(), p.newPayload.size(), index).valid);
    if (!haveExiftool()) GTEST_SKIP() << "exiftool is not installed";
    TempDir dir;
    writeFile(dir.file("new.jpg"), jpegAroundPayload(p.newPayload));
    std::vector<std::string> warnings = exiftoolWarnings({dir.file("new.jpg")})[0];
    // There is no original to compare with, so not a single warning is allowed.
    EXPECT_EQ(warnings, std::vector<std::string>{});
}

}  // namespace
