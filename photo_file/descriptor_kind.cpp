/*
 * Sorts a descriptor by its open flags first and its file type second, and reads streams with a
 * retry after signals.
 */
#include "descriptor_kind.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "failure_reason.h"

#ifndef O_PATH
#define O_PATH 010000000  // Linux's value, for headers that hide it
#endif

namespace imglib {

DescriptorKind descriptorKind(int fd) noexcept {
    int flags = fd >= 0 ? fcntl(fd, F_GETFL) : -1;
    if (flags < 0) {
        return DescriptorKind::NotOpen;
    }
    // Must come before fstat, which also succeeds on an O_PATH descriptor and would report a photo
    // opened that way as a regular file.
    if ((flags & O_PATH) == O_PATH) {
        return DescriptorKind::PathOnly;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        return DescriptorKind::NotOpen;
    }
    if (S_ISREG(st.st_mode)) {
        return DescriptorKind::RegularFile;
    }
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
        return DescriptorKind::Stream;
    }
    return DescriptorKind::Other;
}

long readFromStream(int fd, unsigned char *into, std::size_t size) noexcept {
    for (;;) {
        ssize_t n = read(fd, into, size);
        if (n >= 0) {
            return static_cast<long>(n);
        }
        // EINTR means nothing was read, so repeating the call loses no bytes.
        if (errno != EINTR) {
            noteErrnoFailure(errno);
            return -1;
        }
    }
}

}  // namespace imglib
