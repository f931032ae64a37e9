// Replaces a JPEG file's EXIF block. In place, the photo is locked against
// other rewrites, its segments are read from the locked file, and the new
// file is written beside it, given the photo's owner, mode, attributes and
// times, made durable and only then renamed over it: whenever a process
// stops, the path holds the complete old file or the complete new one.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <new>
#include <string>

#include "carry_over.h"
#include "failure_reason.h"
#include "imglib_log.h"
#include "jpeg_writer.h"
#include "photo_lock.h"
#include "replacement_name.h"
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
            if (errno == ENOSPC || errno == EDQUOT) imglib::noteErrnoFailure(errno);
            imglib::noteFailure(imglib::FailureReason::AccessDenied);  // the folder refuses it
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
    const imglib::PhotoLock &lock_;
    std::string name_;
};

std::string directoryOf(const std::string &path) {
    std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Makes the rename durable. Some file systems cannot sync a directory; the
// new file is in place all the same.
void syncDirectoryOf(const std::string &path) {
    int fd = open(directoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
    imglib::noteFailure(imglib::FailureReason::NotAJpeg);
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
    if (!lock.take(path)) {
        return 0;
    }
    std::lock_guard<std::mutex> table(rewriteMutex());
    ResetJpgfile();
    if (!readLockedPhoto(lock, path)) {
        return 0;
    }
    int replaced = replaceLockedPhoto(lock, path, exifData);
    DiscardData();
    return replaced == 0 ? 1 : 0;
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
    return replaceLockedPhoto(lock, path, exifData);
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
