// A rewrite in place killed at any moment leaves the photo whole: the path
// holds the complete old file or the complete new one, never anything else,
// with no library call in between, and the next rewrite succeeds. Both ways
// of rewriting are killed: the new file written beside the photo and
// renamed over it (a first edit, which changes the layout), and the patch
// of a few bytes in the photo's own file (a second edit). A rewrite into the
// photo's own file through its journal: the same once the next call has
// opened the photo.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "exif_handle.h"
#include "photo_opens.h"
#include "fake_jni.h"
#include "descriptor_rewrite.h"
#include "journal_folder.h"
#include "jpeg_fixture.h"
#include "jpeg_layer.h"
#include "libc_hooks.h"
#include "photo_descriptor.h"

namespace {

double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The whole file, in one read (the photos here are large).
Bytes readWhole(const std::string &path) {
    Bytes out;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return out;
    if (std::fseek(f, 0, SEEK_END) == 0) {
        long size = std::ftell(f);
        std::rewind(f);
        if (size > 0) {
            out.resize(static_cast<std::size_t>(size));
            out.resize(std::fread(out.data(), 1, out.size(), f));
        }
    }
    std::fclose(f);
    return out;
}

class RewriteCrash : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file("photo.jpg");
    imglib::ExifDataPtr oldExif = newExifData();
    imglib::ExifDataPtr newExif = newExifData(EXIF_BYTE_ORDER_MOTOROLA);
    // Of the old block's length, with three bytes of it changed.
    imglib::ExifDataPtr sameLengthExif = newExifData();
    ExifData *target = nullptr;  // what the rewrites write
    Bytes oldFile, newFile;

    void SetUp() override {
        addAscii(oldExif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "OldMake");
        addAscii(newExif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "NewMake");
        addAscii(newExif.get(), EXIF_IFD_0, EXIF_TAG_MODEL, "A longer block than the old one");
        addAscii(sameLengthExif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "NewMake");
    }

    static Bytes restOfPhoto(std::size_t imageBytes) {
        return concat({segment(0xDB, payload("", 65)), segment(0xC0, payload("", 11)), sosSegment(),
                       payload("", imageBytes), Bytes{0xFF, 0xD9}});
    }

    // Writes the photo with imageBytes of image data, and the file that a
    // rewrite makes of it: a new layout, written beside the photo.
    void makePhoto(std::size_t imageBytes) {
        Bytes rest = restOfPhoto(imageBytes);
        oldFile = concat({jpeg({segment(0xE0, payload("JFIF", 14)), segment(0xE1, exifBlock(oldExif.get()))}), rest});
        newFile = concat({jpeg({segment(0xE1, exifBlock(newExif.get()))}), rest});
        target = newExif.get();
        writeFile(path, oldFile);
    }

    // The same as the library writes it, and a block of the same length:
    // the rewrite patches the photo's own file.
    void makePhotoForAPatch(std::size_t imageBytes) {
        Bytes rest = restOfPhoto(imageBytes);
        oldFile = concat({jpeg({segment(0xE1, exifBlock(oldExif.get()))}), rest});
        newFile = concat({jpeg({segment(0xE1, exifBlock(sameLengthExif.get()))}), rest});
        target = sameLengthExif.get();
        putOldFileBack();
    }

    // The old file at the path again. For a patch it is synced first: the
    // patch's own sync would otherwise write out the whole photo, and the
    // kills would land there.
    void putOldFileBack() {
        writeFile(path, oldFile);
        if (target == sameLengthExif.get()) {
            int fd = open(path.c_str(), O_RDONLY);
            EXPECT_EQ(fsync(fd), 0);
            close(fd);
        }
    }

