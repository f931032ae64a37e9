/*
 * Checks a caller's descriptor, keeps a duplicate of it, and takes or releases flock on a
 * descriptor number. The other PhotoDescriptor methods work on the duplicate that adopt() stores,
 * so adopt() must have succeeded first. The duplicate shares its status flags with the caller's
 * descriptor, which is why the write checks ask for them afresh. DescriptorLock doesn't own its
 * descriptor, which must stay open until the lock is released.
 */
#include "photo_descriptor.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "failure_reason.h"
#include "imglib_log.h"
#include "regular_file.h"

namespace imglib {

bool PhotoDescriptor::adopt(int callerFd) noexcept {
    try {
        name_ = "descriptor " + std::to_string(callerFd);
    } catch (...) {
        noteFailure(FailureReason::IoError);
        return false;
    }
    int flags = callerFd >= 0 ? fcntl(callerFd, F_GETFL) : -1;
    if (flags < 0) {
        IMGLIB_LOGE("Not an open descriptor: %d", callerFd);
        noteFailure(FailureReason::IoError);
        return false;
    }
    // Tested on its own because the access mode of such a descriptor reads as O_RDONLY, so the
    // O_WRONLY test below would let it through.
    if ((flags & O_PATH) == O_PATH) {
        IMGLIB_LOGE("Descriptor %d was opened with O_PATH: it names a file but can be neither read nor written",
                    callerFd);
        noteFailure(FailureReason::AccessDenied);
        return false;
    }
    if ((flags & O_APPEND) != 0) {
        IMGLIB_LOGE("Descriptor %d is open for appending: a photo cannot be read or rewritten through it",
                    callerFd);
        noteFailure(FailureReason::DescriptorAppends);
        return false;
    }
    if ((flags & O_ACCMODE) == O_WRONLY) {
        IMGLIB_LOGE("Descriptor %d is not open for reading", callerFd);
        noteFailure(FailureReason::AccessDenied);
        return false;
    }
    struct stat st;
    if (fstat(callerFd, &st) != 0) {
        IMGLIB_LOGE("Not an open descriptor: %d", callerFd);
        noteErrnoFailure(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        logNotRegularFile(name_.c_str());
        noteFailure(FailureReason::NotARegularFile);
        return false;
    }
    // Zero is the lowest number allowed for the duplicate, not a flag.
    fd_.reset(fcntl(callerFd, F_DUPFD_CLOEXEC, 0));
    if (!fd_) {
        IMGLIB_LOGE("Cannot duplicate descriptor %d", callerFd);
        noteErrnoFailure(errno);
        return false;
    }
    return true;
}

bool PhotoDescriptor::writable() const noexcept {
    int flags = fcntl(fd_.get(), F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) == O_RDWR && (flags & O_APPEND) == 0;
}

bool PhotoDescriptor::checkWritable() const noexcept {
    int flags = fcntl(fd_.get(), F_GETFL);
    if (flags >= 0 && (flags & O_APPEND) != 0) {
        IMGLIB_LOGE("The %s is open for appending: a photo cannot be rewritten through it", name());
        noteFailure(FailureReason::DescriptorAppends);
        return false;
    }
    if (flags < 0 || (flags & O_ACCMODE) != O_RDWR) {
        IMGLIB_LOGE("Could not open file for write: %s", name());
        noteFailure(FailureReason::AccessDenied);
        return false;
    }
    return true;
}

bool PhotoDescriptor::status(struct stat *st) const noexcept { return fstat(fd_.get(), st) == 0; }

UniqueFd PhotoDescriptor::openOwnDescription() const noexcept {
    try {
        std::string link = "/proc/self/fd/" + std::to_string(fd_.get());
        // Opening the link makes a new open file description, where dup would share the old one
        // and its flock.
        UniqueFd own(open(link.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat mine;
        struct stat theirs;
        // Device and inode must both match, since inode numbers are unique only within one file
        // system.
        if (!own || fstat(own.get(), &mine) != 0 || !status(&theirs) || mine.st_ino != theirs.st_ino ||
            mine.st_dev != theirs.st_dev) {
            return UniqueFd();
        }
        return own;
    } catch (...) {
        return UniqueFd();
    }
}

bool DescriptorLock::take(int how) noexcept {
    for (;;) {
        // Going from LOCK_SH to LOCK_EX is not atomic: another holder may get in between, so what
        // was read under the shared lock must be read again.
        if (flock(fd_, how) == 0) {
            held_ = how == LOCK_EX ? 2 : 1;
            return true;
        }
        if (errno != EINTR) return false;
    }
}

void DescriptorLock::release() noexcept {
    // Does nothing after leaveToClose() or an earlier release.
    if (held_ != 0) {
        (void)flock(fd_, LOCK_UN);
        held_ = 0;
    }
}

}  // namespace imglib
