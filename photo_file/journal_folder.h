// Where this caller's journals may live. A journal holds the complete new
// photo before it is copied over the photo's own file, so whoever may write
// its folder may swap in bytes of their own; and a journal on storage that
// a power cut empties cannot finish the copy it was kept for. The folder
// must therefore belong to the caller, be writable by no one else (mode
// bits and POSIX access list), and be on persistent storage.
#ifndef IMAGELIB_PHOTO_FILE_JOURNAL_FOLDER_H
#define IMAGELIB_PHOTO_FILE_JOURNAL_FOLDER_H

#include <sys/types.h>

#include <string>

namespace imglib {

// Why dir may not hold this caller's journals, "" when it may. It must be a
// folder reached without following a link at its last name, owned by the
// effective user, writable by no group or other user through its mode or
// an effective entry of its access list, and not on tmpfs or ramfs. The
// reason is a short phrase that follows the folder's name in a message
// ("is on tmpfs, which a power cut empties").
std::string journalFolderRefusal(const std::string &dir) noexcept;

// Whether the folder open at dirFd may be written by no user but owner:
// neither its mode nor its access list lets a group or another user write,
// and its own owner is owner or root (an owner may always make it
// writable). For a journal found later: its folder must be writable only
// by the journal's owner. False when the folder cannot be examined.
bool writableOnlyBy(int dirFd, uid_t owner) noexcept;

// The journal folder the app set for the whole process, "" for none.
// Thread-safe; the folder is checked when a rewrite uses it, not here.
void setJournalFolder(const std::string &dir);
std::string chosenJournalFolder();

// The folder for this caller's journals, into *dir: requested when not
// empty, else the one set with setJournalFolder, else this user's default:
// "<home>/.imagelib-journals" when the effective user's home exists and is
// theirs, then "/var/tmp/imagelib-journals-<euid>", then a fresh
// "/var/tmp/imagelib-journals-<euid>-XXXXXX" (so that a name planted by
// someone else never leaves the user without one). A missing default
// folder is made 0700; a requested or set one is only checked. The first
// that journalFolderRefusal passes wins; the default is remembered per
// effective user. False when none passes: logged, noted as AccessDenied
// with the reason as the failure's detail.
bool journalFolderFor(const std::string &requested, const char *photoName, std::string *dir) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_PHOTO_FILE_JOURNAL_FOLDER_H
