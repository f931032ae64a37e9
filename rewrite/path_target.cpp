#include "path_target.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "carry_over.h"
#include "failure_detail.h"
#include "failure_reason.h"
#include "imglib_log.h"
#include "journal.h"
#include "journal_rewrite.h"
#include "pending_edit.h"
#include "pread_stream.h"
#include "replacement_name.h"
#include "same_file_rewrite.h"
#include "section_reader.h"
#include "section_table.h"
#include "source_stamp.h"

namespace imglib {
namespace {

// The new file beside the locked photo. Its messages name the photo, the
// file that the caller asked for.
class ReplacementBesidePhoto : public OutputFile {
public:
    explicit ReplacementBesidePhoto(const PhotoLock &lock) : lock_(lock) {}

    std::FILE *open(const char *photo) override {
        // Created with the photo's own permissions, so the copy is never
        // more open than the photo, and stays readable where fchmod fails.
        UniqueFd fd = createReplacement(lock_, lock_.status().st_mode & 0777, &name_);
        if (!fd) {
            if (errno == EEXIST) {
                noteNamesTaken(photo);
                return nullptr;
            }
            if (errno == ENOSPC || errno == EDQUOT) noteErrnoFailure(errno);
            noteFailure(FailureReason::AccessDenied);  // the folder refuses it
            noteFolderRefusal(photo);
            return nullptr;
        }
        std::FILE *out = fdopen(fd.get(), "wb");
        if (out == nullptr) {
            noteErrnoFailure(errno);
            fd.reset();
            discard();
            return nullptr;
        }
        (void)fd.release();
        return out;
    }

    bool beforeClose(std::FILE *out) override {
        if (std::fflush(out) != 0) {
            noteErrnoFailure(errno);
            return false;
        }
        int fd = fileno(out);
        ownersKept_ = carryOverMetadata(lock_.fd(), lock_.status(), fd);
        if (fsync(fd) != 0) {
            noteErrnoFailure(errno);
            return false;
        }
        return true;
    }

    const std::string &name() const { return name_; }
    // Whether the finished file has the photo's owner and group.
    bool ownersKept() const { return ownersKept_; }

    // Removes the new file; only this rewrite writes under its name.
    void discard() {
        if (!name_.empty()) (void)unlink(name_.c_str());
        name_.clear();
    }

private:
    // The photo may be written, its folder refuses the new file: the
    // message names the folder, the cause.
    void noteFolderRefusal(const char *photo) {
        if (lastFailure() != FailureReason::AccessDenied) return;
        try {
            noteFailureDetail("the folder " + folderOf(lock_.target()) + " refuses the new file of " +
                              (photo != nullptr ? photo : "the photo"));
        } catch (...) {
            // No memory for the words: the message names the photo only.
        }
    }

    // Every name for the new file is held by files of other users: no
    // fault of the photo or of its folder's permissions.
    void noteNamesTaken(const char *photo) {
        noteFailure(FailureReason::IoError);
        try {
            noteFailureDetail("the names for the new file of " + std::string(photo != nullptr ? photo : "the photo") +
                              " in the folder " + folderOf(lock_.target()) + " are taken by other users' files");
        } catch (...) {
            // No memory for the words: the message names the photo only.
        }
    }