    // Whatever the last child left behind, the next rewrite succeeds.
    void expectTheNextRewriteToSucceed() {
        EXPECT_EQ(ModifyExif(path.c_str(), nullptr, target), 1);
        EXPECT_EQ(state(), 'n');
        EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"photo.jpg"});
    }

    // Starts the rewrite in a child; hookAt >= 0 makes the child kill itself
    // at that file call (counting the calls before and after each). With
    // *started given, returns once the child is about to call the library,
    // and *started is that moment.
    pid_t startRewrite(int hookAt, double *started = nullptr) {
        int ready[2] = {-1, -1};
        if (started != nullptr && pipe(ready) != 0) ADD_FAILURE() << "no pipe";
        pid_t pid = fork();
        if (pid == 0) {
            int seen = 0;
            libc_hooks::Scoped hook([&](const libc_hooks::Event &) {
                if (seen++ == hookAt) kill(getpid(), SIGKILL);
                return 0;
            });
            if (ready[1] >= 0 && write(ready[1], "r", 1) != 1) _exit(2);
            _exit(ModifyExif(path.c_str(), nullptr, target) == 1 ? 0 : 1);
        }
        if (started != nullptr) {
            char c = 0;
            close(ready[1]);
            if (read(ready[0], &c, 1) != 1) ADD_FAILURE() << "the child did not start";
            *started = now();
            close(ready[0]);
        }
        return pid;
    }

    // 'o' or 'n' for the file at the path; fails the test on anything else.
    char state() {
        Bytes now = readWhole(path);
        if (now.size() == oldFile.size() && std::memcmp(now.data(), oldFile.data(), now.size()) == 0) return 'o';
        if (now.size() == newFile.size() && std::memcmp(now.data(), newFile.data(), now.size()) == 0) return 'n';
        ADD_FAILURE() << "the path holds " << now.size() << " bytes of neither file";
        return '?';
    }

    // Checks the path after the child ended, then puts the old file back,
    // leaving whatever the child left at the backup name.
    char checkAndReset(pid_t pid, bool *finished) {
        int status = 0;
        waitpid(pid, &status, 0);
        *finished = WIFEXITED(status);
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0) << "the rewrite failed";
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        }
        std::vector<std::string> entries = directoryEntries(dir.path());
        for (const std::string &e : entries) {
            EXPECT_TRUE(e == "photo.jpg" || (e == "photo.jpg.t" && target == newExif.get())) << "unexpected file " << e;
        }
        char s = state();
        if (s != 'o') putOldFileBack();
        return s;
    }

    // Killed at each file call, before and after it: the path switches
    // from the old file to the new one exactly once.
    void killAtEachFileCall() {
        std::string states;
        for (int at = 0;; ++at) {
            ASSERT_LT(at, 100);
            bool finished = false;
            states += checkAndReset(startRewrite(at), &finished);
            if (finished) break;
        }
        EXPECT_NE(states.find('o'), std::string::npos) << states;
        EXPECT_EQ(states.back(), 'n') << states;
        EXPECT_EQ(states.find_first_not_of('o'), states.find('n')) << states;
        EXPECT_EQ(states.find_first_not_of('n', states.find('n')), std::string::npos) << states;
        expectTheNextRewriteToSucceed();
    }

    // Killed after growing delays, from the moment the child calls the
    // library until the rewrite of the photo has had time to end.
    void killAfterGrowingDelays() {
        double start = 0;
        pid_t pid = startRewrite(-1, &start);
        int status = 0;
        waitpid(pid, &status, 0);
        double whole = now() - start;
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ASSERT_EQ(state(), 'n');
        putOldFileBack();

        // A rewrite under way takes longer than the first one measured (the
        // file put back is still being written out): go on until two in a
        // row had the time to finish. The delays are waited out on the
        // clock, as a patch takes less time than a sleep's granularity.
        // Past 40 steps the delays grow by a quarter each: on a loaded
        // machine a rewrite can take far longer than the one measured.
        const double step = whole / 12;
        std::string states;
        int finishedInARow = 0;
        for (int i = 0; i < 80 && finishedInARow < 2; ++i) {
            const double delay = i < 40 ? step * i : step * 39 * std::pow(1.25, i - 39);
            pid = startRewrite(-1, &start);
            while (now() - start < delay) {
            }
            kill(pid, SIGKILL);
            bool finished = false;
            states += checkAndReset(pid, &finished);
            finishedInARow = finished ? finishedInARow + 1 : 0;
        }
        EXPECT_EQ(states.find('?'), std::string::npos) << states;
        EXPECT_EQ(finishedInARow, 2) << states;
        std::printf("states after growing delays of %.0f us: %s\n", step * 1e6, states.c_str());
        expectTheNextRewriteToSucceed();
    }
};

TEST_F(RewriteCrash, KilledAtEachFileCall) {
    makePhoto(256u << 10);
    killAtEachFileCall();
}

