// Where the file that replaces a photo is written: beside the photo's own
// file, under a name that no other live rewrite is writing.
#ifndef IMAGELIB_PHOTO_FILE_REPLACEMENT_NAME_H
#define IMAGELIB_PHOTO_FILE_REPLACEMENT_NAME_H

#include <sys/types.h>

#include <string>

#include "photo_lock.h"
#include "unique_fd.h"

namespace imglib {

// The suffix of the replacement while the photo is locked.
extern const char kReplacementSuffix[];

// Creates the replacement of the photo that lock holds, exclusively and
// without following a link planted at its name, with the given mode; its
// name goes to *name. With the lock held, the name is the photo's own with
// ".t": what stands there and was made by the caller, the photo's owner or
// root was left by a rewrite that died, as a live one would hold the lock,
// and is removed first; another user's file there is left alone, and the
// replacement takes a name of its own. Without the lock, the name is one of
// its own and nothing else is removed. An invalid fd (errno set, *name
// empty) when the file cannot be created.
UniqueFd createReplacement(const PhotoLock &lock, mode_t mode, std::string *name) noexcept;

// Removes what a rewrite that died left at the replacement's name, when
// the lock is held (no live rewrite can be writing it); a patch, which
// writes no replacement, cleans up so. Nothing without the lock, and never
// another user's file (as createReplacement judges it).
void removeStaleReplacement(const PhotoLock &lock) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_PHOTO_FILE_REPLACEMENT_NAME_H
