#include "replacement_name.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "photo_writers.h"

namespace imglib {

const char kReplacementSuffix[] = ".t";

namespace {

constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
// Names tried, one after another, when unlocked rewrites meet.
constexpr int kMaxUniqueNames = 1000;

// Whether what stands at path can be a leftover of a rewrite of the photo
// (status photo): only the caller, the photo's owner or root write it. In
// a folder that others may write too (a sticky shared one), anything else
// there is another user's file, planted or not, and none of this
// rewrite's business. errno kept.
bool leftByAWriterOf(const std::string &path, const struct stat &photo) noexcept {
    int error = errno;
    struct stat st;
    bool ours = lstat(path.c_str(), &st) == 0 && ownedByAWriterOf(st.st_uid, photo);
    errno = error;
    return ours;
}

// "<photo>.t.<pid>.<n>": the process id keeps processes apart, the count
// keeps threads and leftovers apart; O_EXCL decides.
UniqueFd createUnique(const std::string &target, mode_t mode, std::string *name) {
    std::string stem = target + kReplacementSuffix + "." + std::to_string(getpid()) + ".";
    for (int n = 0; n < kMaxUniqueNames; ++n) {
        std::string candidate = stem + std::to_string(n);
        UniqueFd fd(open(candidate.c_str(), kCreateFlags, mode));
        if (fd) {
            *name = std::move(candidate);
            return fd;
        }
        if (errno != EEXIST) break;
    }
    return UniqueFd();
}

UniqueFd createLocked(const PhotoLock &lock, mode_t mode, std::string *name) {
    std::string candidate = lock.target() + kReplacementSuffix;
    if (leftByAWriterOf(candidate, lock.status())) (void)unlink(candidate.c_str());
    UniqueFd fd(open(candidate.c_str(), kCreateFlags, mode));
    if (fd) {
        *name = std::move(candidate);
        return fd;
    }
    // Another user's file holds the name (or one that this caller may not
    // remove from a sticky folder): a name of this rewrite's own instead,
    // so that nobody can keep the photo from being edited.
    if (errno != EEXIST) return fd;
    return createUnique(lock.target(), mode, name);
}

}  // namespace

UniqueFd createReplacement(const PhotoLock &lock, mode_t mode, std::string *name) noexcept {
    name->clear();
    try {
        return lock.exclusive() ? createLocked(lock, mode, name) : createUnique(lock.target(), mode, name);
    } catch (...) {
        return UniqueFd();
    }
}

void removeStaleReplacement(const PhotoLock &lock) noexcept {
    if (!lock.exclusive()) return;
    try {
        std::string leftover = lock.target() + kReplacementSuffix;
        if (leftByAWriterOf(leftover, lock.status())) (void)unlink(leftover.c_str());
    } catch (...) {
        // No memory for the name: the next rewrite beside the photo removes it.
    }
}

}  // namespace imglib
