// The mark that a photo carries while a journal holds an edit of it: an
// extended attribute on the photo's own file, so that every open finds it,
// through any link, by path or descriptor, and after the photo was moved.
// A journal is found through the mark only, never by a name made from the
// photo (an inode number is shared by files of other volumes, and a name
// can be planted). The mark says how far the rewrite came:
//
//   begun   the journal is being written; the photo is untouched
//   sealed  the journal is complete and durable; the copy into the photo
//           may have begun, so the photo may be a mix until it is finished
//   copied  the photo is the new file (its size and digest are in the
//           mark) and synced; the journal is only left to remove
//
// The mark's random id is in the journal's header too: it binds the two.
// Every reader of the photo can read the id (user attributes are), so it
// never vouches for a journal on its own: who owns the journal and its
// folder decides that (photo_file/journal.h).
#ifndef IMAGELIB_PHOTO_FILE_JOURNAL_MARK_H
#define IMAGELIB_PHOTO_FILE_JOURNAL_MARK_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

#include "journal_header.h"
#include "source_stamp.h"

namespace imglib {

class JournalWriter;

// The attribute's name. Never carried over to a replacement file.
extern const char kJournalMarkName[];

enum class MarkState { Begun, Sealed, Copied };

struct PendingMark {
    MarkState state = MarkState::Begun;
    JournalId id{};
    uid_t writer = 0;            // the rewrite's effective user
    std::uint64_t newSize = 0;   // sealed and copied: the new file's length
    std::string digest;          // sealed and copied: its SHA-256, in hex
    std::string journal;         // the journal's absolute path
};

enum class MarkFound {
    None,        // no mark (or no user attributes on this file system)
    Readable,    // a mark of this library's, read into the PendingMark
    Unreadable,  // something at the mark's name that is no mark this library wrote
    Failed,      // the attribute could not be read (errno set): there may be a mark
};

// The mark's text: "imglib-journal 2 STATE ID UID SIZE DIGEST PATH".
std::string encodePendingMark(const PendingMark &mark);
bool decodePendingMark(const std::string &text, PendingMark *mark);

// One fgetxattr on the photo open at photoFd. Only "no such attribute", "no
// user attributes here" and "not for this caller to see" are None: any other
// error (EIO, ENOMEM) may hide a mark, and a photo under a sealed one may be
// a mix.
MarkFound readPendingMark(int photoFd, PendingMark *mark) noexcept;

// Whether the photo carries a mark of any kind, or may (one fgetxattr that
// failed otherwise than as above).
bool photoIsMarked(int photoFd) noexcept;

// Sets the mark on the photo open at photoFd (for writing) and syncs the
// photo. False, errno set, when the file system or the file refuses it.
bool writePendingMark(int photoFd, const PendingMark &mark) noexcept;

// Removes the mark, if any, and syncs the photo. False when it stays.
bool unmarkPendingEdit(int photoFd) noexcept;

// Whether a file system refusal of the mark (errno) means that it keeps no
// user attributes at all.
bool markUnsupported(int error) noexcept;

// A user's name for messages: the account's name, else the number.
std::string userName(uid_t uid);

// What a rewrite through the journal writes as the new file.
class JournalNewBytes {
public:
    virtual ~JournalNewBytes() = default;
    // Writes the whole new file into the begun journal; false, with errno
    // and the failure's reason set, when it could not.
    virtual bool write(JournalWriter &journal) = 0;
};

// How a rewrite through the journal is to be done.
struct JournalRewrite {
    int photoFd = -1;                 // open for reading and writing, locked
    const struct stat *photo = nullptr;
    std::string folder;               // the caller's journal folder ("" the default)
    const char *photoName = "";
    // With markRequired, a photo that refuses the mark is left as it was:
    // false with *unmarkable set, nothing logged as an error (a path edit
    // may then replace the name instead). Without it the refusal fails the
    // rewrite with a reason: without a mark an interrupted copy could not
    // be told from a photo.
    bool markRequired = false;
    bool *unmarkable = nullptr;
    // The photo as the rewrite read it: checked again right after the mark
    // is set and right before the copy. On a difference nothing is copied,
    // the journal and the mark go, and *sourceChanged is set.
    SourceStamp *source = nullptr;
    bool *sourceChanged = nullptr;
};

// After a copy that made the photo the new file and synced it: the mark
// says "copied" before the journal goes (a mark whose journal is gone is
// then checked against the photo's digest, never refused), then
// removeTheJournal, then the mark. Whatever could not be done stays for the
// next open, logged as a warning under photoName.
void clearUpAfterCopy(int photoFd, PendingMark &mark, const char *photoName,
                      const std::function<bool()> &removeTheJournal) noexcept;

// The rewrite, every step: the photo marked begun, the journal written and
// sealed, the mark sealed, the copy into the photo, the mark copied, the
// journal removed, then the mark. A failure before the copy takes the mark
// off again and keeps errno; after it the photo is left to its journal,
// which the next open finishes (logged).
bool rewriteThroughMarkedJournal(const JournalRewrite &rewrite, JournalNewBytes &newBytes);

}  // namespace imglib

#endif  // IMAGELIB_PHOTO_FILE_JOURNAL_MARK_H
