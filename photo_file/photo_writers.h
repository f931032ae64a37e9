// Who may have made a file that stands for a photo's rewrite (its journal,
// its replacement): the caller, the photo's owner or root. Anyone else who
// may write the photo or a folder shared with it can plant a file, and a
// file of theirs is never taken for the rewrite's.
#ifndef IMAGELIB_PHOTO_FILE_PHOTO_WRITERS_H
#define IMAGELIB_PHOTO_FILE_PHOTO_WRITERS_H

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace imglib {

// Whether a file owned by owner may be one a rewrite of the photo (status
// photo) made.
inline bool ownedByAWriterOf(uid_t owner, const struct stat &photo) noexcept {
    return owner == geteuid() || owner == 0 || owner == photo.st_uid;
}

}  // namespace imglib

#endif  // IMAGELIB_PHOTO_FILE_PHOTO_WRITERS_H
