// The offsets of a Multi-Picture Format index (APP2 "MPF\0"), which find
// the images stored behind the first image's EOI (internal to the library).
// They count from the MPF segment's own TIFF header, so when a rewrite
// changes the distance between that header and the data behind SOS (an
// APP1 before it grows, or is moved in front of it), every offset moves by
// that change; the first image's, 0 by the format's rule, stays.
#ifndef IMAGELIB_JPEG_MPF_OFFSETS_H
#define IMAGELIB_JPEG_MPF_OFFSETS_H

#include <cstddef>
#include <cstdint>

namespace imglib {

// True when an APP2 payload holds an MPF index.
bool isMpfPayload(const unsigned char *payload, std::size_t size) noexcept;

// Adds delta to every non-zero MP Entry offset of the MPF payload (the APP2
// payload, from "MPF\0"). False, with nothing changed, when the index
// cannot be walked or an offset would leave 32 bits.
bool shiftMpfOffsets(unsigned char *payload, std::size_t size, std::int64_t delta) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_JPEG_MPF_OFFSETS_H
