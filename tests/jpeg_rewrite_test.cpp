#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "jpeg_fixture.h"
#include "libc_hooks.h"
#include "log_capture.h"
#include "section_table.h"
#include "section_table_view.h"

namespace {

using libc_hooks::Call;
using libc_hooks::Event;

const LogLine kRestoring = imglibLine(6, "WriteJpegFile failed, restoring from backup file");

struct stat statOf(const std::string &path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) ADD_FAILURE() << "cannot stat " << path;
    return st;
}

std::string timeText(const timespec &t) {
    return std::to_string(t.tv_sec) + "." + std::to_string(t.tv_nsec);
}

// Runs body in a child process whose files may not grow beyond limit bytes
// (a full disk, as far as the writer can tell: writes fail with EFBIG).
ChildOutcome inChildWithFileSizeLimit(rlim_t limit, const std::function<int()> &body) {
    ChildOutcome outcome = inChild(
        [limit] {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit rl {limit, limit};
            return setrlimit(RLIMIT_FSIZE, &rl) == 0;
        },
        body);
    if (!outcome.ran) ADD_FAILURE() << "the child did not run to its end";
    return outcome;
}

class Rewrite : public ::testing::Test {
protected:
    TempDir dir;
    imglib::ExifDataPtr oldExif = newExifData();
    imglib::ExifDataPtr newExif = newExifData(EXIF_BYTE_ORDER_MOTOROLA);
    Bytes image = concat({payload("", 3000), scanData()});

    void SetUp() override {
        addAscii(oldExif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "OldMake");
        addAscii(oldExif.get(), EXIF_IFD_GPS, EXIF_TAG_GPS_LATITUDE_REF, "N");
        addAscii(newExif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "NewMake");
    }

    // The segments of every photo here, behind its EXIF segment.
    Bytes rest() const {
        return concat({segment(0xDB, payload("", 65)), segment(0xC0, payload("", 11)),
                       segment(0xC4, payload("", 20)), sosSegment(), image});
    }
    Bytes oldFile() {
        return concat({jpeg({segment(0xE0, payload("JFIF", 14)), segment(0xE1, exifBlock(oldExif.get()))}), rest()});
    }
    Bytes newFile() { return concat({jpeg({segment(0xE1, exifBlock(newExif.get()))}), rest()}); }

    // A photo with the old EXIF block, mode 0606 (not what a new file gets
    // by default) and times with nanoseconds.
    std::string photo(const std::string &name = "photo.jpg") {
        std::string path = dir.file(name);
        writeFile(path, oldFile());
        chmod(path.c_str(), 0606);
        struct timespec times[2] = {{1500000000, 123456789}, {1400000000, 987654321}};
        utimensat(AT_FDCWD, path.c_str(), times, 0);
        return path;
    }

    // The old photo is there as it was: contents, mode and modification time.
    void expectUntouched(const std::string &path) {
        struct stat st = statOf(path);
        EXPECT_EQ(st.st_mode & 07777, 0606u);
        EXPECT_EQ(timeText(st.st_mtim), "1400000000.987654321");
        EXPECT_EQ(readFile(path), oldFile());
    }
};

TEST_F(Rewrite, InPlaceGivesTheNewFileTheOldModeAndTimes) {
    std::string path = photo();
    LogCapture log;
    EXPECT_EQ(ModifyExif(path.c_str(), nullptr, newExif.get()), 1);
    EXPECT_TRUE(withoutTableGrowth(log.lines()).empty());
    // Times first: reading the file may move its access time.
    struct stat st = statOf(path);
    EXPECT_EQ(st.st_mode, static_cast<mode_t>(S_IFREG | 0606));
    EXPECT_EQ(timeText(st.st_mtim), "1400000000.987654321");
    EXPECT_EQ(timeText(st.st_atim), "1400000000.987654321") << "access time = the old modification time";
    EXPECT_EQ(readFile(path), newFile());
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"photo.jpg"}) << "no backup left";
    EXPECT_EQ(SectionsUsed, 0);
    EXPECT_EQ(HaveImageData, 0);

    // The new file rewrites to itself.
    EXPECT_EQ(ModifyExif(path.c_str(), nullptr, newExif.get()), 1);
    EXPECT_EQ(readFile(path), newFile());
}

