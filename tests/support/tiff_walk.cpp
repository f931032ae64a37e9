/*
 * Finds the EXIF block of a JPEG and flattens its TIFF structure into a list of entries. One
 * recursive walk reads IFD0 and descends into a sub-IFD right after the entry that points to it; a
 * second walk then reads IFD1. Both share one set of visited offsets, and bounds are checked
 * before the integer reads, which check nothing themselves.
 */
#include "tiff_walk.h"

#include <cstdio>
#include <cstring>
#include <set>

#include "jpeg_fixture.h"

namespace {

struct Reader {
    const Bytes &t;
    bool motorola;
    // Comparing at first keeps t.size() - at from wrapping below zero; adding at and n instead
    // could overflow.
    bool has(std::size_t at, std::size_t n) const { return at <= t.size() && n <= t.size() - at; }
    unsigned u16(std::size_t at) const {
        return motorola ? t[at] << 8 | t[at + 1] : t[at + 1] << 8 | t[at];
    }
    uint32_t u32(std::size_t at) const {
        return motorola ? uint32_t(t[at]) << 24 | t[at + 1] << 16 | t[at + 2] << 8 | t[at + 3]
                        : uint32_t(t[at + 3]) << 24 | t[at + 2] << 16 | t[at + 1] << 8 | t[at];
    }
};

unsigned typeSize(unsigned type) {
    static const unsigned sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return type < sizeof sizes / sizeof sizes[0] ? sizes[type] : 0;
}

// Reads one IFD; returns the offset of the next IFD (0 when none).
uint32_t walkIfd(const Reader &r, uint32_t at, const std::string &name, std::vector<TiffEntry> &out,
                 std::set<uint32_t> &seen) {
    // An offset already in seen ends the walk, so IFDs that point at each other cannot recurse for
    // ever.
    if (!seen.insert(at).second || !r.has(at, 2)) return 0;
    unsigned n = r.u16(at);
    if (!r.has(at + 2, n * 12u + 4)) return 0;
    for (unsigned i = 0; i < n; ++i) {
        std::size_t e = at + 2 + i * 12u;
        TiffEntry entry{name, r.u16(e), r.u16(e + 2), r.u32(e + 4), static_cast<uint32_t>(e + 8), {}};
        // Widening comes first: 0x20000000 values of 8 bytes make 2^32, which would wrap to 0 in
        // 32 bits.
        uint64_t bytes = uint64_t(typeSize(entry.type)) * entry.count;
        if (bytes > 4) entry.valueOffset = r.u32(e + 8);
        if (bytes > 0 && r.has(entry.valueOffset, bytes)) {
            entry.value.assign(r.t.begin() + entry.valueOffset,
                               r.t.begin() + static_cast<long>(entry.valueOffset + bytes));
        }
        out.push_back(entry);
        const char *sub = nullptr;
        if (name == "IFD0" && entry.tag == 0x8769) sub = "ExifIFD";
        if (name == "IFD0" && entry.tag == 0x8825) sub = "GPS";
        if (name == "ExifIFD" && entry.tag == 0xA005) sub = "InteropIFD";
        // A pointer is followed only when its value takes exactly 4 bytes, which also means that
        // it stands in the entry itself.
        if (sub != nullptr && entry.value.size() == 4) walkIfd(r, r.u32(e + 8), sub, out, seen);
    }
    return r.u32(at + 2 + n * 12u);
}

}  // namespace

Bytes exifTiffOf(const Bytes &jpegFile) {
    for (const FileSegment &s : splitJpeg(jpegFile, nullptr)) {
        if (s.marker == 0xE1 && s.data.size() >= 8 && std::memcmp(s.data.data() + 2, "Exif\0\0", 6) == 0) {
            // Two bytes precede the 6-byte identifier, so the TIFF data starts at 8.
            return Bytes(s.data.begin() + 8, s.data.end());
        }
    }
    return {};
}

std::vector<TiffEntry> tiffEntries(const Bytes &tiff) {
    std::vector<TiffEntry> out;
    if (tiff.size() < 8 || !(tiff[0] == tiff[1] && (tiff[0] == 'I' || tiff[0] == 'M'))) return out;
    Reader r{tiff, tiff[0] == 'M'};
    std::set<uint32_t> seen;
    uint32_t ifd1 = walkIfd(r, r.u32(4), "IFD0", out, seen);
    if (ifd1 != 0) walkIfd(r, ifd1, "IFD1", out, seen);
    return out;
}

std::vector<TiffEntry> unholdableEntries(const std::vector<TiffEntry> &entries) {
    std::vector<TiffEntry> out;
    for (const TiffEntry &e : entries) {
        if (e.count == 0 || e.type < 1 || e.type > 12) out.push_back(e);
    }
    return out;
}

std::string toolKeyPrefix(const TiffEntry &e) {
    char id[16];
    std::snprintf(id, sizeof id, "0x%04x", e.tag);
    return "[" + e.ifd + "] " + id;
}
