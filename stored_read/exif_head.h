// The head of a JPEG photo read with as few system calls as it takes:
// positional reads of the segments up to the first EXIF APP1, from a
// descriptor the caller opened, locked and checked (internal to the
// library). A reader's head, which stops at the EXIF APP1; a rewrite reads
// the whole head up to SOS with its segment rules (jpeg/patch_plan.h).
#ifndef IMAGELIB_STORED_READ_EXIF_HEAD_H
#define IMAGELIB_STORED_READ_EXIF_HEAD_H

#include <cstdint>
#include <vector>

#include "byte_block.h"

namespace imglib {

struct ExifHead {
    enum class Found {
        Exif,     // app1 holds the first EXIF APP1's payload
        NoExif,   // every segment up to SOS read: a JPEG without EXIF
        Unusual,  // anything else: the section reader and libexif's loader decide
    };
    Found found = Found::Unusual;
    ByteBlock app1;                  // the payload ("Exif..." and the TIFF data)
    std::uint64_t app1At = 0;        // the file offset of the payload's first byte
    // When asked for: the main XMP packet, found as readMainXmp finds it
    // (jpeg/xmp_segment.h).
    bool hasXmp = false;
    std::vector<std::uint8_t> xmp;
};

// Walks the segments of the JPEG open at fd, of fileSize bytes, exactly as
// the section reader walks them for a read (0 to 16 fill bytes before each
// marker code, a length of at least 2, the first APP1 whose payload begins
// with "Exif"), reading a small first window and then only what the walk
// needs: the rest of the EXIF APP1 at once, the next window behind a
// segment too long for this one. Whatever the section reader would fail on
// (a file cut short, EOI first, too many fill bytes, a read error) is
// Unusual, so that the caller reads the photo as it always did. withXmp
// asks for the XMP packet too, of a head that is not Unusual. Never throws:
// Unusual where memory runs out.
ExifHead readExifHead(int fd, std::uint64_t fileSize, bool withXmp = false) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_STORED_READ_EXIF_HEAD_H
