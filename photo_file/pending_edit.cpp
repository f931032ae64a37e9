#include "pending_edit.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "failure_reason.h"
#include "imglib_log.h"
#include "journal.h"
#include "journal_mark.h"
#include "regular_file.h"

namespace imglib {
namespace {

bool somethingAt(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::string resolved(const std::string &path) {
    char *target = realpath(path.c_str(), nullptr);
    if (target == nullptr) return path;
    std::string out;
    try {
        out = target;
    } catch (...) {
        out.clear();
    }
    std::free(target);
    return out.empty() ? path : out;
}

bool finishFromJournal(FoundJournal &found, const std::string &journalPath, int photoFd, bool writable,
                       bool marked, const char *photoName) {
    if (!writable) {
        IMGLIB_LOGE("%s holds an interrupted rewrite that only a caller who may write it can finish",
                    photoName);
        noteFailure(FailureReason::AccessDenied);
        return false;
    }
    if (!applyJournal(found.fd.get(), found.header, photoFd, photoName)) {
        return false;
    }
    found.fd.reset();
    // The journal goes before the mark: a mark whose journal is gone is
    // stale, dropped by the next open that may write the photo and passed
    // over by any other; a journal whose mark went first would stay for
    // ever where only an open by another name or folder comes. A journal
    // that stays keeps its mark.
    if (!removeJournal(journalPath)) {
        IMGLIB_LOGW("Could not remove the journal %s of %s", journalPath.c_str(), photoName);
    } else if (marked && !unmarkPendingEdit(photoFd)) {
        IMGLIB_LOGW("Could not remove the pending-edit mark of %s", photoName);
    }
    IMGLIB_LOGW("Finished the interrupted rewrite of %s from its journal", photoName);
    return true;
}

// Whether path has the name of a journal of the photo open at photoFd: a
// mark naming anything else (a file of the user's, a system file) is stale,
// and what it names is never read, applied nor removed.
bool namesAJournalOf(const std::string &path, int photoFd) {
    struct stat photo;
    if (fstat(photoFd, &photo) != 0) return false;
    std::string name = journalPathFor("", photo.st_ino);
    return path.size() > name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0 &&
           path[path.size() - name.size() - 1] == '/';
}

// A mark that names no journal of this photo: removed where the caller may
// write the photo, passed over otherwise (it never makes a read fail).
void dropStaleMark(int photoFd, bool writable, const char *photoName) {
    if (writable && unmarkPendingEdit(photoFd)) {
        IMGLIB_LOGD("Removed a stale pending-edit mark from %s", photoName);
    }
}

// Settles what stands at journalPath; marked: the photo's mark names it.
bool settleJournalAt(const std::string &journalPath, int photoFd, bool writable, bool marked,
                     const char *photoName, bool *finished) {
    struct stat photo;
    if (fstat(photoFd, &photo) != 0) {
        noteErrnoFailure(errno);
        return false;
    }
    FoundJournal found = examineJournal(journalPath, photoFd, photo);
    switch (found.verdict) {
    case JournalVerdict::Absent:
    case JournalVerdict::NotOurs:
    case JournalVerdict::OtherPhoto:
        if (marked) dropStaleMark(photoFd, writable, photoName);
        return true;
    case JournalVerdict::Unfinished:
        // Never complete, so the photo was never written: it is the old file.
        // Removed while its lock is held, so that no writer takes it meanwhile.
        // The journal before the mark, as after a finished edit.
        if (removeJournal(journalPath)) {
            IMGLIB_LOGD("Dropped the unfinished journal of %s", photoName);
        }
        found.fd.reset();
        if (marked) dropStaleMark(photoFd, writable, photoName);
        return true;
    case JournalVerdict::Unreadable:
        IMGLIB_LOGE("%s may hold an interrupted rewrite: its journal %s cannot be read", photoName,
                    journalPath.c_str());
        noteFailure(FailureReason::AccessDenied);
        return false;
    case JournalVerdict::Complete:
        if (finished != nullptr && writable) *finished = true;
        return finishFromJournal(found, journalPath, photoFd, writable, marked, photoName);
    }
    return true;
}

}  // namespace

std::string journalBesidePhoto(const std::string &target, ino_t inode) {
    return journalPathFor(folderOf(target), inode);
}

bool journalStandsFor(const PhotoDescriptor &photo, const std::string &journalDir) noexcept {
    struct stat st;
    if (!photo.status(&st)) return false;
    if (photoIsMarked(photo.fd())) return true;
    if (journalDir.empty()) return false;
    try {
        return somethingAt(journalPathFor(journalDir, st.st_ino));
    } catch (...) {
        return true;  // cannot tell: settled under the stronger locks
    }
}

bool settlePendingEdit(const std::string &journalPath, int photoFd, bool writable,
                       const char *photoName, bool *finished) noexcept {
    if (finished != nullptr) *finished = false;
    try {
        std::string marked;
        bool hasMark = pendingEditMark(photoFd, &marked);
        bool byName = somethingAt(journalPath);
        if (!hasMark && !byName) {
            return true;  // the common case: one fgetxattr and one lstat
        }
        if (hasMark && !namesAJournalOf(marked, photoFd)) marked.clear();
        // A journal that the mark names elsewhere (made through another
        // name of the photo, or through a descriptor), or one that is gone,
        // is settled first.
        bool markNamesThis = hasMark && marked == journalPath;
        if (hasMark && !(markNamesThis && byName) &&
            !settleJournalAt(marked, photoFd, writable, true, photoName, finished)) {
            return false;
        }
        return !byName || settleJournalAt(journalPath, photoFd, writable, markNamesThis, photoName, finished);
    } catch (...) {
        noteFailure(FailureReason::IoError);
        return false;
    }
}

bool photoIsMarked(int photoFd) noexcept {
    std::string journal;
    return pendingEditMark(photoFd, &journal);
}

bool settleDescriptorForReading(const PhotoDescriptor &photo, const std::string &journalDir,
                                DescriptorLock &lock) noexcept {
    struct stat st;
    if (!photo.status(&st)) {
        noteErrnoFailure(errno);
        return false;
    }
    if (!lock.take(LOCK_SH)) {
        IMGLIB_LOGD("No lock on %s: the file system refuses it", photo.name());
    }
    std::string journal;
    try {
        if (!journalDir.empty()) journal = journalPathFor(journalDir, st.st_ino);
    } catch (...) {
        noteFailure(FailureReason::IoError);
        return false;
    }
    if ((journal.empty() || !somethingAt(journal)) && !photoIsMarked(photo.fd())) return true;
    // Taking the exclusive lock in place of the shared one lets go of the
    // shared one first; whatever happened in between is settled now.
    (void)lock.take(LOCK_EX);
    return settlePendingEdit(journal, photo.fd(), photo.writable(), photo.name());
}

bool settlePathForReading(int readFd, const std::string &path, DescriptorLock &lock) noexcept {
    try {
        struct stat st;
        if (fstat(readFd, &st) != 0) {
            noteErrnoFailure(errno);
            return false;
        }
        // Where the file system refuses locks the journal is still looked
        // for: a photo half copied must not be read.
        bool locked = lock.take(LOCK_SH);
        std::string target = resolved(path);
        std::string journal = journalBesidePhoto(target, st.st_ino);
        if (!somethingAt(journal) && !photoIsMarked(readFd)) return true;
        // The exclusive lock is held on the reader's own descriptor; the
        // copy goes through a writable one of the same file, if the caller
        // may write it.
        if (locked) (void)lock.take(LOCK_EX);
        RegularFile writable = openRegularFile(target, O_RDWR);
        bool sameFile = writable.status == OpenStatus::Opened && writable.st.st_ino == st.st_ino &&
                        writable.st.st_dev == st.st_dev;
        return settlePendingEdit(journal, sameFile ? writable.fd.get() : readFd, sameFile, path.c_str());
    } catch (...) {
        noteFailure(FailureReason::IoError);
        return false;
    }
}

}  // namespace imglib
