// Handles on a photo handed over as a descriptor, and commits into the file
// a handle was opened from: the same new bytes as a rewrite by path, the
// photo's own file kept (inode, links, mode, time), the caller's
// descriptor left open at its position, and the descriptors that cannot be
// used refused with their reason and one log line.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <libexif/exif-utils.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "exif_handle.h"
#include "photo_opens.h"
#include "commit_codes.h"
#include "entry_store.h"
#include "failure_reason.h"
#include "fake_jni.h"
#include "descriptor_rewrite.h"
#include "photo_descriptor.h"
#include "jpeg_fixture.h"
#include "libc_hooks.h"
#include "mounts.h"
#include "log_capture.h"
#include "test_files.h"

namespace {

using imglib::FailureReason;

const int kOrientationTag = 0x0112;
const struct timespec kOldTime = {1400000000, 123456789};

struct stat statOf(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st;
}

int reasonCode(FailureReason r) { return static_cast<int>(r); }

class DescriptorHandles : public ::testing::Test {
protected:
    FakeJni jni;
    TempDir dir;
    std::string journals = dir.file("journals");
    std::string path = dir.file("photo.jpg");

    void SetUp() override { ASSERT_EQ(mkdir(journals.c_str(), 0700), 0); }

    // A photo as a camera writes it: APP0, then EXIF (Make, Orientation 1),
    // then the image; a first rewrite drops APP0 and so changes the layout.
    static Bytes cameraPhoto() {
        return cameraPhotoWithImage(300000);
    }

    void writePhoto(const std::string &at) {
        writeFile(at, cameraPhoto());
        ASSERT_EQ(chmod(at.c_str(), 0640), 0);
        struct timespec times[2] = {kOldTime, kOldTime};
        ASSERT_EQ(utimensat(AT_FDCWD, at.c_str(), times, 0), 0);
    }

    // What the rename path makes of the photo: the bytes every other way of
    // rewriting it must give.
    Bytes rewrittenByPath() {
        std::string copy = dir.file("by-path.jpg");
        writePhoto(copy);
        EXPECT_EQ(commitAtPath(copy, 6), 0);
        Bytes out = readFile(copy);
        unlink(copy.c_str());
        return out;
    }

    int commitAtPath(const std::string &at, int orientation) {
        jint handle = modifyExifDataBegin(jni.env(), nullptr, jni.string(at));
        if (handle == 0) return -100;
        EXPECT_EQ(setExifTagInt(nullptr, nullptr, handle, 0, kOrientationTag, orientation), 0);
        return commitToOriginEnding(handle, "");
    }

    int commitThrough(int fd, int orientation) {
        jint handle = imglib::openOnDescriptor(fd, journals, imglib::OpenFor::Editing).handle;
        if (handle == 0) return -100;
        EXPECT_EQ(setExifTagInt(nullptr, nullptr, handle, 0, kOrientationTag, orientation), 0);
        return commitToOriginEnding(handle, journals);
    }
};

// A layout change written into the photo's own file gives byte for byte the
// file that the rename path gives, through a descriptor as through a path
// with a second hard link; the file keeps its inode, every link sees it,
// mode and time stay; no journal is left; the caller's descriptor is open
// and where it was.
TEST_F(DescriptorHandles, TheOwnFileGetsTheBytesOfTheRenamePath) {
    const Bytes expected = rewrittenByPath();
    ASSERT_NE(expected, cameraPhoto());
    enum How { Descriptor, SecondLink, DescriptorAndSecondLink };
    for (How how : {Descriptor, SecondLink, DescriptorAndSecondLink}) {
        SCOPED_TRACE(how);
        writePhoto(path);
        std::string other = dir.file("other-name.jpg");
        if (how != Descriptor) {
            ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
        }
        ino_t inode = statOf(path).st_ino;
        if (how == SecondLink) {
            EXPECT_EQ(commitAtPath(path, 6), 0);
        } else {
            int fd = open(path.c_str(), O_RDWR);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(lseek(fd, 1234, SEEK_SET), 1234);
            EXPECT_EQ(commitThrough(fd, 6), 0);
            EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 1234) << "the caller's position moved";
            EXPECT_NE(fcntl(fd, F_GETFD), -1) << "the caller's descriptor was closed";
            close(fd);
        }
        EXPECT_EQ(readFile(path), expected);
        struct stat st = statOf(path);
        EXPECT_EQ(st.st_ino, inode);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_mtim.tv_sec, kOldTime.tv_sec);
        EXPECT_EQ(st.st_mtim.tv_nsec, kOldTime.tv_nsec);
        if (how != Descriptor) {
            EXPECT_EQ(readFile(other), expected);
            EXPECT_EQ(st.st_nlink, 2u);
            unlink(other.c_str());
        }
        EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"journals", "photo.jpg"}));
        EXPECT_TRUE(directoryEntries(journals).empty());
        unlink(path.c_str());
    }
}

