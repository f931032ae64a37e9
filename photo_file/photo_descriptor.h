// A photo that a caller hands over as an open descriptor (Android's shared
// storage gives an app a descriptor, not a folder it may write in). The
// descriptor stays the caller's: it is never closed here, and its file
// position never moves, as the library works on a duplicate (which shares
// the position) through pread and pwrite only.
#ifndef IMAGELIB_PHOTO_FILE_PHOTO_DESCRIPTOR_H
#define IMAGELIB_PHOTO_FILE_PHOTO_DESCRIPTOR_H

#include <sys/stat.h>

#include <string>

#include "unique_fd.h"

namespace imglib {

class PhotoDescriptor {
public:
    // Takes a duplicate of the caller's descriptor after checking it: open,
    // readable, not opened for appending (a write through it would land at
    // the end whatever the position), a regular file. False, with the
    // cause logged and noted, when it is refused.
    bool adopt(int callerFd) noexcept;

    int fd() const noexcept { return fd_.get(); }
    // "descriptor N", N the caller's number: how log lines name the photo.
    const char *name() const noexcept { return name_.c_str(); }

    // Looks at the descriptor again before a rewrite: its flags may have
    // changed since it was adopted. False, with the cause logged and noted,
    // when it cannot be written through (read-only, appending).
    bool checkWritable() const noexcept;
    // Whether the photo may be written through it now (no log line).
    bool writable() const noexcept;
    // The photo as it is now; false when fstat fails.
    bool status(struct stat *st) const noexcept;
    // The same file opened anew for reading, an open file description of
    // its own (through /proc/self/fd), for a lock that no duplicate of the
    // caller's descriptor shares. Empty where it cannot be opened so.
    UniqueFd openOwnDescription() const noexcept;

private:
    UniqueFd fd_;
    std::string name_;
};

// Holds flock(2) on a descriptor. Released explicitly when the holder goes:
// the lock belongs to the open file description, which the caller's own
// descriptor keeps alive after the duplicate is closed.
class DescriptorLock {
public:
    explicit DescriptorLock(int fd) noexcept : fd_(fd) {}
    ~DescriptorLock() { release(); }
    DescriptorLock(const DescriptorLock &) = delete;
    DescriptorLock &operator=(const DescriptorLock &) = delete;

    // Waits for the lock (LOCK_SH or LOCK_EX). False when the file system
    // refuses locks: the caller then goes on unlocked, as rewrites by path
    // do.
    bool take(int how) noexcept;
    void release() noexcept;
    // Forgets the lock without letting go of it: for the owner of a
    // descriptor of its own, whose close lets go of it.
    void leaveToClose() noexcept { held_ = 0; }
    bool exclusive() const noexcept { return held_ == 2; }

private:
    int fd_;
    int held_ = 0;  // 0 none, 1 shared, 2 exclusive
};

}  // namespace imglib

#endif  // IMAGELIB_PHOTO_FILE_PHOTO_DESCRIPTOR_H
