#include "photo_identity.h"

#include <cstring>
#include <vector>

#include "checksum64.h"
#include "failure_reason.h"
#include "imglib_log.h"
#include "positional_io.h"

namespace imglib {
namespace {

constexpr std::size_t kNotJpegHead = 64 * 1024;

// Feeds length bytes at `at` into sum. False when they cannot be read.
bool addBytes(int fd, off_t at, std::uint64_t length, Checksum64 *sum) {
    unsigned char chunk[16 * 1024];
    while (length > 0) {
        std::size_t n = length < sizeof chunk ? static_cast<std::size_t>(length) : sizeof chunk;
        if (!preadFully(fd, chunk, n, at)) return false;
        sum->add(chunk, n);
        at += static_cast<off_t>(n);
        length -= n;
    }
    return true;
}

// How many bytes lie ahead of the image data: the markers and segments
// from SOI through the SOS segment. The whole file when no SOS is found
// (a cut JPEG), its first bytes for a file that is no JPEG.
std::uint64_t headLengthOf(int fd, off_t size) {
    unsigned char soi[2];
    if (size < 2 || !preadFully(fd, soi, 2, 0) || soi[0] != 0xFF || soi[1] != 0xD8) {
        return static_cast<std::uint64_t>(size) < kNotJpegHead ? static_cast<std::uint64_t>(size)
                                                                : kNotJpegHead;
    }
    off_t at = 2;
    while (at + 2 <= size) {
        unsigned char marker[2];
        if (!preadFully(fd, marker, 2, at)) break;
        if (marker[0] != 0xFF) break;  // not a marker: the rest is taken whole
        if (marker[1] == 0xFF) {       // fill byte
            at += 1;
            continue;
        }
        if (marker[1] == 0xD8 || marker[1] == 0x01 || (marker[1] >= 0xD0 && marker[1] <= 0xD7)) {
            at += 2;  // markers without a length
            continue;
        }
        if (marker[1] == 0xD9) return static_cast<std::uint64_t>(at + 2);
        unsigned char length[2];
        if (at + 4 > size || !preadFully(fd, length, 2, at + 2)) break;
        off_t end = at + 2 + ((length[0] << 8) | length[1]);
        if (marker[1] == 0xDA || end > size) {
            return static_cast<std::uint64_t>(end < size ? end : size);
        }
        at = end;
    }
    return static_cast<std::uint64_t>(size);
}

bool sameTime(const struct timespec &a, const struct timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

PhotoIdentity identifyPhoto(int fd, const struct stat &st) noexcept {
    PhotoIdentity id;
    id.present = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = st.st_size;
    id.modified = st.st_mtim;
    id.headLength = headLengthOf(fd, st.st_size);
    Checksum64 sum;
    if (!addBytes(fd, 0, id.headLength, &sum)) {
        return PhotoIdentity();
    }
    id.headSum = sum.value();
    id.known = true;
    return id;
}

PhotoIdentity absentPhoto() noexcept {
    PhotoIdentity id;
    id.known = true;
    return id;
}

bool unchangedSinceOpened(int fd, const struct stat &st, const PhotoIdentity &atOpen,
                          const char *name) noexcept {
    if (!atOpen.known) {
        return true;  // nothing was read at the open that a commit could undo
    }
    bool same = false;
    if (atOpen.present && atOpen.device == st.st_dev && atOpen.inode == st.st_ino &&
        atOpen.size == st.st_size && sameTime(atOpen.modified, st.st_mtim)) {
        PhotoIdentity now = identifyPhoto(fd, st);
        same = now.known && now.headLength == atOpen.headLength && now.headSum == atOpen.headSum;
    }
    if (!same) {
        IMGLIB_LOGE("%s was changed since its tags were read; not rewritten", name);
        noteFailure(FailureReason::ChangedSinceOpened);
    }
    return same;
}

}  // namespace imglib
