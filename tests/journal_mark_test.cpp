// The pending-edit mark where it cannot be set, and where it must not go:
// a photo that refuses the mark is rewritten by path through a new file at
// its name (the other links keep the old photo), and not at all through a
// descriptor; a replacement file never inherits the mark.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "descriptor_rewrite.h"
#include "exif_handle.h"
#include "failure_reason.h"
#include "jpeg_fixture.h"
#include "jpeg_layer.h"
#include "libc_hooks.h"
#include "log_capture.h"
#include "photo_descriptor.h"
#include "test_files.h"

namespace {

const char kMark[] = "user.imglib.journal";

ino_t inodeOf(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return st.st_ino;
}

std::string attribute(const std::string &path, const char *name) {
    char value[4096];
    ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? std::string("<none>") : std::string(value, static_cast<std::size_t>(n));
}

class JournalMark : public ::testing::Test {
protected:
    TempDir dir;
    imglib::ExifDataPtr newExif = newExifData(EXIF_BYTE_ORDER_MOTOROLA);
    Bytes oldFile, newFile;

    void SetUp() override {
        addAscii(newExif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "NewMake");
        addAscii(newExif.get(), EXIF_IFD_0, EXIF_TAG_MODEL, "A longer block than the old one");
        imglib::ExifDataPtr oldExif = newExifData();
        addAscii(oldExif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "OldMake");
        oldFile = concat({jpeg({segment(0xE0, payload("JFIF", 14)), segment(0xE1, exifBlock(oldExif.get()))}),
                          segment(0xDB, payload("", 65)), segment(0xC0, payload("", 11)), sosSegment(),
                          payload("", 100000), Bytes{0xFF, 0xD9}});
        // What a rewrite by rename makes of it: the bytes every way must give.
        std::string copy = dir.file("by-rename.jpg");
        writeFile(copy, oldFile);
        ASSERT_EQ(ModifyExif(copy.c_str(), nullptr, newExif.get()), 1);
        newFile = readFile(copy);
        ASSERT_EQ(unlink(copy.c_str()), 0);
    }
};

// Fails every fsetxattr of the mark with error.
libc_hooks::Hook refuseTheMark(int error) {
    return [error](const libc_hooks::Event &e) {
        return !e.after && e.call == libc_hooks::Call::Fsetxattr && e.path == kMark ? error : 0;
    };
}

// A photo with links in two folders whose file system refuses the mark: the
// new file replaces the edited name only, logged at debug; the other link
// keeps the complete old photo and no journal is left.
TEST_F(JournalMark, WhereThePhotoRefusesTheMarkThePathGetsANewFile) {
    for (int error : {ENOTSUP, EPERM, ENOSPC, E2BIG}) {
        SCOPED_TRACE(std::strerror(error));
        TempDir folders;
        ASSERT_EQ(mkdir(folders.file("a").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(folders.file("b").c_str(), 0755), 0);
        std::string path = folders.file("a/photo.jpg");
        std::string other = folders.file("b/photo.jpg");
        writeFile(path, oldFile);
        ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
        ino_t before = inodeOf(path);
        LogCapture log;
        {
            libc_hooks::Scoped hook(refuseTheMark(error));
            ASSERT_EQ(ModifyExif(path.c_str(), nullptr, newExif.get()), 1);
        }
        EXPECT_TRUE(log.contains(imglibLine(3, "No pending-edit mark on " + path + ": " + std::strerror(error) +
                                                   "; the new file replaces this name only")))
            << ::testing::PrintToString(log.lines());
        EXPECT_TRUE(readFile(path) == newFile);
        EXPECT_TRUE(readFile(other) == oldFile);
        EXPECT_NE(inodeOf(path), before);
        EXPECT_EQ(inodeOf(other), before);
        EXPECT_EQ(directoryEntries(folders.file("a")), std::vector<std::string>{"photo.jpg"});
        EXPECT_EQ(attribute(path, kMark), "<none>");
        EXPECT_EQ(attribute(other, kMark), "<none>");
    }
}

// Through a descriptor nothing but the photo's own file can change, and
// without the mark an interrupted copy could not be told from the photo:
// where the file system keeps no user attributes the rewrite is refused
// before anything is written, with the reason logged.
TEST_F(JournalMark, WhereThePhotoRefusesTheMarkADescriptorIsRefused) {
    std::string path = dir.file("photo.jpg");
    std::string journals = dir.file("journals");
    ASSERT_EQ(mkdir(journals.c_str(), 0700), 0);
    writeFile(path, oldFile);
    ino_t before = inodeOf(path);
    int fd = open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    imglib::PhotoDescriptor photo;
    ASSERT_TRUE(photo.adopt(fd));
    LogCapture log;
    // This internal call keeps what an earlier call noted (entry points
    // clear it first): another test of this process may have noted a cause.
    imglib::clearFailure();
    {
        libc_hooks::Scoped hook(refuseTheMark(ENOTSUP));
        EXPECT_EQ(imglib::rewriteThroughDescriptor(photo, journals, newExif.get()), 0);
    }
    EXPECT_EQ(imglib::lastFailure(), imglib::FailureReason::IoError);
    close(fd);
    EXPECT_TRUE(log.contains(imglibLine(6, std::string("Cannot rewrite ") + photo.name() +
                                               " in its own file: its file system keeps no extended attributes, "
                                               "so an interrupted copy could not be told from the photo")))
        << ::testing::PrintToString(log.lines());
    EXPECT_TRUE(readFile(path) == oldFile);
    EXPECT_EQ(inodeOf(path), before);
    EXPECT_EQ(attribute(path, kMark), "<none>");
    EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"journals", "photo.jpg"}));
    EXPECT_EQ(directoryEntries(journals), std::vector<std::string>{});
}

