// Changing a few bytes of a photo in its own file so that no kill and no
// power loss can leave half of the change: the bytes lie inside one
// 512-byte sector, which a device writes whole and which lies inside one
// page of the page cache, and they are copied by a single pwrite from a
// scratch page of their own, so the copy cannot stop halfway at a source
// page that is not in memory.
#ifndef IMAGELIB_PHOTO_FILE_SECTOR_PATCH_H
#define IMAGELIB_PHOTO_FILE_SECTOR_PATCH_H

#include <sys/types.h>

#include <cstddef>

namespace imglib {

constexpr off_t kSectorSize = 512;

// True when the length bytes at offset (at least one) lie inside one
// 512-byte-aligned sector of the file.
bool insideOneSector(off_t offset, std::size_t length) noexcept;

// Writes length bytes at offset of the file fd, a range inside one sector,
// with one pwrite from a page-aligned scratch page, then fdatasync. True
// once the bytes are durable. False when the write or the sync failed:
// then `previous`, the bytes that stood there, are written back the same
// way, so that the file reads as it was.
bool patchSector(int fd, off_t offset, const unsigned char *bytes, const unsigned char *previous,
                 std::size_t length) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_PHOTO_FILE_SECTOR_PATCH_H
