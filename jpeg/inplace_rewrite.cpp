// Replaces a JPEG file's EXIF block. In place, the photo is locked against
// other rewrites, an interrupted rewrite of it is settled, and its head is
// read from the locked file. When the new file would differ from the photo
// only inside its EXIF block, and the changed bytes lie inside one sector,
// they are patched into the photo's own file. Otherwise the whole photo is
// read, and the new file is written beside it, given the photo's owner,
// mode, attributes and times, made durable and only then renamed over it;
// a photo that must keep its own file (a caller's descriptor, several hard
// links) gets the new file, or a patch across sectors, through a journal.
// Either way, whenever a process stops, the path holds the complete old
// file or the complete new one (after a journal, once the next open of the
// photo has settled it).
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "carry_over.h"
#include "failure_detail.h"
#include "failure_reason.h"
#include "imglib_log.h"
#include "inplace_rewrite.h"
#include "journal.h"
#include "journal_rewrite.h"
#include "jpeg_writer.h"
#include "patch_plan.h"
#include "pending_edit.h"
#include "photo_lock.h"
#include "replacement_name.h"
#include "same_file_rewrite.h"
#include "section_reader.h"
#include "section_table.h"
#include "sector_patch.h"

namespace {

// The new file beside the locked photo. Its messages name the photo, the
// file that the caller asked for.
class ReplacementBesidePhoto : public imglib::OutputFile {
public:
    explicit ReplacementBesidePhoto(const imglib::PhotoLock &lock) : lock_(lock) {}

    std::FILE *open(const char *photo) override {
        // Created with the photo's own permissions, so the copy is never
        // more open than the photo, and stays readable where fchmod fails.
        imglib::UniqueFd fd = imglib::createReplacement(lock_, lock_.status().st_mode & 0777, &name_);
        if (!fd) {
            if (errno == ENOSPC || errno == EDQUOT) imglib::noteErrnoFailure(errno);
            imglib::noteFailure(imglib::FailureReason::AccessDenied);  // the folder refuses it
            noteFolderRefusal(photo);
            return nullptr;
        }
        std::FILE *out = fdopen(fd.get(), "wb");
        if (out == nullptr) {
            imglib::noteErrnoFailure(errno);
            fd.reset();
            discard();
            return nullptr;
        }
        (void)fd.release();
        return out;
    }

