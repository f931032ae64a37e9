#include "failure_reason.h"

#include <cerrno>

#include "failure_detail.h"

namespace imglib {

namespace {

// A plain int: a thread_local with no constructor costs nothing to reach
// and is never destroyed, also while the thread exits.
thread_local int lastReason = 0;

FailureReason reasonOfErrno(int error) noexcept {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
            return FailureReason::NoSuchFile;
        case EACCES:
        case EPERM:
        case EROFS:
            return FailureReason::AccessDenied;
        case ENOSPC:
        case EDQUOT:
        case EFBIG:
            return FailureReason::NoSpace;
        default:
            return FailureReason::IoError;
    }
}

}  // namespace

void clearFailure() noexcept {
    lastReason = 0;
    clearFailureDetail();
}

void noteFailure(FailureReason reason) noexcept {
    if (lastReason == 0) {
        lastReason = static_cast<int>(reason);
    }
}

void noteErrnoFailure(int error) noexcept { noteFailure(reasonOfErrno(error)); }

FailureReason lastFailure() noexcept { return static_cast<FailureReason>(lastReason); }

}  // namespace imglib
