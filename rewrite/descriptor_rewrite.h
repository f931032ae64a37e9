// The rewrite of a photo that a caller handed over as a descriptor
// (internal to the library).
#ifndef IMAGELIB_REWRITE_DESCRIPTOR_REWRITE_H
#define IMAGELIB_REWRITE_DESCRIPTOR_REWRITE_H

#include <libexif/exif-data.h>

#include <string>

#include "photo_descriptor.h"

namespace imglib {

// Replaces the EXIF block of the photo in its own file: a change inside one
// sector is patched in place, anything else goes through a journal in
// journalDir. The photo is locked, an interrupted rewrite of it settled,
// its segments read without moving the caller's position. 1 when the photo
// is the new file, 0 (the cause logged and noted) otherwise.
int rewriteThroughDescriptor(const PhotoDescriptor &photo, const std::string &journalDir,
                             ExifData *exifData) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_REWRITE_DESCRIPTOR_REWRITE_H
