// Pieces of the rewrite in place that the rewrite through a descriptor
// shares (internal to the library).
#ifndef IMAGELIB_JPEG_INPLACE_REWRITE_H
#define IMAGELIB_JPEG_INPLACE_REWRITE_H

#include <sys/stat.h>

#include <mutex>

namespace imglib {

// The process-wide section table is read and written by one rewrite at a
// time in the process: held while it is.
std::mutex &sectionTableMutex() noexcept;

// After a patch into the photo's own file: both times become the old
// modification time, as a replacement keeps them.
void keepPhotoTimes(int fd, const struct stat &photo) noexcept;

// After a failed patch: the times that the write moved go back, the errno
// is noted and "Could not write the new EXIF block into NAME: ..." logged.
void reportFailedPatchOf(int fd, const struct stat &photo, const char *name) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_JPEG_INPLACE_REWRITE_H