    bool beforeClose(std::FILE *out) override {
        if (std::fflush(out) != 0) {
            imglib::noteErrnoFailure(errno);
            return false;
        }
        int fd = fileno(out);
        imglib::carryOverMetadata(lock_.fd(), lock_.status(), fd);
        if (fsync(fd) != 0) {
            imglib::noteErrnoFailure(errno);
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
        if (imglib::lastFailure() != imglib::FailureReason::AccessDenied) return;
        try {
            imglib::noteFailureDetail("the folder " + imglib::folderOf(lock_.target()) +
                                      " refuses the new file of " + (photo != nullptr ? photo : "the photo"));
        } catch (...) {
            // No memory for the words: the message names the photo only.
        }
    }

    const imglib::PhotoLock &lock_;
    std::string name_;
};

// Makes the rename durable. Some file systems cannot sync a directory; the
// new file is in place all the same.
void syncDirectoryOf(const std::string &path) {
    int fd = open(imglib::folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)fsync(fd);
        close(fd);
    }
}

// The segments and image data of the locked photo, into the table.
bool readLockedPhoto(const imglib::PhotoLock &lock, const char *path) {
    if (lock.stream() != nullptr &&
        imglib::readJpegSectionsInto(imglib::processSectionTable(), lock.stream(), READ_META | READ_IMAGE_DATA,
                                     imglib::Holding::ForTheWriter) != 0) {
        return true;
    }
    imglib::noteFailure(imglib::FailureReason::NotAJpeg);
    IMGLIB_LOGD("Cannot parse JPEG sections for file: %s", path);
    DiscardData();
    return false;
}

// Writes the table beside the locked photo and renames it over the
// photo's own file (a link at path stays a link). 0 once the new file is
// in place, -1 when the photo is as it was.
int replaceLockedPhoto(const imglib::PhotoLock &lock, const char *path, const imglib::ExifBlock &block) {
    try {
        ReplacementBesidePhoto output(lock);
        if (!imglib::writeJpegFileWithBlock(path, block, output)) {
            IMGLIB_LOGE("WriteJpegFile failed, restoring from backup file");
            output.discard();
            return -1;
        }
        if (rename(output.name().c_str(), lock.target().c_str()) != 0) {
            imglib::noteErrnoFailure(errno);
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

std::string journalOf(const imglib::PhotoLock &lock) {
    return imglib::journalBesidePhoto(lock.target(), lock.status().st_ino);
}

// What a rewrite that a killed process left behind is settled before the
// locked photo is read.
bool settleLockedPhoto(imglib::PhotoLock &lock, const char *path) {
    try {
        bool finished = false;
        return imglib::settlePendingEdit(journalOf(lock), lock.fd(), true, path, &finished) &&
               (!finished || lock.refreshStatus());
    } catch (...) {
        return false;
    }
}

// Writes the table as the locked photo's new file: beside it and renamed
// over it, or through a journal into its own file. 0 once the photo is the
// new file, -1 otherwise.
int writeLockedPhoto(const imglib::PhotoLock &lock, const char *path, const imglib::ExifBlock &block) {
    if (!imglib::mustKeepItsFile(lock) || !imglib::sameFileRewriteAvailable()) {
        return replaceLockedPhoto(lock, path, block);
    }
    bool unmarkable = false;
    try {
        if (imglib::rewriteThroughJournal(lock.fd(), lock.status(), journalOf(lock), path, block, true,
                                          &unmarkable)) {
            return 0;
        }
    } catch (...) {
        return -1;
    }
    // Without the mark an open through another link would not find the
    // journal: the new file replaces this name, and the other links keep
    // the old photo.
    return unmarkable ? replaceLockedPhoto(lock, path, block) : -1;
}

// The section table is process-wide: one rewrite at a time in the process.
// Never destroyed, as a thread may still be rewriting while the process
// exits.
std::mutex &rewriteMutex() {
    static std::mutex &m = *new std::mutex;
    return m;
}

// A patch keeps the photo's times as a replacement does: both become the
// old modification time.
void keepTimesOf(int fd, const struct stat &photo) {
    struct timespec times[2] = {photo.st_mtim, photo.st_mtim};
    (void)futimens(fd, times);
}
void keepTimes(const imglib::PhotoLock &lock) { keepTimesOf(lock.fd(), lock.status()); }

// After a failed patch: the bytes are back as they were, and so are the
// times that the write moved.
void reportFailedPatch(int fd, const struct stat &photo, const char *name) {
    int error = errno;
    struct timespec times[2] = {photo.st_atim, photo.st_mtim};
    (void)futimens(fd, times);
    imglib::noteErrnoFailure(error);
    IMGLIB_LOGE("Could not write the new EXIF block into %s: %s", name, std::strerror(error));
}

enum class Patch { Done, Failed, NotOne };

// The plan's changes written into the photo's own file: inside one sector
// directly, across sectors through the journal where the photo must keep
// its file. NotOne when the rewrite is no patch, or one that the rename
// does better.
Patch patchLockedPhoto(const imglib::PhotoLock &lock, const char *path, const imglib::ExifBlock &block,
                       const imglib::PatchPlan &plan) {
    imglib::ByteRange span = plan.span();
    if (span.length == 0) {
        keepTimes(lock);
        imglib::removeStaleReplacement(lock);
        return Patch::Done;  // the photo already holds this very block
    }
    const std::size_t at = static_cast<std::size_t>(span.offset - plan.blockOffset);
    const unsigned char *bytes = block.data.get() + at;
    bool patched;
    if (imglib::insideOneSector(span.offset, span.length)) {
        patched = imglib::patchSector(lock.fd(), span.offset, bytes, plan.oldBlock.data() + at, span.length);
    } else if (imglib::mustKeepItsFile(lock) && imglib::sameFileRewriteAvailable()) {
        bool unmarkable = false;
        patched = imglib::patchIntoSameFile(lock, span.offset, bytes, span.length, &unmarkable);
        if (unmarkable) return Patch::NotOne;
    } else {
        return Patch::NotOne;
    }
    if (!patched) {
        reportFailedPatch(lock.fd(), lock.status(), path);
        return Patch::Failed;
    }
    keepTimes(lock);
    imglib::removeStaleReplacement(lock);
    return Patch::Done;
}

// Whether the locked photo can take the new block as a patch. Without the
// lock another rewrite may be changing the same block: no patch then.
bool planLockedPhoto(const imglib::PhotoLock &lock, const imglib::ExifBlock &block, imglib::PatchPlan *plan) {
    if (!lock.exclusive() || block.size == 0 || !imglib::fitsApp1(block)) return false;
    return imglib::planPatch(lock.fd(), lock.status().st_size, block.data.get(), block.size, plan);
}

// The whole photo read into the table and written anew beside itself.
int rewriteWholePhoto(const imglib::PhotoLock &lock, const char *path, const imglib::ExifBlock &block) {
    std::lock_guard<std::mutex> table(rewriteMutex());
    ResetJpgfile();
    if (!readLockedPhoto(lock, path)) {
        return 0;
    }
    int written = writeLockedPhoto(lock, path, block);
    DiscardData();
    return written == 0 ? 1 : 0;
}

int rewriteInPlace(const char *path, ExifData *exifData, const imglib::PhotoIdentity *atOpen = nullptr) {
    // The photo first: waiting for another process's rewrite must not keep
    // this process's rewrites of other photos waiting too.
    imglib::PhotoLock lock;
    if (!lock.take(path) || !settleLockedPhoto(lock, path)) {
        return 0;
    }
    if (atOpen != nullptr && !imglib::unchangedSinceOpened(lock.fd(), lock.status(), *atOpen, path)) {
        return 0;
    }
    imglib::ExifBlock block;
    imglib::serializeExif(exifData, &block);
    imglib::PatchPlan plan;
    if (planLockedPhoto(lock, block, &plan)) {
        switch (patchLockedPhoto(lock, path, block, plan)) {
        case Patch::Done:
            return 1;
        case Patch::Failed:
            return 0;
        case Patch::NotOne:
            break;
        }
    }
    return rewriteWholePhoto(lock, path, block);
}

int rewriteToOutput(const char *path, const char *outputPath, ExifData *exifData) {
    std::lock_guard<std::mutex> table(rewriteMutex());
    ResetJpgfile();
    if (!imglib::readJpegFileHeld(path, READ_META | READ_IMAGE_DATA, imglib::Holding::ForTheWriter)) {
        return 0;
    }
    int saved = saveJPGFile(path, outputPath, exifData);
    DiscardData();
    return saved == 1 ? 1 : 0;
}

}  // namespace

int saveJPGFile(const char *path, const char *outputPath, ExifData *exifData) {
    if (outputPath != nullptr) {
        return WriteJpegFile(outputPath, exifData);
    }
    if (path == nullptr) {
        IMGLIB_LOGE("saveJPGFile: no path to write");
        return -1;
    }
    imglib::PhotoLock lock;
    // A journal left by a killed rewrite is settled all the same, though the
    // caller's table was read before: what is written is the caller's.
    if (!lock.take(path) || !settleLockedPhoto(lock, path)) {
        return -1;
    }
    imglib::ExifBlock block;
    imglib::serializeExif(exifData, &block);
    return writeLockedPhoto(lock, path, block);
}

int ModifyExif(const char *path, const char *outputPath, ExifData *exifData) {
    if (path == nullptr) {
        return 0;
    }
    try {
        return outputPath != nullptr ? rewriteToOutput(path, outputPath, exifData)
                                     : rewriteInPlace(path, exifData);
    } catch (...) {
        return 0;  // the table's lock could not be taken; nothing was touched
    }
}

namespace imglib {

int modifyExifChecked(const char *path, ExifData *exifData, const PhotoIdentity *atOpen) noexcept {
    if (path == nullptr) {
        return 0;
    }
    try {
        return rewriteInPlace(path, exifData, atOpen);
    } catch (...) {
        return 0;  // the table's lock could not be taken; nothing was touched
    }
}

std::mutex &sectionTableMutex() noexcept { return rewriteMutex(); }

void keepPhotoTimes(int fd, const struct stat &photo) noexcept { keepTimesOf(fd, photo); }

void reportFailedPatchOf(int fd, const struct stat &photo, const char *name) noexcept {
    reportFailedPatch(fd, photo, name);
}

}  // namespace imglib
