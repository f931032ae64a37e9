#include "block_plan.h"

#include <algorithm>
#include <cstring>

#include "block_layout.h"
#include "block_model.h"
#include "block_room.h"
#include "imglib_log.h"
#include "tiff_index.h"

namespace imglib {

namespace {

constexpr std::size_t kTiffStart = 6;
const std::uint8_t kExifPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};

BlockPlan planOf(BlockPlan::Kind kind) {
    BlockPlan p;
    p.kind = kind;
    return p;
}

std::uint32_t tiffSizeOf(const std::vector<std::uint8_t> &payload) {
    return static_cast<std::uint32_t>(payload.size() - kTiffStart);
}

void zeroRanges(std::vector<std::uint8_t> *payload, const RangeList &ranges) {
    for (const TiffRange &r : ranges) {
        std::memset(payload->data() + kTiffStart + r.offset, 0, r.length);
    }
}

// Whether a listed range that nothing references still holds a byte that
// is not zero: a power cut lost the zeros written after a switch. Zeroed
// ranges stay listed until a whole rewrite clears the list, and need
// nothing more.
bool holdsUnzeroed(const std::uint8_t *payload, std::size_t size, const RangeList &ranges) {
    for (const TiffRange &r : ranges) {
        if (r.end() + kTiffStart > size) return true;
        const std::uint8_t *at = payload + kTiffStart + r.offset;
        for (std::uint32_t i = 0; i < r.length; ++i) {
            if (at[i] != 0) return true;
        }
    }
    return false;
}

void copyRanges(std::vector<std::uint8_t> *to, const std::vector<std::uint8_t> &from,
                const RangeList &ranges) {
    for (const TiffRange &r : ranges) {
        std::memcpy(to->data() + kTiffStart + r.offset, from.data() + kTiffStart + r.offset, r.length);
    }
}

// Runs of bytes that differ, joined across short equal stretches.
std::vector<PayloadWrite> differences(const std::vector<std::uint8_t> &a,
                                      const std::vector<std::uint8_t> &b, std::size_t from,
                                      std::size_t to) {
    std::vector<PayloadWrite> out;
    std::size_t i = from;
    while (i < to) {
        if (a[i] == b[i]) { ++i; continue; }
        std::size_t end = i + 1, lastDiff = i;
        while (end < to && end - lastDiff <= 16) {
            if (a[end] != b[end]) lastDiff = end;
            ++end;
        }
        PayloadWrite w;
        w.offset = i;
        w.bytes.assign(b.begin() + static_cast<std::ptrdiff_t>(i),
                       b.begin() + static_cast<std::ptrdiff_t>(lastDiff + 1));
        out.push_back(std::move(w));
        i = lastDiff + 1;
    }
    return out;
}

std::vector<PayloadRange> payloadRanges(const RangeList &ranges) {
    std::vector<PayloadRange> out;
    for (const TiffRange &r : ranges) out.push_back({kTiffStart + r.offset, r.length});
    return out;
}

// True when a value may be overwritten where it stands: an inline value, or
// an out-of-line one that shares no byte with the header, an IFD, the maker
// note, the thumbnail or strips, or another entry's value (a value two
// entries share changes for both; a broken offset may point at the header
// or into the thumbnail).
bool writableInPlace(const TiffIndex &index, const IndexedEntry &s) {
    if (!s.outOfLine) return true;
    const TiffRange own = s.valueRange(index.size());
    RangeList others = clipped(index.imageData(), index.size());
    others.push_back({0, 8});
    others.push_back(index.makerNote());
    for (int k = 0; k < kBlockIfdCount; ++k) {
        const IndexedIfd &d = index.ifd(static_cast<BlockIfd>(k));
        if (d.present) others.push_back({d.offset, d.byteLength()});
    }
    for (const IndexedEntry &e : index.entries()) {
        if (&e != &s && e.outOfLine) others.push_back(e.valueRange(index.size()));
    }
    return !overlaps(own, normalized(others));
}

// The stored payload with every changed value of the same type and count
// written where it stands: the edit as the bytes of one or more sectors.
bool inPlace(const std::vector<std::uint8_t> &stored, const TiffIndex &index, const BlockModel &m,
             std::vector<std::uint8_t> *out) {
    if (!m.sameShape) return false;
    *out = stored;
    for (const ModelIfd &d : m.ifds) {
        if (d.created || d.dropped) return false;
        for (const ModelEntry &e : d.entries) {
            if (e.stored) continue;
            if (!e.replaces) return false;
            const IndexedEntry &s = *e.replaces;
            if (!writableInPlace(index, s)) return false;
            std::memcpy(out->data() + kTiffStart + s.valueOffset, e.data.data(), e.data.size());
        }
    }
    return true;
}

bool withinOneSector(const std::vector<std::uint8_t> &a, const std::vector<std::uint8_t> &b,
                     off_t payloadFileOffset, bool *anyDifference) {
    std::size_t first = a.size(), last = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) {
            first = std::min(first, i);
            last = i;
        }
    }
    *anyDifference = first < a.size();
    if (!*anyDifference) return true;
    std::uint64_t base = static_cast<std::uint64_t>(payloadFileOffset);
    return (base + first) / 512 == (base + last) / 512;
}

