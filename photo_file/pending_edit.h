// An edit that a killed process or a power cut left half done is settled
// by the next open of the photo, whatever that open is for (reading or
// rewriting, by path or through a descriptor), before anything else reads
// the photo. The photo's mark (photo_file/journal_mark.h) tells how far the
// rewrite came; an open never reads nor builds on a photo that may be a mix
// of its old and new bytes: it finishes the copy from the journal, or
// fails with a reason.
#ifndef IMAGELIB_PHOTO_FILE_PENDING_EDIT_H
#define IMAGELIB_PHOTO_FILE_PENDING_EDIT_H

#include <string>

#include "file_use_lock.h"
#include "photo_descriptor.h"
#include "unique_fd.h"

namespace imglib {

// Under the exclusive lock: settles the mark of the photo open at photoFd
// (writable: whether photoFd may be written). True when the photo may now
// be read and rewritten; false, with the cause logged under photoName and
// noted, when it may be a mix that this caller cannot make whole (it may
// not write the photo or read the journal, or the journal is missing,
// damaged or not one the photo's writers made: such a journal is never
// applied and never removed). *finished (when given) tells whether the
// photo was written.
bool settlePendingEdit(int photoFd, bool writable, const char *photoName, bool *finished = nullptr) noexcept;

// Before a descriptor's photo is read: takes the shared lock on it and,
// when the photo carries a mark, the exclusive one to settle it. The lock
// is left held for the read. False as above.
bool settleDescriptorForReading(const PhotoDescriptor &photo, DescriptorLock &lock) noexcept;

// A descriptor's photo held for a read, settled first as above, and let go
// when this object goes. The lock is taken on a description of the file of
// its own where one can be opened: readers through duplicates of one
// descriptor share one flock, and the first to let go would take it from
// the others while they still read. A photo with a mark to settle is
// settled with the process's other users of the file kept out, since they
// may share the caller's descriptor's lock; users of other files go on
// meanwhile (file_use_lock.h). Throws std::bad_alloc (no memory for the
// file's entry); nothing is held then.
class DescriptorRead {
public:
    explicit DescriptorRead(const PhotoDescriptor &photo);
    DescriptorRead(const DescriptorRead &) = delete;
    DescriptorRead &operator=(const DescriptorRead &) = delete;

    // Whether the photo may be read: false when a pending rewrite could not
    // be settled (its reason noted).
    bool settled() const noexcept { return settled_; }

private:
    UniqueFd own_;
    FileUseLock inProcess_;
    DescriptorLock lock_;
    bool settled_;
};

// Before the photo at path, open for reading at readFd, is read: takes the
// shared lock on readFd and, when the photo carries a mark, the exclusive
// one, and settles it through a writable descriptor of the same file where
// the caller may write it. The lock is left held for the read. False as
// above.
bool settlePathForReading(int readFd, const std::string &path, DescriptorLock &lock) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_PHOTO_FILE_PENDING_EDIT_H
