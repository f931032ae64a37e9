// Which marker segments the reader holds and which the writer writes out
// again (internal to the library). The reader, the writer and the patch
// plan all decide by these rules, so that the plan's "the new file differs
// only inside the EXIF block" is the writer's own answer.
//
// Two sets of rules, one per API: ImageLib's natives have always written
// the new EXIF APP1 right behind SOI and dropped APP0, every APP1 but EXIF
// and XMP and every COM after the first, and their callers rely on it;
// ExifEditor keeps every segment it was not asked to change, in its order,
// the EXIF APP1 where it stood.
#ifndef IMAGELIB_JPEG_SEGMENT_RULES_H
#define IMAGELIB_JPEG_SEGMENT_RULES_H

#include <cstddef>

namespace imglib {

enum class SegmentRules {
    NewExifFirst,    // ImageLib's natives and the exported JPEG functions
    KeepEverything,  // ExifEditor
};

enum class Verdict { Keep, Drop, NoImage, StartOfScan };

// How many bytes of a payload the verdict looks at, at most.
constexpr std::size_t kJudgedPayloadPrefix = 5;

// The type under which KeepEverything holds an APP1 that is neither the
// first EXIF block nor XMP (written out as APP1, never replaced).
constexpr int kKeptApp1Type = 0x20E1;

// What the segments judged so far of one file leave for the next.
struct JudgedSoFar {
    bool commentKept = false;
    bool exifSeen = false;
};

// What the reader does with a segment of marker `code` whose payload has
// payloadSize bytes, of which `payload` holds the first
// min(payloadSize, kJudgedPayloadPrefix). *heldType is the type the
// section is held under (XMP and, under KeepEverything, other APP1s get a
// pseudo type); *soFar carries what earlier segments decided.
Verdict judgeSegment(int code, const unsigned char *payload, std::size_t payloadSize, int mode,
                     SegmentRules rules, JudgedSoFar *soFar, int *heldType) noexcept;

// The old signature, for NewExifFirst: *commentKept tells whether a COM
// was kept before, and is set when this one is.
Verdict judgeSegment(int code, const unsigned char *payload, std::size_t payloadSize, int mode,
                     bool *commentKept, int *heldType) noexcept;

// True when the writer leaves a held section of this type out, the new
// block taking its place: under NewExifFirst any APP0 or EXIF APP1,
// wherever it stood (the new block goes first); under KeepEverything the
// first EXIF APP1 only, whose place the new block takes.
bool replacedByNewExif(int heldType, SegmentRules rules = SegmentRules::NewExifFirst) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_JPEG_SEGMENT_RULES_H