// A second edit through the descriptor changes no length, and the reader
// on a descriptor sees it; neither moves the position.
TEST_F(DescriptorHandles, ReaderAndSecondEditThroughTheSameDescriptor) {
    writePhoto(path);
    int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(lseek(fd, 77, SEEK_SET), 77);
    ASSERT_EQ(commitThrough(fd, 6), 0);
    const Bytes first = readFile(path);
    // The second edit changes two bytes inside the EXIF block: one pwrite
    // into the photo, no journal.
    std::size_t written = 0;
    bool truncated = false;
    {
        libc_hooks::Scoped hook([&](const libc_hooks::Event &e) {
            if (e.after && e.call == libc_hooks::Call::Pwrite) written += e.length;
            if (e.call == libc_hooks::Call::Ftruncate) truncated = true;
            return 0;
        });
        ASSERT_EQ(commitThrough(fd, 3), 0);
    }
    const Bytes second = readFile(path);
    ASSERT_EQ(second.size(), first.size());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < first.size(); ++i) differ += first[i] != second[i];
    EXPECT_EQ(differ, 1u) << "Orientation 6 to 3 is one byte";
    EXPECT_LE(written, 512u);
    EXPECT_FALSE(truncated);
    jint reader = imglib::openOnDescriptor(fd, journals, imglib::OpenFor::Reading).handle;
    ASSERT_NE(reader, 0);
    EXPECT_EQ(getExifTagInt(nullptr, nullptr, reader, 0, kOrientationTag), 3);
    EXPECT_EQ(readExifDataEnd(nullptr, nullptr, reader), 0);
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 77);
    close(fd);
}

// The handle keeps a descriptor of its own: the caller may close theirs
// between open and commit.
TEST_F(DescriptorHandles, TheCallerMayCloseTheirsBeforeTheCommit) {
    writePhoto(path);
    const Bytes expected = rewrittenByPath();
    int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    jint handle = imglib::openOnDescriptor(fd, journals, imglib::OpenFor::Editing).handle;
    ASSERT_NE(handle, 0);
    close(fd);
    ASSERT_EQ(setExifTagInt(nullptr, nullptr, handle, 0, kOrientationTag, 6), 0);
    EXPECT_EQ(commitToOriginEnding(handle, journals), 0);
    EXPECT_EQ(readFile(path), expected);
    EXPECT_EQ(commitToOriginEnding(handle, journals), -3) << "the commit ended the handle";
}

// A reader keeps no descriptor: its tags and stored layout are read at the
// open, the process holds no more descriptors than before, and the reader,
// opened from no file it may write, commits nowhere.
TEST_F(DescriptorHandles, AReaderKeepsNoDescriptor) {
    writePhoto(path);
    const Bytes before = readFile(path);
    int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    const std::size_t open = directoryEntries("/proc/self/fd").size();
    jint reader = imglib::openOnDescriptor(fd, journals, imglib::OpenFor::Reading).handle;
    ASSERT_NE(reader, 0);
    EXPECT_EQ(directoryEntries("/proc/self/fd").size(), open) << "the reader holds a descriptor";
    close(fd);
    EXPECT_EQ(getExifTagInt(nullptr, nullptr, reader, 0, kOrientationTag), 1);
    ASSERT_EQ(setExifTagInt(nullptr, nullptr, reader, 0, kOrientationTag, 6), 0);
    EXPECT_EQ(commitToOriginEnding(reader, journals), reasonCode(FailureReason::NoSuchFile));
    EXPECT_EQ(readFile(path), before);
}

// A JPEG without EXIF data gives handles without tags; its commit writes
// the tags set.
TEST_F(DescriptorHandles, AJpegWithoutExifStartsWithoutTags) {
    writeFile(path, jpeg({sosSegment(), scanData()}));
    int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    jint reader = imglib::openOnDescriptor(fd, journals, imglib::OpenFor::Reading).handle;
    ASSERT_NE(reader, 0);
    EXPECT_EQ(getExifTagInt(nullptr, nullptr, reader, 0, kOrientationTag), -1);
    EXPECT_EQ(readExifDataEnd(nullptr, nullptr, reader), 0);
    EXPECT_EQ(commitThrough(fd, 8), 0);
    imglib::ExifDataPtr exif(exif_data_new_from_file(path.c_str()));
    ASSERT_TRUE(exif);
    ExifEntry *e = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(exif_get_short(e->data, exif_data_get_byte_order(exif.get())), 8);
    close(fd);
}

