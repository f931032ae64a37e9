// The library's own room at the end of an EXIF APP1: a region after every
// byte of the stored TIFF data, closed by a trailer that no reader shows
// (it lies inside the APP1 but outside every IFD and value):
//
//   ... stored TIFF data ... | room (areaStart, areaLength) | trailer
//
// The trailer, in a fixed layout of its own (big-endian whatever the
// block's order), kTrailerSize bytes ending the payload:
//   u32 areaStart, u32 areaLength       the room, TIFF offsets
//   u32 payloadSize                     the APP1 payload it was written for
//   u32 fieldOffset, fieldOld, fieldNew the field a switch sets and its
//                                       two values (one value when settled)
//   u16 listed, u16 0                   ranges in the list
//   kTrailerSlots x (u32 offset, u32 length)
//   u32 CRC-32 of all the bytes before it, then the 8-byte signature.
//
// The list names the ranges that either of two versions (before and after a
// switch) may leave unreferenced, and the parts of the room the current
// version uses. Room counts as free only while the trailer checks, the
// switch field holds one of its values, every byte of the room outside the
// list is zero and every reference of the current block that reaches into
// the room lies inside the list; other programs keep or rewrite such bytes
// as they like, so this is proved again at every plan. A zero byte that the
// list does not name and that lies outside the room is the camera's: never
// used, never zeroed.
#ifndef IMAGELIB_STORED_BLOCK_BLOCK_ROOM_H
#define IMAGELIB_STORED_BLOCK_BLOCK_ROOM_H

#include <cstddef>
#include <cstdint>

#include "byte_ranges.h"
#include "tiff_index.h"

namespace imglib {

constexpr std::size_t kTrailerSlots = 48;
constexpr std::size_t kTrailerSize = 28 + 8 * kTrailerSlots + 4 + 8;
constexpr std::uint32_t kNoField = 0xFFFFFFFFu;

struct RoomTrailer {
    std::uint32_t areaStart = 0;   // TIFF offsets
    std::uint32_t areaLength = 0;
    std::uint32_t payloadSize = 0;
    std::uint32_t fieldOffset = kNoField;
    std::uint32_t fieldOld = 0;
    std::uint32_t fieldNew = 0;
    RangeList listed;              // TIFF offsets, at most kTrailerSlots

    TiffRange area() const noexcept { return {areaStart, areaLength}; }
};

// The trailer's bytes (listed must fit kTrailerSlots).
void encodeTrailer(const RoomTrailer &t, std::uint8_t *out);
// The trailer ending a payload of size bytes, if its signature and checksum
// hold and its numbers are consistent with the payload; false otherwise.
bool decodeTrailer(const std::uint8_t *payload, std::size_t size, RoomTrailer *out);

// A payload's room as the current block leaves it.
struct RoomState {
    bool valid = false;       // a trailer of ours whose room may be used
    bool trailerSeen = false; // a trailer of ours that checks, valid or not
    RoomTrailer trailer;
    RangeList stale;          // listed, referenced by nothing: to be zeroed
    RangeList used;           // the room's bytes the current block references
};

// Checks the room of a payload against the current block's index (the TIFF
// data starts at payload offset 6).
RoomState inspectRoom(const std::uint8_t *payload, std::size_t size, const TiffIndex &index);

// Joins ranges inside the room (whose gaps are the library's own zeros) until
// ranges outside it and inside it together fit slots; false when the ranges
// outside the room alone do not.
bool fitList(RangeList *ranges, const TiffRange &area, std::size_t slots);

std::uint32_t crc32Of(const std::uint8_t *p, std::size_t n) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_STORED_BLOCK_BLOCK_ROOM_H
