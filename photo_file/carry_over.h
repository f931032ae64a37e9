// What a photo's replacement takes over from the photo, so that a rewrite
// changes the EXIF block and nothing else about the file.
#ifndef IMAGELIB_PHOTO_FILE_CARRY_OVER_H
#define IMAGELIB_PHOTO_FILE_CARRY_OVER_H

#include <sys/stat.h>

namespace imglib {

// In this order, each where the process may: owner and group; the mode,
// with setuid and setgid only when owner and group were carried (a new
// owner must not gain them); every extended attribute of the old file that
// can be read and set, POSIX ACLs and security labels among them (after
// the mode, which rewrites an ACL's mask); an access ACL that the new file
// inherited from its folder and the old file did not have is taken off
// again. Then both times become the old modification time. Failures are
// not reported: the new file then keeps what it was created with.
// The owner and group go together where the process may, else the group
// alone (an owner who is a member of the photo's group, as the new file is
// already theirs). True when the new file has both: without them it would
// hand the photo to another owner or group, and must not take its place.
bool carryOverMetadata(int oldFd, const struct stat &old, int newFd) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_PHOTO_FILE_CARRY_OVER_H
