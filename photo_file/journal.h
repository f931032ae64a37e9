// The journal of a rewrite that must keep the photo's own file (a caller's
// descriptor, a photo with several hard links): the complete new file is
// written into the journal and made durable before a byte of the photo
// changes, then copied into the photo, which is cut to its new length and
// synced, and only then is the journal removed. Whenever the process dies
// or the power goes, either the photo was never touched (the journal is
// unfinished, and is dropped) or a complete journal holds everything the
// photo must become (and the next open finishes the copy).
//
// A journal lives in the journal folder of the user who edits (never beside
// the photo, whose folder others may write), is readable by that user only,
// is named by a random id, and is bound to its photo by that id, which the
// photo's mark (photo_file/journal_mark.h) carries too.
#ifndef IMAGELIB_PHOTO_FILE_JOURNAL_H
#define IMAGELIB_PHOTO_FILE_JOURNAL_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "folder_sync.h"
#include "journal_header.h"
#include "unique_fd.h"

namespace imglib {

// A fresh random id for a rewrite.
bool newJournalId(JournalId *id) noexcept;

// The journal's name for the rewrite with this id, in dir.
std::string journalPathFor(const std::string &dir, const JournalId &id);

// The id in hex, as marks and names give it; false for text that is not one.
std::string journalIdHex(const JournalId &id);
bool journalIdFromHex(const std::string &hex, JournalId *id);

// Writes one journal. Whatever is not sealed is removed again when the
// writer goes.
class JournalWriter {
public:
    JournalWriter() = default;
    ~JournalWriter();
    JournalWriter(const JournalWriter &) = delete;
    JournalWriter &operator=(const JournalWriter &) = delete;

    // Creates the journal at path, exclusively and readable by this user
    // only, and writes its head: a header that does not check yet, and the
    // photo's old head. False, with the cause logged under photoName and
    // noted, when it cannot.
    bool begin(const std::string &path, const JournalId &id, int photoFd, const struct stat &photo,
               const char *photoName) noexcept;

    // A stream that appends the new file's bytes to the journal, on a
    // descriptor of its own: the caller closes it. Null when it cannot.
    std::FILE *openNewBytesStream() noexcept;

    // Everything written: the checksums, the header that makes the journal
    // valid, then the journal and its folder synced. From here on the
    // journal is complete and stays until removeJournal. *digest: the new
    // file's SHA-256, in hex.
    bool seal(const char *photoName, std::string *digest) noexcept;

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

// What an open finds where a photo's mark names its journal.
enum class JournalVerdict {
    Missing,     // nothing there, or nothing that is a file
    Unreadable,  // this caller cannot read it (another user's private journal)
    Untrusted,   // a journal that the photo's writers did not make: never applied, never removed
    Unfinished,  // the rewrite's journal, never completed
    BeingWritten,  // the rewrite's journal, unfinished, its writer still at work
    Complete,    // the rewrite's journal, complete: what the photo must become
};

struct FoundJournal {
    JournalVerdict verdict = JournalVerdict::Missing;
    UniqueFd fd;
    JournalHeader header;
    uid_t owner = 0;   // the journal's owner, where it could be seen
    bool ownerKnown = false;
    // Where it was examined: the folder as opened, the name in it, and the
    // file's identity, so that its removal reaches that very file even
    // where a link on the way to the folder is swapped meanwhile.
    UniqueFd folder;
    std::string name;
    dev_t device = 0;
    ino_t inode = 0;
};

// Opens and checks the journal at path for the rewrite with this id of
// the photo whose status is photo. It is trusted only when its owner is
// this caller's effective user, root or the photo's owner, and no other
// user may write its folder; it is the rewrite's when its header carries
// the id; complete when its checksums hold.
FoundJournal examineJournal(const std::string &path, const JournalId &id, const struct stat &photo) noexcept;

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

// Removes the journal that examineJournal found, in the folder it opened,
// where its name still leads to the file examined; syncs that folder. True
// when it is gone.
bool removeFoundJournal(const FoundJournal &found) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_PHOTO_FILE_JOURNAL_H
