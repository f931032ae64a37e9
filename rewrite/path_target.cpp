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
#include "replacement_name.h"
#include "same_file_rewrite.h"
#include "section_reader.h"
#include "section_table.h"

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
        carryOverMetadata(lock_.fd(), lock_.status(), fd);
        if (fsync(fd) != 0) {
            noteErrnoFailure(errno);
            return false;
        }
        return true;
    }

    const std::string &name() const { return name_; }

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

    const PhotoLock &lock_;
    std::string name_;
};

// Makes the rename durable. Some file systems cannot sync a directory; the
// new file is in place all the same.
void syncDirectoryOf(const std::string &path) {
    int fd = open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)fsync(fd);
        close(fd);
    }
}

// The journal of a rewrite into the photo's own file: in the caller's
// journal folder, with the mark that every other link finds required.
JournalRewrite journalRewriteOf(const PhotoLock &lock, const char *path, bool *unmarkable) {
    JournalRewrite rewrite;
    rewrite.photoFd = lock.fd();
    rewrite.photo = &lock.status();
    rewrite.photoName = path;
    rewrite.markRequired = true;
    rewrite.unmarkable = unmarkable;
    return rewrite;
}

// Writes the table beside the locked photo and renames it over the
// photo's own file (a link at path stays a link). 0 once the new file is
// in place, -1 when the photo is as it was.
int replaceLockedPhoto(const PhotoLock &lock, const char *path, const ExifBlock &block) {
    try {
        ReplacementBesidePhoto output(lock);
        if (!writeJpegFileWithBlock(path, block, output)) {
            IMGLIB_LOGE("WriteJpegFile failed, restoring from backup file");
            output.discard();
            return -1;
        }
        if (rename(output.name().c_str(), lock.target().c_str()) != 0) {
            noteErrnoFailure(errno);
            IMGLIB_LOGE("Could not put the new file in place of %s", path);
            output.discard();
            return -1;
        }
        syncDirectoryOf(lock.target());
        return 0;
    } catch (...) {
        IMGLIB_LOGE("WriteJpegFile failed, restoring from backup file");
        return -1;
    }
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

bool PathTarget::readWhole(SegmentRules rules) {
    if (lock_.stream() != nullptr &&
        readJpegSectionsInto(processSectionTable(), lock_.stream(), READ_META | READ_IMAGE_DATA,
                             Holding::ForTheWriter, rules) != 0) {
        return true;
    }
    noteFailure(FailureReason::NotAJpeg);
    IMGLIB_LOGD("Cannot parse JPEG sections for file: %s", path_);
    DiscardData();
    return false;
}

int PathTarget::writeWhole(const ExifBlock &block) {
    if (!mustKeepItsFile(lock_) || !sameFileRewriteAvailable()) {
        return replaceLockedPhoto(lock_, path_, block);
    }
    bool unmarkable = false;
    try {
        if (rewriteThroughJournal(journalRewriteOf(lock_, path_, &unmarkable), block)) {
            return 0;
        }
    } catch (...) {
        return -1;
    }
    // Without the mark an open through another link would not find the
    // journal: the new file replaces this name, and the other links keep
    // the old photo.
    return unmarkable ? replaceLockedPhoto(lock_, path_, block) : -1;
}

InPlace PathTarget::patchAcrossSectors(off_t offset, const unsigned char *bytes, std::size_t length) {
    if (!mustKeepItsFile(lock_) || !sameFileRewriteAvailable()) return InPlace::NotOne;  // the rename does better
    bool unmarkable = false;
    bool patched = patchThroughJournal(journalRewriteOf(lock_, path_, &unmarkable), offset, bytes, length);
    if (unmarkable) return InPlace::NotOne;
    return patched ? InPlace::Done : InPlace::Failed;
}

void PathTarget::afterInPlaceWrite() noexcept {
    keepPhotoTimes(lock_.fd(), lock_.status());
    removeStaleReplacement(lock_);
}

}  // namespace imglib
