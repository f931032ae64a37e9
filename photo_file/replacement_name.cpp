#include "replacement_name.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace imglib {

const char kReplacementSuffix[] = ".t";

namespace {

constexpr int kCreateFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
// Names tried, one after another, when unlocked rewrites meet.
constexpr int kMaxUniqueNames = 1000;

UniqueFd createLocked(const std::string &target, mode_t mode, std::string *name) {
    std::string candidate = target + kReplacementSuffix;
    (void)unlink(candidate.c_str());
    UniqueFd fd(open(candidate.c_str(), kCreateFlags, mode));
    // Named even when the create failed: what was planted there meanwhile
    // is no live rewrite's either, and goes with this rewrite's clean-up.
    *name = std::move(candidate);
    return fd;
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

}  // namespace

UniqueFd createReplacement(const PhotoLock &lock, mode_t mode, std::string *name) noexcept {
    name->clear();
    try {
        return lock.exclusive() ? createLocked(lock.target(), mode, name)
                                : createUnique(lock.target(), mode, name);
    } catch (...) {
        return UniqueFd();
    }
}

void removeStaleReplacement(const PhotoLock &lock) noexcept {
    if (!lock.exclusive()) return;
    try {
        (void)unlink((lock.target() + kReplacementSuffix).c_str());
    } catch (...) {
        // No memory for the name: the next rewrite beside the photo removes it.
    }
}

}  // namespace imglib