// Until the new file is renamed over the photo, the photo stays as it was;
// the new file is complete, durable and carries the old mode and times
// when it is renamed; the directory is synced after the rename.
TEST_F(Rewrite, TheNewFileIsCompleteAndSyncedBeforeItReplacesThePhoto) {
    std::string path = photo();
    std::string backup = path + ".t";
    std::vector<std::string> calls;
    bool checkedAtRename = false;
    libc_hooks::Scoped hook([&](const Event &e) {
        if (e.after) return 0;
        calls.push_back(libc_hooks::nameOf(e.call));
        if (e.call == Call::Rename) {
            EXPECT_EQ(e.path, backup);
            EXPECT_EQ(e.to, path);
            struct stat st = statOf(backup);
            EXPECT_EQ(st.st_mode & 07777, 0606u);
            EXPECT_EQ(timeText(st.st_mtim), "1400000000.987654321");
            EXPECT_EQ(readFile(backup), newFile());
            expectUntouched(path);
            checkedAtRename = true;
        }
        return 0;
    });
    EXPECT_EQ(ModifyExif(path.c_str(), nullptr, newExif.get()), 1);
    EXPECT_TRUE(checkedAtRename);
    auto at = [&](const std::string &name, std::size_t from) {
        return std::find(calls.begin() + static_cast<long>(std::min(from, calls.size())), calls.end(), name) -
               calls.begin();
    };
    std::size_t rename = static_cast<std::size_t>(at("rename", 0));
    ASSERT_LT(rename, calls.size());
    EXPECT_LT(static_cast<std::size_t>(at("fsync", 0)), rename) << "the new file is flushed to disk first";
    EXPECT_LT(static_cast<std::size_t>(at("fsync", rename)), calls.size()) << "then the directory";
    EXPECT_EQ(at("rename", rename + 1), static_cast<long>(calls.size())) << "one rename only";
}

TEST_F(Rewrite, SaveJpgFileInPlaceGivesZeroOrMinusOne) {
    std::string path = photo();
    ResetJpgfile();
    ASSERT_EQ(ReadJpegFile(path.c_str(), READ_META | READ_IMAGE_DATA), 1);
    EXPECT_EQ(saveJPGFile(path.c_str(), nullptr, newExif.get()), 0);
    DiscardData();
    EXPECT_EQ(readFile(path), newFile());

    // Without a table read with image data the writer refuses.
    std::string other = photo("other.jpg");
    ResetJpgfile();
    LogCapture log;
    EXPECT_EQ(saveJPGFile(other.c_str(), nullptr, newExif.get()), -1);
    EXPECT_EQ(log.lines(), (std::vector<LogLine>{imglibLine(6, "Can't write back - didn't read all"), kRestoring}));
    expectUntouched(other);
    EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"other.jpg", "photo.jpg"}));
}

// What lies at the backup name before the call is removed, and nothing is
// ever written through it.
TEST_F(Rewrite, WhateverStandsAtTheBackupNameIsRemovedFirst) {
    std::string victim = dir.file("victim.dat");
    struct Case {
        const char *what;
        std::function<void(const std::string &backup)> plant;
    } cases[] = {
        {"a stale backup", [](const std::string &b) { writeFile(b, bytesOf("half a photo")); }},
        {"a read-only stale backup",
         [](const std::string &b) {
             writeFile(b, bytesOf("half a photo"));
             chmod(b.c_str(), 0444);
         }},
        {"a symbolic link to another file", [&](const std::string &b) { ASSERT_EQ(symlink(victim.c_str(), b.c_str()), 0); }},
        {"a dangling symbolic link",
         [&](const std::string &b) { ASSERT_EQ(symlink(dir.file("nowhere").c_str(), b.c_str()), 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(victim, bytesOf("someone else's file"));
        std::string path = photo();
        c.plant(path + ".t");
        EXPECT_EQ(ModifyExif(path.c_str(), nullptr, newExif.get()), 1);
        EXPECT_EQ(readFile(path), newFile());
        EXPECT_EQ(readFile(victim), bytesOf("someone else's file"));
        EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"photo.jpg", "victim.dat"}));
    }
}

