/*
 * Turns one photo into a ScannedPhoto: it is read by path or descriptor, and collect copies the
 * asked entries into one buffer with an offset per key. Both entry points clear the noted failure
 * before the read, because collect and the descriptor path take the reason for a failed photo from
 * it afterwards. Exceptions end here as IoError, since both functions are noexcept.
 */
#include "photo_scan.h"

#include "entry_reads.h"
#include "imglib_log.h"
#include "log_hold.h"
#include "photo_descriptor.h"
#include "stored_open.h"
#include "stored_reads.h"

namespace imglib {
namespace {

// Appends the entry of key to out; -1 when the photo holds none.
std::int32_t appendEntry(const PhotoRead &read, std::int32_t key, std::vector<unsigned char> *piece,
                         std::vector<unsigned char> *out) {
    // A key of 0x0001829A gives selector 1 and tag 0x829A.
    const int selector = key >> 16, tag = key & 0xFFFF;
    if (read.stored) {
        const IndexedEntry *entry = read.stored->entry(selector, tag);
        if (entry == nullptr) return -1;
        storedEntryBytes(*read.stored, *entry, piece);
    } else if (!modelEntryBytes(read.data.get(), selector, tag, piece)) {
        return -1;
    }
    // Taken before the insert, so it marks the entry's start: the first entry is at 0, and one
    // after a 20-byte entry at 20. Hence -1, not 0, for a missing one.
    const std::int32_t at = static_cast<std::int32_t>(out->size());
    out->insert(out->end(), piece->begin(), piece->end());
    return at;
}

// The entries of a photo read (or the reason it was not), as openReader
// judges a read: a JPEG without EXIF opens without entries.
void collect(const PhotoRead &read, const std::int32_t *keys, std::size_t keyCount, ScannedPhoto *out) {
    out->entries.clear();
    // Filled first, so every key has an answer even when the loop below never runs.
    out->offsets.assign(keyCount, -1);
    out->opened = read.holdsExif() || (read.opened == OpenStatus::Opened && read.isJpeg);
    if (!out->opened) {
        out->reason = lastFailure() != FailureReason::None ? lastFailure() : FailureReason::IoError;
        return;
    }
    out->reason = FailureReason::None;
    out->littleEndian = read.stored ? !read.stored->bigEndian()
                                    : read.data && exif_data_get_byte_order(read.data.get()) == EXIF_BYTE_ORDER_INTEL;
    std::vector<unsigned char> piece;
    for (std::size_t k = 0; k < keyCount && read.holdsExif(); ++k) {
        out->offsets[k] = appendEntry(read, keys[k], &piece, &out->entries);
    }
}

// An exception can come after collect has set opened and copied some entries, so both are taken
// back here.
void failed(FailureReason reason, ScannedPhoto *out) {
    out->opened = false;
    out->reason = reason;
    out->entries.clear();
}

}  // namespace

void scanPhotoAtPath(const std::string &path, const std::int32_t *keys, std::size_t keyCount,
                     ScannedPhoto *out) noexcept {
    clearFailure();
    LogHold hold;
    try {
        if (path.empty()) {
            failed(FailureReason::NoSuchFile, out);
        } else {
            collect(readPhotoAtPath(path), keys, keyCount, out);
        }
    } catch (...) {
        failed(FailureReason::IoError, out);
    }
    // Decided last, when opened is final; a photo that opened keeps its lines.
    if (!out->opened) hold.dropFailureLines();
}

void scanPhotoOfDescriptor(int fd, const std::int32_t *keys, std::size_t keyCount, ScannedPhoto *out) noexcept {
    clearFailure();
    LogHold hold;
    try {
        PhotoDescriptor photo;
        if (!photo.adopt(fd)) {
            failed(lastFailure() != FailureReason::None ? lastFailure() : FailureReason::IoError, out);
        } else {
            collect(readPhotoOfDescriptor(photo), keys, keyCount, out);
        }
    } catch (...) {
        failed(FailureReason::IoError, out);
    }
    if (!out->opened) hold.dropFailureLines();
}

}  // namespace imglib
