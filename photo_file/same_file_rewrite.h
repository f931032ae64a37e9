// Rewriting a photo inside its own file, for when a rename cannot replace
// it: more than one hard link leads to it (the other names would keep the
// old photo), or the caller holds only a descriptor. The new bytes go to a
// journal first and are made durable there, then into the photo.
#ifndef IMAGELIB_PHOTO_FILE_SAME_FILE_REWRITE_H
#define IMAGELIB_PHOTO_FILE_SAME_FILE_REWRITE_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

#include "journal_mark.h"
#include "photo_lock.h"

namespace imglib {

// True when a rename would not replace the photo for every name it has.
bool mustKeepItsFile(const PhotoLock &lock) noexcept;

// True when this build can rewrite a photo inside its own file.
bool sameFileRewriteAvailable() noexcept;

// Changes length bytes at offset of the photo that rewrite names (its
// descriptor open for reading and writing, locked exclusively) to bytes,
// the rest of the photo staying as it is, through the journal: whenever the
// process stops, the photo is the old file or the new one once the next
// open of it has finished or undone the change. False, with the photo as
// it was, when it could not; the cause is logged and noted.
bool patchThroughJournal(const JournalRewrite &rewrite, off_t offset, const unsigned char *bytes,
                         std::size_t length) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_PHOTO_FILE_SAME_FILE_REWRITE_H
