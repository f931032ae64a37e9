// How a handle gets the EXIF data of a file (internal to the library).
#ifndef IMAGELIB_EXIF_EXIF_LOADING_H
#define IMAGELIB_EXIF_EXIF_LOADING_H

#include <cstdio>
#include <string>

#include "owners.h"
#include "photo_identity.h"
#include "photo_descriptor.h"
#include "regular_file.h"
#include "stored_layout.h"

namespace imglib {

// The EXIF data of the JPEG file at path, exactly as the file holds it: the
// block of the first EXIF APP1 segment that the library's own JPEG reader
// finds, the very segment that a rewrite of the file replaces. When the
// segments cannot be read that far, libexif's loader looks for the block.
// Null when the file cannot be opened or holds no EXIF block; *opened
// (when given) tells whether the path named a regular file that could be
// opened, so that a caller can refuse anything else. *isJpeg (when given)
// tells, for a null result, whether the file is a JPEG without EXIF: its
// segments could be read up to the image data. A file that holds neither
// notes FailureReason::NotAJpeg. An interrupted rewrite of the photo is
// settled first, and the file is read under a shared lock, so that no
// rewrite into the same file is seen half done; *opened is Unsettled when
// a pending one could not be finished. *identity (when given) receives what
// the photo was under that lock, for a later commit to compare; *layout
// (when given) gets where the block's values and the XMP packet stand in
// the file.
ExifDataPtr loadExifOfFile(const std::string &path, OpenStatus *opened = nullptr,
                           bool *isJpeg = nullptr, PhotoIdentity *identity = nullptr,
                           StoredLayout *layout = nullptr);

// The same for a photo handed over as a descriptor, with the journal folder
// of descriptor rewrites ("" when there is none): *opened is Opened, or
// Unsettled as above.
ExifDataPtr loadExifOfDescriptor(const PhotoDescriptor &photo, const std::string &journalDir,
                                 OpenStatus *opened = nullptr, bool *isJpeg = nullptr,
                                 PhotoIdentity *identity = nullptr, StoredLayout *layout = nullptr);

// The EXIF data of a JPEG stream already opened, locked and settled, read
// from its start as loadExifOfFile reads a file's (*isJpeg and *layout
// alike): for readers that looked at the photo's head themselves and found
// it out of the ordinary.
ExifDataPtr exifOfOpenStream(std::FILE *in, bool *isJpeg, StoredLayout *layout);

// New EXIF data loaded from block ("Exif\0\0" and the TIFF data, or the
// TIFF data alone), with none of libexif's load-time fixes: no entry is
// added, none of unknown tag is dropped. Null when memory runs out.
ExifDataPtr loadExifBlock(const unsigned char *block, unsigned int size);

}  // namespace imglib

#endif  // IMAGELIB_EXIF_EXIF_LOADING_H
