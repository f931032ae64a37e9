// Entry data between the file's byte order and the big-endian form in which
// ExifNative hands components to Java and takes them back.
#include <libexif/exif-format.h>
#include <libexif/exif-utils.h>

#include <cstdint>

#include "entry_bytes.h"

namespace imglib {
namespace {

// The width of the words that a component is made of: a rational is two
// 32-bit words, each reordered on its own.
unsigned wordWidth(ExifFormat format) {
    switch (format) {
        case EXIF_FORMAT_SHORT:
        case EXIF_FORMAT_SSHORT:
            return 2;
        case EXIF_FORMAT_LONG:
        case EXIF_FORMAT_SLONG:
        case EXIF_FORMAT_FLOAT:
        case EXIF_FORMAT_RATIONAL:
        case EXIF_FORMAT_SRATIONAL:
            return 4;
        case EXIF_FORMAT_DOUBLE:
            return 8;
        default:
            return 1;
    }
}

// libexif has no 64-bit accessor: the eight bytes are turned round when the
// orders differ.
void copyWord64(const unsigned char *from, ExifByteOrder fromOrder, unsigned char *to,
                ExifByteOrder toOrder) {
    for (int i = 0; i < 8; ++i) {
        to[i] = fromOrder == toOrder ? from[i] : from[7 - i];
    }
}

}  // namespace

unsigned componentSize(int format) noexcept {
    if (format < EXIF_FORMAT_BYTE || format > EXIF_FORMAT_DOUBLE) {
        return 0;
    }
    return exif_format_get_size(static_cast<ExifFormat>(format));
}

void convertComponents(const unsigned char *from, ExifByteOrder fromOrder, unsigned char *to,
                       ExifByteOrder toOrder, ExifFormat format, unsigned long count) noexcept {
    const unsigned width = wordWidth(format);
    const std::size_t total = static_cast<std::size_t>(count) * componentSize(format);
    for (std::size_t i = 0; i + width <= total; i += width) {
        switch (width) {
            case 2:
                exif_set_short(to + i, toOrder, exif_get_short(from + i, fromOrder));
                break;
            case 4:
                exif_set_long(to + i, toOrder, exif_get_long(from + i, fromOrder));
                break;
            case 8:
                copyWord64(from + i, fromOrder, to + i, toOrder);
                break;
            default:
                to[i] = from[i];
                break;
        }
    }
}

}  // namespace imglib
