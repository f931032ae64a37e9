// Every file call that a rewrite in place makes, made to fail in turn (the
// Nth call of each kind, for every N that the rewrite reaches), through the
// Java-facing modifyExifDataEnd. Whatever fails, the photo is complete: it
// is either byte for byte the old file, with its mode and time, or the new
// file with the new tag and the old image data; no ".t" file remains; the
// result and the log lines say which.
#include <gtest/gtest.h>
#include <libexif/exif-utils.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <functional>
#include <map>

#include "exif_handle.h"
#include "fake_jni.h"
#include "file_faults.h"
#include "handle_registry.h"
#include "journal.h"
#include "journal_mark.h"
#include "jpeg_fixture.h"
#include "log_capture.h"
#include "test_files.h"

namespace {

using faults::Op;

// Group-writable, so that a mode the process umask cut down shows.
const mode_t kOldMode = 0664;

mode_t processUmask() {
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// The mode the new file is created with: the photo's own, less the umask.
mode_t createdMode() { return kOldMode & ~processUmask(); }
const char kXattr[] = "user.imagelib.test";
const char kXattrValue[] = "kept through the rewrite";

std::string xattrOf(const std::string &path) {
    char buf[256];
    ssize_t n = getxattr(path.c_str(), kXattr, buf, sizeof buf);
    return n < 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
}
const struct timespec kOldTime = {1500000000, 250000000};
const int kNewOrientation = 6;

// What a failure of one call leads to.
enum class Outcome {
    OldFileKept,        // result -1: the photo is the old file, untouched
    NewFile,            // result 0: the new file, with the old mode, time and attributes
    NewFileOwnMode,     // result 0, but the old mode was not carried over
    NewFileOwnTime,     // result 0, but the old time was not carried over
    NewFileNoXattr,     // result 0, but the old extended attribute was not carried over
};

struct Expected {
    const char *what;  // what the call is for
    Outcome outcome;
    // The log lines, given the photo's path.
    std::function<std::vector<LogLine>(const std::string &)> lines;
};

std::vector<LogLine> none(const std::string &) { return {}; }

// The writer's lines for a failure, then the rewrite's own. The writer
// names the photo, not the file that it writes beside it.
std::function<std::vector<LogLine>(const std::string &)> writeFailed(
    std::function<LogLine(const std::string &photo)> writerLine) {
    return [writerLine](const std::string &path) {
        return std::vector<LogLine>{writerLine(path),
                                    imglibLine(6, "WriteJpegFile failed, restoring from backup file")};
    };
}
LogLine errorWriting(const std::string &photo) { return imglibLine(6, "Error writing to file " + photo); }
LogLine errorWritingNl(const std::string &photo) {
    return imglibLine(6, "Error writing to file " + photo + "\n");
}
LogLine couldNotOpen(const std::string &photo) { return imglibLine(6, "Could not open file for write: " + photo); }
std::function<LogLine(const std::string &)> sectionFailed(int index, int size) {
    return [index, size](const std::string &) {
        return imglibLine(3, "write section " + std::to_string(index) + " failed expect " +
                                 std::to_string(size) + " actual 0");
    };
}
std::function<std::vector<LogLine>(const std::string &)> readFailed(const char *reason) {
    return [reason](const std::string &path) {
        return std::vector<LogLine>{imglibLine(6, reason),
                                    imglibLine(3, "Cannot parse JPEG sections for file: " + path)};
    };
}
std::vector<LogLine> cannotOpen(const std::string &p) { return {imglibLine(3, "can't open '" + p + "'")}; }
std::vector<LogLine> noLock(const std::string &p) {
    return {imglibLine(3, "No lock on " + p + ": the file system refuses it; its new file gets a name of its own")};
}

// The calls that take the photo, the same for every rewrite by path: its
// own file, opened, locked, checked. Without the lock the rewrite goes on,
// and writes its new file beside the photo.
template <typename Put>
void expectTakingThePhoto(Put &put) {
    put(Op::Realpath, 1, {"resolve links to the photo's file", Outcome::OldFileKept, cannotOpen});
    put(Op::Stat, 1, {"look before opening", Outcome::NewFile, none});
    put(Op::Open, 1, {"open the photo to lock and read it", Outcome::OldFileKept,
                      [](const std::string &p) { return std::vector<LogLine>{couldNotOpen(p)}; }});
    put(Op::Fstat, 1, {"a regular file?", Outcome::OldFileKept, cannotOpen});
    put(Op::Fcntl, 1, {"back to blocking reads", Outcome::OldFileKept, cannotOpen});
    put(Op::Flock, 1, {"lock the photo", Outcome::NewFile, noLock});
    put(Op::Fstat, 2, {"the locked file's metadata (taken again)", Outcome::NewFile, none});
    put(Op::Stat, 2, {"the name still leads to it (checked again)", Outcome::NewFile, none});
    // A mark that cannot be read is no mark: the photo then carries none.
    put(Op::Fgetxattr, 1, {"look for a pending-edit mark", Outcome::NewFile, none});
    put(Op::Fdopen, 1, {"a stream on the locked photo", Outcome::OldFileKept, cannotOpen});
}

// Every call of the rewrite of the photo below, in the order it makes them:
// its first rewrite, which changes the layout, so the new file is written
// beside it.
// The photo's table: APP1 (the old EXIF), DQT 67 bytes, SOF0 13, DHT 22,
// SOS 8 and 12 bytes of image data; its APP0 is read and dropped. The
// photo carries one extended attribute.
std::map<std::pair<Op, int>, Expected> renameExpectations() {
    std::map<std::pair<Op, int>, Expected> e;
    auto put = [&e](Op op, int nth, Expected x) { e.emplace(std::make_pair(op, nth), std::move(x)); };
    // Taking the photo: its own file, opened, locked, checked.
    expectTakingThePhoto(put);
    // The plan reads the head: SOI, then the first segment is APP0, not the
    // EXIF block where the writer puts it, so the new file cannot be a
    // patch; the rest of the head gives the stored block and the frame.
    // When the head cannot be read, the whole rewrite reads it once more
    // and decides.
    const char *heads[] = {"SOI", "APP0's head", "APP0: JFIF?", "APP1's head", "the EXIF block", "DQT's head",
                           "SOF0's head", "the frame's size", "DHT's head", "SOS's head"};
    for (int i = 0; i < 10; ++i) put(Op::Pread, i + 1, {heads[i], Outcome::NewFile, none});
    const char *segments[] = {"APP0", "APP1", "DQT", "SOF0", "DHT", "SOS"};
    for (int i = 0; i < 6; ++i) {
        put(Op::Fread, i + 1, {segments[i], Outcome::OldFileKept, readFailed("Premature end of file?")});
    }
    put(Op::Fread, 7, {"image data", Outcome::OldFileKept, readFailed("could not read the rest of the image")});
    // The new file (no stale .t stands beside the photo, so none is removed).
    put(Op::Open, 2, {"create the .t exclusively", Outcome::OldFileKept, writeFailed(couldNotOpen)});
    put(Op::Fdopen, 2, {"a stream on the .t", Outcome::OldFileKept, writeFailed(couldNotOpen)});
    put(Op::Fwrite, 1, {"SOI and APP1 marker", Outcome::OldFileKept, writeFailed(errorWriting)});
    put(Op::Fputc, 1, {"APP1 length, high byte", Outcome::OldFileKept, writeFailed(errorWriting)});
    put(Op::Fputc, 2, {"APP1 length, low byte", Outcome::OldFileKept, writeFailed(errorWriting)});
    put(Op::Fwrite, 2, {"the EXIF block", Outcome::OldFileKept, writeFailed(errorWritingNl)});
    const char *names[] = {"DQT", "SOF0", "DHT", "SOS"};
    const int sizes[] = {67, 13, 22, 8};
    for (int i = 0; i < 4; ++i) {
        put(Op::Fputc, 3 + 2 * i, {names[i], Outcome::OldFileKept, writeFailed(errorWriting)});
        put(Op::Fputc, 4 + 2 * i, {names[i], Outcome::OldFileKept, writeFailed(errorWriting)});
        put(Op::Fwrite, 3 + i, {names[i], Outcome::OldFileKept, writeFailed(sectionFailed(i + 1, sizes[i]))});
    }
    put(Op::Fwrite, 7, {"image data", Outcome::OldFileKept, writeFailed(sectionFailed(5, 12))});
    put(Op::Fflush, 1, {"flush the .t", Outcome::OldFileKept, writeFailed(errorWritingNl)});
    // What the new file takes over, in order.
    put(Op::Fchown, 1, {"carry owner and group over", Outcome::NewFile, none});
    // Owner and group that cannot be seen on the new file count as lost: the
    // edit goes into the photo's own file instead.
    put(Op::Fstat, 3, {"the new file has the photo's owner and group", Outcome::NewFile, none});
    put(Op::Fchmod, 1, {"carry the mode over", Outcome::NewFileOwnMode, none});
    put(Op::Flistxattr, 1, {"size of the attribute list", Outcome::NewFileNoXattr, none});
    put(Op::Flistxattr, 2, {"the attribute list", Outcome::NewFileNoXattr, none});
    put(Op::Fgetxattr, 2, {"size of the attribute", Outcome::NewFileNoXattr, none});
    put(Op::Fgetxattr, 3, {"the attribute", Outcome::NewFileNoXattr, none});
    put(Op::Fsetxattr, 1, {"set the attribute", Outcome::NewFileNoXattr, none});
    put(Op::Fremovexattr, 1, {"no ACL inherited from the folder", Outcome::NewFile, none});
    put(Op::Futimens, 1, {"carry the times over", Outcome::NewFileOwnTime, none});
    put(Op::Fsync, 1, {"sync the .t", Outcome::OldFileKept, writeFailed(errorWritingNl)});
    put(Op::Fclose, 1, {"close the .t", Outcome::OldFileKept, writeFailed(errorWritingNl)});
    // A photo whose status cannot be had counts as changed since it was
    // read: it is read again, and the next pass puts its new file in place.
    put(Op::Fstat, 4, {"the photo as it was read?", Outcome::NewFile, none});
    put(Op::Rename, 1, {"the .t over the photo", Outcome::OldFileKept, [](const std::string &p) {
            return std::vector<LogLine>{imglibLine(6, "Could not put the new file in place of " + p)};
        }});
    put(Op::Open, 3, {"open the folder", Outcome::NewFile, none});
    put(Op::Fsync, 2, {"sync the folder", Outcome::NewFile, none});
    put(Op::Close, 1, {"close the folder", Outcome::NewFile, none});
    put(Op::Fclose, 2, {"let go of the lock", Outcome::NewFile, none});
    return e;
}

std::vector<LogLine> patchFailed(const std::string &p) {
    return {imglibLine(6, "Could not write the new EXIF block into " + p + ": Input/output error")};
}

// Every call of a second rewrite of the photo, which the library wrote
// before: the new file differs from it only in the EXIF block's bytes,
// inside one sector, and the change goes into the photo's own file.
std::map<std::pair<Op, int>, Expected> patchExpectations() {
    std::map<std::pair<Op, int>, Expected> e;
    auto put = [&e](Op op, int nth, Expected x) { e.emplace(std::make_pair(op, nth), std::move(x)); };
    // Without the lock no patch: the new file is written beside the photo.
    expectTakingThePhoto(put);
    // The plan reads the head and nothing behind SOS; a read that fails
    // leaves the decision to the whole rewrite, which then succeeds.
    const char *reads[] = {"SOI", "the APP1's head", "the EXIF block", "DQT's head", "SOF0's head",
                           "the frame's size", "DHT's head", "SOS's head"};
    for (int i = 0; i < 8; ++i) put(Op::Pread, i + 1, {reads[i], Outcome::NewFile, none});
    put(Op::Fstat, 3, {"the photo as it was read?", Outcome::NewFile, none});
    put(Op::Pwrite, 1, {"the changed bytes", Outcome::OldFileKept, patchFailed});
    put(Op::Fdatasync, 1, {"the changed bytes to disk", Outcome::OldFileKept, patchFailed});
    put(Op::Futimens, 1, {"keep the times", Outcome::NewFileOwnTime, none});
    put(Op::Fclose, 1, {"let go of the lock", Outcome::NewFile, none});
    return e;
}

int errnoFor(Op op) {
    switch (op) {
        case Op::Fwrite:
        case Op::Fputc:
        case Op::Fflush:
            return ENOSPC;
        case Op::Fsync:
        case Op::Fclose:
        case Op::Close:
        case Op::Fread:
        case Op::Pread:
        case Op::Pwrite:
        case Op::Fdatasync:
        case Op::Rename:
        case Op::Fstat:
        case Op::Fcntl:
            return EIO;
        case Op::Fchmod:
        case Op::Futimens:
        case Op::Fchown:
        case Op::Fsetxattr:
        case Op::Fremovexattr:
            return EPERM;
        case Op::Flock:
            return ENOLCK;
        case Op::Flistxattr:
        case Op::Fgetxattr:
            return EOPNOTSUPP;
        default:
            return EACCES;
    }
}

int orientationIn(const std::string &path) {
    imglib::ExifDataPtr exif(exif_data_new_from_file(path.c_str()));
    if (!exif) return -1;
    ExifEntry *e = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    return e ? exif_get_short(e->data, exif_data_get_byte_order(exif.get())) : -1;
}

class RewriteFaults : public ::testing::Test {
protected:
    TempDir dir;
    FakeJni jni;
    std::string path = dir.file("photo.jpg");
    Bytes original;

    void SetUp() override {
        imglib::ExifDataPtr exif = newExifData(EXIF_BYTE_ORDER_MOTOROLA);
        addAscii(exif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "Quorvel");
        addEntry(exif.get(), EXIF_IFD_0, EXIF_TAG_ORIENTATION);
        original = jpegWithExif(exif.get());
        // The process-wide section table grows on its first use, and logs
        // that; one rewrite first, so that each test sees only its own lines.
        freshPhoto();
        int result = 1;
        rewrite(&result);
        ASSERT_EQ(result, 0);
    }

    void freshPhoto() {
        writeFile(path, original);
        ASSERT_EQ(chmod(path.c_str(), kOldMode), 0);
        ASSERT_EQ(setxattr(path.c_str(), kXattr, kXattrValue, sizeof kXattrValue - 1, 0), 0);
        struct timespec times[2] = {kOldTime, kOldTime};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    // Opens a modify handle on the photo, sets Orientation, and ends it with
    // the given faults armed; the calls made by the End call are returned.
    std::vector<faults::Call> rewrite(int *result, std::initializer_list<std::pair<Op, int>> armed = {},
                                      int orientation = kNewOrientation) {
        jint handle = modifyExifDataBegin(jni.env(), nullptr, jni.string(path));
        EXPECT_NE(handle, 0);
        EXPECT_EQ(setExifTagInt(jni.env(), nullptr, handle, 0, EXIF_TAG_ORIENTATION, orientation), 0);
        jstring endPath = jni.string(path);
        faults::begin();
        for (const auto &a : armed) faults::arm(a.first, a.second, errnoFor(a.first));
        *result = modifyExifDataEnd(jni.env(), nullptr, handle, endPath);
        std::vector<faults::Call> calls = faults::end();
        EXPECT_EQ(imglib::lookupHandle(handle), nullptr) << "End frees the handle";
        return calls;
    }

    struct stat statOf() {
        struct stat st {};
        EXPECT_EQ(stat(path.c_str(), &st), 0);
        return st;
    }

    static bool sameTime(const struct timespec &a, const struct timespec &b) {
        return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
    }

    // Every call of a rewrite has a row in table, and every row's call is
    // made; every kind of call but those in notMade is made at least once,
    // so the interposition works. The calls are returned.
    std::vector<faults::Call> expectEveryCallCovered(const std::map<std::pair<Op, int>, Expected> &table,
                                                     std::initializer_list<Op> notMade) {
        freshPhoto();
        int result = 1;
        std::vector<faults::Call> calls = rewrite(&result);
        EXPECT_EQ(result, 0);
        std::map<Op, int> perOp;
        for (const faults::Call &c : calls) {
            ++perOp[c.op];
            EXPECT_TRUE(table.count({c.op, c.nth}))
                << "no expectation for " << faults::nameOf(c.op) << " #" << c.nth << " (" << c.what << ")";
        }
        for (const auto &row : table) {
            EXPECT_LE(row.first.second, perOp[row.first.first])
                << faults::nameOf(row.first.first) << " #" << row.first.second << " (" << row.second.what
                << ") is no longer made";
        }
        for (Op op : faults::allOps()) {
            bool expected = std::find(notMade.begin(), notMade.end(), op) == notMade.end();
            EXPECT_EQ(perOp[op] > 0, expected) << faults::nameOf(op);
        }
        return calls;
    }

    // Each call of the table failing in turn: the result, the log lines,
    // the file byte for byte with its mode, time and attribute, nothing
    // left beside it, and the next rewrite succeeds.
    void failEachCallInTurn(const std::map<std::pair<Op, int>, Expected> &table) {
        int injected = 0;
        for (const auto &row : table) {
            const Op op = row.first.first;
            const int nth = row.first.second;
            const Expected &x = row.second;
            SCOPED_TRACE(std::string(faults::nameOf(op)) + " #" + std::to_string(nth) + " (" + x.what + ")");
            freshPhoto();
            LogCapture log;
            int result = 1;
            rewrite(&result, {{op, nth}});
            ASSERT_EQ(faults::fired(), 1) << "the armed call was not made";
            ++injected;

            EXPECT_EQ(log.lines(), x.lines(path));
            EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"photo.jpg"}) << "nothing left beside it";
            Bytes after = readFile(path);
            struct stat st = statOf();
            if (x.outcome == Outcome::OldFileKept) {
                EXPECT_EQ(result, -1);
                EXPECT_EQ(after, original) << "the photo is not byte for byte the old file";
                EXPECT_EQ(st.st_mode & 07777, kOldMode);
                EXPECT_TRUE(sameTime(st.st_mtim, kOldTime));
                // Nothing stands in the way of the next rewrite.
                log.clear();
                rewrite(&result);
                EXPECT_EQ(result, 0);
                EXPECT_EQ(orientationIn(path), kNewOrientation);
                continue;
            }
            EXPECT_EQ(result, 0);
            EXPECT_EQ(imageDataOf(after), imageDataOf(original));
            EXPECT_EQ(orientationIn(path), kNewOrientation);
            const bool ownMode = x.outcome == Outcome::NewFileOwnMode;
            const bool ownTime = x.outcome == Outcome::NewFileOwnTime;
            EXPECT_EQ(st.st_mode & 07777, ownMode ? createdMode() : kOldMode);
            EXPECT_EQ(xattrOf(path), x.outcome == Outcome::NewFileNoXattr ? "" : kXattrValue);
            EXPECT_EQ(sameTime(st.st_mtim, kOldTime), !ownTime);
        }
        std::printf("%d faults injected, one at a time\n", injected);
    }
};

// Nothing stands at the .t name, so nothing is unlinked: the clean-up's
// unlink is made, and failed, by AFailedCleanupLeaves... below.
TEST_F(RewriteFaults, EveryCallOfTheRewriteIsCoveredAndInterposed) {
    expectEveryCallCovered(renameExpectations(), {Op::Pwrite, Op::Fdatasync, Op::Unlink});
}

TEST_F(RewriteFaults, EachCallFailingInTurnLosesNothing) { failEachCallInTurn(renameExpectations()); }

// The photo as the library wrote it, with Orientation 1: setting 6 changes
// two bytes of its EXIF block, and the rewrite is a patch.
class PatchFaults : public RewriteFaults {
protected:
    void SetUp() override {
        RewriteFaults::SetUp();
        if (HasFatalFailure()) return;
        int result = 1;
        rewrite(&result, {}, 1);
        ASSERT_EQ(result, 0);
        original = readFile(path);
        ASSERT_EQ(orientationIn(path), 1);
    }
};

TEST_F(PatchFaults, EveryCallOfThePatchIsCoveredAndInterposed) {
    std::vector<faults::Call> calls = expectEveryCallCovered(
        patchExpectations(), {Op::Fread, Op::Fwrite, Op::Fputc, Op::Fflush, Op::Fchmod, Op::Fsync,
                              Op::Close, Op::Rename, Op::Fchown, Op::Flistxattr, Op::Fsetxattr,
                              Op::Fremovexattr, Op::Unlink});
    for (const faults::Call &c : calls) {
        EXPECT_TRUE(c.op != Op::Open || c.what == path) << "nothing is created beside the photo: " << c.what;
    }
}

TEST_F(PatchFaults, EachCallFailingInTurnLosesNothing) { failEachCallInTurn(patchExpectations()); }

// Two failures in one rewrite: the sync of the .t fails, and so does its
// removal behind it. The photo is still the old file; the .t stays, and the
// next rewrite removes it before it writes.
TEST_F(RewriteFaults, AFailedCleanupLeavesOnlyAStaleBackupThatTheNextRewriteRemoves) {
    freshPhoto();
    LogCapture log;
    int result = 1;
    rewrite(&result, {{Op::Fsync, 1}, {Op::Unlink, 1}});
    EXPECT_EQ(faults::fired(), 2);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(log.lines(), writeFailed(errorWritingNl)(path));
    EXPECT_EQ(readFile(path), original);
    EXPECT_TRUE(fileExists(path + ".t"));

    log.clear();
    rewrite(&result);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(fileExists(path + ".t"));
    EXPECT_EQ(orientationIn(path), kNewOrientation);
    EXPECT_EQ(imageDataOf(readFile(path)), imageDataOf(original));
}

}  // namespace

