// What a photo was when an editor read it, so that its commit can tell
// whether someone else changed it since: another program's edit between
// the open and a commit (or a retry of a failed commit much later) would
// otherwise be written over with the editor's older set of tags.
#ifndef IMAGELIB_PHOTO_FILE_PHOTO_IDENTITY_H
#define IMAGELIB_PHOTO_FILE_PHOTO_IDENTITY_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>

namespace imglib {

struct PhotoIdentity {
    bool known = false;    // recorded at all (an editor opened from no file has none)
    bool present = false;  // a file stood at the path
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified {};
    // Checksum of every byte ahead of the image data: the segments up to and
    // including SOS (for a file that is no JPEG, its first 64 KiB), and how
    // many bytes that was.
    std::uint64_t headSum = 0;
    std::uint64_t headLength = 0;
};

// The identity of the photo open at fd, whose status is st; to be taken
// under the photo's lock, shared at the open and exclusive at the commit.
// Reads with pread (fd's position does not move), ahead in chunks of 32 KiB
// (a few preads for the whole head, so up to 32 KiB behind SOS are read and
// not used). known stays false when the file cannot be read.
PhotoIdentity identifyPhoto(int fd, const struct stat &st) noexcept;

// The identity of a path where no file stood.
PhotoIdentity absentPhoto() noexcept;

// Whether the photo open at fd (status st), locked exclusively, is the one
// recorded at the open: the same file, size, modification time and bytes
// ahead of its image data. When it is not, notes ChangedSinceOpened, logs
// it under name and gives false. A change of the mode or owner alone
// (a chmod to let the commit through) is no change.
bool unchangedSinceOpened(int fd, const struct stat &st, const PhotoIdentity &atOpen,
                          const char *name) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_PHOTO_FILE_PHOTO_IDENTITY_H
