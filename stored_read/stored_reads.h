// The readers of a handle's block as stored (internal to the library): the
// typed tag reads, whole entries and the list of tags answer from the
// index, as libexif's model of the block would.
#ifndef IMAGELIB_STORED_READ_STORED_READS_H
#define IMAGELIB_STORED_READ_STORED_READS_H

#include <libexif/exif-data.h>

#include <cstdint>
#include <vector>

#include "stored_exif.h"

namespace imglib {

ExifByteOrder byteOrderOf(const StoredExif &stored) noexcept;

// An entry that shows the stored value where it stands (no parent, no
// copy): for readers of the value's bytes alone, while stored lives.
ExifEntry entryView(const StoredExif &stored, const IndexedEntry &entry) noexcept;

// The value of the entry (of the IFD that selector names) as libexif's
// exif_entry_get_value renders it, into value (size bytes, NUL-terminated):
// the stored value in place, through an entry of libexif's own under an
// empty model of its byte order (one of each per thread), or, for FocalLength, whose rendering looks at Make and Model, a
// model of the three. An empty text where memory runs out.
void renderStoredValue(const StoredExif &stored, int selector, const IndexedEntry &entry, char *value,
                       unsigned int size) noexcept;

// The entry in ExifNative.getEntry's layout (format, count big-endian,
// components big-endian). Throws std::bad_alloc.
void storedEntryBytes(const StoredExif &stored, const IndexedEntry &entry, std::vector<unsigned char> *out);

}  // namespace imglib

#endif  // IMAGELIB_STORED_READ_STORED_READS_H
