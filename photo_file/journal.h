// The journal of a rewrite that must keep the photo's own file (a caller's
// descriptor, a photo with several hard links): the complete new file is
// written into the journal and made durable before a byte of the photo
// changes, then copied into the photo, which is cut to its new length and
// synced, and only then is the journal removed. Whenever the process dies
// or the power goes, either the photo was never touched (the journal is
// unfinished, and is dropped) or a complete journal holds everything the
// photo must become (and the next open finishes the copy).
//
// A journal is bound to its photo by the photo's inode number and by the
// first bytes of the photo before and after the edit; never by the device
// number, which FUSE and tmpfs hand out anew at each mount. Its name is made
// from the inode number, in the folder that the photo's caller gives (path
// mode: the photo's own folder), so every open of the photo finds it.
#ifndef IMAGELIB_PHOTO_FILE_JOURNAL_H
#define IMAGELIB_PHOTO_FILE_JOURNAL_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "journal_header.h"
#include "unique_fd.h"

namespace imglib {

// The journal's name for the photo with this inode number, in dir.
std::string journalPathFor(const std::string &dir, ino_t inode);

// The folder that holds path ("." for a bare name).
std::string folderOf(const std::string &path);

// Writes one journal. Whatever is not sealed is removed again when the
// writer goes.
class JournalWriter {
public:
    JournalWriter() = default;
    ~JournalWriter();
    JournalWriter(const JournalWriter &) = delete;
    JournalWriter &operator=(const JournalWriter &) = delete;

    // Creates the journal at path, exclusively, and writes its head: a header
    // that does not check yet, and the photo's old head. False, with the
    // cause logged under photoName and noted, when it cannot.
    bool begin(const std::string &path, int photoFd, const struct stat &photo,
               const char *photoName) noexcept;

    // A stream that appends the new file's bytes to the journal, on a
    // descriptor of its own: the caller closes it. Null when it cannot.
    std::FILE *openNewBytesStream() noexcept;

    // Everything written: the checksums, the header that makes the journal
    // valid, then the journal and its folder synced. From here on the
    // journal is complete and stays until removeJournal.
    bool seal(const char *photoName) noexcept;

    // How many bytes of the new file were written so far.
    std::uint64_t newBytesWritten() const noexcept;

    const std::string &path() const noexcept { return path_; }
    const JournalHeader &header() const noexcept { return header_; }
    int fd() const noexcept { return fd_.get(); }

private:
    std::string path_;
    UniqueFd fd_;
    JournalHeader header_;
    bool sealed_ = false;
};

// What stands at a journal's name, as an open of the photo finds it.
enum class JournalVerdict {
    Absent,      // nothing there
    NotOurs,     // something that is no journal of this library: left alone
    Unreadable,  // something that this caller cannot read: it cannot tell
    OtherPhoto,  // a journal of another photo, complete or being written: left alone
    Unfinished,  // this photo's journal, never completed: the photo is untouched
    Complete,    // this photo's journal, complete: the photo must become its new file
};

struct FoundJournal {
    JournalVerdict verdict = JournalVerdict::Absent;
    UniqueFd fd;
    JournalHeader header;
};

// Reads and checks what stands at path against the photo (its descriptor,
// open for reading at least). Reads the whole journal when one is there.
FoundJournal examineJournal(const std::string &path, int photoFd, const struct stat &photo) noexcept;

// Before a journal is sealed: makes sure the photo's file system has the
// blocks for the photo to grow from oldSize to newSize (without changing
// its length), so that a full file system fails the rewrite before the copy
// changes a byte, not half way through it. True as well where the file
// system cannot reserve blocks. False, with the cause logged and noted.
bool reservePhotoRoom(int photoFd, std::uint64_t oldSize, std::uint64_t newSize,
                      const char *photoName) noexcept;

// Makes the photo the journal's new file: the new bytes copied in, the file
// cut to the new length, the old modification time put back, the photo
// synced. photoFd must be open for writing. Safe to run again after it was
// cut short. False, with the cause logged under photoName and noted.
bool applyJournal(int journalFd, const JournalHeader &header, int photoFd,
                  const char *photoName) noexcept;

// Removes the journal and syncs its folder. False when the name could not
// be removed.
bool removeJournal(const std::string &path) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_PHOTO_FILE_JOURNAL_H