// Most kills land while the new file is read, written or synced.
TEST_F(RewriteCrash, KilledAfterGrowingDelays) {
    makePhoto(16u << 20);
    killAfterGrowingDelays();
}

// The patch's reads of the head, its pwrite, its sync and the times kept.
TEST_F(RewriteCrash, APatchKilledAtEachFileCall) {
    makePhotoForAPatch(256u << 10);
    killAtEachFileCall();
}

// A patch of a large photo takes as long as one of a small one: the kills
// land in the lock, the plan's reads, the write and the sync.
TEST_F(RewriteCrash, APatchKilledAfterGrowingDelays) {
    makePhotoForAPatch(16u << 20);
    killAfterGrowingDelays();
}

}  // namespace

// The same for a rewrite into the photo's own file through its journal
// (a caller's descriptor, a photo with a second hard link): killed at each
// file call, or after growing delays, the photo may be left half copied,
// but the next call that opens it (read or modify, by path or through a
// descriptor) finds the complete old photo or the complete new one, and no
// journal is left. Journals live in the caller's journal folder (the
// process's for a path, the one given for a descriptor), never beside the
// photo, and the next call finds one only through the photo's pending-edit
// mark: through a hard link in another folder than the name that was
// edited, or after an edit through a descriptor whose journal folder is
// not the next call's.
namespace {

enum class SameFile { Descriptor, SecondLink, LinkInOtherFolder, DescriptorElsewhere };

bool throughDescriptor(SameFile s) { return s == SameFile::Descriptor || s == SameFile::DescriptorElsewhere; }
bool withLink(SameFile s) { return s == SameFile::SecondLink || s == SameFile::LinkInOtherFolder; }

class JournalCrash : public ::testing::TestWithParam<SameFile> {
protected:
    TempDir dir;
    std::string path = dir.file("photo.jpg");
    std::string link = dir.file("second-link.jpg");
    std::string journalDir = dir.file("journals");  // of the rewrite: the process's, or the descriptor's
    std::string nextPath = path;                     // what the next call opens
    std::string nextJournalDir = journalDir;
    imglib::ExifDataPtr newExif = newExifData(EXIF_BYTE_ORDER_MOTOROLA);
    Bytes oldFile, newFile;
    int opened = 0;  // the next call's way of opening, in turn
    int halfCopied = 0;    // kills that left the photo neither old nor new
    int journalsLeft = 0;  // kills that left a journal for the next call

    void SetUp() override {
        addAscii(newExif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "NewMake");
        addAscii(newExif.get(), EXIF_IFD_0, EXIF_TAG_MODEL, "A longer block than the old one");
        ASSERT_EQ(mkdir(journalDir.c_str(), 0700), 0);
        if (GetParam() == SameFile::LinkInOtherFolder) {
            ASSERT_EQ(mkdir(dir.file("a").c_str(), 0755), 0);
            ASSERT_EQ(mkdir(dir.file("b").c_str(), 0755), 0);
            path = dir.file("a/photo.jpg");
            link = dir.file("b/photo.jpg");
            nextPath = link;
        } else if (GetParam() == SameFile::DescriptorElsewhere) {
            nextJournalDir = dir.file("other-journals");
            ASSERT_EQ(mkdir(nextJournalDir.c_str(), 0700), 0);
        }
        // A rewrite by path journals in the process's folder; the children
        // forked for the rewrites keep it.
        imglib::setJournalFolder(journalDir);
    }

    void TearDown() override { imglib::setJournalFolder(""); }

    void linkPhoto() {
        if (withLink(GetParam())) {
            ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
        }
    }

    // The photo, with an APP0 that the rewrite drops (so its layout
    // changes), and what the rename path makes of it.
    void makePhoto(std::size_t imageBytes) {
        imglib::ExifDataPtr oldExif = newExifData();
        addAscii(oldExif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "OldMake");
        oldFile = concat({jpeg({segment(0xE0, payload("JFIF", 14)), segment(0xE1, exifBlock(oldExif.get()))}),
                          segment(0xDB, payload("", 65)), segment(0xC0, payload("", 11)), sosSegment(),
                          payload("", imageBytes), Bytes{0xFF, 0xD9}});
        std::string copy = dir.file("by-rename.jpg");
        writeFile(copy, oldFile);
        ASSERT_EQ(ModifyExif(copy.c_str(), nullptr, newExif.get()), 1);
        newFile = readFile(copy);
        unlink(copy.c_str());
        writeFile(path, oldFile);
        linkPhoto();
    }

