// Reading an extended attribute or the list of them, whose size is asked
// first (a size of 0 asks), as the xattr calls do, and may change before
// the read.
#ifndef IMAGELIB_PHOTO_FILE_SIZED_READ_H
#define IMAGELIB_PHOTO_FILE_SIZED_READ_H

#include <errno.h>
#include <sys/types.h>

#include <cstddef>
#include <vector>

namespace imglib {

// A list or value that keeps growing between its size and its read.
constexpr int kMaxSizedReadTries = 4;

// read(buffer, size) as fgetxattr or flistxattr answer. False, errno set,
// when it cannot be read (ERANGE when it kept growing).
template <typename Read>
bool readSized(Read read, std::vector<char> *out) {
    for (int i = 0; i < kMaxSizedReadTries; ++i) {
        ssize_t size = read(nullptr, 0);
        if (size < 0) return false;
        out->resize(static_cast<std::size_t>(size));
        if (size == 0) return true;
        ssize_t got = read(out->data(), out->size());
        if (got >= 0) {
            out->resize(static_cast<std::size_t>(got));
            return true;
        }
        if (errno != ERANGE) return false;
    }
    return false;
}

}  // namespace imglib

#endif  // IMAGELIB_PHOTO_FILE_SIZED_READ_H
