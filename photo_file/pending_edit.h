// An edit that a killed process left in its journal is settled by the next
// open of the photo, whatever that open is for (reading or rewriting, by
// path or through a descriptor), before anything else reads the photo:
// under the exclusive lock, a complete journal is finished, an unfinished
// one dropped, anything else at the journal's name left alone.
#ifndef IMAGELIB_PHOTO_FILE_PENDING_EDIT_H
#define IMAGELIB_PHOTO_FILE_PENDING_EDIT_H

#include <string>

#include "photo_descriptor.h"

namespace imglib {

// Under the exclusive lock: settles what stands at journalPath, and the
// journal that the photo's mark names (photo_file/journal_mark.h), for the photo
// open at photoFd (writable: whether photoFd may be written). True when the
// photo may now be read and rewritten; false, with the cause logged under
// photoName and noted, when a complete journal is pending that could not be
// finished (the caller may not write the photo, or the copy failed).
// *finished (when given) tells whether the photo was written.
bool settlePendingEdit(const std::string &journalPath, int photoFd, bool writable,
                       const char *photoName, bool *finished = nullptr) noexcept;

// Whether the photo open at photoFd carries a pending-edit mark (one
// fgetxattr).
bool photoIsMarked(int photoFd) noexcept;

// Before a descriptor's photo is read: takes the shared lock on it and,
// when a journal stands in journalDir, the exclusive one to settle it.
// The lock is left held for the read. False as above.
bool settleDescriptorForReading(const PhotoDescriptor &photo, const std::string &journalDir,
                                DescriptorLock &lock) noexcept;

// Before the photo at path, open for reading at readFd, is read: takes the
// shared lock on readFd and, when a journal stands beside the photo, the
// exclusive one, and settles it through a writable descriptor of the same
// file where the caller may write it. The lock is left held for the read.
// False as above.
bool settlePathForReading(int readFd, const std::string &path, DescriptorLock &lock) noexcept;

// Whether something stands at the name of the journal in journalDir of the
// photo open at photo (one fstat and one lstat, no lock).
bool journalStandsFor(const PhotoDescriptor &photo, const std::string &journalDir) noexcept;

// The journal beside the photo at target (every link resolved) with this
// inode number.
std::string journalBesidePhoto(const std::string &target, ino_t inode);

}  // namespace imglib

#endif  // IMAGELIB_PHOTO_FILE_PENDING_EDIT_H
