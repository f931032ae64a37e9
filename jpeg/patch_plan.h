// The photo's head as a rewrite plans it (internal to the library): the
// segments from SOI up to SOS, read with pread and never behind SOS, the
// stored EXIF block, what the image says of itself, and whether the file
// that the writer would make under a set of segment rules equals the
// photo outside its EXIF block. When it does and the new block has the
// stored one's length, the new file is the photo with a few bytes changed,
// and nothing behind SOS need be read.
#ifndef IMAGELIB_JPEG_PATCH_PLAN_H
#define IMAGELIB_JPEG_PATCH_PLAN_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "segment_rules.h"

namespace imglib {

// Bytes of the photo that change: file positions [offset, offset + length).
struct ByteRange {
    off_t offset = 0;
    std::size_t length = 0;
    off_t end() const noexcept { return offset + static_cast<off_t>(length); }
};

struct PhotoHead {
    // The segments could be followed from SOI to SOS.
    bool readable = false;
    // Under the rules the head was read by, the writer writes every
    // segment but the EXIF block's payload exactly as it stands, the block
    // at its place: a new block of the stored one's length is a patch.
    bool writtenAsIs = false;
    // The first EXIF APP1 (the one that handles load and a rewrite
    // replaces): where its payload begins, and the payload as stored.
    bool hasExif = false;
    off_t blockOffset = 0;
    std::vector<unsigned char> oldBlock;
    // Where the payload of a new EXIF APP1 would begin, for a photo
    // without one.
    off_t newBlockOffset = 0;
    // From the SOF; 0 when there is none.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int components = 3;
};

struct PatchPlan {
    // True when the new file is the photo with only changes applied.
    bool inPlace = false;
    // Where the photo's EXIF block (the APP1 payload) begins, and the block
    // as the photo holds it.
    off_t blockOffset = 0;
    std::vector<unsigned char> oldBlock;
    // The changed bytes, in file order; runs of changed bytes that fewer
    // than kJoinedGap unchanged bytes apart are one range. Empty when the
    // new block is the old one.
    std::vector<ByteRange> changes;

    // The first changed byte to one past the last; empty without changes.
    ByteRange span() const noexcept;
};

constexpr std::size_t kJoinedGap = 8;

// The plan reads each segment's head on its own, so that it never reads
// behind SOS; a head of more segments than this (no camera writes that
// many) is left to the whole rewrite, which reads it faster.
constexpr int kMaxPlannedSegments = 4096;

// Reads the head of the photo at fd, fileSize bytes long, with pread (the
// descriptor's offset stays where it is), judging segments by rules. False
// when it cannot be read (head->readable false): the whole rewrite then
// decides and reports.
bool readPhotoHead(int fd, off_t fileSize, SegmentRules rules, PhotoHead *head) noexcept;

// The plan of writing newBlock over the head's stored block: in place when
// the head is written as is and the new block has the stored one's length.
bool planPatchOfHead(PhotoHead &&head, const unsigned char *newBlock, std::size_t newBlockSize,
                     PatchPlan *plan) noexcept;

// Both, under the natives' rules (the EXIF APP1 right behind SOI, every
// later segment up to SOS one that the writer keeps and writes exactly as
// it stands, at most kMaxPlannedSegments of them).
bool planPatch(int fd, off_t fileSize, const unsigned char *newBlock, std::size_t newBlockSize,
               PatchPlan *plan) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_JPEG_PATCH_PLAN_H
