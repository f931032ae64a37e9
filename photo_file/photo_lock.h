// The hold that one rewrite in place has on its photo. Other processes edit
// the same files (camera, gallery, backup app), so the photo is locked with
// flock(2) on the photo itself: every kernel that runs the app has it, it
// needs no writable descriptor, and the kernel drops it when the holder
// dies. The lock is taken before the photo's segments are read and held
// until its replacement has been renamed over it and the rename is synced.
#ifndef IMAGELIB_PHOTO_FILE_PHOTO_LOCK_H
#define IMAGELIB_PHOTO_FILE_PHOTO_LOCK_H

#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "owners.h"

namespace imglib {

class PhotoLock {
public:
    // Resolves links to the file itself, opens it (it must be a regular file
    // that the caller may write), locks it and makes sure that its name
    // still leads to the locked file, else starts again. False, with the
    // cause logged under the caller's path, when the photo cannot be taken.
    // Where the file system refuses locks, the photo is taken unlocked and
    // exclusive() says so.
    bool take(const char *path) noexcept;

    // A read stream on the locked file, at its start; it holds the lock.
    std::FILE *stream() const noexcept { return stream_.get(); }
    int fd() const noexcept;
    // The locked file as it was once locked.
    const struct stat &status() const noexcept { return status_; }
    // The file's own path, every link resolved: its replacement goes beside it.
    const std::string &target() const noexcept { return target_; }
    // False when the file system refused the lock.
    bool exclusive() const noexcept { return exclusive_; }
    // Takes status() anew, after the file was written in place. False when
    // fstat fails.
    bool refreshStatus() noexcept;

private:
    enum class Attempt { Taken, Failed, Replaced };
    Attempt attempt(const char *path) noexcept;

    FilePtr stream_;
    struct stat status_ {};
    std::string target_;
    bool exclusive_ = false;
};

}  // namespace imglib

#endif  // IMAGELIB_PHOTO_FILE_PHOTO_LOCK_H