    const PhotoLock &lock_;
    std::string name_;
    bool ownersKept_ = false;
};

// The journal of a rewrite into the photo's own file, in the caller's
// journal folder. markRequired: a photo that refuses the mark is left for
// the caller to replace by name.
JournalRewrite journalRewriteOf(const PhotoLock &lock, const char *path, bool markRequired, bool *unmarkable) {
    JournalRewrite rewrite;
    rewrite.photoFd = lock.fd();
    rewrite.photo = &lock.status();
    rewrite.photoName = path;
    rewrite.markRequired = markRequired;
    rewrite.unmarkable = unmarkable;
    return rewrite;
}

// How putting a new file in place of the photo ended.
enum class Replacement {
    Done,           // the new file is the photo
    Failed,         // the photo is as it was; the cause logged and noted
    Changed,        // someone else changed the photo since it was read; nothing logged or noted
    OwnersNotKept,  // the new file could not have the photo's owner and group; nothing logged or noted
};

// Writes the table beside the locked photo and renames it over the
// photo's own file (a link at path stays a link), unless the photo no
// longer has the stamp it was read with.
Replacement replaceLockedPhoto(const PhotoLock &lock, const char *path, const ExifBlock &block,
                               SectionTableRef table, const SourceStamp &stamp) {
    try {
        ReplacementBesidePhoto output(lock);
        if (!writeJpegFileWithBlock(path, block, output, table)) {
            IMGLIB_LOGE("WriteJpegFile failed, restoring from backup file");
            output.discard();
            return Replacement::Failed;
        }
        if (!output.ownersKept()) {
            output.discard();
            return Replacement::OwnersNotKept;
        }
        if (!stillStamped(lock.fd(), stamp)) {
            output.discard();
            return Replacement::Changed;
        }
        if (rename(output.name().c_str(), lock.target().c_str()) != 0) {
            noteErrnoFailure(errno);
            IMGLIB_LOGE("Could not put the new file in place of %s", path);
            output.discard();
            return Replacement::Failed;
        }
        // Some file systems cannot sync a folder; the new file is in place all the same.
        (void)syncFolderOf(lock.target());
        return Replacement::Done;
    } catch (...) {
        IMGLIB_LOGE("WriteJpegFile failed, restoring from backup file");
        return Replacement::Failed;
    }
}

// Whether this caller may put a new file in place of the photo: the new
// file is the caller's, and only root can give it to the photo's owner.
// Anyone else who may write the photo (a member of its group) writes into
// its own file, which keeps its owner, group, mode and every attribute.
bool mayReplaceByRename(const PhotoLock &lock) noexcept {
    const uid_t caller = geteuid();
    return caller == 0 || caller == lock.status().st_uid;
}

// Whether the photo's edit goes into its own file: a rename would not
// replace it for every name it has, or would give it to the caller.
bool keepsItsFile(const PhotoLock &lock) noexcept {
    return sameFileRewriteAvailable() && (mustKeepItsFile(lock) || !mayReplaceByRename(lock));
}

}  // namespace

bool PathTarget::take() noexcept {
    // The photo first: waiting for another process's rewrite must not keep
    // this process's rewrites of other photos waiting too. What a killed
    // process left is settled before the photo is read.
    if (!lock_.take(path_)) return false;
    try {
        bool finished = false;
        return settlePendingEdit(lock_.fd(), true, path_, &finished) &&
               (!finished || lock_.refreshStatus());
    } catch (...) {
        return false;
    }
}

bool PathTarget::readWhole(SegmentRules rules, SectionTableRef table) {
    // A read again, after the photo changed under the one before: the lock's
    // stream may still hold the old bytes in its buffer, where a seek back
    // would find them; a stream of its own reads the photo as it is now.
    FilePtr again;
    std::FILE *in = lock_.stream();
    if (readBefore_) {
        again = openPreadStream(lock_.fd());
        in = again.get();
    }
    readBefore_ = true;
    if (in != nullptr && readJpegSectionsInto(table, in, READ_META | READ_IMAGE_DATA,
                                              Holding::ForTheWriter, rules) != 0) {
        return true;
    }
    noteFailure(FailureReason::NotAJpeg);
    IMGLIB_LOGD("Cannot parse JPEG sections for file: %s", path_);
    discardSections(table);
    return false;
}

int PathTarget::replace(const ExifBlock &block, SectionTableRef table, bool *ownersNotKept) {
    *ownersNotKept = false;
    switch (replaceLockedPhoto(lock_, path_, block, table, stamp())) {
    case Replacement::Done:
        return 0;
    case Replacement::Failed:
        return -1;
    case Replacement::Changed:
        noteSourceChanged();
        return -1;
    case Replacement::OwnersNotKept:
        *ownersNotKept = true;
        return -1;
    }
    return -1;
}

int PathTarget::rewriteInItsFile(const ExifBlock &block, SectionTableRef table, bool markRequired,
                                 bool *unmarkable) {
    // The table was read from the photo as stamped; the journal checks it
    // again right before its copy goes into the photo.
    if (!stillAsRead()) return -1;
    try {
        JournalRewrite rewrite = journalRewriteOf(lock_, path_, markRequired, unmarkable);
        lendStampTo(rewrite);
        return rewriteThroughJournal(rewrite, block, table) ? 0 : -1;
    } catch (...) {
        return -1;
    }
}

int PathTarget::writeWhole(const ExifBlock &block, SectionTableRef table) {
    bool ownersNotKept = false;
    if (!keepsItsFile(lock_)) {
        int replaced = replace(block, table, &ownersNotKept);
        if (!ownersNotKept) return replaced;
        // A replacement of another group must not take the photo's place.
        return rewriteInItsFile(block, table, false, nullptr);
    }
    // Without the mark an open through another link would not find the
    // journal: where the caller may replace the photo, the new file replaces
    // this name, and the other links keep the old photo. Anyone else writes
    // into its own file all the same, which keeps its owner: the photo's
    // mark leads every later open to the journal of a killed rewrite.
    const bool renameable = mayReplaceByRename(lock_);
    bool unmarkable = false;
    int written = rewriteInItsFile(block, table, renameable, &unmarkable);
    if (!unmarkable) return written;
    int replaced = replace(block, table, &ownersNotKept);
    return ownersNotKept ? rewriteInItsFile(block, table, false, nullptr) : replaced;
}

InPlace PathTarget::patchAcrossSectors(off_t offset, const unsigned char *bytes, std::size_t length) {
    if (!keepsItsFile(lock_)) return InPlace::NotOne;  // the rename does better
    if (!stillAsRead()) return InPlace::Failed;
    // Only the photo's other names need the mark; without it, the whole
    // rewrite decides between a rename and the photo's own file.
    bool unmarkable = false;
    JournalRewrite rewrite = journalRewriteOf(lock_, path_, mustKeepItsFile(lock_), &unmarkable);
    lendStampTo(rewrite);
    bool patched = patchThroughJournal(rewrite, offset, bytes, length);
    if (unmarkable) return InPlace::NotOne;
    return patched ? InPlace::Done : InPlace::Failed;
}

bool PathTarget::restat() noexcept { return lock_.refreshStatus(); }

void PathTarget::afterInPlaceWrite() noexcept {
    keepPhotoTimes(lock_.fd(), lock_.status());
    removeLeftovers();
}

void PathTarget::removeLeftovers() noexcept { removeStaleReplacement(lock_); }

}  // namespace imglib
