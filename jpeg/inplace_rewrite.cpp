// Replaces a JPEG file's EXIF block. In place, the photo is locked against
// other rewrites, an interrupted rewrite of it is settled, its segments are
// read from the locked file, and the new file is written beside it, given
// the photo's owner, mode, attributes and times, made durable and only then
// renamed over it: whenever a process stops, the path holds the complete
// old file or the complete new one. A photo that must keep its own file (a
// caller's descriptor, several hard links) gets the new file through a
// journal instead, with the same promise.
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <new>
#include <string>

#include "carry_over.h"
#include "failure_reason.h"
#include "imglib_log.h"
#include "inplace_rewrite.h"
#include "journal.h"
#include "jpeg_writer.h"
#include "pending_edit.h"
#include "photo_lock.h"
#include "pread_stream.h"
#include "replacement_name.h"
#include "same_file_rewrite.h"
#include "section_reader.h"
#include "section_table.h"

namespace {

// The new file beside the locked photo. Its messages name the photo, the
// file that the caller asked for.
class ReplacementBesidePhoto : public imglib::OutputFile {
public:
    explicit ReplacementBesidePhoto(const imglib::PhotoLock &lock) : lock_(lock) {}

    std::FILE *open(const char * /*photo*/) override {
        // Created with the photo's own permissions, so the copy is never
        // more open than the photo, and stays readable where fchmod fails.
        imglib::UniqueFd fd = imglib::createReplacement(lock_, lock_.status().st_mode & 0777, &name_);
        if (!fd) {
            return nullptr;
        }
        std::FILE *out = fdopen(fd.get(), "wb");
        if (out == nullptr) {
            fd.reset();
            discard();
            return nullptr;
        }
        (void)fd.release();
        return out;
    }

    bool beforeClose(std::FILE *out) override {
        if (std::fflush(out) != 0) {
            return false;
        }
        int fd = fileno(out);
        imglib::carryOverMetadata(lock_.fd(), lock_.status(), fd);
        return fsync(fd) == 0;
    }

    const std::string &name() const { return name_; }

    // Removes the new file; only this rewrite writes under its name.
    void discard() {
        if (!name_.empty()) (void)unlink(name_.c_str());
        name_.clear();
    }

private:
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
    if (ReadJpegSections(lock.stream(), READ_META | READ_IMAGE_DATA) != 0) {
        return true;
    }
    IMGLIB_LOGD("Cannot parse JPEG sections for file: %s", path);
    DiscardData();
    return false;
}

// Writes the table beside the locked photo and renames it over the
// photo's own file (a link at path stays a link). 0 once the new file is
// in place, -1 when the photo is as it was.
int replaceLockedPhoto(const imglib::PhotoLock &lock, const char *path, ExifData *exifData) {
    try {
        ReplacementBesidePhoto output(lock);
        if (!imglib::writeJpegFileWith(path, exifData, output)) {
            IMGLIB_LOGE("WriteJpegFile failed, restoring from backup file");
            output.discard();
            return -1;
        }
        if (rename(output.name().c_str(), lock.target().c_str()) != 0) {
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

// A photo with other hard links keeps its own file: a new file renamed over
// one name would leave the others with the old photo.
bool keepsItsFile(const imglib::PhotoLock &lock) { return lock.status().st_nlink > 1; }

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
int writeLockedPhoto(imglib::PhotoLock &lock, const char *path, ExifData *exifData) {
    if (!keepsItsFile(lock)) {
        return replaceLockedPhoto(lock, path, exifData);
    }
    try {
        return imglib::rewriteThroughJournal(lock.fd(), lock.status(), journalOf(lock), path, exifData) ? 0
                                                                                                         : -1;
    } catch (...) {
        return -1;
    }
}

// The section table is process-wide: one rewrite at a time in the process.
// Never destroyed, as a thread may still be rewriting while the process
// exits.
std::mutex &rewriteMutex() {
    static std::mutex &m = *new std::mutex;
    return m;
}

int rewriteInPlace(const char *path, ExifData *exifData) {
    // The photo first: waiting for another process's rewrite must not keep
    // this process's rewrites of other photos waiting too.
    imglib::PhotoLock lock;
    if (!lock.take(path) || !settleLockedPhoto(lock, path)) {
        return 0;
    }
    std::lock_guard<std::mutex> table(rewriteMutex());
    ResetJpgfile();
    if (!readLockedPhoto(lock, path)) {
        return 0;
    }
    int written = writeLockedPhoto(lock, path, exifData);
    DiscardData();
    return written == 0 ? 1 : 0;
}

// The segments and image data of a caller's photo, into the table, read
// without moving the caller's file position.
bool readDescriptorPhoto(const imglib::PhotoDescriptor &photo) {
    imglib::FilePtr in = imglib::openPreadStream(photo.fd());
    if (in && ReadJpegSections(in.get(), READ_META | READ_IMAGE_DATA) != 0) {
        return true;
    }
    IMGLIB_LOGD("Cannot parse JPEG sections for file: %s", photo.name());
    imglib::noteFailure(imglib::FailureReason::NotAJpeg);
    DiscardData();
    return false;
}

int rewriteDescriptorPhoto(const imglib::PhotoDescriptor &photo, const std::string &journalDir,
                           ExifData *exifData) {
    if (!photo.checkWritable()) {
        return 0;
    }
    if (journalDir.empty()) {
        IMGLIB_LOGE("No journal folder for a rewrite through %s", photo.name());
        imglib::noteFailure(imglib::FailureReason::IoError);
        return 0;
    }
    imglib::DescriptorLock lock(photo.fd());
    if (!lock.take(LOCK_EX)) {
        IMGLIB_LOGD("No lock on %s: the file system refuses it", photo.name());
    }
    struct stat st;
    if (!photo.status(&st)) {
        imglib::noteErrnoFailure(errno);
        return 0;
    }
    std::string journal = imglib::journalPathFor(journalDir, st.st_ino);
    if (!imglib::settlePendingEdit(journal, photo.fd(), true, photo.name()) || !photo.status(&st)) {
        return 0;
    }
    std::lock_guard<std::mutex> table(rewriteMutex());
    ResetJpgfile();
    if (!readDescriptorPhoto(photo)) {
        return 0;
    }
    bool written = imglib::rewriteThroughJournal(photo.fd(), st, journal, photo.name(), exifData);
    DiscardData();
    return written ? 1 : 0;
}

int rewriteToOutput(const char *path, const char *outputPath, ExifData *exifData) {
    std::lock_guard<std::mutex> table(rewriteMutex());
    ResetJpgfile();
    if (!ReadJpegFile(path, READ_META | READ_IMAGE_DATA)) {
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
    if (!lock.take(path)) {
        return -1;
    }
    // A journal left by a killed rewrite is settled all the same, though the
    // caller's table was read before: what is written is the caller's.
    if (!settleLockedPhoto(lock, path)) {
        return -1;
    }
    return writeLockedPhoto(lock, path, exifData);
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

int rewriteThroughDescriptor(const PhotoDescriptor &photo, const std::string &journalDir,
                             ExifData *exifData) noexcept {
    try {
        return rewriteDescriptorPhoto(photo, journalDir, exifData);
    } catch (...) {
        return 0;  // the table's lock could not be taken; nothing was touched
    }
}

}  // namespace imglib