    int rewrite() {
        if (!throughDescriptor(GetParam())) {
            return ModifyExif(path.c_str(), nullptr, newExif.get()) == 1 ? 0 : 1;
        }
        int fd = open(path.c_str(), O_RDWR);
        imglib::PhotoDescriptor photo;
        if (fd < 0 || !photo.adopt(fd)) return 1;
        return imglib::rewriteThroughDescriptor(photo, journalDir, newExif.get()) == 1 ? 0 : 1;
    }

    pid_t startRewrite(int hookAt) {
        pid_t pid = fork();
        if (pid == 0) {
            int seen = 0;
            libc_hooks::Scoped hook([&](const libc_hooks::Event &) {
                if (seen++ == hookAt) kill(getpid(), SIGKILL);
                return 0;
            });
            _exit(rewrite());
        }
        return pid;
    }

    // The next call, each way of opening in turn; true when it gave a handle.
    bool nextCall() {
        FakeJni jni;
        jint handle = 0;
        int fd = -1;
        switch (opened++ % 4) {
        case 0: handle = readExifDataBegin(jni.env(), nullptr, jni.string(nextPath)); break;
        case 1: handle = modifyExifDataBegin(jni.env(), nullptr, jni.string(nextPath)); break;
        case 2:
            fd = open(nextPath.c_str(), O_RDWR);
            handle = imglib::openOnDescriptor(fd, nextJournalDir, imglib::OpenFor::Reading).handle;
            break;
        case 3:
            fd = open(nextPath.c_str(), O_RDWR);
            handle = imglib::openOnDescriptor(fd, nextJournalDir, imglib::OpenFor::Editing).handle;
            break;
        }
        if (fd >= 0) close(fd);
        return handle != 0 && readExifDataEnd(jni.env(), nullptr, handle) == 0;
    }

    char state() {
        Bytes now = readWhole(path);
        if (now == oldFile) return 'o';
        if (now == newFile) return 'n';
        ADD_FAILURE() << "the photo holds " << now.size() << " bytes of neither file";
        return '?';
    }

    // Every folder involved, as it must be once nothing is pending: the
    // photo's folders hold the photo alone, the journal folders nothing.
    bool foldersAreClean() const {
        bool journalsEmpty = directoryEntries(journalDir).empty() && directoryEntries(nextJournalDir).empty();
        switch (GetParam()) {
        case SameFile::Descriptor:
            return journalsEmpty && directoryEntries(dir.path()) == std::vector<std::string>{"journals", "photo.jpg"};
        case SameFile::SecondLink:
            return journalsEmpty && directoryEntries(dir.path()) ==
                                        std::vector<std::string>{"journals", "photo.jpg", "second-link.jpg"};
        case SameFile::LinkInOtherFolder:
            return journalsEmpty && directoryEntries(dir.file("a")) == std::vector<std::string>{"photo.jpg"} &&
                   directoryEntries(dir.file("b")) == std::vector<std::string>{"photo.jpg"};
        case SameFile::DescriptorElsewhere:
            return journalsEmpty && directoryEntries(dir.path()) ==
                                        std::vector<std::string>{"journals", "other-journals", "photo.jpg"};
        }
        return false;
    }

    bool photoIsMarked() const {
        char value[4096];
        return getxattr(path.c_str(), "user.imglib.journal", value, sizeof value) >= 0 || errno != ENODATA;
    }

    // After the child: the next call settles what it left; then the photo
    // is whole and nothing is left beside it. Puts the old photo back into
    // the same file.
    char checkAndReset(pid_t pid, bool *finished) {
        int status = 0;
        waitpid(pid, &status, 0);
        *finished = WIFEXITED(status);
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0) << "the rewrite failed";
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        }
        Bytes left = readWhole(path);
        if (left != oldFile && left != newFile) ++halfCopied;
        if (!foldersAreClean()) ++journalsLeft;
        EXPECT_TRUE(nextCall()) << "the next call found no photo";
        EXPECT_TRUE(foldersAreClean()) << "a journal is left";
        EXPECT_FALSE(photoIsMarked()) << "the pending-edit mark is left";
        char s = state();
        if (withLink(GetParam())) {
            EXPECT_EQ(readWhole(link), readWhole(path));
        }
        if (s != 'o') writeFile(path, oldFile);
        return s;
    }
};

