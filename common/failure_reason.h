// Why the last call of this thread into the library failed. The log says it
// to a person; this says it to the Java layer, which turns it into an
// exception with a reason a program can act on. Each thread has its own, so
// a failure on one thread never shows as another thread's.
#ifndef IMAGELIB_COMMON_FAILURE_REASON_H
#define IMAGELIB_COMMON_FAILURE_REASON_H

namespace imglib {

// The values cross into Java (ExifNative.REASON_*): never renumber them.
enum class FailureReason : int {
    None = 0,
    NoSuchFile = 1,
    NotARegularFile = 2,
    NotAJpeg = 3,
    AccessDenied = 4,
    NoSpace = 5,
    ExifTooLarge = 6,
    IoError = 7,
    // A descriptor opened for appending: every write would land at the end.
    DescriptorAppends = 8,
    // A commit found the photo changed by someone else since the editor
    // read it: writing its set would undo that change.
    ChangedSinceOpened = 9,
};

// Forgets the last failure (and its detail); each entry point that can
// fail calls it first.
void clearFailure() noexcept;

// Records why the call fails. The first cause recorded since clearFailure()
// wins: it is the nearest to what went wrong, and the steps that give up
// after it must not overwrite it with a vaguer one.
void noteFailure(FailureReason reason) noexcept;

// Records the cause that an errno value stands for (ENOENT: NoSuchFile,
// EACCES/EPERM/EROFS: AccessDenied, ENOSPC/EDQUOT/EFBIG: NoSpace, anything
// else: IoError).
void noteErrnoFailure(int error) noexcept;

FailureReason lastFailure() noexcept;

}  // namespace imglib

#endif  // IMAGELIB_COMMON_FAILURE_REASON_H
