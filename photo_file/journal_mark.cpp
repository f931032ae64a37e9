#include "journal_mark.h"

#include <errno.h>
#include <limits.h>
#include <pwd.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "failure_detail.h"
#include "failure_reason.h"
#include "imglib_log.h"
#include "journal.h"
#include "journal_folder.h"

namespace imglib {

const char kJournalMarkName[] = "user.imglib.journal";

namespace {

const char kMarkTag[] = "imglib-journal";
const char kMarkVersion[] = "2";
// A mark never holds more than this: an id, numbers, a digest and a path.
constexpr std::size_t kMaxMarkBytes = PATH_MAX + 256;

const char *stateWord(MarkState state) {
    switch (state) {
    case MarkState::Begun:
        return "begun";
    case MarkState::Sealed:
        return "sealed";
    case MarkState::Copied:
        return "copied";
    }
    return "begun";
}

bool stateOfWord(const std::string &word, MarkState *state) {
    if (word == "begun") *state = MarkState::Begun;
    else if (word == "sealed") *state = MarkState::Sealed;
    else if (word == "copied") *state = MarkState::Copied;
    else return false;
    return true;
}

// The journal's name as it reads from anywhere: the mark outlives the
// caller's working folder.
bool absolutePath(const std::string &path, std::string *out) {
    if (!path.empty() && path[0] == '/') {
        *out = path;
        return true;
    }
    char cwd[PATH_MAX];
    // On failure errno stays as getcwd set it, for the caller to log.
    if (getcwd(cwd, sizeof cwd) == nullptr) return false;
    *out = std::string(cwd) + "/" + path;
    return true;
}

}  // namespace

std::string encodePendingMark(const PendingMark &mark) {
    std::string text = std::string(kMarkTag) + " " + kMarkVersion + " " + stateWord(mark.state) + " " +
                       journalIdHex(mark.id) + " " + std::to_string(static_cast<unsigned long>(mark.writer)) +
                       " " + std::to_string(static_cast<unsigned long long>(mark.newSize)) + " " +
                       (mark.digest.empty() ? std::string("-") : mark.digest) + " " + mark.journal;
    return text;
}

namespace {

// The next field of text from *at up to one space, into *field; false at
// the end of the text or where two spaces meet.
bool nextField(const std::string &text, std::size_t *at, std::string *field) {
    std::size_t space = text.find(' ', *at);
    if (space == std::string::npos || space == *at) return false;
    *field = text.substr(*at, space - *at);
    *at = space + 1;
    return true;
}

// A decimal number of digits alone (no sign, no blank) up to max.
bool decimalUpTo(const std::string &digits, std::uint64_t max, std::uint64_t *value) {
    if (digits.empty() || digits.size() > 20) return false;
    std::uint64_t v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        unsigned d = static_cast<unsigned>(c - '0');
        if (v > (max - d) / 10) return false;
        v = v * 10 + d;
    }
    *value = v;
    return true;
}

bool lowercaseHex(const std::string &text) {
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

}  // namespace

// Exactly the text encodePendingMark writes: fields one space apart, numbers
// of digits alone that fit their types (a uid_t of 32 bits on every target),
// the digest in lowercase hex. Whatever else is at the mark's name names no
// journal, so that no open reads a path out of bytes this library never
// wrote (a NUL inside would cut it short).
bool decodePendingMark(const std::string &text, PendingMark *mark) {
    if (text.find('\0') != std::string::npos) return false;
    std::size_t at = 0;
    std::string tag, version, state, id, writer, size, digest;
    if (!nextField(text, &at, &tag) || !nextField(text, &at, &version) || !nextField(text, &at, &state) ||
        !nextField(text, &at, &id) || !nextField(text, &at, &writer) || !nextField(text, &at, &size) ||
        !nextField(text, &at, &digest)) {
        return false;
    }
    std::uint64_t uid = 0;
    std::uint64_t newSize = 0;
    if (tag != kMarkTag || version != kMarkVersion || !stateOfWord(state, &mark->state) ||
        !journalIdFromHex(id, &mark->id) ||
        !decimalUpTo(writer, static_cast<std::uint64_t>(std::numeric_limits<uid_t>::max()), &uid) ||
        !decimalUpTo(size, std::numeric_limits<std::uint64_t>::max(), &newSize)) {
        return false;
    }
    // The path is the rest: it may hold spaces itself.
    if (at >= text.size() || text[at] != '/') return false;
    if (digest != "-" && (digest.size() != 64 || !lowercaseHex(digest))) return false;
    mark->journal = text.substr(at);
    mark->writer = static_cast<uid_t>(uid);
    mark->newSize = newSize;
    mark->digest = digest == "-" ? std::string() : digest;
    return mark->state == MarkState::Begun || !mark->digest.empty();
}

namespace {

// An answer of fgetxattr taken for no mark: none there, no user attributes
// on this file system, or none this caller may see (the kernel checks the
// caller's rights on the file, not the descriptor's: a descriptor handed
// over by a process that may read the file gets EACCES here, and such a
// caller could settle nothing anyway).
bool noMark(int error) { return error == ENODATA || markUnsupported(error) || error == EACCES || error == EPERM; }

}  // namespace

MarkFound readPendingMark(int photoFd, PendingMark *mark) noexcept {
    try {
        std::vector<char> value(kMaxMarkBytes);
        ssize_t n = fgetxattr(photoFd, kJournalMarkName, value.data(), value.size());
        if (n < 0) {
            if (errno == ERANGE) return MarkFound::Unreadable;
            return noMark(errno) ? MarkFound::None : MarkFound::Failed;
        }
        return decodePendingMark(std::string(value.data(), static_cast<std::size_t>(n)), mark)
                   ? MarkFound::Readable
                   : MarkFound::Unreadable;
    } catch (...) {
        // Not "no mark that this library wrote": that one a writer removes.
        errno = ENOMEM;
        return MarkFound::Failed;
    }
}

bool photoIsMarked(int photoFd) noexcept {
    char probe[1];
    ssize_t n = fgetxattr(photoFd, kJournalMarkName, probe, 0);
    (void)probe;
    return n >= 0 || !noMark(errno);
}

bool writePendingMark(int photoFd, const PendingMark &mark) noexcept {
    try {
        PendingMark absolute = mark;
        if (!absolutePath(mark.journal, &absolute.journal)) return false;
        std::string text = encodePendingMark(absolute);
        if (fsetxattr(photoFd, kJournalMarkName, text.data(), text.size(), 0) != 0) return false;
        return fsync(photoFd) == 0;
    } catch (...) {
        errno = ENOMEM;
        return false;
    }
}

bool unmarkPendingEdit(int photoFd) noexcept {
    if (fremovexattr(photoFd, kJournalMarkName) != 0) {
        // No mark to remove, or a file system that holds none, counts as success, and nothing
        // needs syncing.
        return errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP;
    }
    return fsync(photoFd) == 0;
}

bool markUnsupported(int error) noexcept { return error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS; }

std::string userName(uid_t uid) {
    struct passwd entry;
    struct passwd *found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr) {
        return found->pw_name;
    }
    return "uid " + std::to_string(static_cast<unsigned long>(uid));
}

