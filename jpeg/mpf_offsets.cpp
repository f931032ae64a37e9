/*
 * Follows the TIFF structure in an MPF payload to its entry table and shifts the image offsets
 * there, keeping the payload's byte order. Positions taken from the data are checked against the
 * payload's size before use. One pass tests the new offsets and a second writes them, so a refusal
 * changes nothing.
 */
#include "mpf_offsets.h"

#include <cstring>

namespace imglib {
namespace {

constexpr std::size_t kTiffAt = 4;  // behind "MPF\0"
constexpr unsigned kMpEntryTag = 0xB002;
constexpr unsigned kUndefined = 7;
constexpr std::size_t kEntrySize = 16;

// A view that owns nothing; its reads and writes check no bounds, so call holds first.
struct Tiff {
    unsigned char *base;
    std::size_t size;
    bool little;

    // Subtracts instead of adding, so a huge at or n cannot wrap around.
    bool holds(std::size_t at, std::size_t n) const { return at <= size && n <= size - at; }
    std::uint32_t u16(std::size_t at) const {
        return little ? base[at] | base[at + 1] << 8 : base[at] << 8 | base[at + 1];
    }
    std::uint32_t u32(std::size_t at) const {
        return little ? (u16(at + 2) << 16 | u16(at)) : (u16(at) << 16 | u16(at + 2));
    }
    void put32(std::size_t at, std::uint32_t v) const {
        for (int i = 0; i < 4; ++i) {
            base[at + static_cast<std::size_t>(i)] =
                static_cast<unsigned char>(v >> (little ? 8 * i : 8 * (3 - i)));
        }
    }
};

}  // namespace

// The 8 bytes behind the signature let the caller read the TIFF header unchecked.
bool isMpfPayload(const unsigned char *payload, std::size_t size) noexcept {
    return size >= kTiffAt + 8 && std::memcmp(payload, "MPF\0", 4) == 0;
}

bool shiftMpfOffsets(unsigned char *payload, std::size_t size, std::int64_t delta) noexcept {
    if (!isMpfPayload(payload, size)) return false;
    Tiff t{payload + kTiffAt, size - kTiffAt, payload[kTiffAt] == 'I'};
    if (!(std::memcmp(t.base, "II*\0", 4) == 0 || std::memcmp(t.base, "MM\0*", 4) == 0)) return false;
    std::size_t ifd = t.u32(4);
    if (!t.holds(ifd, 2)) return false;
    std::size_t count = t.u16(ifd);
    if (!t.holds(ifd + 2, count * 12)) return false;
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t entry = ifd + 2 + i * 12;
        if (t.u16(entry) != kMpEntryTag) continue;
        if (t.u16(entry + 2) != kUndefined) return false;
        std::size_t bytes = t.u32(entry + 4);
        // A value of up to 4 bytes would stand in the entry itself; of those sizes only 0 passes
        // the next check.
        std::size_t at = bytes <= 4 ? entry + 8 : t.u32(entry + 8);
        if (bytes % kEntrySize != 0 || !t.holds(at, bytes)) return false;
        // Checked in full before any offset changes.
        for (std::size_t e = at; e < at + bytes; e += kEntrySize) {
            std::int64_t offset = t.u32(e + 8);
            // Signed 64-bit: offset 100 with delta -100 gives 0, refused because 0 marks an entry
            // that is skipped.
            std::int64_t moved = offset + delta;
            if (offset != 0 && (moved <= 0 || moved > 0xFFFFFFFFll)) return false;
        }
        for (std::size_t e = at; e < at + bytes; e += kEntrySize) {
            std::uint32_t offset = t.u32(e + 8);
            if (offset != 0) t.put32(e + 8, static_cast<std::uint32_t>(offset + delta));
        }
        return true;
    }
    return false;
}

}  // namespace imglib