// Everything about the version before the edit that the new one needs.
struct Stored {
    const std::vector<std::uint8_t> *payload;  // empty for a new block
    const TiffIndex *index;
    const RoomState *room;
};

// Completes a laid-out payload: the ranges that the stored version
// referenced and this one does not (or that an earlier edit left listed)
// zeroed, the trailer closing the room with the parts this version uses;
// and, for a switch, the steps that lead there from the stored payload.
bool finish(const Stored &old, std::vector<std::uint8_t> work, const TiffRange &area,
            const SwitchDecision &d, const LaidOut &laid, bool makeSwitch, BlockPlan *plan) {
    TiffIndex now;
    if (!now.build(work.data() + kTiffStart, work.size() - kTiffStart)) {
        IMGLIB_LOGE("the edited EXIF block does not index; the edit is not planned");
        return false;
    }
    const std::uint32_t trailerAt = tiffSizeOf(work) - static_cast<std::uint32_t>(kTrailerSize);
    const RangeList newRefs = now.references();
    RangeList oldRefs;
    RangeList notes;
    if (old.index->valid()) {
        oldRefs = old.index->references();
        notes.push_back(old.index->makerNote());
    }
    notes.push_back(now.makerNote());
    notes = normalized(notes);
    RangeList dropped = subtracted(subtracted(oldRefs, newRefs), notes);
    RangeList zero = old.room->valid ? old.room->stale : RangeList();
    zero.insert(zero.end(), dropped.begin(), dropped.end());
    zero = clipped(subtracted(normalized(zero), newRefs), trailerAt);

    std::vector<std::uint8_t> final = work;
    zeroRanges(&final, zero);
    const RangeList areaList{area};
    RoomTrailer cleared;
    cleared.areaStart = area.offset;
    cleared.areaLength = area.length;
    cleared.payloadSize = static_cast<std::uint32_t>(final.size());
    cleared.fieldOffset = d.field;
    cleared.fieldOld = cleared.fieldNew = laid.fieldValue;
    cleared.listed = intersected(newRefs, areaList);
    if (!fitList(&cleared.listed, area, kTrailerSlots)) return false;
    encodeTrailer(cleared, final.data() + final.size() - kTrailerSize);

    plan->newPayload = final;
    if (!makeSwitch) return true;

    const std::vector<std::uint8_t> &stored = *old.payload;
    RoomTrailer pending = cleared;
    pending.fieldOld = old.index->get32(d.field);
    pending.listed = zero;
    pending.listed.insert(pending.listed.end(), laid.written.begin(), laid.written.end());
    pending.listed.insert(pending.listed.end(), old.room->used.begin(), old.room->used.end());
    pending.listed.insert(pending.listed.end(), cleared.listed.begin(), cleared.listed.end());
    if (!fitList(&pending.listed, area, kTrailerSlots)) {
        IMGLIB_LOGD("the ranges of an edit do not fit the room's trailer: no switch");
        return true;
    }
    std::vector<std::uint8_t> prepared = stored;
    zeroRanges(&prepared, old.room->stale);
    copyRanges(&prepared, work, laid.written);
    const std::size_t trailerOffset = stored.size() - kTrailerSize;
    encodeTrailer(pending, prepared.data() + trailerOffset);

    PayloadWrite trailer;
    trailer.offset = trailerOffset;
    trailer.bytes.assign(prepared.begin() + static_cast<std::ptrdiff_t>(trailerOffset), prepared.end());
    plan->prepare.push_back(std::move(trailer));
    for (PayloadWrite &w : differences(stored, prepared, 0, trailerOffset)) {
        plan->prepare.push_back(std::move(w));
    }
    plan->switchField.offset = kTiffStart + d.field;
    plan->switchField.bytes.assign(work.begin() + static_cast<std::ptrdiff_t>(kTiffStart + d.field),
                                   work.begin() + static_cast<std::ptrdiff_t>(kTiffStart + d.field + 4));
    plan->zeroAfter = payloadRanges(zero);
    // The trailer stays as prepared: its list keeps naming the zeroed
    // ranges until the next edit's prepare replaces it, so that a cut before
    // the zeros reach the disk leaves them listed (a cleared list written
    // with them could reach the disk first, and would need a sync of its
    // own after them).
    encodeTrailer(pending, plan->newPayload.data() + trailerOffset);
    return true;
}

