#include "stored_open.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cstring>

#include "exif_loading.h"
#include "failure_reason.h"
#include "pending_edit.h"
#include "exif_head.h"
#include "pread_stream.h"
#include "unique_fd.h"

namespace imglib {
namespace {

constexpr unsigned char kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};

// The photo open at fd (regular, locked, settled), of size bytes, read.
void readOpenPhoto(int fd, std::uint64_t size, StoredLayout *layout, PhotoRead *read) {
    ExifHead head = readExifHead(fd, size, layout != nullptr);
    if (head.found == ExifHead::Found::Unusual) {
        // The section reader and libexif's loader, as every read was made.
        FilePtr in = openPreadStream(fd);
        if (!in) {
            noteFailure(FailureReason::IoError);
            return;
        }
        read->data = exifOfOpenStream(in.get(), &read->isJpeg, layout);
        return;
    }
    if (layout != nullptr) {
        try {
            if (head.found == ExifHead::Found::Exif && head.app1.size() > sizeof kExifHeader &&
                std::memcmp(head.app1.data(), kExifHeader, sizeof kExifHeader) == 0) {
                layout->tiffAt = static_cast<off_t>(head.app1At + sizeof kExifHeader);
            }
            layout->hasXmp = head.hasXmp;
            layout->xmp = std::move(head.xmp);
        } catch (...) {
            *layout = StoredLayout();
        }
    }
    if (head.found == ExifHead::Found::NoExif) {
        read->isJpeg = true;
        return;
    }
    read->stored = StoredExif::adopt(head.app1);
    if (read->stored) return;
    read->data = loadExifBlock(head.app1.data(), static_cast<unsigned int>(head.app1.size()));
    if (read->data && layout != nullptr && layout->tiffAt >= 0) {
        // libexif's model keeps no block to map the values from later.
        try {
            layout->values = mapTiffValues(head.app1.data() + sizeof kExifHeader,
                                           head.app1.size() - sizeof kExifHeader);
        } catch (...) {
            *layout = StoredLayout();
        }
    }
}

}  // namespace

PhotoRead readPhotoAtPath(const std::string &path, StoredLayout *layout) noexcept {
    PhotoRead read;
    try {
        // O_NONBLOCK: the open of a FIFO returns at once; on a regular file
        // it changes nothing, so the descriptor is read as it is.
        UniqueFd fd(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
        if (!fd) {
            const int error = errno;
            if (error == EISDIR || error == ENXIO) {
                noteFailure(FailureReason::NotARegularFile);
                read.opened = OpenStatus::NotRegular;
            }
            noteErrnoFailure(error);
            return read;
        }
        struct stat st;
        if (fstat(fd.get(), &st) != 0) {
            noteErrnoFailure(errno);
            return read;
        }
        if (!S_ISREG(st.st_mode)) {
            noteFailure(FailureReason::NotARegularFile);
            read.opened = OpenStatus::NotRegular;
            return read;
        }
        read.opened = OpenStatus::Opened;
        DescriptorLock lock(fd.get());
        if (!settlePathForReading(fd.get(), path, lock)) {
            read.opened = OpenStatus::Unsettled;
            return read;
        }
        readOpenPhoto(fd.get(), static_cast<std::uint64_t>(st.st_size), layout, &read);
        // The close lets go of the lock: no unlock of its own.
        lock.leaveToClose();
    } catch (...) {
        noteFailure(FailureReason::IoError);
        read.stored.reset();
        read.data.reset();
    }
    return read;
}

PhotoRead readPhotoOfDescriptor(const PhotoDescriptor &photo, StoredLayout *layout) noexcept {
    PhotoRead read;
    read.opened = OpenStatus::Unsettled;
    try {
        DescriptorRead held(photo);  // settled first, as loadExifOfDescriptor reads
        if (!held.settled()) return read;
        read.opened = OpenStatus::Opened;
        struct stat st;
        if (fstat(photo.fd(), &st) != 0) {
            noteErrnoFailure(errno);
            return read;
        }
        readOpenPhoto(photo.fd(), static_cast<std::uint64_t>(st.st_size), layout, &read);
    } catch (...) {
        noteFailure(FailureReason::IoError);
        read.stored.reset();
        read.data.reset();
    }
    return read;
}

}  // namespace imglib