namespace {

// Where the file system refuses locks, the rewrite cannot know whether
// another one is writing "<photo>.t": it writes under a name of its own,
// removes nothing else, and says so at debug priority.
TEST_F(RewriteFaults, WithoutALockTheNewFileHasANameOfItsOwnAndNothingElseIsRemoved) {
    freshPhoto();
    const std::string other = path + ".t";
    writeFile(other, bytesOf("another rewrite's file, still being written"));
    LogCapture log;
    int result = 1;
    std::vector<faults::Call> calls = rewrite(&result, {{Op::Flock, 1}});
    EXPECT_EQ(faults::fired(), 1);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(log.lines(), noLock(path));
    EXPECT_EQ(orientationIn(path), kNewOrientation);
    EXPECT_EQ(readFile(other), bytesOf("another rewrite's file, still being written"));
    EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"photo.jpg", "photo.jpg.t"}));
    for (const faults::Call &c : calls) {
        EXPECT_FALSE(c.op == Op::Unlink && c.what == other) << "the other file was removed";
        if (c.op == Op::Rename) {
            EXPECT_EQ(c.what.rfind(other + ".", 0), 0u) << c.what;
        }
    }
}

}  // namespace

namespace {

// A photo left mid-copy under a sealed mark, with
// its complete journal: where the mark cannot be read (an I/O error, no
// memory), an open must not take that for "no mark": it would read the mix,
// or a commit would build its new file on it. It looks again or fails.
class MarkReadFaults : public RewriteFaults {
protected:
    std::string journals = dir.file("journals");
    Bytes newFile, mixed;
    std::string mark;

