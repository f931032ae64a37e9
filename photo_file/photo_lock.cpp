#include "photo_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

#include "failure_reason.h"
#include "imglib_log.h"
#include "regular_file.h"

namespace imglib {
namespace {

// Each new attempt means that another rewrite replaced the photo while this
// one waited; a photo replaced this often in a row is given up on.
constexpr int kMaxAttempts = 100;

// The path with every link resolved; the link itself stays a link.
bool resolveTarget(const char *path, std::string *target) noexcept {
    char *resolved = realpath(path, nullptr);
    if (resolved == nullptr) {
        return false;
    }
    bool ok = true;
    try {
        *target = resolved;
    } catch (...) {
        ok = false;
    }
    std::free(resolved);
    return ok;
}

// Waits for the exclusive lock. False when the file system gives none.
bool lockExclusive(int fd) noexcept {
    for (;;) {
        if (flock(fd, LOCK_EX) == 0) return true;
        if (errno != EINTR) return false;
    }
}

bool sameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// True when target still names the file that was locked: a rewrite that
// held the lock before may have renamed its new file over it meanwhile.
bool stillNamedBy(const std::string &target, const struct stat &locked) noexcept {
    struct stat now;
    return stat(target.c_str(), &now) == 0 && sameFile(now, locked);
}

// Why the photo could not be opened for its rewrite: a file that can be
// read but not written is refused as a write to it would be.
void logOpenFailure(const char *path, const std::string &target, int error) noexcept {
    bool writeRefused = error == EACCES || error == EPERM || error == EROFS || error == ETXTBSY;
    if (writeRefused && openRegularFile(target, O_RDONLY).status == OpenStatus::Opened) {
        IMGLIB_LOGE("Could not open file for write: %s", path);
        return;
    }
    IMGLIB_LOGD("can't open '%s'", path);
}

}  // namespace

int PhotoLock::fd() const noexcept { return stream_ ? fileno(stream_.get()) : -1; }

bool PhotoLock::refreshStatus() noexcept { return fstat(fd(), &status_) == 0; }

PhotoLock::Attempt PhotoLock::attempt(const char *path) noexcept {
    std::string target;
    if (!resolveTarget(path, &target)) {
        noteErrnoFailure(errno);
        IMGLIB_LOGD("can't open '%s'", path);
        return Attempt::Failed;
    }
    // Opened for writing as well: a caller that may not write the photo
    // must not replace it.
    RegularFile file = openRegularFile(target, O_RDWR);
    if (file.status == OpenStatus::NotRegular) {
        noteFailure(FailureReason::NotARegularFile);
        logNotRegularFile(path);
        return Attempt::Failed;
    }
    if (file.status != OpenStatus::Opened) {
        noteErrnoFailure(file.error);
        logOpenFailure(path, target, file.error);
        return Attempt::Failed;
    }
    bool exclusive = lockExclusive(file.fd.get());
    if (!exclusive) {
        IMGLIB_LOGD("No lock on %s: the file system refuses it; its new file gets a name of its own",
                    path);
    }
    if (exclusive && (fstat(file.fd.get(), &file.st) != 0 || !stillNamedBy(target, file.st))) {
        return Attempt::Replaced;
    }
    FilePtr stream(fdopen(file.fd.get(), "rb"));
    if (!stream) {
        IMGLIB_LOGD("can't open '%s'", path);
        return Attempt::Failed;
    }
    (void)file.fd.release();
    stream_ = std::move(stream);
    status_ = file.st;
    target_ = std::move(target);
    exclusive_ = exclusive;
    return Attempt::Taken;
}

bool PhotoLock::take(const char *path) noexcept {
    for (int i = 0; i < kMaxAttempts; ++i) {
        switch (attempt(path)) {
        case Attempt::Taken:
            return true;
        case Attempt::Failed:
            return false;
        case Attempt::Replaced:
            break;
        }
    }
    IMGLIB_LOGE("%s was replaced %d times while waiting for it; not rewritten", path, kMaxAttempts);
    return false;
}

}  // namespace imglib
