// One photo of a scan (ExifReader.scan): opened, the asked entries read
// from its block as stored, closed, all in one call that keeps nothing
// (internal to the library).
#ifndef IMAGELIB_EXIF_PHOTO_SCAN_H
#define IMAGELIB_EXIF_PHOTO_SCAN_H

#include <cstdint>
#include <string>
#include <vector>

#include "failure_reason.h"

namespace imglib {

// What a scan found of one photo: its entries, one after another in
// ExifNative.getEntry's layout, and for each asked key ((selector << 16) |
// tag) the offset of its entry in entries or -1. A photo that could not be
// read (opened false) has the reason, and no entries.
struct ScannedPhoto {
    bool opened = false;
    FailureReason reason = FailureReason::None;
    bool littleEndian = false;
    std::vector<unsigned char> entries;
    std::vector<std::int32_t> offsets;
};

// The photo at path, read as ExifNative.openReader reads it: a JPEG without
// EXIF opens without entries. Never throws; no line is logged for a
// failure that the result gives.
void scanPhotoAtPath(const std::string &path, const std::int32_t *keys, std::size_t keyCount,
                     ScannedPhoto *out) noexcept;

// The photo open at fd (the caller's; neither closed nor moved), read as
// ExifNative.openReaderFd reads a regular file.
void scanPhotoOfDescriptor(int fd, const std::int32_t *keys, std::size_t keyCount, ScannedPhoto *out) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_EXIF_PHOTO_SCAN_H
