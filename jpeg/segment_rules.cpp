/*
 * Sorts JPEG segments by marker code, read mode and first payload bytes into kept, dropped, or a
 * reason to stop. Nothing is remembered here: the caller carries commentKept from call to call,
 * and hands the type that judgeSegment reports to replacedByNewExif later.
 */
#include "segment_rules.h"

#include <cstring>

#include "jpeg_sections.h"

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

}  // namespace

Verdict judgeSegment(int code, const unsigned char *payload, std::size_t payloadSize, int mode,
                     bool *commentKept, int *heldType) noexcept {
    const bool meta = (mode & READ_META) != 0;
    *heldType = code;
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
        if (!meta || *commentKept) return Verdict::Drop;
        *commentKept = true;
        return Verdict::Keep;
    case kMarkerEOI:
        return Verdict::NoImage;
    case kMarkerSOS:
        return Verdict::StartOfScan;
    default:
        return Verdict::Keep;
    }
}

// XMP also arrives as APP1 but survives, because judgeSegment changed its held type.
bool replacedByNewExif(int heldType) noexcept { return heldType == kMarkerAPP0 || heldType == kMarkerAPP1; }

}  // namespace imglib
