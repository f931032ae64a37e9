// What a handle tells of its photo beyond the entries: the block's byte
// order, where a stored value stands in the file, the XMP packet, and a new
// packet for the commit (internal to the library; ExifNative's entry points
// in binding/ call these).
#ifndef IMAGELIB_EXIF_STORED_QUERIES_H
#define IMAGELIB_EXIF_STORED_QUERIES_H

#include <jni.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace imglib {

// 0 for big-endian (Motorola) data, 1 for little-endian (Intel),
// kInvalidHandle for an invalid handle or one without data.
jint blockByteOrder(jint handle) noexcept;

// {file offset, length} of the value of selector/tag as the file held it
// when the handle was opened; false when the handle is invalid, the entry
// is not stored, or the file's layout is not known (a handle that is no
// reader, a block found by libexif's own search).
bool storedValueRange(jint handle, jint selector, jint tag, std::int64_t range[2]) noexcept;

// The main XMP packet of the file as it was opened; false when it had none.
bool storedXmp(jint handle, std::vector<std::uint8_t> *out) noexcept;

// Makes packet the XMP that a commit of the handle writes: kStored,
// kRefused for a packet too large for one APP1 (nothing changed),
// kInvalidHandle.
jint replaceXmp(jint handle, const std::uint8_t *packet, std::size_t size) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_EXIF_STORED_QUERIES_H
