#include "photo_identity.h"

#include <cstring>
#include <new>
#include <vector>

#include "checksum64.h"
#include "failure_reason.h"
#include "imglib_log.h"
#include "positional_io.h"

namespace imglib {
namespace {

constexpr std::size_t kNotJpegHead = 64 * 1024;

// The file's first bytes, read ahead in large chunks as the scan of the
// segment heads asks for them, so that the scan and the checksum read the
// head once with a few preads instead of two for each segment. The buffer
// ends at kMostBuffered (a patch stays within a few hundred KiB above the
// process): beyond it (a cut JPEG taken whole, a head of
// unusual size) bytes are read where they are asked for, as before.
class HeadBytes {
public:
    HeadBytes(int fd, off_t size) : fd_(fd), size_(size) {}

    // The n bytes at `at` into out; false when they cannot be read.
    bool read(off_t at, unsigned char *out, std::size_t n) {
        const std::uint64_t end = static_cast<std::uint64_t>(at) + n;
        if (end > have_.size() && end <= kMostBuffered) fill(end);
        if (end <= have_.size()) {
            std::memcpy(out, have_.data() + static_cast<std::size_t>(at), n);
            return true;
        }
        return preadFully(fd_, out, n, at);
    }

    // Feeds the bytes [0, length) into sum; false when they cannot be read.
    bool sum(std::uint64_t length, Checksum64 *sum) {
        if (length > have_.size() && length <= kMostBuffered) fill(length);
        const std::uint64_t buffered = length < have_.size() ? length : have_.size();
        sum->add(have_.data(), static_cast<std::size_t>(buffered));
        return addRest(static_cast<off_t>(buffered), length - buffered, sum);
    }

private:
    static constexpr std::uint64_t kChunk = 32 * 1024;
    static constexpr std::uint64_t kMostBuffered = 256 * 1024;

    // Reads on from the buffer's end until it holds at least `end` bytes, in
    // whole chunks while the file has them. A failed or short read leaves
    // the buffer where it was: the caller reads the bytes directly.
    void fill(std::uint64_t end) {
        std::uint64_t want = (end + kChunk - 1) / kChunk * kChunk;
        if (want > kMostBuffered) want = kMostBuffered;
        if (want > static_cast<std::uint64_t>(size_)) want = static_cast<std::uint64_t>(size_);
        if (want <= have_.size()) return;
        const std::size_t from = have_.size();
        try {
            have_.resize(static_cast<std::size_t>(want));
        } catch (const std::bad_alloc &) {
            return;  // read where asked
        }
        if (!preadFully(fd_, have_.data() + from, have_.size() - from, static_cast<off_t>(from))) {
            have_.resize(from);
        }
    }

    bool addRest(off_t at, std::uint64_t length, Checksum64 *sum) {
        unsigned char chunk[16 * 1024];
        while (length > 0) {
            std::size_t n = length < sizeof chunk ? static_cast<std::size_t>(length) : sizeof chunk;
            if (!preadFully(fd_, chunk, n, at)) return false;
            sum->add(chunk, n);
            at += static_cast<off_t>(n);
            length -= n;
        }
        return true;
    }

    int fd_;
    off_t size_;
    std::vector<unsigned char> have_;
};

// How many bytes lie ahead of the image data: the markers and segments
// from SOI through the SOS segment. The whole file when no SOS is found
// (a cut JPEG), its first bytes for a file that is no JPEG.
std::uint64_t headLengthOf(HeadBytes &bytes, off_t size) {
    unsigned char soi[2];
    if (size < 2 || !bytes.read(0, soi, 2) || soi[0] != 0xFF || soi[1] != 0xD8) {
        return static_cast<std::uint64_t>(size) < kNotJpegHead ? static_cast<std::uint64_t>(size)
                                                                : kNotJpegHead;
    }
    off_t at = 2;
    while (at + 2 <= size) {
        unsigned char marker[2];
        if (!bytes.read(at, marker, 2)) break;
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
        if (at + 4 > size || !bytes.read(at + 2, length, 2)) break;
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
    HeadBytes bytes(fd, st.st_size);
    id.headLength = headLengthOf(bytes, st.st_size);
    Checksum64 sum;
    if (!bytes.sum(id.headLength, &sum)) {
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
