/*
 * Writes and checks the trailer that closes the library's room, and decides whether the room of a
 * given payload may be written again. decodeTrailer tests the trailer against its own checksum and
 * the payload size. inspectRoom starts from that result and holds it against the block's current
 * references, so the index passed in must be built from the TIFF data of the same payload. Ranges
 * that pass are sorted into those still in use and those left to zero. fitList shortens a range
 * list to a given number of slots.
 */
#include "block_room.h"

#include <algorithm>
#include <cstring>

namespace imglib {

namespace {
const std::uint8_t kSignature[8] = {'I', 'M', 'G', 'L', 'R', 'O', 'O', 'M'};
constexpr std::size_t kTiffStart = 6;  // "Exif\0\0"

void put32(std::uint8_t *p, std::uint32_t v) { writeU32(p, v, true); }
std::uint32_t get32(const std::uint8_t *p) { return readU32(p, true); }
}  // namespace

std::uint32_t crc32Of(const std::uint8_t *p, std::size_t n) noexcept {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        // The subtraction gives a mask of all ones when the low bit is set and zero otherwise,
        // which applies the reflected CRC-32 polynomial without a branch. Empty input gives 0.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void encodeTrailer(const RoomTrailer &t, std::uint8_t *out) {
    // Clears the unused slots and the 16 bits at offset 26, which decodeTrailer requires to be
    // zero.
    std::memset(out, 0, kTrailerSize);
    put32(out + 0, t.areaStart);
    put32(out + 4, t.areaLength);
    put32(out + 8, t.payloadSize);
    put32(out + 12, t.fieldOffset);
    put32(out + 16, t.fieldOld);
    put32(out + 20, t.fieldNew);
    // The cap keeps the slots from running into the checksum, which starts at 28 + 8 * 48 = 412.
    std::size_t n = std::min(t.listed.size(), kTrailerSlots);
    writeU16(out + 24, static_cast<std::uint16_t>(n), true);
    for (std::size_t i = 0; i < n; ++i) {
        put32(out + 28 + 8 * i, t.listed[i].offset);
        put32(out + 32 + 8 * i, t.listed[i].length);
    }
    std::size_t body = kTrailerSize - 12;
    put32(out + body, crc32Of(out, body));
    std::memcpy(out + body + 4, kSignature, sizeof kSignature);
}

bool decodeTrailer(const std::uint8_t *payload, std::size_t size, RoomTrailer *out) {
    if (size < kTiffStart + 8 + kTrailerSize) return false;
    if (!fitsTiffOffsets(size)) return false;
    const std::uint8_t *t = payload + size - kTrailerSize;
    std::size_t body = kTrailerSize - 12;
    if (std::memcmp(t + body + 4, kSignature, sizeof kSignature) != 0) return false;
    if (get32(t + body) != crc32Of(t, body)) return false;
    RoomTrailer r;
    r.areaStart = get32(t);
    r.areaLength = get32(t + 4);
    r.payloadSize = get32(t + 8);
    r.fieldOffset = get32(t + 12);
    r.fieldOld = get32(t + 16);
    r.fieldNew = get32(t + 20);
    std::size_t n = readU16(t + 24, true);
    if (n > kTrailerSlots || readU16(t + 26, true) != 0) return false;
    // In a payload of 1000 bytes the trailer starts at TIFF offset 1000 - 424 - 6 = 570, and
    // areaStart + areaLength must be exactly 570. Summing in 64 bits keeps a pair that wraps from
    // matching.
    const std::uint64_t trailerAt = size - kTrailerSize - kTiffStart;  // TIFF offset
    if (r.payloadSize != size || r.areaStart < 8 ||
        std::uint64_t(r.areaStart) + r.areaLength != trailerAt) {
        return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        TiffRange range{get32(t + 28 + 8 * i), get32(t + 32 + 8 * i)};
        if (range.end() > trailerAt) return false;
        r.listed.push_back(range);
    }
    r.listed = normalized(r.listed);
    *out = r;
    return true;
}

RoomState inspectRoom(const std::uint8_t *payload, std::size_t size, const TiffIndex &index) {
    RoomState s;
    if (!decodeTrailer(payload, size, &s.trailer)) return s;
    // From here a failed test returns with valid false and both lists empty, while trailerSeen
    // stays true.
    s.trailerSeen = true;
    const RoomTrailer &t = s.trailer;
    const TiffRange area = t.area();
    const std::uint8_t *tiff = payload + kTiffStart;
    // The switch field holds neither value: another program rewrote the
    // block, and the list no longer describes it.
    if (t.fieldOffset != kNoField) {
        if (std::uint64_t(t.fieldOffset) + 4 > index.size()) return s;
        std::uint32_t v = index.get32(t.fieldOffset);
        if (v != t.fieldOld && v != t.fieldNew) return s;
    }
    const RangeList refs = index.references();
    // decodeTrailer has shown that this sum equals the trailer's offset, so it cannot wrap.
    const RangeList trailerRange{{area.offset + area.length, static_cast<std::uint32_t>(kTrailerSize)}};
    if (!intersected(refs, trailerRange).empty()) return s;
    const RangeList areaList{area};
    const RangeList listedInArea = intersected(t.listed, areaList);
    // A reference into the room that the list does not name is not ours.
    if (!subtracted(intersected(refs, areaList), listedInArea).empty()) return s;
    for (const TiffRange &gap : subtracted(areaList, listedInArea)) {
        for (std::uint64_t i = gap.offset; i < gap.end(); ++i) {
            if (tiff[i] != 0) return s;
        }
    }
    const RangeList note{index.makerNote()};
    // The list also names ranges still in use, so current references are taken out before anything
    // counts as stale.
    s.stale = subtracted(subtracted(t.listed, refs), normalized(note));
    s.used = intersected(refs, areaList);
    s.valid = true;
    return s;
}

// Also returns false when the outside ranges fill the slots and an inside one is left over. The
// caller's list is replaced only at the end, so an early false leaves it as it was.
bool fitList(RangeList *ranges, const TiffRange &area, std::size_t slots) {
    RangeList all = normalized(*ranges);
    const RangeList areaList{area};
    RangeList outside = subtracted(all, areaList);
    RangeList inside = intersected(all, areaList);
    if (outside.size() > slots) return false;
    // Join the two inside ranges with the smallest gap until everything fits:
    // the gap is the room's own zeros, listed harmlessly.
    while (!inside.empty() && outside.size() + inside.size() > slots) {
        // With two slots and inside ranges [100,110), [112,120) and [200,210), the gaps are 2 and
        // 80, so the first two become [100,120).
        std::size_t best = 0;
        std::uint64_t bestGap = ~0ull;
        for (std::size_t i = 0; i + 1 < inside.size(); ++i) {
            std::uint64_t gap = inside[i + 1].offset - inside[i].end();
            if (gap < bestGap) { bestGap = gap; best = i; }
        }
        if (inside.size() < 2) return false;
        inside[best].length = static_cast<std::uint32_t>(inside[best + 1].end() - inside[best].offset);
        inside.erase(inside.begin() + static_cast<std::ptrdiff_t>(best) + 1);
    }
    RangeList joined = outside;
    joined.insert(joined.end(), inside.begin(), inside.end());
    *ranges = normalized(joined);
    return ranges->size() <= slots;
}

}  // namespace imglib
