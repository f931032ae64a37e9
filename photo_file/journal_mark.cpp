/*
 * Keeps the path of a photo's journal in an extended attribute on the photo itself, and runs a
 * whole rewrite under that mark. The mark is set and synced before the journal is created, and
 * taken off after the journal is removed or when the rewrite gives up before sealing. The helpers
 * report failure through errno, so it is saved around cleanup calls that could overwrite it.
 */
#include "journal_mark.h"

#include <errno.h>
#include <limits.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>

#include "imglib_log.h"

namespace imglib {

const char kJournalMarkName[] = "user.imglib.journal";

namespace {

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

bool markPendingEdit(int photoFd, const std::string &journalPath) noexcept {
    try {
        std::string absolute;
        if (!absolutePath(journalPath, &absolute)) return false;
        // Flags of 0 create the attribute or replace one that is there, so an older mark does not
        // block a new edit.
        if (fsetxattr(photoFd, kJournalMarkName, absolute.data(), absolute.size(), 0) != 0) return false;
        if (fsync(photoFd) != 0) {
            int error = errno;
            (void)fremovexattr(photoFd, kJournalMarkName);
            errno = error;
            return false;
        }
        return true;
    } catch (...) {
        // Building the strings can throw; errno is set here so that the caller's message has a
        // cause.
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

bool pendingEditMark(int photoFd, std::string *journal) noexcept {
    char value[PATH_MAX];
    ssize_t n = fgetxattr(photoFd, kJournalMarkName, value, sizeof value);
    if (n < 0) {
        // Too long for a path: a mark all the same, naming nothing.
        if (errno != ERANGE) return false;
        n = 0;
    }
    try {
        std::string named(value, static_cast<std::size_t>(n));
        // A relative name would depend on the reader's working folder, and a zero byte would cut
        // the path short in a system call. Such a mark still returns true, with journal empty.
        bool usable = !named.empty() && named[0] == '/' && named.find('\0') == std::string::npos;
        *journal = usable ? named : std::string();
    } catch (...) {
        journal->clear();
    }
    return true;
}

void finishMarkedJournal(int photoFd, const char *photoName) noexcept {
    if (!unmarkPendingEdit(photoFd)) {
        IMGLIB_LOGW("Could not remove the pending-edit mark of %s: %s", photoName != nullptr ? photoName : "(null)",
                    std::strerror(errno));
    }
}

bool markBeforeJournal(int photoFd, const std::string &journalPath, const char *photoName, bool required,
                       bool *refused) noexcept {
    if (refused != nullptr) *refused = false;
    if (markPendingEdit(photoFd, journalPath)) return true;
    int error = errno;
    const char *name = photoName != nullptr ? photoName : "(null)";
    if (required) {
        IMGLIB_LOGD("No pending-edit mark on %s: %s; the new file replaces this name only", name,
                    std::strerror(error));
        // Set only here, so the caller can tell a photo that cannot be marked from a rewrite that
        // failed later.
        if (refused != nullptr) *refused = true;
        return false;
    }
    IMGLIB_LOGD("No pending-edit mark on %s: %s; only an open with the same journal folder finishes the edit",
                name, std::strerror(error));
    return true;
}

namespace {

// The mark taken off a photo whose rewrite gave up before its journal was
// sealed; errno keeps the rewrite's cause.
bool unmarkAfterFailure(int photoFd) noexcept {
    int error = errno;
    (void)unmarkPendingEdit(photoFd);
    errno = error;
    return false;
}

}  // namespace

bool rewriteThroughMarkedJournal(int photoFd, const struct stat &photo, const std::string &journalPath,
                                 const char *photoName, bool markRequired, bool *unmarkable,
                                 JournalNewBytes &newBytes) {
    if (!markBeforeJournal(photoFd, journalPath, photoName, markRequired, unmarkable)) {
        return false;
    }
    JournalWriter journal;
    // Each step runs only if the one before it succeeded, and up to the end of seal the photo's
    // bytes are unchanged, so giving up here needs no repair.
    if (!journal.begin(journalPath, photoFd, photo, photoName) || !newBytes.write(journal) ||
        !journal.seal(photoName)) {
        return unmarkAfterFailure(photoFd);  // the unsealed journal goes with the writer
    }
    // The photo may now be partly copied, so on failure both the mark and the sealed journal stay.
    if (!applyJournal(journal.fd(), journal.header(), photoFd, photoName)) {
        IMGLIB_LOGE("%s is left to its journal %s: the next open of it finishes the rewrite", photoName,
                    journalPath.c_str());
        return false;
    }
    // The journal goes before the mark: a stop between the two leaves a mark naming an absent
    // file, not a journal that no mark leads to. If removal fails the mark stays as well, and the
    // result is still true because the photo is already complete and synced.
    if (!removeJournal(journalPath)) {
        IMGLIB_LOGW("Could not remove the journal %s of %s", journalPath.c_str(), photoName);
    } else {
        finishMarkedJournal(photoFd, photoName);
    }
    return true;
}

}  // namespace imglib