// A file or link planted at the backup name after a dead rewrite's
// leftover was cleared from it cannot redirect the write, nor keep the
// photo from its edit: the new file takes a name of its own, and what was
// planted stays as it was.
TEST_F(Rewrite, SomethingPlantedAtTheBackupNameInTheMeantimeIsPassedOver) {
    std::string victim = dir.file("victim.dat");
    for (bool link : {true, false}) {
        SCOPED_TRACE(link ? "symbolic link" : "regular file");
        writeFile(victim, bytesOf("someone else's file"));
        std::string path = photo();
        std::string backup = path + ".t";
        writeFile(backup, bytesOf("left by a rewrite that died"));
        bool planted = false;
        libc_hooks::Scoped hook([&](const Event &e) {
            if (e.call == Call::Unlink && e.after && e.path == backup && !planted) {
                planted = true;
                if (link) {
                    EXPECT_EQ(symlink(victim.c_str(), backup.c_str()), 0);
                } else {
                    writeFile(backup, bytesOf("planted"));
                }
            }
            return 0;
        });
        LogCapture log;
        EXPECT_EQ(ModifyExif(path.c_str(), nullptr, newExif.get()), 1);
        EXPECT_TRUE(planted);
        EXPECT_EQ(withoutTableGrowth(log.lines()), std::vector<LogLine>{});
        EXPECT_EQ(readFile(path), newFile());
        EXPECT_EQ(readFile(victim), bytesOf("someone else's file"));
        if (link) {
            char to[4096] = {};
            EXPECT_EQ(readlink(backup.c_str(), to, sizeof to - 1), static_cast<ssize_t>(victim.size()));
            EXPECT_EQ(std::string(to), victim);
        } else {
            EXPECT_EQ(readFile(backup), bytesOf("planted"));
        }
        EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"photo.jpg", "photo.jpg.t", "victim.dat"}));
        (void)unlink(backup.c_str());
    }
}

// A full disk: the process may not grow any file beyond a limit, so the
// new file cannot be written whole.
TEST_F(Rewrite, AFullDiskLeavesThePhotoAsItWas) {
    image = concat({payload("", 40000), scanData()});
    std::string path = photo();
    std::string backup = path + ".t";
    writeFile(backup, bytesOf("stale"));
    // The limit stops the write inside image data larger than the stream's
    // buffer, so the write of that section fails at once.
    ChildOutcome outcome = inChildWithFileSizeLimit(1024, [&] { return ModifyExif(path.c_str(), nullptr, newExif.get()); });
    EXPECT_EQ(outcome.result, 0);
    // How much of the section went out depends on the stream's buffer.
    std::vector<LogLine> lines = withoutTableGrowth(outcome.lines);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].priority, 3);
    EXPECT_EQ(lines[0].tag, "IMGLIB");
    EXPECT_EQ(lines[0].text.rfind("write section 5 failed expect " + std::to_string(image.size()) + " actual ", 0), 0u)
        << lines[0];
    EXPECT_EQ(lines[1], kRestoring);
    expectUntouched(path);
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"photo.jpg"});

    // Room for the image data but not for the whole file: the flush before
    // the close fails.
    image = payload("", 100);
    path = photo();
    std::size_t newSize = newFile().size();
    outcome = inChildWithFileSizeLimit(newSize - 10, [&] { return ModifyExif(path.c_str(), nullptr, newExif.get()); });
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(withoutTableGrowth(outcome.lines),
              (std::vector<LogLine>{imglibLine(6, "Error writing to file " + path + "\n"), kRestoring}));
    expectUntouched(path);
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"photo.jpg"});
}