// The edit through the room the stored payload already has.
bool planInRoom(const Stored &old, const BlockModel &m, bool be, off_t payloadFileOffset,
                BlockPlan *plan) {
    const RoomState &room = *old.room;
    const TiffRange area = room.trailer.area();
    SwitchDecision d = decideSwitch(m, *old.index, true, payloadFileOffset);
    std::vector<std::uint8_t> work = *old.payload;
    zeroRanges(&work, room.stale);
    RangeList freeRanges = subtracted({area}, room.used);
    LaidOut laid;
    if (!layOut(*old.index, old.payload->data() + kTiffStart, m, be, d, freeRanges, &work, &laid)) {
        return false;
    }
    BlockPlan p = planOf(BlockPlan::Kind::SameLength);
    if (!finish(old, work, area, d, laid, !d.headerStraddles, &p)) return false;
    *plan = std::move(p);
    return true;
}

// Room kept for later edits when a payload is written whole: room for copies
// of IFD0, the EXIF and GPS IFDs and their new values twice over (the old
// and the new version stand side by side until the switch), one page.
constexpr std::uint32_t kRoomReserve = 4096;

// The stored bytes verbatim (without a room of ours that checks: its free
// bytes join the new room), the new parts appended, fresh room, a trailer.
BlockPlan planGrown(const Stored &old, const BlockModel &m, bool be, const std::vector<std::uint8_t> &base,
                    std::uint32_t areaStart) {
    SwitchDecision d = decideSwitch(m, *old.index, false, 0);
    const std::uint64_t needed = bytesNeeded(m, d);
    const std::uint64_t fixed = kTiffStart + std::uint64_t(areaStart) + kTrailerSize;
    const std::uint64_t oldArea = kTiffStart + areaStart < base.size() ? base.size() - kTiffStart - areaStart : 0;
    if (fixed + oldArea + needed > kMaxApp1Payload) {
        IMGLIB_LOGW("EXIF block of %zu bytes with %llu new bytes exceeds one APP1 (%zu bytes)",
                    base.size(), static_cast<unsigned long long>(needed), kMaxApp1Payload);
        return planOf(BlockPlan::Kind::TooLarge);
    }
    std::uint64_t extra = std::min<std::uint64_t>(needed + kRoomReserve,
                                                  kMaxApp1Payload - fixed - oldArea) & ~1ull;
    std::vector<std::uint8_t> work = base;
    work.resize(kTiffStart + areaStart + oldArea + extra + kTrailerSize, 0);
    const TiffRange area{areaStart, static_cast<std::uint32_t>(oldArea + extra)};
    RangeList used = old.room->valid ? old.room->used : RangeList();
    RangeList freeRanges = subtracted({area}, used);
    LaidOut laid;
    if (!layOut(*old.index, old.payload->data() + kTiffStart, m, be, d, freeRanges, &work, &laid)) {
        IMGLIB_LOGE("the new parts of an EXIF block do not fit the room made for them");
        return planOf(BlockPlan::Kind::Unreadable);
    }
    BlockPlan p = planOf(BlockPlan::Kind::Grown);
    if (!finish(old, work, area, d, laid, false, &p)) return planOf(BlockPlan::Kind::Unreadable);
    return p;
}

// An edit that needs no new bytes (IFD1 and its thumbnail dropped) in a
// block without room: the one field set and what it leaves unreferenced
// zeroed, at the stored length; a change across sectors, for the journal.
bool planWithoutNewParts(const Stored &old, const BlockModel &m, bool be, BlockPlan *plan) {
    SwitchDecision d = decideSwitch(m, *old.index, false, 0);
    if (bytesNeeded(m, d) != 0) return false;
    std::vector<std::uint8_t> work = *old.payload;
    LaidOut laid;
    if (!layOut(*old.index, old.payload->data() + kTiffStart, m, be, d, RangeList(), &work, &laid)) return false;
    TiffIndex now;
    if (!now.build(work.data() + kTiffStart, work.size() - kTiffStart)) return false;
    const RangeList notes = normalized({old.index->makerNote(), now.makerNote()});
    zeroRanges(&work, subtracted(subtracted(old.index->references(), now.references()), notes));
    *plan = planOf(BlockPlan::Kind::SameLength);
    plan->newPayload = std::move(work);
    return true;
}

