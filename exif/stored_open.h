// Opening a photo for reading with the least work that keeps a read safe
// (internal to the library): one open, fstat on the descriptor, the shared
// lock, the one look for a mark of an interrupted rewrite, positional reads
// of the head, and the block kept as stored for lazy reads. Where the head
// is anything but plain, the photo is read as it always was, through the
// same descriptor.
#ifndef IMAGELIB_EXIF_STORED_OPEN_H
#define IMAGELIB_EXIF_STORED_OPEN_H

#include <string>

#include "owners.h"
#include "photo_descriptor.h"
#include "regular_file.h"
#include "stored_exif.h"
#include "stored_layout.h"

namespace imglib {

// What a read of a photo found: its block as stored (read lazily), or
// libexif's model of it (a block this reader leaves to libexif, one that
// libexif's loader found by itself), or neither: a JPEG without EXIF
// (isJpeg), or no photo (opened says why, the reason is noted).
struct PhotoRead {
    OpenStatus opened = OpenStatus::Failed;
    bool isJpeg = false;
    StoredExifPtr stored;
    ExifDataPtr data;
    bool holdsExif() const noexcept { return stored || data; }
};

// The photo at path, as loadExifOfFile reads it (exif/exif_loading.h) and
// with the same answers. *layout (when given) gets where the block stands
// and the XMP packet; its values are left for the caller to map from the
// stored block when asked (mapTiffValues), or mapped here where the block
// is libexif's.
PhotoRead readPhotoAtPath(const std::string &path, StoredLayout *layout = nullptr) noexcept;

// The same for a photo handed over as a descriptor, as loadExifOfDescriptor
// reads it: opened is Opened, or Unsettled where a pending rewrite could not
// be finished.
PhotoRead readPhotoOfDescriptor(const PhotoDescriptor &photo, StoredLayout *layout = nullptr) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_EXIF_STORED_OPEN_H
