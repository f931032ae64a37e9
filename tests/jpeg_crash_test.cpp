// A rewrite in place killed at any moment leaves the photo whole: the path
// holds the complete old file or the complete new one, never anything else,
// and the next rewrite succeeds.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "jpeg_fixture.h"
#include "jpeg_sections.h"
#include "libc_hooks.h"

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
    Bytes oldFile, newFile;

    void SetUp() override {
        addAscii(oldExif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "OldMake");
        addAscii(newExif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "NewMake");
        addAscii(newExif.get(), EXIF_IFD_0, EXIF_TAG_MODEL, "A longer block than the old one");
    }

    // Writes the photo with imageBytes of image data, and the file that a
    // rewrite makes of it.
    void makePhoto(std::size_t imageBytes) {
        Bytes rest = concat({segment(0xDB, payload("", 65)), segment(0xC0, payload("", 11)), sosSegment(),
                             payload("", imageBytes), Bytes{0xFF, 0xD9}});
        oldFile = concat({jpeg({segment(0xE0, payload("JFIF", 14)), segment(0xE1, exifBlock(oldExif.get()))}), rest});
        newFile = concat({jpeg({segment(0xE1, exifBlock(newExif.get()))}), rest});
        writeFile(path, oldFile);
    }

    // Whatever the last child left behind, the next rewrite succeeds.
    void expectTheNextRewriteToSucceed() {
        EXPECT_EQ(ModifyExif(path.c_str(), nullptr, newExif.get()), 1);
        EXPECT_EQ(state(), 'n');
        EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"photo.jpg"});
    }

    // Starts the rewrite in a child; hookAt >= 0 makes the child kill itself
    // at that file call (counting the calls before and after each).
    pid_t startRewrite(int hookAt) {
        pid_t pid = fork();
        if (pid == 0) {
            int seen = 0;
            libc_hooks::Scoped hook([&](const libc_hooks::Event &) {
                if (seen++ == hookAt) kill(getpid(), SIGKILL);
                return 0;
            });
            _exit(ModifyExif(path.c_str(), nullptr, newExif.get()) == 1 ? 0 : 1);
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
            EXPECT_TRUE(e == "photo.jpg" || e == "photo.jpg.t") << "unexpected file " << e;
        }
        char s = state();
        if (s != 'o') writeFile(path, oldFile);
        return s;
    }
};

// Killed at each file call, before and after it: the path switches from the
// old file to the new one exactly once.
TEST_F(RewriteCrash, KilledAtEachFileCall) {
    makePhoto(256u << 10);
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

// Killed after growing delays, from the start of the child until the
// rewrite of a large photo has had time to end: most kills land while the
// new file is read, written or synced.
TEST_F(RewriteCrash, KilledAfterGrowingDelays) {
    makePhoto(16u << 20);
    double start = now();
    pid_t pid = startRewrite(-1);
    int status = 0;
    waitpid(pid, &status, 0);
    double whole = now() - start;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(state(), 'n');
    writeFile(path, oldFile);

    // A rewrite under way takes longer than the first one measured (the
    // file put back is still being written out): go on until two in a row
    // had the time to finish.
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
    expectTheNextRewriteToSucceed();
}

}  // namespace
