// The XMP packet of a JPEG file: the APP1 segment that begins with the XMP
// namespace (internal to the library). Extended XMP segments begin with
// another namespace and are never this one; the writer keeps them as they
// are.
#ifndef IMAGELIB_JPEG_XMP_SEGMENT_H
#define IMAGELIB_JPEG_XMP_SEGMENT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace imglib {

// "http://ns.adobe.com/xap/1.0/" and its NUL: what a main XMP payload
// begins with.
constexpr std::size_t kXmpNamespaceSize = 29;
extern const unsigned char kXmpNamespace[kXmpNamespaceSize];

// Largest packet that one APP1 can carry behind the namespace.
constexpr std::size_t kMaxXmpPacket = 0xFFFF - 2 - kXmpNamespaceSize;

// True when an APP1 payload of size bytes is a main XMP segment.
bool isMainXmpPayload(const unsigned char *payload, std::size_t size) noexcept;

// Walks the segments of a JPEG file from its start up to SOS, reading only
// their heads but for the first main XMP segment, whose packet goes into
// *packet: each marker right behind the segment before it, any number of
// fill bytes. False when the file has none (or is no JPEG, or is cut short
// before it). The file's bytes come from source: source.byteAt(pos) gives
// the byte at pos, or -1 past the end (or on a read error);
// source.copy(pos, n, to) copies n bytes from pos, false past the end.
// Throws std::bad_alloc.
template <class Source>
bool walkToMainXmp(Source &source, std::vector<std::uint8_t> *packet);

// The same walk over a stdio stream, from its start.
bool readMainXmp(std::FILE *in, std::vector<std::uint8_t> *packet);

// While one lives on a thread, the rewrites of that thread write packet as
// the photo's XMP: in place of its main XMP segment, or as a new segment
// right behind the new EXIF APP1 when it has none; and they never patch the
// EXIF block alone, since the file changes outside it.
class XmpReplacement {
public:
    explicit XmpReplacement(const std::vector<std::uint8_t> *packet) noexcept;
    ~XmpReplacement();
    XmpReplacement(const XmpReplacement &) = delete;
    XmpReplacement &operator=(const XmpReplacement &) = delete;

private:
    const std::vector<std::uint8_t> *previous_;
};

// The packet of this thread's XmpReplacement, or null.
const std::vector<std::uint8_t> *pendingXmpReplacement() noexcept;

// Writes a main XMP segment (marker, length, namespace, packet). False on a
// short write.
bool writeXmpSegment(std::FILE *out, const std::vector<std::uint8_t> &packet);

// A marker that stands alone, without a length.
inline bool isStandaloneMarker(int marker) noexcept {
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

template <class Source>
bool walkToMainXmp(Source &source, std::vector<std::uint8_t> *packet) {
    constexpr int kSOI = 0xD8, kSOS = 0xDA, kEOI = 0xD9, kAPP1 = 0xE1;
    if (source.byteAt(0) != 0xFF || source.byteAt(1) != kSOI) return false;
    std::uint64_t pos = 2;
    for (;;) {
        if (source.byteAt(pos++) != 0xFF) return false;
        int code;
        while ((code = source.byteAt(pos)) == 0xFF) ++pos;
        if (code < 0) return false;
        ++pos;
        if (code == kSOS || code == kEOI) return false;
        if (isStandaloneMarker(code)) continue;
        const int high = source.byteAt(pos), low = source.byteAt(pos + 1);
        if (high < 0 || low < 0) return false;
        const std::uint32_t length = static_cast<std::uint32_t>(high) * 256 + static_cast<std::uint32_t>(low);
        if (length < 2) return false;
        pos += 2;
        std::uint64_t payload = length - 2;
        if (code == kAPP1 && payload >= kXmpNamespaceSize) {
            bool main = true;
            for (std::size_t i = 0; i < kXmpNamespaceSize; ++i) {
                const int b = source.byteAt(pos + i);
                if (b < 0) return false;  // cut short inside the namespace
                main = main && b == kXmpNamespace[i];
            }
            pos += kXmpNamespaceSize;
            payload -= kXmpNamespaceSize;
            if (main) {
                packet->assign(static_cast<std::size_t>(payload), 0);
                return payload == 0 || source.copy(pos, static_cast<std::size_t>(payload), packet->data());
            }
        }
        pos += payload;
    }
}

}  // namespace imglib

#endif  // IMAGELIB_JPEG_XMP_SEGMENT_H
