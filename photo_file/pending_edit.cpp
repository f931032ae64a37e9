#include "pending_edit.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>

#include "checksum64.h"
#include "failure_detail.h"
#include "failure_reason.h"
#include "imglib_log.h"
#include "file_use_lock.h"
#include "journal.h"
#include "journal_mark.h"
#include "positional_io.h"
#include "regular_file.h"
#include "sha256.h"

namespace imglib {
namespace {

// The open cannot make the photo whole: the message, logged and noted as
// the failure's detail, names the journal and who made it.
bool refuse(FailureReason reason, const std::string &message) {
    IMGLIB_LOGE("%s", message.c_str());
    noteFailure(reason);
    noteFailureDetail(message);
    return false;
}

// Whose rewrite it is: the journal's owner where it could be seen, else
// the user the mark names.
std::string interruptedBy(const char *photoName, const PendingMark &mark, const FoundJournal &found) {
    return std::string(photoName) + " holds an interrupted rewrite by " +
           userName(found.ownerKnown ? found.owner : mark.writer) + " (" + mark.journal + ")";
}

// A journal that this caller may remove: its own, or any as root. Another
// user's stays for that user.
bool mayRemove(const FoundJournal &found) {
    return (found.verdict == JournalVerdict::Unfinished || found.verdict == JournalVerdict::Complete) &&
           (found.owner == geteuid() || geteuid() == 0);
}

// Whether a complete journal holds this photo as its old file: under a
// begun mark the photo was never written, so its own journal does. Every
// reader of another photo can copy that photo's mark here, id and all.
bool holdsThePhotoAsItsOld(int photoFd, const FoundJournal &found, const struct stat &photo) {
    const JournalHeader &h = found.header;
    if (h.oldSize != static_cast<std::uint64_t>(photo.st_size) || h.oldHeadSize > kJournalHeadBytes) return false;
    std::unique_ptr<unsigned char[]> head(new (std::nothrow) unsigned char[kJournalHeadBytes]);
    return head && preadFully(photoFd, head.get(), h.oldHeadSize, 0) &&
           checksum64(head.get(), h.oldHeadSize) == h.oldHeadSum;
}

// Whether the bytes in [at, end) of the photo's head are the old file's,
// the new file's, or (where a shorter new file ends inside them) the new
// file's and then the old one's: what a sector can hold at any moment of
// the copy, as each is written whole.
bool sectorIsOldOrNew(const unsigned char *photo, const unsigned char *oldHead, std::size_t oldHeadSize,
                      const unsigned char *newHead, std::size_t newHeadSize, std::size_t at, std::size_t end) {
    std::size_t n = end - at;
    if (end <= oldHeadSize && std::memcmp(photo + at, oldHead + at, n) == 0) return true;
    if (end <= newHeadSize && std::memcmp(photo + at, newHead + at, n) == 0) return true;
    return at < newHeadSize && end > newHeadSize && end <= oldHeadSize &&
           std::memcmp(photo + at, newHead + at, newHeadSize - at) == 0 &&
           std::memcmp(photo + newHeadSize, oldHead + newHeadSize, end - newHeadSize) == 0;
}

// Whether the photo may be what this complete journal's copy left of it:
// its length lies between the old and the new length, and every sector of
// its head below the old length holds the old or the new file's bytes
// (past the old length a power cut may leave anything, zeros most often).
// Every reader of another photo can copy that photo's sealed mark here, id
// and all: the other photo's journal must never be copied into this one.
bool mayBeLeftByItsCopy(int photoFd, const FoundJournal &found, const struct stat &photo) {
    const JournalHeader &h = found.header;
    const std::uint64_t size = static_cast<std::uint64_t>(photo.st_size);
    if (size < std::min(h.oldSize, h.newSize) || size > std::max(h.oldSize, h.newSize)) return false;
    if (h.oldHeadSize > kJournalHeadBytes || h.newHeadSize > kJournalHeadBytes) return false;
    std::unique_ptr<unsigned char[]> heads(new (std::nothrow) unsigned char[3 * kJournalHeadBytes]);
    if (!heads) return false;
    unsigned char *oldHead = heads.get();
    unsigned char *newHead = oldHead + kJournalHeadBytes;
    unsigned char *photoHead = newHead + kJournalHeadBytes;
    const std::size_t photoHeadSize = journalHeadSize(size);
    if (!preadFully(found.fd.get(), oldHead, h.oldHeadSize, kJournalHeaderBytes) ||
        !preadFully(found.fd.get(), newHead, h.newHeadSize, static_cast<off_t>(h.newBytesOffset())) ||
        !preadFully(photoFd, photoHead, photoHeadSize, 0)) {
        return false;
    }
    constexpr std::size_t kSector = 512;
    const std::size_t oldEnd = h.oldSize < photoHeadSize ? static_cast<std::size_t>(h.oldSize) : photoHeadSize;
    for (std::size_t at = 0; at < oldEnd; at += kSector) {
        std::size_t end = std::min(at + kSector, oldEnd);
        if (!sectorIsOldOrNew(photoHead, oldHead, h.oldHeadSize, newHead, h.newHeadSize, at, end)) return false;
    }
    return true;
}

// The rewrite was cut before its copy began: the photo is its old file.
// A writer removes its journal (where it may) and the mark; a reader reads.
bool settleBegun(int photoFd, const PendingMark &mark, const struct stat &photo, bool writable,
                 const char *photoName) {
    if (!writable) return true;
    FoundJournal found = examineJournal(mark.journal, mark.id, photo);
    bool ours = found.verdict != JournalVerdict::Complete || holdsThePhotoAsItsOld(photoFd, found, photo);
    if (ours && mayRemove(found) && removeFoundJournal(found)) {
        IMGLIB_LOGD("Dropped the unfinished journal of %s", photoName);
    }
    if (found.verdict == JournalVerdict::BeingWritten) return true;  // its writer is still at work
    if (!unmarkPendingEdit(photoFd)) IMGLIB_LOGW("Could not remove the pending-edit mark of %s", photoName);
    return true;
}

// The copy may have begun: the photo may be a mix until the journal is
// copied into it. Finished where this caller may, refused otherwise.
bool settleSealed(int photoFd, PendingMark mark, const struct stat &photo, bool writable,
                  const char *photoName, bool *finished) {
    FoundJournal found = examineJournal(mark.journal, mark.id, photo);
    switch (found.verdict) {
    case JournalVerdict::Complete:
        break;
    case JournalVerdict::Unreadable:
        return refuse(FailureReason::AccessDenied, interruptedBy(photoName, mark, found));
    case JournalVerdict::Missing:
        return refuse(FailureReason::IoError,
                      interruptedBy(photoName, mark, found) + ", and that journal is gone");
    case JournalVerdict::Untrusted:
        return refuse(FailureReason::AccessDenied, std::string(photoName) +
                                                       " holds an interrupted rewrite whose journal " +
                                                       mark.journal + ", owned by " + userName(found.owner) +
                                                       ", is not one its writers made: it is left alone");
    case JournalVerdict::Unfinished:
    case JournalVerdict::BeingWritten:
        return refuse(FailureReason::IoError,
                      interruptedBy(photoName, mark, found) + ", and that journal is damaged");
    }
    if (!mayBeLeftByItsCopy(photoFd, found, photo)) {
        return refuse(FailureReason::IoError, std::string(photoName) + " carries the mark of a rewrite whose journal " +
                                                  mark.journal + " holds another photo: it is left alone");
    }
    if (!writable) {
        return refuse(FailureReason::AccessDenied,
                      interruptedBy(photoName, mark, found) + " that only a caller who may write it can finish");
    }
    if (!applyJournal(found.fd.get(), found.header, photoFd, photoName)) return false;
    if (finished != nullptr) *finished = true;
    found.fd.reset();
    // Removed where it was examined, and only the file examined.
    clearUpAfterCopy(photoFd, mark, photoName, [&found] { return removeFoundJournal(found); });
    IMGLIB_LOGW("Finished the interrupted rewrite of %s from its journal", photoName);
    return true;
}

bool holdsTheNewFile(int photoFd, const PendingMark &mark, const struct stat &photo) {
    if (static_cast<std::uint64_t>(photo.st_size) != mark.newSize) return false;
    std::array<unsigned char, 32> digest;
    return sha256OfFile(photoFd, mark.newSize, &digest) && sha256Hex(digest) == mark.digest;
}

// The copy ended and was synced: the photo is the new file, unless another
// program wrote it since (then the mark is stale all the same). A writer
// removes what is left.
bool settleCopied(int photoFd, const PendingMark &mark, const struct stat &photo, bool writable,
                  const char *photoName) {
    bool isNew = holdsTheNewFile(photoFd, mark, photo);
    if (!isNew) IMGLIB_LOGW("%s was changed by someone else after its rewrite was finished", photoName);
    if (!writable) return true;
    // A journal is dropped only for a photo that is its new file: the mark
    // may be another photo's, copied here by a writer of this one.
    FoundJournal found = examineJournal(mark.journal, mark.id, photo);
    if (isNew && mayRemove(found)) (void)removeFoundJournal(found);
    if (!unmarkPendingEdit(photoFd)) IMGLIB_LOGW("Could not remove the pending-edit mark of %s", photoName);
    return true;
}

}  // namespace

bool settlePendingEdit(int photoFd, bool writable, const char *photoName, bool *finished) noexcept {
    if (finished != nullptr) *finished = false;
    try {
        PendingMark mark;
        MarkFound found = readPendingMark(photoFd, &mark);
        if (found == MarkFound::None) return true;  // the common case: one fgetxattr
        if (found == MarkFound::Failed) {
            // A mark may be there, and the photo a mix under it.
            int error = errno;
            IMGLIB_LOGE("Cannot read the pending-edit mark of %s: %s", photoName, std::strerror(error));
            noteErrnoFailure(error);
            return false;
        }
        if (found == MarkFound::Unreadable) {
            // Not a mark this library writes: it names no journal to finish.
            if (writable && unmarkPendingEdit(photoFd)) {
                IMGLIB_LOGD("Removed a pending-edit mark that names no journal from %s", photoName);
            }
            return true;
        }
        struct stat photo;
        if (fstat(photoFd, &photo) != 0) {
            noteErrnoFailure(errno);
            return false;
        }
        switch (mark.state) {
        case MarkState::Begun:
            return settleBegun(photoFd, mark, photo, writable, photoName);
        case MarkState::Sealed:
            return settleSealed(photoFd, mark, photo, writable, photoName, finished);
        case MarkState::Copied:
            return settleCopied(photoFd, mark, photo, writable, photoName);
        }
        return true;
    } catch (...) {
        noteFailure(FailureReason::IoError);
        return false;
    }
}

bool settleDescriptorForReading(const PhotoDescriptor &photo, DescriptorLock &lock) noexcept {
    if (!lock.take(LOCK_SH)) {
        IMGLIB_LOGD("No lock on %s: the file system refuses it", photo.name());
    }
    if (!photoIsMarked(photo.fd())) return true;
    // Taking the exclusive lock in place of the shared one lets go of the
    // shared one first; whatever happened in between is settled now.
    (void)lock.take(LOCK_EX);
    return settlePendingEdit(photo.fd(), photo.writable(), photo.name());
}

bool settlePathForReading(int readFd, const std::string &path, DescriptorLock &lock) noexcept {
    try {
        // Where the file system refuses locks the mark is still looked for:
        // a photo half copied must not be read.
        bool locked = lock.take(LOCK_SH);
        if (!photoIsMarked(readFd)) return true;
        struct stat st;
        if (fstat(readFd, &st) != 0) {
            noteErrnoFailure(errno);
            return false;
        }
        // The exclusive lock is held on the reader's own descriptor; the
        // copy goes through a writable one of the same file, if the caller
        // may write it.
        if (locked) (void)lock.take(LOCK_EX);
        RegularFile writable = openRegularFile(path, O_RDWR);
        bool sameFile = writable.status == OpenStatus::Opened && writable.st.st_ino == st.st_ino &&
                        writable.st.st_dev == st.st_dev;
        return settlePendingEdit(sameFile ? writable.fd.get() : readFd, sameFile, path.c_str());
    } catch (...) {
        noteFailure(FailureReason::IoError);
        return false;
    }
}

namespace {

FileUse useWhileReading(const PhotoDescriptor &photo, const UniqueFd &own) noexcept {
    return !own || photoIsMarked(photo.fd()) ? FileUse::Alone : FileUse::Shared;
}

}  // namespace

DescriptorRead::DescriptorRead(const PhotoDescriptor &photo)
    : own_(photo.openOwnDescription()),
      inProcess_(photo.fd(), useWhileReading(photo, own_)),
      lock_(own_ ? own_.get() : photo.fd()),
      settled_(settleDescriptorForReading(photo, lock_)) {}

}  // namespace imglib
