// What a rewrite saw of the photo it read, checked again on the open
// descriptor right before its new bytes go in (a rename over the photo, a
// copy into it, a switch of its block): other programs write photos in
// place and take no lock, and a rewrite built from bytes they have since
// changed would throw their change away, or build on half of it. This
// narrows the window to the moment between the check and the write; it
// cannot close it.
#ifndef IMAGELIB_PHOTO_FILE_SOURCE_STAMP_H
#define IMAGELIB_PHOTO_FILE_SOURCE_STAMP_H

#include <sys/stat.h>
#include <sys/types.h>

namespace imglib {

struct SourceStamp {
    bool known = false;
    off_t size = 0;
    struct timespec modified {};
    struct timespec changed {};
};

// The stamp of a photo whose status is st.
SourceStamp stampOf(const struct stat &st) noexcept;

// Whether the file open at fd still has the stamp's size, modification and
// change times (one fstat). False when fstat fails; true for a stamp that
// is not known.
bool stillStamped(int fd, const SourceStamp &stamp) noexcept;

// Whether the file open at fd still has the stamp's size and modification
// time, its change time aside: for the moment right after the rewrite set
// an attribute of its own on the photo, which moves the change time.
bool stillWrittenAsStamped(int fd, const SourceStamp &stamp) noexcept;

// Logs "NAME changed while it was edited" as an error and notes
// ChangedSinceOpened.
void reportChangedWhileEdited(const char *name) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_PHOTO_FILE_SOURCE_STAMP_H
