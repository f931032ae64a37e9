#include "segment_rules.h"

#include <cstring>

#include "jpeg_layer.h"

namespace imglib {
namespace {

constexpr int kMarkerAPP0 = 0xE0;
constexpr int kMarkerAPP1 = 0xE1;
constexpr int kMarkerAPP13 = 0xED;
constexpr int kMarkerCOM = 0xFE;
constexpr int kMarkerEOI = 0xD9;
constexpr int kMarkerSOS = 0xDA;

// The size test comes first, so a short payload is not read past its end. Text may be at most
// kJudgedPayloadPrefix characters, as payload may hold no more.
bool payloadBeginsWith(const unsigned char *payload, std::size_t payloadSize, const char *text) {
    std::size_t n = std::strlen(text);
    return payloadSize >= n && std::memcmp(payload, text, n) == 0;
}

Verdict judgeForNatives(int code, const unsigned char *payload, std::size_t payloadSize, bool meta,
                        JudgedSoFar *soFar, int *heldType) {
    switch (code) {
    case kMarkerAPP0:
        return Verdict::Drop;
    case kMarkerAPP1:
        if (!meta) return Verdict::Drop;
        if (payloadBeginsWith(payload, payloadSize, "Exif")) return Verdict::Keep;
        if (payloadBeginsWith(payload, payloadSize, "http:")) {
            *heldType = XMP_MARKER;
            return Verdict::Keep;
        }
        return Verdict::Drop;
    case kMarkerAPP13:
        return meta ? Verdict::Keep : Verdict::Drop;
    case kMarkerCOM:
        if (!meta || soFar->commentKept) return Verdict::Drop;
        soFar->commentKept = true;
        return Verdict::Keep;
    default:
        return Verdict::Keep;
    }
}

// Everything is kept; only the first EXIF APP1 is held as the block that
// a rewrite replaces, in its place.
Verdict judgeKeepingEverything(int code, const unsigned char *payload, std::size_t payloadSize,
                               JudgedSoFar *soFar, int *heldType) {
    if (code != kMarkerAPP1) return Verdict::Keep;
    if (!soFar->exifSeen && payloadBeginsWith(payload, payloadSize, "Exif")) {
        soFar->exifSeen = true;
    } else if (payloadBeginsWith(payload, payloadSize, "http:")) {
        *heldType = XMP_MARKER;
    } else {
        *heldType = kKeptApp1Type;
    }
    return Verdict::Keep;
}

}  // namespace

Verdict judgeSegment(int code, const unsigned char *payload, std::size_t payloadSize, int mode,
                     SegmentRules rules, JudgedSoFar *soFar, int *heldType) noexcept {
    *heldType = code;
    if (code == kMarkerEOI) return Verdict::NoImage;
    if (code == kMarkerSOS) return Verdict::StartOfScan;
    const bool meta = (mode & READ_META) != 0;
    if (rules == SegmentRules::KeepEverything && meta) {
        return judgeKeepingEverything(code, payload, payloadSize, soFar, heldType);
    }
    return judgeForNatives(code, payload, payloadSize, meta, soFar, heldType);
}

Verdict judgeSegment(int code, const unsigned char *payload, std::size_t payloadSize, int mode,
                     bool *commentKept, int *heldType) noexcept {
    JudgedSoFar soFar;
    soFar.commentKept = *commentKept;
    Verdict verdict = judgeSegment(code, payload, payloadSize, mode, SegmentRules::NewExifFirst, &soFar, heldType);
    *commentKept = soFar.commentKept;
    return verdict;
}

bool replacedByNewExif(int heldType, SegmentRules rules) noexcept {
    if (rules == SegmentRules::KeepEverything) return heldType == kMarkerAPP1;
    return heldType == kMarkerAPP0 || heldType == kMarkerAPP1;
}

}  // namespace imglib
