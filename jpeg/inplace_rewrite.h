// Pieces of the rewrite in place that the rewrite through a descriptor
// shares (internal to the library).
#ifndef IMAGELIB_JPEG_INPLACE_REWRITE_H
#define IMAGELIB_JPEG_INPLACE_REWRITE_H

#include <sys/stat.h>

#include <libexif/exif-data.h>

#include <mutex>

#include "photo_identity.h"

namespace imglib {

// The process-wide section table is read and written by one rewrite at a
// time in the process: held while it is.
std::mutex &sectionTableMutex() noexcept;

// After a patch into the photo's own file: both times become the old
// modification time, as a replacement keeps them.
void keepPhotoTimes(int fd, const struct stat &photo) noexcept;

// ModifyExif(path, nullptr, exifData) for an editor that read the photo at
// its open: when atOpen is given, the photo is compared with it under the
// exclusive lock, after an interrupted rewrite is settled and before
// anything is written, and is left alone (ChangedSinceOpened) when someone
// else changed it meanwhile. 1 once the photo holds the new block, else 0.
int modifyExifChecked(const char *path, ExifData *exifData, const PhotoIdentity *atOpen) noexcept;

// After a failed patch: the times that the write moved go back, the errno
// is noted and "Could not write the new EXIF block into NAME: ..." logged.
void reportFailedPatchOf(int fd, const struct stat &photo, const char *name) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_JPEG_INPLACE_REWRITE_H