TEST_F(Rewrite, FailedSyncOrRenameLeavesThePhotoAsItWas) {
    std::string path = photo();
    std::string backup = path + ".t";
    struct Case {
        const char *what;
        Call call;
        int error;
        std::vector<LogLine> lines;
    } cases[] = {
        {"fsync of the new file", Call::Fsync, EIO,
         {imglibLine(6, "Error writing to file " + path + "\n"), kRestoring}},
        {"rename over the photo", Call::Rename, EXDEV,
         {imglibLine(6, "Could not put the new file in place of " + path)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        bool failed = false;
        libc_hooks::Scoped hook([&](const Event &e) {
            if (e.after || e.call != c.call || failed) return 0;
            failed = true;
            return c.error;
        });
        LogCapture log;
        EXPECT_EQ(ModifyExif(path.c_str(), nullptr, newExif.get()), 0);
        EXPECT_TRUE(failed);
        EXPECT_EQ(withoutTableGrowth(log.lines()), c.lines);
        expectUntouched(path);
        EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"photo.jpg"});
    }
}

// An EXIF block that cannot go into the file fails the rewrite before the
// photo is put at risk.
TEST_F(Rewrite, ABlockThatCannotBeWrittenLeavesThePhotoAsItWas) {
    std::string path = photo();
    std::string backup = path + ".t";
    imglib::ExifDataPtr huge = exifDataOfSize(70000);
    struct Case {
        const char *what;
        ExifData *exif;
        std::vector<LogLine> lines;
    } cases[] = {
        {"too large for APP1", huge.get(), {imglibLine(6, "EXIF data too large for APP1: 70000 bytes"), kRestoring}},
        {"no EXIF data: an empty block", nullptr, {imglibLine(6, "Error writing to file " + path + "\n"), kRestoring}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        EXPECT_EQ(ModifyExif(path.c_str(), nullptr, c.exif), 0);
        EXPECT_EQ(withoutTableGrowth(log.lines()), c.lines);
        expectUntouched(path);
        EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"photo.jpg"});
    }
}

TEST_F(Rewrite, ModeAndTimesThatCannotBeSetDoNotStopTheRewrite) {
    std::string path = photo();
    libc_hooks::Scoped hook([&](const Event &e) {
        return !e.after && (e.call == Call::Fchmod || e.call == Call::Futimens) ? EPERM : 0;
    });
    EXPECT_EQ(ModifyExif(path.c_str(), nullptr, newExif.get()), 1);
    EXPECT_EQ(readFile(path), newFile());
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"photo.jpg"});
}

TEST_F(Rewrite, ToASecondPathTheSourceStaysAsItWas) {
    std::string path = photo();
    std::string out = dir.file("out.jpg");
    writeFile(out, bytesOf("an older output, longer than nothing"));
    LogCapture log;
    EXPECT_EQ(ModifyExif(path.c_str(), out.c_str(), newExif.get()), 1);
    EXPECT_TRUE(withoutTableGrowth(log.lines()).empty());
    expectUntouched(path);
    EXPECT_EQ(readFile(out), newFile());
    EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"out.jpg", "photo.jpg"}));

    // saveJPGFile gives the writer's result and ignores the source path.
    ResetJpgfile();
    ASSERT_EQ(ReadJpegFile(path.c_str(), READ_META | READ_IMAGE_DATA), 1);
    std::string out2 = dir.file("out2.jpg");
    EXPECT_EQ(saveJPGFile(nullptr, out2.c_str(), newExif.get()), 1);
    EXPECT_EQ(readFile(out2), newFile());
    DiscardData();

    std::string unwritable = dir.file("no/such/dir/out.jpg");
    log.clear();
    EXPECT_EQ(ModifyExif(path.c_str(), unwritable.c_str(), newExif.get()), 0);
    EXPECT_EQ(withoutTableGrowth(log.lines()),
              std::vector<LogLine>{imglibLine(6, "Could not open file for write: " + unwritable)});
    expectUntouched(path);
    EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"out.jpg", "out2.jpg", "photo.jpg"}));
}

