#include "pread_stream.h"

#include <errno.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <new>

namespace imglib {
namespace {

// The stream reads through a buffer of its own of this size: the C
// library would read a cookie stream a few kilobytes per call, also where
// the image data is read in one go.
constexpr std::size_t kBufferSize = 256 * 1024;

struct PreadCursor {
    int fd;
    off_t position;
    char buffer[kBufferSize];
};

ssize_t readAt(PreadCursor *cursor, char *buffer, std::size_t size) {
    for (;;) {
        ssize_t n = pread(cursor->fd, buffer, size, cursor->position);
        if (n >= 0) {
            cursor->position += n;
            return n;
        }
        if (errno != EINTR) return -1;
    }
}

// The new position for a seek, or -1 (errno EINVAL) when it would fall
// before the start.
off_t seekTarget(const PreadCursor *cursor, off_t offset, int whence) {
    off_t base = 0;
    if (whence == SEEK_CUR) {
        base = cursor->position;
    } else if (whence == SEEK_END) {
        struct stat st;
        if (fstat(cursor->fd, &st) != 0) return -1;
        base = st.st_size;
    } else if (whence != SEEK_SET) {
        errno = EINVAL;
        return -1;
    }
    if (offset < 0 && base < -offset) {
        errno = EINVAL;
        return -1;
    }
    return base + offset;
}

#if defined(__ANDROID__)
// Bionic has funopen64 from API level 24, the library's lowest.
int readFn(void *cookie, char *buffer, int size) {
    return static_cast<int>(readAt(static_cast<PreadCursor *>(cookie), buffer,
                                   static_cast<std::size_t>(size)));
}
off64_t seekFn(void *cookie, off64_t offset, int whence) {
    PreadCursor *cursor = static_cast<PreadCursor *>(cookie);
    off_t target = seekTarget(cursor, static_cast<off_t>(offset), whence);
    if (target < 0) return -1;
    cursor->position = target;
    return target;
}
int closeFn(void *cookie) {
    delete static_cast<PreadCursor *>(cookie);
    return 0;
}
std::FILE *streamOf(PreadCursor *cursor) {
    return funopen64(cursor, readFn, nullptr, seekFn, closeFn);
}
#else
ssize_t readFn(void *cookie, char *buffer, std::size_t size) {
    return readAt(static_cast<PreadCursor *>(cookie), buffer, size);
}
int seekFn(void *cookie, off64_t *offset, int whence) {
    PreadCursor *cursor = static_cast<PreadCursor *>(cookie);
    off_t target = seekTarget(cursor, static_cast<off_t>(*offset), whence);
    if (target < 0) return -1;
    cursor->position = target;
    *offset = target;
    return 0;
}
int closeFn(void *cookie) {
    delete static_cast<PreadCursor *>(cookie);
    return 0;
}
std::FILE *streamOf(PreadCursor *cursor) {
    cookie_io_functions_t functions{};
    functions.read = readFn;
    functions.seek = seekFn;
    functions.close = closeFn;
    return fopencookie(cursor, "rb", functions);
}
#endif

}  // namespace

FilePtr openPreadStream(int fd) noexcept {
    PreadCursor *cursor = new (std::nothrow) PreadCursor;
    if (cursor == nullptr) return nullptr;
    cursor->fd = fd;
    cursor->position = 0;
    std::FILE *stream = streamOf(cursor);
    if (stream == nullptr) {
        delete cursor;
        return nullptr;
    }
    (void)setvbuf(stream, cursor->buffer, _IOFBF, kBufferSize);
    return FilePtr(stream);
}

}  // namespace imglib