namespace {

const char *nameOf(const char *photoName) { return photoName != nullptr ? photoName : "(null)"; }

// The photo refused the mark: nothing was written. Logged, and noted with
// a reason the caller can act on.
bool refuseUnmarked(const JournalRewrite &rewrite, int error) {
    const char *name = nameOf(rewrite.photoName);
    if (rewrite.markRequired) {
        IMGLIB_LOGD("No pending-edit mark on %s: %s; the new file replaces this name only", name,
                    std::strerror(error));
        if (rewrite.unmarkable != nullptr) *rewrite.unmarkable = true;
        return false;
    }
    if (markUnsupported(error)) {
        IMGLIB_LOGE("Cannot rewrite %s in its own file: its file system keeps no extended attributes, so an "
                    "interrupted copy could not be told from the photo",
                    name);
        noteFailure(FailureReason::IoError);
        try {
            noteFailureDetail(std::string("the file system of ") + name +
                              " keeps no extended attributes, which an edit of this size in the photo's own file "
                              "needs; edit it by path where it has one link, or keep its block's size");
        } catch (...) {
        }
    } else {
        IMGLIB_LOGE("Cannot mark %s for its rewrite: %s", name, std::strerror(error));
        noteErrnoFailure(error);
    }
    errno = error;
    return false;
}

// The mark taken off a photo whose rewrite gave up before its copy; errno
// keeps the rewrite's cause.
bool unmarkAfterFailure(int photoFd) noexcept {
    int error = errno;
    (void)unmarkPendingEdit(photoFd);
    errno = error;
    return false;
}

// Someone else wrote the photo since the rewrite read it: nothing copied.
bool sourceChanged(const JournalRewrite &rewrite) {
    if (rewrite.sourceChanged != nullptr) *rewrite.sourceChanged = true;
    errno = ESTALE;
    return unmarkAfterFailure(rewrite.photoFd);
}

bool markAs(int photoFd, PendingMark &mark, MarkState state, const char *photoName) {
    mark.state = state;
    if (writePendingMark(photoFd, mark)) return true;
    IMGLIB_LOGE("Cannot mark %s for its rewrite: %s", nameOf(photoName), std::strerror(errno));
    noteErrnoFailure(errno);
    return false;
}

// Takes the stamp anew after the rewrite's own change of the photo (its
// mark, the room it reserves for a longer file) moved the change time, once
// size and modification time show that nobody else wrote meanwhile.
// check: whether size and modification time are checked first (a change
// of the rewrite's own that moves the modification time is checked before
// it is made).
bool restampAfterOwnChange(const JournalRewrite &rewrite, bool check = true) {
    if (rewrite.source == nullptr || !rewrite.source->known) return true;
    if (check && !stillWrittenAsStamped(rewrite.photoFd, *rewrite.source)) return false;
    struct stat now;
    if (fstat(rewrite.photoFd, &now) != 0) return false;
    *rewrite.source = stampOf(now);
    return true;
}

}  // namespace

