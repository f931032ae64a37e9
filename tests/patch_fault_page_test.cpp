// A kill while the patch's bytes are copied into the page cache, with the
// source page of that copy not in memory: the copy waits for the page (a
// userfaultfd holds the fault), the process is killed there, and the photo
// is still the old file. It can be no other way because the library copies
// from one page of its own: the same kill in a copy whose source crosses
// into a missing page leaves the first part written, as the second case
// shows on a scratch file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/userfaultfd.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "jpeg_fixture.h"
#include "jpeg_layer.h"
#include "libc_hooks.h"

namespace {

std::size_t pageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

int openUserfaultfd() {
#ifdef SYS_userfaultfd
    int fd = static_cast<int>(syscall(SYS_userfaultfd, O_CLOEXEC));
    if (fd < 0) return -1;
    struct uffdio_api api {};
    api.api = UFFD_API;
    if (ioctl(fd, UFFDIO_API, &api) != 0) {
        close(fd);
        return -1;
    }
    return fd;
#else
    return -1;
#endif
}

// Why userfaultfd cannot be used here; "" when it can.
std::string userfaultfdUnavailable() {
    int fd = openUserfaultfd();
    if (fd < 0) return std::string("userfaultfd is not available: ") + std::strerror(errno);
    close(fd);
    return "";
}

// The bytes of a page made missing, kept for the answer to its fault. The
// fault hands them from one thread to the other through the kernel, which
// a thread checker cannot see: the mutex says it.
struct SavedPage {
    std::mutex mutex;
    std::vector<unsigned char> bytes;
};

// Makes the page at `page` missing and its faults wait on uffd: its bytes
// are saved to *saved first.
bool makeMissing(int uffd, unsigned char *page, SavedPage *saved) {
    {
        std::lock_guard<std::mutex> hold(saved->mutex);
        saved->bytes.assign(page, page + pageSize());
    }
    struct uffdio_register reg {};
    reg.range.start = reinterpret_cast<std::uintptr_t>(page);
    reg.range.len = pageSize();
    reg.mode = UFFDIO_REGISTER_MODE_MISSING;
    return ioctl(uffd, UFFDIO_REGISTER, &reg) == 0 && madvise(page, pageSize(), MADV_DONTNEED) == 0;
}

// In the child: waits for the first fault on uffd, tells the parent on
// `report`, then either answers it with the saved bytes (the copy goes on)
// or leaves it waiting for the kill.
void answerFirstFault(int uffd, int report, SavedPage *saved, bool resolve) {
    struct uffd_msg msg {};
    if (read(uffd, &msg, sizeof msg) != static_cast<ssize_t>(sizeof msg) || msg.event != UFFD_EVENT_PAGEFAULT) {
        _exit(3);
    }
    // The raw call: the libc hooks see write() too, and this thread must not
    // run the hook that the patching thread installs.
    if (syscall(SYS_write, report, "f", 1) != 1) _exit(3);
    if (!resolve) {
        for (;;) pause();
    }
    std::uintptr_t page = static_cast<std::uintptr_t>(msg.arg.pagefault.address) & ~(pageSize() - 1);
    std::lock_guard<std::mutex> hold(saved->mutex);
    struct uffdio_copy copy {};
    copy.dst = page;
    copy.src = reinterpret_cast<std::uintptr_t>(saved->bytes.data());
    copy.len = pageSize();
    if (ioctl(uffd, UFFDIO_COPY, &copy) != 0) _exit(3);
}

struct Child {
    pid_t pid = -1;
    bool faulted = false;  // the copy reached the missing page
    int status = 0;
};

// Runs body in a child with a userfaultfd whose first fault is reported
// (and answered when resolve); kills the child at the fault unless resolve.
template <typename Body>
Child runFaulting(bool resolve, Body body) {
    int report[2];
    Child c;
    if (pipe(report) != 0) return c;
    c.pid = fork();
    if (c.pid == 0) {
        close(report[0]);
        int uffd = openUserfaultfd();
        if (uffd < 0) _exit(4);
        SavedPage saved;
        std::thread handler([&] { answerFirstFault(uffd, report[1], &saved, resolve); });
        int result = body(uffd, &saved);
        handler.join();
        _exit(result);
    }
    close(report[1]);
    char f = 0;
    c.faulted = read(report[0], &f, 1) == 1;
    close(report[0]);
    if (c.faulted && !resolve) kill(c.pid, SIGKILL);
    waitpid(c.pid, &c.status, 0);
    return c;
}

class PatchSourcePage : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file("photo.jpg");
    imglib::ExifDataPtr oldExif = newExifData();
    imglib::ExifDataPtr newExif = newExifData();
    Bytes oldFile, newFile;