TEST_P(JournalCrash, KilledAtEachFileCall) {
    // Larger than the journal's copy chunk, so that kills land between the
    // chunks of the copy into the photo too.
    makePhoto(3u << 20);
    std::string states;
    for (int at = 0;; ++at) {
        ASSERT_LT(at, 2000);
        bool finished = false;
        states += checkAndReset(startRewrite(at), &finished);
        if (finished) break;
    }
    EXPECT_NE(states.find('o'), std::string::npos) << states;
    EXPECT_EQ(states.back(), 'n') << states;
    EXPECT_EQ(states.find_first_not_of('o'), states.find('n')) << states;
    EXPECT_EQ(states.find_first_not_of('n', states.find('n')), std::string::npos) << states;
    EXPECT_GT(halfCopied, 0) << "no kill landed inside the copy into the photo";
    RecordProperty("kills", static_cast<int>(states.size()));
    RecordProperty("insideTheCopy", halfCopied);
}

// A second edit that changes the EXIF block's bytes but not its length,
// across more than one sector: a patch, which this photo takes through its
// journal.
TEST_P(JournalCrash, APatchAcrossSectorsKilledAtEachFileCall) {
    auto withText = [](char c) {
        imglib::ExifDataPtr exif = newExifData(EXIF_BYTE_ORDER_MOTOROLA);
        addAscii(exif.get(), EXIF_IFD_0, EXIF_TAG_IMAGE_DESCRIPTION, std::string(1500, c));
        return exif;
    };
    imglib::ExifDataPtr before = withText('a');
    newExif = withText('b');
    Bytes rest = concat({segment(0xDB, payload("", 65)), segment(0xC0, payload("", 11)), sosSegment(),
                         payload("", 3u << 20), Bytes{0xFF, 0xD9}});
    oldFile = concat({jpeg({segment(0xE1, exifBlock(before.get()))}), rest});
    newFile = concat({jpeg({segment(0xE1, exifBlock(newExif.get()))}), rest});
    ASSERT_EQ(oldFile.size(), newFile.size());
    writeFile(path, oldFile);
    linkPhoto();
    std::string states;
    for (int at = 0;; ++at) {
        ASSERT_LT(at, 2000);
        bool finished = false;
        states += checkAndReset(startRewrite(at), &finished);
        if (finished) break;
    }
    EXPECT_EQ(states.back(), 'n') << states;
    EXPECT_EQ(states.find_first_not_of('o'), states.find('n')) << states;
    EXPECT_EQ(states.find_first_not_of('n', states.find('n')), std::string::npos) << states;
    EXPECT_GT(journalsLeft, 0) << "the patch went no way through the journal";
}

TEST_P(JournalCrash, KilledAfterGrowingDelays) {
    makePhoto(16u << 20);
    double start = now();
    pid_t pid = startRewrite(-1);
    int status = 0;
    waitpid(pid, &status, 0);
    double whole = now() - start;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(state(), 'n');
    writeFile(path, oldFile);

    const double step = whole / 12;
    std::string states;
    int finishedInARow = 0;
    for (int i = 0; i < 40 && finishedInARow < 2; ++i) {
        pid = startRewrite(-1);
        usleep(static_cast<useconds_t>(step * i * 1e6));
        kill(pid, SIGKILL);
        bool finished = false;
        states += checkAndReset(pid, &finished);
        finishedInARow = finished ? finishedInARow + 1 : 0;
    }
    EXPECT_EQ(states.find('?'), std::string::npos) << states;
    EXPECT_EQ(finishedInARow, 2) << states;
}

INSTANTIATE_TEST_SUITE_P(SameFile, JournalCrash,
                         ::testing::Values(SameFile::Descriptor, SameFile::SecondLink,
                                           SameFile::LinkInOtherFolder, SameFile::DescriptorElsewhere),
                         [](const ::testing::TestParamInfo<SameFile> &p) {
                             switch (p.param) {
                             case SameFile::Descriptor: return "Descriptor";
                             case SameFile::SecondLink: return "SecondLink";
                             case SameFile::LinkInOtherFolder: return "LinkInOtherFolder";
                             case SameFile::DescriptorElsewhere: return "DescriptorElsewhere";
                             }
                             return "?";
                         });

}  // namespace