void clearUpAfterCopy(int photoFd, PendingMark &mark, const char *photoName,
                      const std::function<bool()> &removeTheJournal) noexcept {
    const char *name = nameOf(photoName);
    mark.state = MarkState::Copied;
    if (!writePendingMark(photoFd, mark)) {
        IMGLIB_LOGW("%s is the new file; its journal %s stays for the next open to remove", name,
                    mark.journal.c_str());
        return;
    }
    if (!removeTheJournal()) {
        IMGLIB_LOGW("Could not remove the journal %s of %s", mark.journal.c_str(), name);
    } else if (!unmarkPendingEdit(photoFd)) {
        IMGLIB_LOGW("Could not remove the pending-edit mark of %s: %s", name, std::strerror(errno));
    }
}

bool rewriteThroughMarkedJournal(const JournalRewrite &rewrite, JournalNewBytes &newBytes) {
    if (rewrite.unmarkable != nullptr) *rewrite.unmarkable = false;
    if (rewrite.sourceChanged != nullptr) *rewrite.sourceChanged = false;
    const int photoFd = rewrite.photoFd;
    const char *name = nameOf(rewrite.photoName);
    std::string folder;
    PendingMark mark;
    if (!journalFolderFor(rewrite.folder, name, &folder)) return false;
    if (!newJournalId(&mark.id)) {
        IMGLIB_LOGE("Cannot journal the rewrite of %s: no random id: %s", name, std::strerror(errno));
        noteErrnoFailure(errno);
        return false;
    }
    mark.writer = geteuid();
    mark.journal = journalPathFor(folder, mark.id);
    // Marked before the journal exists: an open that finds the mark begun
    // knows that the photo was never written, whatever the journal holds.
    if (!writePendingMark(photoFd, mark)) return refuseUnmarked(rewrite, errno);
    if (!restampAfterOwnChange(rewrite)) return sourceChanged(rewrite);
    JournalWriter journal;
    if (!journal.begin(mark.journal, mark.id, photoFd, *rewrite.photo, name) || !newBytes.write(journal)) {
        return unmarkAfterFailure(photoFd);  // the unsealed journal goes with the writer
    }
    // Room for a longer file is reserved before the seal, so that a full
    // file system fails the rewrite before the copy changes a byte. The
    // reservation moves the photo's times: the stamp is taken anew after it.
    if (rewrite.source != nullptr && !stillStamped(photoFd, *rewrite.source)) return sourceChanged(rewrite);
    if (!reservePhotoRoom(photoFd, static_cast<std::uint64_t>(rewrite.photo->st_size), journal.newBytesWritten(),
                          name)) {
        return unmarkAfterFailure(photoFd);
    }
    if (!restampAfterOwnChange(rewrite, false)) return sourceChanged(rewrite);
    if (!journal.seal(name, &mark.digest)) return unmarkAfterFailure(photoFd);
    mark.newSize = journal.header().newSize;
    if (rewrite.source != nullptr && !stillStamped(photoFd, *rewrite.source)) {
        (void)removeJournal(mark.journal);
        return sourceChanged(rewrite);
    }
    // From the sealed mark on, the photo may be a mix until the copy ends:
    // only the journal can make it whole.
    if (!markAs(photoFd, mark, MarkState::Sealed, name)) {
        // The mark may say sealed even so (its sync failed): the journal
        // goes only once the mark is off, or a later open would find a
        // sealed mark and no journal, and refuse a photo that is intact.
        int error = errno;
        if (unmarkPendingEdit(photoFd)) {
            (void)removeJournal(mark.journal);
        } else {
            IMGLIB_LOGW("Could not remove the pending-edit mark of %s: %s; its journal %s stays for the next open",
                        name, std::strerror(errno), mark.journal.c_str());
        }
        errno = error;
        return false;
    }
    if (!applyJournal(journal.fd(), journal.header(), photoFd, name)) {
        IMGLIB_LOGE("%s is left to its journal %s: the next open of it finishes the rewrite", name,
                    mark.journal.c_str());
        return false;
    }
    // The journal is this rewrite's own: removed by the name it made.
    clearUpAfterCopy(photoFd, mark, name, [&mark] { return removeJournal(mark.journal); });
    return true;
}

}  // namespace imglib