    void SetUp() override {
        std::string why = userfaultfdUnavailable();
        if (!why.empty()) GTEST_SKIP() << why;
        addAscii(oldExif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "OldMake");
        addAscii(newExif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "NewMake");
        Bytes rest = concat({segment(0xDB, payload("", 65)), sosSegment(), payload("", 100000), Bytes{0xFF, 0xD9}});
        oldFile = concat({jpeg({segment(0xE1, exifBlock(oldExif.get()))}), rest});
        newFile = concat({jpeg({segment(0xE1, exifBlock(newExif.get()))}), rest});
        writeFile(path, oldFile);
    }

    // The patch in a child whose pwrite finds its source page missing.
    Child patchWithMissingSource(bool resolve) {
        return runFaulting(resolve, [this](int uffd, SavedPage *saved) {
            bool armed = false;
            libc_hooks::Scoped hook([&](const libc_hooks::Event &e) {
                if (e.after || e.call != libc_hooks::Call::Pwrite || armed) return 0;
                armed = true;
                std::uintptr_t source = reinterpret_cast<std::uintptr_t>(e.buffer);
                auto *page = reinterpret_cast<unsigned char *>(source & ~(pageSize() - 1));
                // The whole source lies in this one page.
                if ((source + e.length - 1) / pageSize() != source / pageSize()) _exit(5);
                if (!makeMissing(uffd, page, saved)) _exit(6);
                return 0;
            });
            return ModifyExif(path.c_str(), nullptr, newExif.get()) == 1 ? 0 : 1;
        });
    }
};

TEST_F(PatchSourcePage, KilledWhileItsCopyWaitsForTheSourcePageThePhotoIsTheOldFile) {
    Child killed = patchWithMissingSource(false);
    ASSERT_TRUE(killed.faulted) << "the copy never reached the missing page (status " << killed.status << ")";
    ASSERT_TRUE(WIFSIGNALED(killed.status) && WTERMSIG(killed.status) == SIGKILL) << killed.status;
    EXPECT_EQ(readFile(path), oldFile);

    // The same fault answered: the copy goes on and the patch is whole.
    Child answered = patchWithMissingSource(true);
    ASSERT_TRUE(answered.faulted);
    ASSERT_TRUE(WIFEXITED(answered.status) && WEXITSTATUS(answered.status) == 0) << answered.status;
    EXPECT_EQ(readFile(path), newFile);
}

// Why the source must lie in one page: a pwrite of 200 bytes whose source
// crosses into a missing page, killed while it waits, has written the part
// from the first page.
TEST_F(PatchSourcePage, ASourceAcrossIntoAMissingPageIsSplitByTheKill) {
    std::string scratch = dir.file("scratch");
    writeFile(scratch, Bytes(1024, 'o'));
    Child killed = runFaulting(false, [&](int uffd, SavedPage *saved) {
        void *p = mmap(nullptr, 2 * pageSize(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return 7;
        auto *pages = static_cast<unsigned char *>(p);
        std::memset(pages, 'n', 2 * pageSize());
        if (!makeMissing(uffd, pages + pageSize(), saved)) return 6;
        int fd = open(scratch.c_str(), O_WRONLY);
        return pwrite(fd, pages + pageSize() - 100, 200, 0) == 200 ? 0 : 1;
    });
    ASSERT_TRUE(killed.faulted);
    ASSERT_TRUE(WIFSIGNALED(killed.status) && WTERMSIG(killed.status) == SIGKILL) << killed.status;
    Bytes after = readFile(scratch);
    Bytes split = concat({Bytes(100, 'n'), Bytes(924, 'o')});
    EXPECT_EQ(after, split) << "the part from the page in memory was written, the rest not";
}

}  // namespace