// A mark that an open could not remove (the file refuses it) is never
// copied to the file that replaces the photo; the photo's other attributes
// are.
TEST_F(JournalMark, AReplacementFileNeverTakesTheMark) {
    std::string path = dir.file("photo.jpg");
    writeFile(path, oldFile);
    std::string stale = dir.file(".imglib-" + std::to_string(inodeOf(path)) + ".journal");
    ASSERT_EQ(setxattr(path.c_str(), kMark, stale.data(), stale.size(), 0), 0);
    ASSERT_EQ(setxattr(path.c_str(), "user.kept", "yes", 3, 0), 0);
    {
        libc_hooks::Scoped hook([](const libc_hooks::Event &e) {
            return !e.after && e.call == libc_hooks::Call::Fremovexattr && e.path == kMark ? EPERM : 0;
        });
        ASSERT_EQ(ModifyExif(path.c_str(), nullptr, newExif.get()), 1);
    }
    EXPECT_TRUE(readFile(path) == newFile);
    EXPECT_EQ(attribute(path, kMark), "<none>");
    EXPECT_EQ(attribute(path, "user.kept"), "yes");
}

}  // namespace

namespace {

// Where the sealed mark cannot be made durable (or set at all), the commit
// fails before its copy with the photo untouched, and the journal must not
// go before the mark does: a sealed mark left behind a removed journal
// would make every later open refuse an intact photo ("that journal is
// gone"). Whatever the failures, the next commit succeeds.
TEST_F(JournalMark, ASealedMarkThatCannotBeSyncedNeverOutlivesItsJournal) {
    struct Case {
        const char *what;
        bool failSetting;   // the fsetxattr of the sealed mark fails
        bool failSync;      // the fsync right after it fails
        bool failRemoval;   // the fremovexattr that takes the mark off fails
    };
    const Case cases[] = {
        {"the sealed mark refused", true, false, false},
        {"its sync fails", false, true, false},
        {"its sync fails and the mark cannot be taken off", false, true, true},
        {"the sealed mark refused and the begun one cannot be taken off", true, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempDir at;
        std::string path = at.file("photo.jpg");
        std::string journals = at.file("journals");
        ASSERT_EQ(mkdir(journals.c_str(), 0700), 0);
        writeFile(path, oldFile);
        int fd = open(path.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        imglib::PhotoDescriptor photo;
        ASSERT_TRUE(photo.adopt(fd));
        int sealedOn = -1;  // the descriptor the sealed mark was just set through
        {
            LogCapture quiet;
            libc_hooks::Scoped hook([&](const libc_hooks::Event &e) {
                bool sealing = e.call == libc_hooks::Call::Fsetxattr && e.path == kMark && e.buffer != nullptr &&
                               std::string(static_cast<const char *>(e.buffer), e.length).find(" sealed ") !=
                                   std::string::npos;
                if (sealing && !e.after && c.failSetting) return EIO;
                if (sealing && e.after && e.result == 0) sealedOn = e.fd;
                if (!e.after && e.call == libc_hooks::Call::Fsync && e.fd == sealedOn && c.failSync) {
                    sealedOn = -1;
                    return EIO;
                }
                if (!e.after && e.call == libc_hooks::Call::Fremovexattr && e.path == kMark && c.failRemoval) {
                    return EIO;
                }
                return 0;
            });
            EXPECT_EQ(imglib::rewriteThroughDescriptor(photo, journals, newExif.get()), 0);
        }
        EXPECT_TRUE(readFile(path) == oldFile) << "the photo changed before its copy";
        LogCapture log;
        EXPECT_EQ(imglib::rewriteThroughDescriptor(photo, journals, newExif.get()), 1)
            << ::testing::PrintToString(log.lines());
        close(fd);
        EXPECT_TRUE(readFile(path) == newFile);
        EXPECT_EQ(attribute(path, kMark), "<none>");
        EXPECT_EQ(directoryEntries(journals), std::vector<std::string>{});
    }
}

}  // namespace
