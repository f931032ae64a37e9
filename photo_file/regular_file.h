// Opening a path that must name a regular file, without ever blocking: a
// FIFO, a device or a directory at the path is refused before anything is
// read from it or written to it.
#ifndef IMAGELIB_PHOTO_FILE_REGULAR_FILE_H
#define IMAGELIB_PHOTO_FILE_REGULAR_FILE_H

#include <sys/stat.h>

#include <string>

#include "owners.h"
#include "unique_fd.h"

namespace imglib {

enum class OpenStatus {
    Opened,      // fd is a regular file
    Failed,      // open failed; error holds its errno
    NotRegular,  // something other than a regular file is at the path
    Unsettled,   // an interrupted rewrite is pending that could not be finished
};

struct RegularFile {
    OpenStatus status = OpenStatus::Failed;
    int error = 0;
    UniqueFd fd;
    struct stat st {};  // of the opened file
};

// Opens path with flags (open(2) flags; O_CREAT takes mode) and makes sure
// that what was opened is a regular file. The open itself never waits for a
// FIFO's other end; the descriptor handed out is in blocking mode again.
// A missing path is created where flags ask for it. O_TRUNC is applied
// only once the file is known to be regular.
RegularFile openRegularFile(const std::string &path, int flags, mode_t mode = 0666) noexcept;

// The same as a stream: fdopenMode must suit flags. Null on any failure;
// *status (when given) tells which.
FilePtr openRegularStream(const std::string &path, int flags, const char *fdopenMode,
                          OpenStatus *status = nullptr) noexcept;

// The one log line of a refused path, at error priority.
void logNotRegularFile(const char *path) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_PHOTO_FILE_REGULAR_FILE_H
