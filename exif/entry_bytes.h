// Entry data between byte orders (internal to the library): the file's
// order, the big-endian form in which ExifNative hands components to Java
// and takes them back, and the stored block's order that a commit's edits
// are brought into.
#ifndef IMAGELIB_EXIF_ENTRY_BYTES_H
#define IMAGELIB_EXIF_ENTRY_BYTES_H

#include <libexif/exif-data.h>

namespace imglib {

// Size of one component of format; 0 for a number that is no EXIF format.
unsigned componentSize(int format) noexcept;

// Copies count components of format from one byte order into another:
// every 16-, 32- and 64-bit word (each half of a rational on its own) is
// reordered, single bytes are copied as they are.
void convertComponents(const unsigned char *from, ExifByteOrder fromOrder, unsigned char *to,
                       ExifByteOrder toOrder, ExifFormat format, unsigned long count) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_EXIF_ENTRY_BYTES_H