BlockPlan planStoredGrown(const Stored &old, const BlockModel &m, bool be) {
    const std::vector<std::uint8_t> &stored = *old.payload;
    std::vector<std::uint8_t> base;
    std::uint32_t areaStart;
    if (old.room->valid) {
        base.assign(stored.begin(), stored.end() - static_cast<std::ptrdiff_t>(kTrailerSize));
        zeroRanges(&base, old.room->stale);
        areaStart = old.room->trailer.areaStart;
    } else {
        base = stored;
        // Entries that point past the block's end (broken, or written by a
        // program that cut the block) must not point into the new room.
        std::uint64_t claimed = old.index->claimedEnd();
        if (claimed > base.size() - kTiffStart && claimed + kTiffStart < kMaxApp1Payload) {
            base.resize(static_cast<std::size_t>(claimed) + kTiffStart, 0);
        }
        if ((base.size() - kTiffStart) % 2) base.push_back(0);
        areaStart = static_cast<std::uint32_t>(base.size() - kTiffStart);
    }
    return planGrown(old, m, be, base, areaStart);
}

}  // namespace

BlockPlan planBlockEdit(const std::uint8_t *payload, std::size_t size, off_t payloadFileOffset,
                        const BlockEdits &edits, const ImageFacts &image) {
    if (!payload || size < kTiffStart + 8 || size > kMaxApp1Payload ||
        std::memcmp(payload, kExifPrefix, sizeof kExifPrefix) != 0) {
        IMGLIB_LOGW("EXIF payload of %zu bytes is not a TIFF block the library can edit in place", size);
        return planOf(BlockPlan::Kind::Unreadable);
    }
    TiffIndex index;
    if (!index.build(payload + kTiffStart, size - kTiffStart)) {
        IMGLIB_LOGW("the TIFF structure of an EXIF block of %zu bytes cannot be walked", size);
        return planOf(BlockPlan::Kind::Unreadable);
    }
    const bool be = index.bigEndian();
    BlockModel m = buildModel(index, payload + kTiffStart, be, edits, image);
    if (!m.any()) return planOf(BlockPlan::Kind::Unchanged);

    const std::vector<std::uint8_t> stored(payload, payload + size);
    const RoomState room = inspectRoom(payload, size, index);
    const Stored old{&stored, &index, &room};

    BlockPlan plan;
    std::vector<std::uint8_t> patched;
    const bool sameBytes = inPlace(stored, index, m, &patched);
    if (sameBytes) {
        bool changed = false;
        if (withinOneSector(stored, patched, payloadFileOffset, &changed)) {
            if (!changed) return planOf(BlockPlan::Kind::Unchanged);
            // Ranges whose zeros a power cut lost are zeroed by this edit:
            // through the room, as a switch, since a patch of one sector
            // cannot.
            if (room.valid && holdsUnzeroed(payload, size, room.stale) && index.danglingPointers() == 0 &&
                planInRoom(old, m, be, payloadFileOffset, &plan)) {
                return plan;
            }
            BlockPlan p = planOf(BlockPlan::Kind::SameLength);
            p.newPayload = std::move(patched);
            return p;
        }
    }
    if (index.danglingPointers() > 0) {
        if (sameBytes) {
            BlockPlan p = planOf(BlockPlan::Kind::SameLength);
            p.newPayload = std::move(patched);
            return p;
        }
        IMGLIB_LOGW("an IFD pointer of the EXIF block leads to no IFD: only edits in place are planned");
        return planOf(BlockPlan::Kind::Unreadable);
    }
    if (room.valid && planInRoom(old, m, be, payloadFileOffset, &plan)) return plan;
    if (sameBytes) {
        BlockPlan p = planOf(BlockPlan::Kind::SameLength);
        p.newPayload = std::move(patched);
        return p;
    }
    if (!room.valid && planWithoutNewParts(old, m, be, &plan)) return plan;
    return planStoredGrown(old, m, be);
}

BlockPlan planNewBlock(const BlockEdits &edits, const ImageFacts &image, off_t payloadFileOffset) {
    (void)payloadFileOffset;
    if (edits.empty()) return planOf(BlockPlan::Kind::Unchanged);
    const bool be = kNewBlockBigEndian;
    TiffIndex none;
    BlockModel m = buildModel(none, nullptr, be, edits, image);
    if (m.changedEntries == 0) return planOf(BlockPlan::Kind::Unchanged);
    addNewBlockIfd0Tags(&m, be);
    std::vector<std::uint8_t> base(kTiffStart + 8, 0);
    std::memcpy(base.data(), kExifPrefix, kTiffStart);
    base[6] = base[7] = be ? 'M' : 'I';
    writeU16(base.data() + 8, 42, be);
    RoomState noRoom;
    const Stored old{&base, &none, &noRoom};
    return planGrown(old, m, be, base, 8);
}

}  // namespace imglib
