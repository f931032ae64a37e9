// Replaces a JPEG file's EXIF block. In place, the new file is written
// beside the photo, made durable, given the old file's mode and times, and
// only then renamed over it: whenever the process stops, the path holds the
// complete old file or the complete new one.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <new>
#include <string>

#include "imglib_log.h"
#include "jpeg_writer.h"
#include "section_table.h"

namespace {

const char kBackupSuffix[] = ".t";

// The new file beside the photo. It is created exclusively, refusing to
// follow or reuse anything already at the name, so that nothing planted
// there can redirect the write; before it is closed it is flushed to disk
// and given the old file's mode and modification time.
class NewFileBesidePhoto : public imglib::OutputFile {
public:
    explicit NewFileBesidePhoto(const struct stat *old) : old_(old) {}

    std::FILE *open(const char *path) override {
        // Created with the photo's own permissions, so the copy is never
        // more open than the photo, and stays readable where fchmod fails.
        mode_t mode = old_ != nullptr ? (old_->st_mode & 0777) : 0666;
        int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            return nullptr;
        }
        std::FILE *out = fdopen(fd, "wb");
        if (out == nullptr) {
            close(fd);
            unlink(path);
        }
        return out;
    }

    bool beforeClose(std::FILE *out) override {
        if (std::fflush(out) != 0) {
            return false;
        }
        int fd = fileno(out);
        if (old_ != nullptr) {
            // As with chmod and utime, a failure here keeps the rewrite going.
            (void)fchmod(fd, old_->st_mode & 07777);
            struct timespec times[2] = {old_->st_mtim, old_->st_mtim};
            (void)futimens(fd, times);
        }
        return fsync(fd) == 0;
    }

private:
    const struct stat *old_;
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

int saveJPGFileInPlace(const char *path, ExifData *exifData) {
    std::string backup;
    try {
        backup = std::string(path) + kBackupSuffix;
    } catch (...) {
        IMGLIB_LOGE("WriteJpegFile failed, restoring from backup file");
        return -1;
    }
    // A file left by a rewrite that did not end is not the photo: the photo
    // stays under its own name until the new file replaces it.
    (void)unlink(backup.c_str());

    struct stat old;
    bool haveOld = stat(path, &old) == 0;
    NewFileBesidePhoto output(haveOld ? &old : nullptr);
    if (!imglib::writeJpegFileWith(backup.c_str(), exifData, output)) {
        IMGLIB_LOGE("WriteJpegFile failed, restoring from backup file");
        (void)unlink(backup.c_str());
        return -1;
    }
    if (rename(backup.c_str(), path) != 0) {
        IMGLIB_LOGE("Could not put the new file in place of %s", path);
        (void)unlink(backup.c_str());
        return -1;
    }
    syncDirectoryOf(path);
    return 0;
}

std::mutex &rewriteMutex() {
    static std::mutex m;
    return m;
}

}  // namespace

int saveJPGFile(const char *path, const char *outputPath, ExifData *exifData) {
    if (outputPath != nullptr) {
        return WriteJpegFile(outputPath, exifData);
    }
    if (path == nullptr) {
        return -1;
    }
    return saveJPGFileInPlace(path, exifData);
}

int ModifyExif(const char *path, const char *outputPath, ExifData *exifData) {
    if (path == nullptr) {
        return 0;
    }
    try {
        // The section table is process-wide: one rewrite at a time.
        std::lock_guard<std::mutex> lock(rewriteMutex());
        ResetJpgfile();
        if (!ReadJpegFile(path, READ_META | READ_IMAGE_DATA)) {
            return 0;
        }
        int saved = saveJPGFile(path, outputPath, exifData);
        DiscardData();
        bool written = outputPath != nullptr ? saved == 1 : saved == 0;
        return written ? 1 : 0;
    } catch (...) {
        return 0;  // the lock could not be taken; nothing was touched
    }
}
