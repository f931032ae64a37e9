// Whether a rewrite can be a patch (internal to the library): the file that
// the writer would make of a photo, compared with the photo itself, from
// the photo's head alone. When the two differ only inside the bytes of the
// EXIF APP1, at the same place and of the same length, the new file is the
// photo with a few bytes changed, and nothing behind SOS need be read.
#ifndef IMAGELIB_JPEG_PATCH_PLAN_H
#define IMAGELIB_JPEG_PATCH_PLAN_H

#include <sys/types.h>

#include <cstddef>
#include <vector>

namespace imglib {

// Bytes of the photo that change: file positions [offset, offset + length).
struct ByteRange {
    off_t offset = 0;
    std::size_t length = 0;
    off_t end() const noexcept { return offset + static_cast<off_t>(length); }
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
// descriptor's offset stays where it is): the segments from SOI up to and
// including SOS, and nothing behind them. The plan is in place when the
// file that the writer would write with newBlock as the EXIF block equals
// the photo outside its EXIF block: the photo's first segment is an EXIF
// APP1 of the new block's length, and every later segment up to SOS is
// one that the writer keeps and writes exactly as it stands (no fill
// bytes, no marker without its 0xFF, no segment that it drops or
// replaces), and there are at most kMaxPlannedSegments of them. False,
// with *plan not in place, when it is not so or the head cannot be read:
// the whole rewrite then decides and reports.
bool planPatch(int fd, off_t fileSize, const unsigned char *newBlock, std::size_t newBlockSize,
               PatchPlan *plan) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_JPEG_PATCH_PLAN_H
