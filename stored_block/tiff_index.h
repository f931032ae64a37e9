// An index of a stored TIFF block (the EXIF APP1 payload past "Exif\0\0"):
// where each of IFD0, the EXIF, GPS and Interoperability IFDs and IFD1
// stands, and each entry with its value's position, so that an edit can
// keep every byte it does not change at its offset and reads need not walk
// the block again. Entries that libexif's model cannot hold (count 0, a type
// outside 1-12) are indexed like any other. Bounded on any input: every
// offset is checked against the block, sizes are computed in 64 bits (size_t
// is 32-bit on ARM), an IFD is followed at most once and never where it
// would overlap one already indexed.
#ifndef IMAGELIB_STORED_BLOCK_TIFF_INDEX_H
#define IMAGELIB_STORED_BLOCK_TIFF_INDEX_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "block_edits.h"
#include "byte_ranges.h"

namespace imglib {

constexpr int kBlockIfdCount = 5;
constexpr std::uint16_t kTagExifPointer = 0x8769;
constexpr std::uint16_t kTagGpsPointer = 0x8825;
constexpr std::uint16_t kTagInteropPointer = 0xA005;
constexpr std::uint16_t kTagMakerNote = 0x927C;
constexpr std::uint16_t kTagThumbnailOffset = 0x0201;
constexpr std::uint16_t kTagThumbnailLength = 0x0202;
constexpr std::uint16_t kTagStripOffsets = 0x0111;
constexpr std::uint16_t kTagStripByteCounts = 0x0117;

// The size of one component of a TIFF type, 0 for a type outside 1-12.
unsigned tiffTypeSize(unsigned type) noexcept;

struct IndexedEntry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::uint32_t entryOffset = 0;  // the 12-byte entry
    std::uint32_t fieldOffset = 0;  // its 4-byte value-or-offset field (entryOffset + 8)
    // The value: count x size bytes, at fieldOffset when they fit 4 bytes,
    // else at the offset the field holds. A pointer entry's value is its
    // field, whatever type it claims; so is the value of a type of unknown
    // size. byteLength is the full 64-bit size the entry claims.
    std::uint64_t byteLength = 0;
    std::uint32_t valueOffset = 0;
    bool outOfLine = false;   // the value stands apart from the entry
    bool inBounds = false;    // the whole value lies inside the block
    bool pointer = false;     // an IFD pointer of its IFD (ExifIFDPointer in IFD0, ...)

    // The value's bytes in the block, clipped to it.
    TiffRange valueRange(std::uint32_t blockSize) const noexcept;
};

struct IndexedIfd {
    bool present = false;
    std::uint32_t offset = 0;
    std::uint16_t count = 0;
    std::uint32_t firstEntry = 0;     // into TiffIndex::entries
    std::uint32_t nextLinkOffset = 0; // the next-IFD link after the entries
    std::uint32_t next = 0;           // its value
    // The 4-byte field that leads here: the header's IFD0 offset (4), a
    // pointer entry's field, or IFD0's next link for IFD1.
    std::uint32_t parentField = 0;
    std::uint32_t byteLength() const noexcept { return 2u + 12u * count + 4u; }
};

class TiffIndex {
public:
    // Indexes size bytes of TIFF data; false (and nothing indexed) when the
    // header or IFD0 cannot be read. A sub-IFD that cannot be read is left
    // out, its pointer entry indexed as any entry. The index keeps reading
    // those bytes (references() reads the thumbnail's pointers): they must
    // outlive it.
    bool build(const std::uint8_t *tiff, std::size_t size);

    bool valid() const noexcept { return valid_; }
    bool bigEndian() const noexcept { return bigEndian_; }
    std::uint32_t size() const noexcept { return size_; }
    const IndexedIfd &ifd(BlockIfd which) const noexcept { return ifds_[static_cast<int>(which)]; }
    const std::vector<IndexedEntry> &entries() const noexcept { return entries_; }
    // The entries of one IFD (empty when it is absent).
    const IndexedEntry *begin(BlockIfd which) const noexcept;
    const IndexedEntry *end(BlockIfd which) const noexcept;
    const IndexedEntry *find(BlockIfd which, std::uint16_t tag) const noexcept;

    // Every byte range the block references: each IFD (2 + 12n + 4), each
    // out-of-line value, the thumbnail and strips of IFD1, the maker note's
    // whole value. Clipped to the block, normalized.
    RangeList references() const;
    // The end of the farthest byte any of those references claims, past the
    // block's end where an entry points beyond it.
    std::uint64_t claimedEnd() const;
    // The maker note's value (empty when there is none).
    TiffRange makerNote() const noexcept;
    // The image data IFD1 points at: its JPEG thumbnail and its strips, as
    // stored (not clipped). No entry owns these bytes as its value, yet
    // writing a value over them breaks the thumbnail.
    RangeList imageData() const;

    // IFD pointers (a sub-IFD pointer of non-zero count, IFD0's next link)
    // that lead to no IFD the index could take: past the block's end, or
    // onto an IFD already indexed. Moving or growing the block could make
    // such a pointer lead somewhere, so only edits in place are safe.
    int danglingPointers() const noexcept { return dangling_; }

    std::uint16_t get16(std::uint32_t at) const noexcept;
    std::uint32_t get32(std::uint32_t at) const noexcept;

private:
    RangeList rawReferences() const;
    bool readIfd(BlockIfd which, std::uint32_t offset, std::uint32_t parentField);
    void followPointer(BlockIfd from, std::uint16_t tag, BlockIfd to);
    bool overlapsIndexed(std::uint32_t offset, std::uint64_t length) const noexcept;

    const std::uint8_t *data_ = nullptr;
    std::uint32_t size_ = 0;
    bool valid_ = false;
    bool bigEndian_ = false;
    int dangling_ = 0;
    IndexedIfd ifds_[kBlockIfdCount];
    std::vector<IndexedEntry> entries_;
};

// Reads and writes in a block's byte order.
std::uint16_t readU16(const std::uint8_t *p, bool bigEndian) noexcept;
std::uint32_t readU32(const std::uint8_t *p, bool bigEndian) noexcept;
void writeU16(std::uint8_t *p, std::uint16_t v, bool bigEndian) noexcept;
void writeU32(std::uint8_t *p, std::uint32_t v, bool bigEndian) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_STORED_BLOCK_TIFF_INDEX_H
