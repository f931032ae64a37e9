/*
 * Turns a file's status into a stamp, then compares a fresh fstat of the open descriptor with it
 * field by field. A default stamp has known false and matches whatever the descriptor holds.
 */
#include "source_stamp.h"

#include "failure_reason.h"
#include "imglib_log.h"

namespace imglib {
namespace {

// Both parts must match, since two writes within one second may differ only in tv_nsec: 10 s 5 ns
// and 10 s 6 ns are unequal.
bool sameTime(const struct timespec &a, const struct timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

SourceStamp stampOf(const struct stat &st) noexcept {
    SourceStamp stamp;
    stamp.known = true;
    stamp.size = st.st_size;
    stamp.modified = st.st_mtim;
    stamp.changed = st.st_ctim;
    return stamp;
}

bool stillStamped(int fd, const SourceStamp &stamp) noexcept {
    if (!stamp.known) return true;
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_size == stamp.size && sameTime(st.st_mtim, stamp.modified) &&
           sameTime(st.st_ctim, stamp.changed);
}

bool stillWrittenAsStamped(int fd, const SourceStamp &stamp) noexcept {
    if (!stamp.known) return true;
    struct stat st;
    return fstat(fd, &st) == 0 && st.st_size == stamp.size && sameTime(st.st_mtim, stamp.modified);
}

void reportChangedWhileEdited(const char *name) noexcept {
    IMGLIB_LOGE("%s changed while it was edited", name != nullptr ? name : "(null)");
    noteFailure(FailureReason::ChangedSinceOpened);
}

}  // namespace imglib
