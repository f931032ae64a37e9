#include "regular_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "failure_reason.h"
#include "imglib_log.h"

namespace imglib {
namespace {

// Open errors that mean something other than a regular file stands at the
// path: a directory opened for writing, a FIFO without a reader or a socket.
bool errorMeansNotRegular(int error) { return error == EISDIR || error == ENXIO; }

}  // namespace

RegularFile openRegularFile(const std::string &path, int flags, mode_t mode) noexcept {
    RegularFile out;
    // Looked at before it is opened: opening a device can do things of its
    // own. Where the look fails, the open and fstat below still decide.
    struct stat seen;
    if (stat(path.c_str(), &seen) == 0 && !S_ISREG(seen.st_mode)) {
        noteFailure(FailureReason::NotARegularFile);
        out.status = OpenStatus::NotRegular;
        return out;
    }
    // O_NONBLOCK: the open of a FIFO returns at once instead of waiting for
    // a writer. The file is truncated only once it is known to be regular.
    const int openFlags = (flags & ~O_TRUNC) | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    UniqueFd fd(open(path.c_str(), openFlags, mode));
    if (!fd) {
        out.error = errno;
        out.status = errorMeansNotRegular(out.error) ? OpenStatus::NotRegular : OpenStatus::Failed;
        if (out.status == OpenStatus::NotRegular) noteFailure(FailureReason::NotARegularFile);
        noteErrnoFailure(out.error);
        return out;
    }
    if (fstat(fd.get(), &out.st) != 0) {
        out.error = errno;
        noteErrnoFailure(out.error);
        return out;
    }
    if (!S_ISREG(out.st.st_mode)) {
        noteFailure(FailureReason::NotARegularFile);
        out.status = OpenStatus::NotRegular;
        return out;
    }
    // Back to blocking mode; access mode and creation flags are ignored here.
    if (fcntl(fd.get(), F_SETFL, openFlags & ~O_NONBLOCK) != 0 ||
        ((flags & O_TRUNC) != 0 && ftruncate(fd.get(), 0) != 0)) {
        out.error = errno;
        noteErrnoFailure(out.error);
        return out;
    }
    out.fd = std::move(fd);
    out.status = OpenStatus::Opened;
    return out;
}

FilePtr openRegularStream(const std::string &path, int flags, const char *fdopenMode,
                          OpenStatus *status) noexcept {
    RegularFile file = openRegularFile(path, flags);
    OpenStatus result = file.status;
    FilePtr stream;
    if (result == OpenStatus::Opened) {
        stream.reset(fdopen(file.fd.get(), fdopenMode));
        if (stream) {
            (void)file.fd.release();
        } else {
            result = OpenStatus::Failed;
        }
    }
    if (status != nullptr) *status = result;
    return stream;
}

void logNotRegularFile(const char *path) noexcept {
    IMGLIB_LOGE("Not a regular file: %s", path != nullptr ? path : "(null)");
}

}  // namespace imglib
