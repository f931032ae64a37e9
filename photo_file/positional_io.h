// Reads and writes at a position of a file, whole: pread and pwrite until
// every byte is through, never using the descriptor's own file position
// (which a caller's duplicate shares); and the sync of the data written.
#ifndef IMAGELIB_PHOTO_FILE_POSITIONAL_IO_H
#define IMAGELIB_PHOTO_FILE_POSITIONAL_IO_H

#include <sys/types.h>

#include <cstddef>

namespace imglib {

// False, with errno set (EIO for a file shorter than asked), when not every
// byte could be read.
bool preadFully(int fd, void *buffer, std::size_t size, off_t at) noexcept;

// False, with errno set, when not every byte could be written.
bool pwriteFully(int fd, const void *buffer, std::size_t size, off_t at) noexcept;

// fdatasync, tried again when a signal interrupts it. False, with errno
// set, when the data may not be on the storage.
bool syncFileData(int fd) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_PHOTO_FILE_POSITIONAL_IO_H
