// The mark that a photo carries while a journal holds an edit of it: an
// extended attribute naming the journal. A journal is named by the folder
// of the name that was edited (or the caller's journal folder), so an open
// through another hard link, or by path after an edit through a
// descriptor, would not find it by name; the mark on the file itself is
// found by every open.
#ifndef IMAGELIB_PHOTO_FILE_JOURNAL_MARK_H
#define IMAGELIB_PHOTO_FILE_JOURNAL_MARK_H

#include <string>

#include "journal.h"

namespace imglib {

// The attribute's name. Never carried over to a replacement file.
extern const char kJournalMarkName[];

// Marks the photo open at photoFd (for writing) as having its pending edit
// in the journal at journalPath, and syncs the photo. False, errno set,
// when the file system or the file refuses the mark: nothing is marked.
bool markPendingEdit(int photoFd, const std::string &journalPath) noexcept;

// Removes the mark, if any, and syncs the photo. False when it stays.
bool unmarkPendingEdit(int photoFd) noexcept;

// The journal that the photo's mark names: true and *journal set when the
// photo carries a mark ("" for a mark that names no absolute path); false
// when it carries none (or the file system has no such attributes). One
// fgetxattr.
bool pendingEditMark(int photoFd, std::string *journal) noexcept;

// After the journal's copy, once the journal is removed: the mark removed
// too. Removed after the journal, never before: a mark whose journal is
// gone is stale and settled by any open, while a journal without its mark
// would be found only through the name or folder it was made in. A mark
// that stays is logged.
void finishMarkedJournal(int photoFd, const char *photoName) noexcept;

// What a rewrite through the journal writes as the new file.
class JournalNewBytes {
public:
    virtual ~JournalNewBytes() = default;
    // Writes the whole new file into the begun journal; false, with errno
    // and the failure's reason set, when it could not.
    virtual bool write(JournalWriter &journal) = 0;
};

// A rewrite of the photo through the journal at journalPath, every step:
// the photo marked (markRequired and *unmarkable as markBeforeJournal
// takes them), the journal begun, its new bytes written, sealed, copied
// into the photo, removed, then the mark. A failure before the seal takes
// the mark off again and keeps errno; after it the photo is left to its
// journal, which the next open finishes (logged).
bool rewriteThroughMarkedJournal(int photoFd, const struct stat &photo, const std::string &journalPath,
                                 const char *photoName, bool markRequired, bool *unmarkable,
                                 JournalNewBytes &newBytes);

// Before a rewrite through the journal at journalPath changes a byte of the
// photo, even before the journal is written: marks the photo (a mark whose
// journal is missing or unfinished is settled as stale). Where the photo
// refuses the mark: with required (path mode, which can replace the name
// instead), false with *refused set and nothing written; otherwise true,
// the edit going on unmarked. Logged at debug either way.
bool markBeforeJournal(int photoFd, const std::string &journalPath, const char *photoName, bool required,
                       bool *refused) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_PHOTO_FILE_JOURNAL_MARK_H
