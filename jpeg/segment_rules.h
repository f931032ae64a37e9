// Which marker segments the reader holds and which the writer writes out
// again (internal to the library). The reader, the writer and the patch
// plan all decide by these rules, so that the plan's "the new file differs
// only inside the EXIF block" is the writer's own answer.
#ifndef IMAGELIB_JPEG_SEGMENT_RULES_H
#define IMAGELIB_JPEG_SEGMENT_RULES_H

#include <cstddef>

namespace imglib {

enum class Verdict { Keep, Drop, NoImage, StartOfScan };

// How many bytes of a payload the verdict looks at, at most.
constexpr std::size_t kJudgedPayloadPrefix = 5;

// What the reader does with a segment of marker `code` whose payload has
// payloadSize bytes, of which `payload` holds the first
// min(payloadSize, kJudgedPayloadPrefix). *heldType is the type the
// section is held under (XMP gets a pseudo type); *commentKept tells
// whether a COM was kept before, and is set when this one is.
Verdict judgeSegment(int code, const unsigned char *payload, std::size_t payloadSize, int mode,
                     bool *commentKept, int *heldType) noexcept;

// True when the writer leaves a held section of this type out: any APP0 or
// EXIF APP1 is replaced by the new block, wherever it stood.
bool replacedByNewExif(int heldType) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_JPEG_SEGMENT_RULES_H
