// The JPEG reader on arbitrary bytes, in each of the four read modes.
// Besides the sanitizers, every read is checked against the bytes it came
// from: each held section is the file's bytes at its offset, in file order;
// only the segments that the mode keeps are held; a complete read with the
// image data ends with SOS and everything behind it.
#include <algorithm>
#include <cstring>

#include "fuzz_common.h"
#include "section_table.h"
#include "stored_layout.h"
#include "xmp_segment.h"

namespace {

// Held bytes start with the two-byte length field, so the text is sought from index 2. The size
// test runs first and keeps memcmp inside the section: "Exif" needs at least 6 held bytes.
bool payloadBegins(const HeldSection &s, const char *text) {
    std::size_t n = std::strlen(text);
    return s.bytes.size() >= n + 2 && std::memcmp(s.bytes.data() + 2, text, n) == 0;
}

// Walks the snapshot once in table order, carrying the end of the section before. The section
// checks apply to a failed read too, since whatever it kept must still be the file's bytes.
void checkRead(const uint8_t *data, std::size_t size, int mode, int result,
               const std::vector<HeldSection> &held, int haveImageData) {
    const bool meta = (mode & READ_META) != 0;
    const bool image = (mode & READ_IMAGE_DATA) != 0;
    FUZZ_CHECK(result == 0 || result == 1, "result %d", result);
    FUZZ_CHECK(haveImageData == (result == 1 && image ? 1 : 0), "HaveImageData %d", haveImageData);
    long previousEnd = 2;  // behind SOI
    int comments = 0;
    for (std::size_t i = 0; i < held.size(); ++i) {
        const HeldSection &s = held[i];
        const bool last = i + 1 == held.size();
        // Gaps are allowed, because marker bytes and dropped segments lie between held ones. As
        // previousEnd starts at 2, a negative offset fails here, before the cast below could turn
        // it into a huge number.
        FUZZ_CHECK(s.offset >= previousEnd, "section %zu at %d overlaps the one before", i, s.offset);
        FUZZ_CHECK(static_cast<std::size_t>(s.offset) + s.bytes.size() <= size,
                   "section %zu runs past the file", i);
        FUZZ_CHECK(s.bytes.empty() || std::memcmp(s.bytes.data(), data + s.offset, s.bytes.size()) == 0,
                   "section %zu is not the file's bytes at its offset", i);
        previousEnd = s.offset + static_cast<long>(s.bytes.size());
        // Image data has no length field of its own, so it is checked here and skips the segment
        // checks below.
        if (s.type == IMAGE_DATA_MARKER) {
            FUZZ_CHECK(last && result == 1 && image, "image data held at %zu", i);
            FUZZ_CHECK(i > 0 && held[i - 1].type == 0xDA, "image data not behind SOS");
            // Other sections have at least a marker between them; here the two must touch, or scan
            // bytes would be lost.
            FUZZ_CHECK(s.offset == held[i - 1].offset + static_cast<int>(held[i - 1].bytes.size()),
                       "image data does not start right behind SOS");
            FUZZ_CHECK(previousEnd == static_cast<long>(size), "image data does not reach the end");
            continue;
        }
        // The length is big-endian and counts its own two bytes: 00 04 AA BB is a valid section of
        // size 4.
        FUZZ_CHECK(s.bytes.size() >= 2 && s.bytes[0] * 256u + s.bytes[1] == s.bytes.size(),
                   "section %zu: length field disagrees with its size", i);
        FUZZ_CHECK((s.type >= 0 && s.type < 0xFF) || s.type == XMP_MARKER, "type %#x", s.type);
        FUZZ_CHECK(s.type != 0xE0, "APP0 held");
        if (s.type == 0xE1) FUZZ_CHECK(meta && payloadBegins(s, "Exif"), "APP1 held wrongly");
        if (s.type == XMP_MARKER) FUZZ_CHECK(meta && payloadBegins(s, "http:"), "XMP held wrongly");
        if (s.type == 0xED) FUZZ_CHECK(meta, "APP13 held without READ_META");
        // The counter goes up with each COM held, so a second one makes it 2 and fails.
        if (s.type == 0xFE) FUZZ_CHECK(meta && ++comments == 1, "COM held wrongly");
        if (s.type == 0xDA) FUZZ_CHECK(last || held[i + 1].type == IMAGE_DATA_MARKER, "SOS not last");
        if (s.type == 0xD9) FUZZ_CHECK(last && result == 0, "EOI held in a good read");
    }
    // A failed read may hold nothing at all, so how the table ends is checked for a good read
    // only.
    if (result == 1) {
        FUZZ_CHECK(!held.empty(), "a good read holds nothing");
        const HeldSection &end = held.back();
        FUZZ_CHECK(image ? end.type == IMAGE_DATA_MARKER : end.type == 0xDA,
                   "a good read ends with type %#x", end.type);
    }
}

// The XMP packet found is bytes of the file, and the TIFF walk of the same
// bytes (taken as a block) gives only values inside them.
void checkLayout(const uint8_t *data, std::size_t size) {
    std::FILE *f = memoryStream(data, size);
    FUZZ_CHECK(f != nullptr, "no stream");
    std::vector<uint8_t> packet;
    if (imglib::readMainXmp(f, &packet)) {
        FUZZ_CHECK(packet.size() + imglib::kXmpNamespaceSize + 4 <= size, "a packet larger than the file");
        // std::search gives the end pointer when the packet occurs nowhere in the input.
        FUZZ_CHECK(packet.empty() || std::search(data, data + size, packet.begin(), packet.end()) != data + size,
                   "a packet that the file does not hold");
    }
    std::fclose(f);
    for (const imglib::StoredValue &v : imglib::mapTiffValues(data, size)) {
        FUZZ_CHECK(static_cast<std::size_t>(v.offset) + v.length <= size, "a value past the block");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    quietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    for (int mode = 0; mode <= (READ_META | READ_IMAGE_DATA); ++mode) {
        std::FILE *f = memoryStream(data, size);
        FUZZ_CHECK(f != nullptr, "no stream");
        // The section table is global and outlives a call, so each mode starts from a reset one
        // and a fresh stream.
        ResetJpgfile();
        int result = ReadJpegSections(f, mode);
        FUZZ_CHECK(SectionsUsed >= 0 && SectionsUsed <= SectionsAllocated, "table %d of %d",
                   SectionsUsed, SectionsAllocated);
        // The table and the flag are copied before DiscardData, which must leave both at zero;
        // checkRead then works on the copies alone.
        std::vector<HeldSection> held = snapshotTable();
        int haveImageData = HaveImageData;
        DiscardData();
        std::fclose(f);
        FUZZ_CHECK(SectionsUsed == 0 && HaveImageData == 0, "DiscardData left the table full");
        checkRead(data, size, mode, result, held, haveImageData);
    }
    checkLayout(data, size);
    return 0;
}