// Descriptors that cannot be used: no handle, the reason, one error line
// naming the caller's number, and the photo as it was.
TEST_F(DescriptorHandles, UnusableDescriptorsAreRefused) {
    writePhoto(path);
    std::string text = dir.file("text.jpg");
    writeFile(text, bytesOf("not a photo at all"));
    struct Case {
        const char *what;
        std::string file;
        int flags;
        FailureReason reason;
        std::string line;  // %d: the descriptor's number
    } cases[] = {
        {"opened for appending", path, O_RDWR | O_APPEND, FailureReason::DescriptorAppends,
         "Descriptor %d is open for appending: a photo cannot be read or rewritten through it"},
        {"opened for writing only", path, O_WRONLY, FailureReason::AccessDenied,
         "Descriptor %d is not open for reading"},
        {"a folder", dir.path(), O_RDONLY | O_DIRECTORY, FailureReason::NotARegularFile,
         "Not a regular file: descriptor %d"},
        {"not a JPEG", text, O_RDWR, FailureReason::NotAJpeg, "Not a JPEG file: descriptor %d"},
        {"opened with O_PATH", path, O_PATH, FailureReason::AccessDenied,
         "Descriptor %d was opened with O_PATH: it names a file but can be neither read nor written"},
        {"closed", path, -1, FailureReason::IoError, "Not an open descriptor: %d"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int fd = c.flags == -1 ? 1000 : open(c.file.c_str(), c.flags);
        ASSERT_GE(fd, 0);
        char line[160];
        std::snprintf(line, sizeof line, c.line.c_str(), fd);
        for (bool editor : {false, true}) {
            LogCapture log;
            jint handle = editor ? imglib::openOnDescriptor(fd, journals, imglib::OpenFor::Editing).handle
                                 : imglib::openOnDescriptor(fd, journals, imglib::OpenFor::Reading).handle;
            EXPECT_EQ(handle, 0);
            EXPECT_EQ(imglib::lastFailure(), c.reason);
            EXPECT_EQ(log.lines(), std::vector<LogLine>{imglibLine(6, line)});
        }
        if (c.flags != -1) close(fd);
    }
    EXPECT_EQ(readFile(path), cameraPhoto());
}

// A descriptor that cannot be written through is found out at the commit:
// read-only from the start, or switched to appending after the open.
TEST_F(DescriptorHandles, ACommitThatCannotWriteLeavesThePhoto) {
    writePhoto(path);
    struct Case {
        const char *what;
        int flags;
        bool appendLater;
        FailureReason reason;
        std::string line;
    } cases[] = {
        {"read-only", O_RDONLY, false, FailureReason::AccessDenied, "Could not open file for write: descriptor %d"},
        {"appending since", O_RDWR, true, FailureReason::DescriptorAppends,
         "The descriptor %d is open for appending: a photo cannot be rewritten through it"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        int fd = open(path.c_str(), c.flags);
        ASSERT_GE(fd, 0);
        jint handle = imglib::openOnDescriptor(fd, journals, imglib::OpenFor::Editing).handle;
        ASSERT_NE(handle, 0);
        ASSERT_EQ(setExifTagInt(nullptr, nullptr, handle, 0, kOrientationTag, 6), 0);
        if (c.appendLater) {
            ASSERT_EQ(fcntl(fd, F_SETFL, O_APPEND), 0);
        }
        char line[160];
        std::snprintf(line, sizeof line, c.line.c_str(), fd);
        LogCapture log;
        EXPECT_EQ(commitToOriginEnding(handle, journals), reasonCode(c.reason));
        EXPECT_EQ(log.lines(), std::vector<LogLine>{imglibLine(6, line)});
        EXPECT_EQ(readFile(path), cameraPhoto());
        EXPECT_TRUE(directoryEntries(journals).empty());
        close(fd);
    }
}

// A journal folder on tmpfs, which a power cut empties, would lose the only
// copy of a photo half copied: it is refused before anything is written,
// with the reason, the photo as it was and nothing left in the folder (a
// full one included, which would fail with NoSpace otherwise).
TEST_F(DescriptorHandles, AJournalFolderOnTmpfsIsRefusedAndLeavesThePhoto) {
    writePhoto(path);
    for (const char *what : {"full", "room for a header"}) {
        SCOPED_TRACE(what);
        std::unique_ptr<TmpfsMount> folder(std::string(what) == "full" ? new FullFileSystem()
                                                                         : new TmpfsMount("size=8k"));
        if (!folder->mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
        // The user's own, writable by nobody else: only the storage is wrong.
        ASSERT_EQ(chmod(folder->path().c_str(), 0700), 0);
        std::vector<std::string> before = directoryEntries(folder->path());
        int fd = open(path.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        jint handle = imglib::openOnDescriptor(fd, folder->path(), imglib::OpenFor::Editing).handle;
        ASSERT_NE(handle, 0);
        // A new entry: the block grows, and the whole photo goes through the journal.
        Bytes text(64, 'd');
        text.back() = 0;
        ASSERT_EQ(imglib::storeEntry(handle, 0, EXIF_TAG_IMAGE_DESCRIPTION, EXIF_FORMAT_ASCII, 64, text.data(),
                                     text.size()),
                  0);
        LogCapture log;
        EXPECT_EQ(commitToOriginEnding(handle, folder->path()), reasonCode(FailureReason::AccessDenied));
        EXPECT_TRUE(log.contains(imglibLine(6, "No journal folder for a rewrite of descriptor " + std::to_string(fd) + ": " +
                                        folder->path() + " is on tmpfs, which a power cut empties")))
            << ::testing::PrintToString(log.lines());
        EXPECT_EQ(readFile(path), cameraPhoto());
        EXPECT_EQ(directoryEntries(folder->path()), before);
        close(fd);
    }
}

// A new file longer than the photo, on a file system without room for the
// difference: the commit fails before the copy changes a byte of the photo
// (not half way through it, which would leave the photo to its journal).
TEST_F(DescriptorHandles, APhotoThatCannotGrowIsLeftAsItWas) {
    TmpfsMount small("size=1m");
    if (!small.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here";
    std::string photo = small.file("photo.jpg");
    writeFile(photo, cameraPhoto());
    // Everything else taken but a few pages.
    std::string filler = small.file("filler");
    int f = open(filler.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(f, 0);
    std::vector<char> block(4096, 'x');
    while (write(f, block.data(), block.size()) > 0) {
    }
    ASSERT_EQ(ftruncate(f, lseek(f, 0, SEEK_END) - 8192), 0);
    close(f);

    imglib::ExifDataPtr exif = newExifData(EXIF_BYTE_ORDER_MOTOROLA);
    addAscii(exif.get(), EXIF_IFD_0, EXIF_TAG_IMAGE_DESCRIPTION, std::string(40000, 'd'));
    int fd = open(photo.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    imglib::PhotoDescriptor descriptor;
    ASSERT_TRUE(descriptor.adopt(fd));
    imglib::clearFailure();
    EXPECT_EQ(imglib::rewriteThroughDescriptor(descriptor, journals, exif.get()), 0);
    EXPECT_EQ(imglib::lastFailure(), FailureReason::NoSpace);
    EXPECT_EQ(readFile(photo), cameraPhoto());
    EXPECT_TRUE(directoryEntries(journals).empty());
    close(fd);
}

// A modify handle opened by path commits at its path, as modifyExifDataEnd
// does; one opened from no file has nowhere to go.
TEST_F(DescriptorHandles, ACommitToTheOriginOfAPathHandle) {
    const Bytes expected = rewrittenByPath();
    writePhoto(path);
    EXPECT_EQ(commitAtPath(path, 6), 0);
    EXPECT_EQ(readFile(path), expected);

    jint empty = modifyExifDataBegin(nullptr, nullptr, nullptr);
    ASSERT_NE(empty, 0);
    LogCapture log;
    EXPECT_EQ(commitToOriginEnding(empty, ""), reasonCode(FailureReason::NoSuchFile));
    EXPECT_EQ(log.lines(), std::vector<LogLine>{imglibLine(6, "NG - the handle was opened from no file")});
    EXPECT_EQ(commitToOriginEnding(empty, ""), -3);
}

// Two readers through one descriptor at once, on two threads: the second
// one's end must not let go of the lock that keeps another process's
// rewrite out while the first one still reads.
TEST_F(DescriptorHandles, AReaderThatEndsLeavesTheOtherReadersLock) {
    writePhoto(path);
    int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    std::atomic<int> state{0};  // 1: the first reader waits in its read; 2: it may go on
    libc_hooks::Scoped hook([&](const libc_hooks::Event &e) {
        int idle = 0;
        if (e.call == libc_hooks::Call::Pread && !e.after && state.compare_exchange_strong(idle, 1)) {
            while (state.load() != 2) usleep(1000);
        }
        return 0;
    });
    jint first = 0;
    std::thread reader([&] { first = imglib::openOnDescriptor(fd, journals, imglib::OpenFor::Reading).handle; });
    while (state.load() != 1) usleep(1000);
    jint second = imglib::openOnDescriptor(fd, journals, imglib::OpenFor::Reading).handle;
    EXPECT_NE(second, 0);
    int rewriter = open(path.c_str(), O_RDWR);
    ASSERT_GE(rewriter, 0);
    EXPECT_NE(flock(rewriter, LOCK_EX | LOCK_NB), 0) << "another process could rewrite the photo now";
    close(rewriter);
    state.store(2);
    reader.join();
    EXPECT_NE(first, 0);
    EXPECT_EQ(readExifDataEnd(jni.env(), nullptr, first), 0);
    EXPECT_EQ(readExifDataEnd(jni.env(), nullptr, second), 0);
    close(fd);
}

}  // namespace
