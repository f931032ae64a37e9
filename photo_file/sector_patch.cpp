#include "sector_patch.h"

#include <errno.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

#include "positional_io.h"

namespace imglib {
namespace {

// One anonymous page of its own, unmapped with its owner: nothing else of
// the process shares it, and it is in memory once the bytes are copied in.
class ScratchPage {
public:
    ScratchPage() noexcept {
        long page = sysconf(_SC_PAGESIZE);
        size_ = page > 0 ? static_cast<std::size_t>(page) : 4096;
        void *p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        page_ = p == MAP_FAILED ? nullptr : static_cast<unsigned char *>(p);
    }
    ~ScratchPage() {
        if (page_ != nullptr) munmap(page_, size_);
    }
    ScratchPage(const ScratchPage &) = delete;
    ScratchPage &operator=(const ScratchPage &) = delete;

    unsigned char *get() const noexcept { return page_; }
    std::size_t size() const noexcept { return size_; }

private:
    unsigned char *page_ = nullptr;
    std::size_t size_ = 0;
};

// One pwrite of the whole range. A short write (a full file system
// refusing new blocks, a signal) has changed part of the range.
enum class Written { All, Nothing, Part };

Written writeOnce(int fd, off_t offset, const unsigned char *source, std::size_t length) noexcept {
    ssize_t n;
    do {
        n = pwrite(fd, source, length, offset);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(length)) return Written::All;
    return n <= 0 ? Written::Nothing : Written::Part;
}

}  // namespace

bool insideOneSector(off_t offset, std::size_t length) noexcept {
    if (offset < 0 || length == 0 || length > static_cast<std::size_t>(kSectorSize)) return false;
    off_t last = offset + static_cast<off_t>(length) - 1;
    return offset / kSectorSize == last / kSectorSize;
}

bool patchSector(int fd, off_t offset, const unsigned char *bytes, const unsigned char *previous,
                 std::size_t length) noexcept {
    if (!insideOneSector(offset, length)) return false;
    ScratchPage scratch;
    if (scratch.get() == nullptr) return false;
    // At the range's own place in its sector: well inside the page.
    unsigned char *source = scratch.get() + offset % kSectorSize;
    std::memcpy(source, bytes, length);
    Written written = writeOnce(fd, offset, source, length);
    if (written == Written::All && syncFileData(fd)) return true;
    int error = errno;
    if (written != Written::Nothing) {
        // Part of the range was written, or all of it and the disk said no
        // to the sync (the page cache holds the new bytes all the same):
        // the old ones go back, so that what is read is the old photo.
        std::memcpy(source, previous, length);
        if (writeOnce(fd, offset, source, length) == Written::All) (void)syncFileData(fd);
    }
    errno = error;
    return false;
}

}  // namespace imglib
