// Byte ranges of a stored TIFF block (offsets from the TIFF header) and the
// set operations that decide what an edit may overwrite or zero: a range is
// zeroed only when no entry of the block that stays references it.
#ifndef IMAGELIB_STORED_BLOCK_BYTE_RANGES_H
#define IMAGELIB_STORED_BLOCK_BYTE_RANGES_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace imglib {

// [offset, offset + length); offsets are 32-bit as TIFF's, the end is
// computed in 64 bits so that no range can wrap.
struct TiffRange {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
    std::uint64_t end() const noexcept { return std::uint64_t(offset) + length; }
};

inline bool operator==(const TiffRange &a, const TiffRange &b) noexcept {
    return a.offset == b.offset && a.length == b.length;
}
inline bool operator!=(const TiffRange &a, const TiffRange &b) noexcept { return !(a == b); }

using RangeList = std::vector<TiffRange>;

// True when every offset of n bytes fits TIFF's 32 bits (always so where
// size_t is 32-bit).
inline bool fitsTiffOffsets(std::size_t n) noexcept {
    return sizeof(std::size_t) <= 4 || static_cast<std::uint64_t>(n) >> 32 == 0;
}

// Sorted, without empty ranges, overlapping or touching ranges joined.
RangeList normalized(RangeList ranges);
// The parts of a that lie in no range of b (both normalized in, normalized out).
RangeList subtracted(const RangeList &a, const RangeList &b);
// The parts of a that lie in some range of b.
RangeList intersected(const RangeList &a, const RangeList &b);
// True when every byte of r lies in some range of set (set normalized).
bool coveredBy(const TiffRange &r, const RangeList &set);
// True when r shares a byte with some range of set (set normalized).
bool overlaps(const TiffRange &r, const RangeList &set);
// The ranges clipped to [0, limit).
RangeList clipped(const RangeList &ranges, std::uint32_t limit);

}  // namespace imglib

#endif  // IMAGELIB_STORED_BLOCK_BYTE_RANGES_H