    void SetUp() override {
        RewriteFaults::SetUp();
        newFile = readFile(path);  // the fixture's first rewrite: Orientation 6
        ASSERT_EQ(mkdir(journals.c_str(), 0700), 0);
    }

    // The interrupted rewrite of the old photo into newFile.
    void leaveMidCopy() {
        freshPhoto();
        int fd = open(path.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        struct stat st {};
        ASSERT_EQ(fstat(fd, &st), 0);
        imglib::PendingMark m;
        m.state = imglib::MarkState::Sealed;
        ASSERT_TRUE(imglib::newJournalId(&m.id));
        m.writer = geteuid();
        m.journal = imglib::journalPathFor(journals, m.id);
        m.newSize = newFile.size();
        {
            imglib::JournalWriter writer;
            ASSERT_TRUE(writer.begin(m.journal, m.id, fd, st, "photo"));
            std::FILE *out = writer.openNewBytesStream();
            ASSERT_NE(out, nullptr);
            ASSERT_EQ(std::fwrite(newFile.data(), 1, newFile.size(), out), newFile.size());
            ASSERT_EQ(std::fclose(out), 0);
            ASSERT_TRUE(writer.seal("photo", &m.digest));
        }
        ASSERT_TRUE(imglib::writePendingMark(fd, m));
        // What a cut in the copy can leave of a photo this small: a shorter
        // new file copied over the old one but not cut, or a longer one whose
        // bytes past the old end never reached the disk (zeros).
        if (newFile.size() < original.size()) {
            ASSERT_EQ(pwrite(fd, newFile.data(), newFile.size(), 0), static_cast<ssize_t>(newFile.size()));
        } else {
            ASSERT_EQ(ftruncate(fd, static_cast<off_t>(newFile.size())), 0);
        }
        close(fd);
        mixed = readFile(path);
        ASSERT_NE(mixed, original);
        ASSERT_NE(mixed, newFile);
        mark = imglib::encodePendingMark(m);
    }

    std::string markNow() const {
        char value[8192];
        ssize_t n = getxattr(path.c_str(), imglib::kJournalMarkName, value, sizeof value);
        return n < 0 ? std::string() : std::string(value, static_cast<std::size_t>(n));
    }
};

TEST_F(MarkReadFaults, AMarkThatCannotBeReadIsNeverTakenForNone) {
    struct Case {
        const char *what;
        bool commit;     // the End of an edit opened before the rewrite was cut, else a read by path
        int failing;     // how many of the first looks at the mark fail
        bool finished;   // the photo ends the new file, else it stays the mix and the call fails
    };
    const Case cases[] = {
        {"a read by path, its first look failing", false, 1, true},
        {"a read by path, both its looks failing", false, 2, false},
        {"a commit, its look failing", true, 1, false},
    };
    for (int error : {EIO, ENOMEM}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::strerror(error));
            freshPhoto();
            jint handle = 0;
            if (c.commit) {
                handle = modifyExifDataBegin(jni.env(), nullptr, jni.string(path));
                ASSERT_NE(handle, 0);
                ASSERT_EQ(setExifTagInt(jni.env(), nullptr, handle, 0, EXIF_TAG_ORIENTATION, 3), 0);
            }
            leaveMidCopy();
            LogCapture log;
            faults::begin();
            for (int nth = 1; nth <= c.failing; ++nth) faults::arm(Op::Fgetxattr, nth, error);
            int result = 0;
            if (c.commit) {
                result = modifyExifDataEnd(jni.env(), nullptr, handle, jni.string(path));
            } else {
                handle = readExifDataBegin(jni.env(), nullptr, jni.string(path));
                result = handle != 0 ? 0 : -1;
                if (handle != 0) readExifDataEnd(jni.env(), nullptr, handle);
            }
            faults::end();
            EXPECT_EQ(faults::fired(), c.failing);
            if (c.finished) {
                EXPECT_EQ(result, 0);
                EXPECT_EQ(readFile(path), newFile);
                EXPECT_EQ(markNow(), "");
            } else {
                EXPECT_EQ(result, -1);
                EXPECT_EQ(readFile(path), mixed) << "the mix was read or built on";
                EXPECT_EQ(markNow(), mark);
                EXPECT_TRUE(log.contains(imglibLine(6, "Cannot read the pending-edit mark of " + path + ": " +
                                                           std::strerror(error))))
                    << ::testing::PrintToString(log.lines());
                // Once the mark can be read the next open finishes the copy.
                handle = readExifDataBegin(jni.env(), nullptr, jni.string(path));
                EXPECT_NE(handle, 0);
                if (handle != 0) readExifDataEnd(jni.env(), nullptr, handle);
                EXPECT_EQ(readFile(path), newFile);
            }
            EXPECT_EQ(directoryEntries(journals), std::vector<std::string>{});
        }
    }
}

}  // namespace