TEST_F(Rewrite, AFileThatCannotBeReadIsNeverTouched) {
    std::string notJpeg = dir.file("text.jpg");
    writeFile(notJpeg, bytesOf("not a photo at all"));
    chmod(notJpeg.c_str(), 0606);
    std::string missing = dir.file("missing.jpg");
    std::string noSos = dir.file("nosos.jpg");
    writeFile(noSos, jpeg({segment(0xDB, payload("", 65))}));
    struct Case {
        const char *what;
        const char *path;
        std::vector<LogLine> lines;
    } cases[] = {
        {"null path", nullptr, {}},
        {"no such file", missing.c_str(), {imglibLine(3, "can't open '" + missing + "'")}},
        {"not a JPEG file", notJpeg.c_str(), {imglibLine(3, "Cannot parse JPEG sections for file: " + notJpeg)}},
        {"no SOS", noSos.c_str(),
         {imglibLine(6, "invalid marker"), imglibLine(3, "Cannot parse JPEG sections for file: " + noSos)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> calls;
        libc_hooks::Scoped hook([&](const Event &e) {
            if (!e.after && e.call != Call::Pread) calls.push_back(libc_hooks::nameOf(e.call));
            return 0;
        });
        LogCapture log;
        EXPECT_EQ(ModifyExif(c.path, nullptr, newExif.get()), 0);
        EXPECT_EQ(withoutTableGrowth(log.lines()), c.lines);
        EXPECT_TRUE(calls.empty()) << "nothing is written, no backup is ever made";
    }
    EXPECT_EQ(readFile(notJpeg), bytesOf("not a photo at all"));
    EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"nosos.jpg", "text.jpg"}));
}

// The backup name is the path with ".t", however long the path.
TEST_F(Rewrite, LongAndRelativePaths) {
    std::string deep = dir.path();
    // Short enough for the log line that names it to stay whole.
    while (deep.size() < 450) {
        deep += "/" + std::string(120, 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    }
    std::string name = std::string(249, 'p') + ".jpg";  // 253 bytes: the backup name is 255
    std::string path = deep + "/" + name;
    writeFile(path, oldFile());
    EXPECT_EQ(ModifyExif(path.c_str(), nullptr, newExif.get()), 1);
    EXPECT_EQ(readFile(path), newFile());
    EXPECT_EQ(directoryEntries(deep), std::vector<std::string>{name});

    // One byte more and the backup name is longer than a name may be: the
    // rewrite fails and the photo stays.
    std::string longer = deep + "/" + std::string(250, 'q') + ".jpg";
    writeFile(longer, oldFile());
    LogCapture log;
    EXPECT_EQ(ModifyExif(longer.c_str(), nullptr, newExif.get()), 0);
    EXPECT_EQ(withoutTableGrowth(log.lines()),
              (std::vector<LogLine>{imglibLine(6, "Could not open file for write: " + longer), kRestoring}));
    EXPECT_EQ(readFile(longer), oldFile());

    // A bare file name: the backup and the synced directory are the current one.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.path().c_str()), 0);
    writeFile("bare.jpg", oldFile());
    EXPECT_EQ(ModifyExif("bare.jpg", nullptr, newExif.get()), 1);
    EXPECT_EQ(readFile("bare.jpg"), newFile());
    EXPECT_FALSE(fileExists("bare.jpg.t"));
    ASSERT_EQ(chdir(cwd), 0);
}

// ModifyExif takes the process-wide table for its whole run: rewrites from
// several threads do not mix their files.
TEST_F(Rewrite, RewritesFromSeveralThreadsDoNotMix) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 25;
    std::vector<std::string> paths;
    std::vector<Bytes> expected;
    std::vector<imglib::ExifDataPtr> exifs;
    for (int t = 0; t < kThreads; ++t) {
        image = concat({payload(std::string(1, static_cast<char>('A' + t)), 2000u + 500u * t), scanData()});
        paths.push_back(photo("photo" + std::to_string(t) + ".jpg"));
        exifs.push_back(newExifData());
        addAscii(exifs.back().get(), EXIF_IFD_0, EXIF_TAG_MAKE, "Thread " + std::to_string(t));
        expected.push_back(concat({jpeg({segment(0xE1, exifBlock(exifs.back().get()))}), rest()}));
    }
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                if (ModifyExif(paths[t].c_str(), nullptr, exifs[t].get()) != 1) ++failures[t];
            }
        });
    }
    for (std::thread &th : threads) th.join();
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE("thread " + std::to_string(t));
        EXPECT_EQ(failures[t], 0);
        EXPECT_EQ(readFile(paths[t]), expected[t]);
    }
    EXPECT_EQ(directoryEntries(dir.path()).size(), static_cast<std::size_t>(kThreads));
}

}  // namespace
