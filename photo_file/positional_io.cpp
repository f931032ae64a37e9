/*
 * Keeps calling pread or pwrite with the pointer, the remaining size and the offset moved on by
 * what each call got through, until nothing remains or a call fails; a size of zero succeeds
 * without a system call.
 */
#include "positional_io.h"

#include <errno.h>
#include <unistd.h>

namespace imglib {

bool preadFully(int fd, void *buffer, std::size_t size, off_t at) noexcept {
    unsigned char *p = static_cast<unsigned char *>(buffer);
    while (size > 0) {
        ssize_t n = pread(fd, p, size, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;  // shorter than it claims
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
        at += n;
    }
    return true;
}

bool pwriteFully(int fd, const void *buffer, std::size_t size, off_t at) noexcept {
    const unsigned char *p = static_cast<const unsigned char *>(buffer);
    while (size > 0) {
        ssize_t n = pwrite(fd, p, size, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A return of 0 sets no errno, so without EIO the caller would report some older
            // error.
            if (n == 0) errno = EIO;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
        at += n;
    }
    return true;
}

bool syncFileData(int fd) noexcept {
    int r;
    do {
        r = fdatasync(fd);
    } while (r != 0 && errno == EINTR);
    return r == 0;
}

}  // namespace imglib
