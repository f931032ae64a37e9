// A read stream over a descriptor that never moves the descriptor's own
// file position. A descriptor handed in by a caller shares its position
// with the caller's (dup keeps one open file description), so everything
// is read with pread from a position that the stream keeps for itself.
#ifndef IMAGELIB_PHOTO_FILE_PREAD_STREAM_H
#define IMAGELIB_PHOTO_FILE_PREAD_STREAM_H

#include "owners.h"

namespace imglib {

// A read-only stream over fd, at the file's start. fd must stay open for as
// long as the stream lives; closing the stream leaves fd open. Null when
// memory runs out.
FilePtr openPreadStream(int fd) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_PHOTO_FILE_PREAD_STREAM_H
