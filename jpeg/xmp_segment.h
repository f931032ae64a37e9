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

// Walks the segments of the JPEG stream from its start up to SOS, reading
// only their heads but for the first main XMP segment, whose packet goes
// into *packet. False when the stream has none (or is no JPEG, or is cut
// short before it).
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

}  // namespace imglib

#endif  // IMAGELIB_JPEG_XMP_SEGMENT_H
