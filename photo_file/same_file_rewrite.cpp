// A patch written into the photo's own file through the journal: the
// journal's new file is the photo with the patched range replaced.
#include "same_file_rewrite.h"

#include <errno.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "failure_reason.h"
#include "imglib_log.h"
#include "journal.h"
#include "journal_mark.h"
#include "positional_io.h"

namespace imglib {
namespace {

constexpr std::size_t kCopyChunk = 1u << 20;


// The photo with [offset, offset + length) replaced by bytes, into out.
bool writePatchedCopy(int photoFd, off_t photoSize, off_t offset, const unsigned char *bytes,
                      std::size_t length, std::FILE *out) {
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[kCopyChunk]);
    if (!buffer) {
        errno = ENOMEM;
        return false;
    }
    const off_t end = offset + static_cast<off_t>(length);
    // Runs to photoSize alone, so the copy has the photo's length; patch bytes past that end would
    // be dropped, and patchThroughJournal refuses such a range beforehand.
    for (off_t at = 0; at < photoSize;) {
        std::size_t n = photoSize - at < static_cast<off_t>(kCopyChunk) ? static_cast<std::size_t>(photoSize - at)
                                                                         : kCopyChunk;
        if (!preadFully(photoFd, buffer.get(), n, at)) return false;
        const off_t chunkEnd = at + static_cast<off_t>(n);
        // The patch can straddle chunks, so each chunk takes only the part that overlaps it. With
        // offset 1048570 and length 10, the first 1 MiB chunk takes 6 bytes at its end and the
        // second takes the other 4 at its start, from bytes + 6.
        if (offset < chunkEnd && end > at) {
            off_t from = offset > at ? offset : at;
            off_t to = end < chunkEnd ? end : chunkEnd;
            std::memcpy(buffer.get() + (from - at), bytes + (from - offset), static_cast<std::size_t>(to - from));
        }
        if (std::fwrite(buffer.get(), 1, n, out) != n) return false;
        at = chunkEnd;
    }
    return true;
}

// The photo with a span replaced, as the journal's new bytes.
class PatchedCopy : public JournalNewBytes {
public:
    // Borrows what it is given: bytes and photoName must outlive the call to write, and the
    // descriptor is not closed here.
    PatchedCopy(int photoFd, off_t photoSize, off_t offset, const unsigned char *bytes, std::size_t length,
                const char *photoName)
        : photoFd_(photoFd), photoSize_(photoSize), offset_(offset), bytes_(bytes), length_(length),
          photoName_(photoName) {}
    bool write(JournalWriter &journal) override {
        std::FILE *out = journal.openNewBytesStream();
        bool copied = out != nullptr && writePatchedCopy(photoFd_, photoSize_, offset_, bytes_, length_, out);
        // Saved before fclose, which can overwrite errno.
        int error = errno;
        // Closing flushes what stdio still buffers, so a write error may show up only here and
        // then fails the copy. The stream is closed after a failed copy too, but the first error
        // is kept.
        if (out != nullptr && std::fclose(out) != 0 && copied) {
            copied = false;
            error = errno;
        }
        if (!copied) {
            IMGLIB_LOGE("Cannot write the journal for %s: %s", photoName_, std::strerror(error));
            noteErrnoFailure(error);
            errno = error;
        }
        return copied;
    }

private:
    int photoFd_;
    off_t photoSize_;
    off_t offset_;
    const unsigned char *bytes_;
    std::size_t length_;
    const char *photoName_;
};

}  // namespace

bool mustKeepItsFile(const PhotoLock &lock) noexcept { return lock.status().st_nlink > 1; }

bool sameFileRewriteAvailable() noexcept { return true; }

bool patchThroughJournal(const JournalRewrite &rewrite, off_t offset, const unsigned char *bytes,
                         std::size_t length) noexcept {
    const struct stat &photo = *rewrite.photo;
    // The patch may end exactly at the photo's end but not grow it: in a 1000-byte photo, offset
    // 990 takes at most 10 bytes.
    if (offset < 0 || offset + static_cast<off_t>(length) > photo.st_size) {
        errno = EINVAL;
        return false;
    }
    // An exception leaving a noexcept function would end the process, so it becomes a false
    // return.
    try {
        PatchedCopy copy(rewrite.photoFd, photo.st_size, offset, bytes, length, rewrite.photoName);
        return rewriteThroughMarkedJournal(rewrite, copy);
    } catch (...) {
        errno = ENOMEM;
        noteFailure(FailureReason::IoError);
        return false;
    }
}

}  // namespace imglib
