// ExifNative's opens and commit through their JNI functions, with the
// reason each failure gives (the result and lastFailure), the file left as
// it was, and the reason kept per thread.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "exif_handle.h"
#include "failure_reason.h"
#include "fake_jni.h"
#include "handle_registry.h"
#include "exif_native_natives.h"
#include "image_lib_natives.h"
#include "jpeg_fixture.h"
#include "log_capture.h"
#include "mounts.h"
#include "test_files.h"

namespace {

using imglib::FailureReason;

// Runs ExifNative's openReader, openEditor and commit on real files in a temporary folder and
// compares what they return with lastFailure. An open gives a nonzero handle, or 0 with the reason
// left in lastFailure; commit returns the reason itself, 0 for success, and ends the handle. The
// refusals that hang on file permissions are tried in a child process that has become another
// user, and the cases that need a mount are skipped where mounting fails. lastFailure has to be
// read on the thread that made the call, before another call replaces the reason.
int reason(FailureReason r) { return static_cast<int>(r); }

jint lastFailure() { return Java_com_quorvel_imagelib_ExifNative_lastFailure(nullptr, nullptr); }

jint openReader(FakeJni &jni, const std::string &path) {
    return Java_com_quorvel_imagelib_ExifNative_openReader(jni.env(), nullptr, jni.string(path));
}
jint openEditor(FakeJni &jni, const std::string &path) {
    return Java_com_quorvel_imagelib_ExifNative_openEditor(jni.env(), nullptr, jni.string(path));
}
jint commit(FakeJni &jni, jint handle, const std::string &path) {
    return Java_com_quorvel_imagelib_ExifNative_commit(jni.env(), nullptr, handle, jni.string(path));
}
std::size_t tagCount(FakeJni &jni, jint handle) {
    jintArray tags = Java_com_quorvel_imagelib_ExifNative_listTags(jni.env(), nullptr, handle);
    // A null list counts as no tags, so a result of 0 does not tell an empty handle from a failed
    // listing.
    return tags != nullptr ? jni.ints(tags)->size() : 0;
}

// As a second user, the outcome of a call that gives a handle or 0:
// the reason when it gave 0, else -1. The handle is ended.
ChildOutcome asNobody(const std::function<jint(FakeJni &)> &open) {
    // The reason is read inside the child, on the thread that called open, since the parent's own
    // lastFailure would not show it. The child also makes its own FakeJni and ends the handle it
    // got.
    return inChild(becomeNobody, [&] {
        FakeJni jni;
        jint handle = open(jni);
        if (handle != 0) {
            readExifDataEnd(jni.env(), nullptr, handle);
            return -1;
        }
        return static_cast<int>(lastFailure());
    });
}

class ExifNativeOpens : public ::testing::Test {
protected:
    FakeJni jni;
    TempDir dir;

    Bytes photoBytes() {
        imglib::ExifDataPtr exif = newExifData();
        addAscii(exif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "Quorvel");
        addEntry(exif.get(), EXIF_IFD_0, EXIF_TAG_ORIENTATION);
        return jpegWithExif(exif.get());
    }
    std::string file(const std::string &name, const Bytes &bytes, mode_t mode = 0644) {
        std::string path = dir.file(name);
        writeFile(path, bytes);
        chmod(path.c_str(), mode);
        return path;
    }
    // A modify handle with Orientation 6 set, opened on a photo of its own.
    jint editedHandle() {
        jint handle = openEditor(jni, file("source.jpg", photoBytes()));
        EXPECT_NE(handle, 0);
        Java_com_quorvel_imagelib_ExifNative_setEntry(jni.env(), nullptr, handle, 0, EXIF_TAG_ORIENTATION,
                                                      EXIF_FORMAT_SHORT, 1, jni.byteArray({0, 6}));
        growBlock(jni, handle);
        return handle;
    }
    // A new entry that makes the block longer: the commit is a whole
    // rewrite (an edit inside the block would need neither a new file nor
    // room on the disk).
    static void growBlock(FakeJni &j, jint handle) {
        Bytes text(64, 'd');
        text.back() = 0;
        EXPECT_EQ(Java_com_quorvel_imagelib_ExifNative_setEntry(j.env(), nullptr, handle, 0,
                                                                EXIF_TAG_IMAGE_DESCRIPTION, EXIF_FORMAT_ASCII, 64,
                                                                j.byteArray(text)),
                  0);
    }
};

TEST_F(ExifNativeOpens, ReaderOpensAnyJpegAndSaysWhyItOpensNothingElse) {
    // The other user must be able to pass through the folder; otherwise the refusal for the locked
    // photo would come from the folder and not from the photo's own mode.
    chmod(dir.path().c_str(), 0755);
    Bytes photo = photoBytes();
    Bytes cutShort(photo.begin(), photo.end() - 20);  // into the scan data
    Bytes exifOnly;  // SOI and the EXIF segment, nothing behind it
    for (const FileSegment &s : splitJpeg(photo, nullptr)) {
        // The segment's data follows the marker directly, so it must begin with the two length
        // bytes for the result to parse.
        if (s.marker == 0xE1) exifOnly = concat({Bytes{0xFF, 0xD8, 0xFF, 0xE1}, s.data});
    }
    ASSERT_FALSE(exifOnly.empty());
    std::string folder = dir.file("folder.jpg");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::string fifo = dir.file("fifo.jpg");
    // Nobody opens the other end of the FIFO, so a plain blocking open for reading would hang
    // here. The case passes only if the file type is found out without waiting for a writer.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    struct Case {
        const char *what;
        std::string path;
        int tags;    // -1: no handle
        int reason;  // when no handle
    } cases[] = {
        {"a photo", file("photo.jpg", photo), 2, 0},
        {"a JPEG without EXIF", file("plain.jpg", jpeg({sosSegment(), scanData()})), 0, 0},
        {"image data cut short", file("cut.jpg", cutShort), 2, 0},
        {"nothing behind the EXIF segment", file("exif-only.jpg", exifOnly), 2, 0},
        {"a text file", file("text.jpg", bytesOf("just some words, no JPEG\n")), -1,
         reason(FailureReason::NotAJpeg)},
        {"an empty file", file("empty.jpg", {}), -1, reason(FailureReason::NotAJpeg)},
        {"a missing file", dir.file("missing.jpg"), -1, reason(FailureReason::NoSuchFile)},
        {"a missing folder", dir.file("none/photo.jpg"), -1, reason(FailureReason::NoSuchFile)},
        {"an empty path", "", -1, reason(FailureReason::NoSuchFile)},
        {"a directory", folder, -1, reason(FailureReason::NotARegularFile)},
        {"a FIFO", fifo, -1, reason(FailureReason::NotARegularFile)},
        {"a device", "/dev/zero", -1, reason(FailureReason::NotARegularFile)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Taken before the call, so that a refused open which still left a handle registered would
        // show as a higher count.
        std::size_t live = imglib::liveHandleCount();
        LogCapture log;
        jint handle = openReader(jni, c.path);
        if (c.tags < 0) {
            EXPECT_EQ(handle, 0);
            EXPECT_EQ(lastFailure(), c.reason);
            EXPECT_EQ(imglib::liveHandleCount(), live);
            continue;
        }
        ASSERT_NE(handle, 0);
        EXPECT_EQ(lastFailure(), 0);
        EXPECT_EQ(tagCount(jni, handle), static_cast<std::size_t>(c.tags));
        // gtest evaluates the streamed text only when the check fails, so front() is not called on
        // an empty list.
        EXPECT_TRUE(log.lines().empty()) << "a successful open logs nothing; first: " << log.lines().front();
        EXPECT_EQ(readExifDataEnd(jni.env(), nullptr, handle), 0);
    }
    // ImageLib's open still gives no handle for a JPEG without EXIF.
    EXPECT_EQ(Java_com_quorvel_imagelib_ImageLib_readExifDataBegin(jni.env(), nullptr,
                                                                  jni.string(dir.file("plain.jpg"))),
              0);

    // Mode 0600 lets only the owner read, so the same path that opens for the test's user is
    // refused to the child's.
    std::string locked = file("locked.jpg", photo, 0600);
    ChildOutcome outcome = asNobody([&](FakeJni &j) { return openReader(j, locked); });
    ASSERT_TRUE(outcome.ran) << "could not run as nobody";
    EXPECT_EQ(outcome.result, reason(FailureReason::AccessDenied));
}

TEST_F(ExifNativeOpens, EditorStartsEmptyWhereThereIsNothingToLoseAndRefusesTheRest) {
    chmod(dir.path().c_str(), 0755);
    std::string folder = dir.file("folder.jpg");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    // Unlike the reader, the editor gives an empty handle and no failure for a missing file, an
    // empty path and a file that is no JPEG. A directory and a device are still refused.
    struct Case {
        const char *what;
        std::string path;
        int tags;  // -1: no handle
        int reason;
    } cases[] = {
        {"a photo", file("photo.jpg", photoBytes()), 2, 0},
        {"a JPEG without EXIF", file("plain.jpg", jpeg({sosSegment(), scanData()})), 0, 0},
        {"a missing file", dir.file("missing.jpg"), 0, 0},
        {"an empty path", "", 0, 0},
        {"a text file", file("text.jpg", bytesOf("no JPEG\n")), 0, 0},
        {"a directory", folder, -1, reason(FailureReason::NotARegularFile)},
        {"a device", "/dev/null", -1, reason(FailureReason::NotARegularFile)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        jint handle = openEditor(jni, c.path);
        // Checked before the branch, so a handle that starts empty must also leave 0 here and not
        // the reason why the file could not be parsed.
        EXPECT_EQ(lastFailure(), c.reason);
        if (c.tags < 0) {
            EXPECT_EQ(handle, 0);
            continue;
        }
        ASSERT_NE(handle, 0);
        EXPECT_EQ(tagCount(jni, handle), static_cast<std::size_t>(c.tags));
        EXPECT_EQ(readExifDataEnd(jni.env(), nullptr, handle), 0);
    }
    // A photo that is there but cannot be read must not start empty: its
    // commit would write over every tag it holds.
    std::string locked = file("locked.jpg", photoBytes(), 0600);
    ChildOutcome outcome = asNobody([&](FakeJni &j) { return openEditor(j, locked); });
    ASSERT_TRUE(outcome.ran) << "could not run as nobody";
    EXPECT_EQ(outcome.result, reason(FailureReason::AccessDenied));
}

// Each refused commit gives its reason, the same as lastFailure, ends the
// handle, and leaves the file as it was.
TEST_F(ExifNativeOpens, CommitSaysWhyTheFileWasNotRewritten) {
    // Gathers the names of the cases that need a mount this machine does not allow. The test is
    // marked as skipped only at its end, after the other cases have run.
    std::string skipped;
    TmpfsMount small("size=64k");
    // A second view of the same folder: a file written through dir can be reached through the
    // view, where it cannot be changed.
    ReadOnlyView readOnly(dir.path());
    struct Case {
        const char *what;
        // Run inside the loop and not while the table is built, so each file is laid just before
        // its own case.
        std::function<std::string()> lay;  // the path; empty skips the case
        std::function<void(jint)> edit;
        int reason;
    } cases[] = {
        {"a photo", [&] { return file("photo.jpg", photoBytes()); }, nullptr, 0},
        {"a missing file", [&] { return dir.file("missing.jpg"); }, nullptr, reason(FailureReason::NoSuchFile)},
        {"a missing folder", [&] { return dir.file("none/photo.jpg"); }, nullptr,
         reason(FailureReason::NoSuchFile)},
        {"an empty path", [] { return std::string(); }, nullptr, reason(FailureReason::NoSuchFile)},
        {"a text file", [&] { return file("text.jpg", bytesOf("no JPEG here\n")); }, nullptr,
         reason(FailureReason::NotAJpeg)},
        {"a directory",
         [&] {
             std::string folder = dir.file("folder.jpg");
             mkdir(folder.c_str(), 0755);
             return folder;
         },
         nullptr, reason(FailureReason::NotARegularFile)},
        {"a read-only mount",
         [&] {
             file("ro.jpg", photoBytes());
             return readOnly.mounted() ? readOnly.file("ro.jpg") : std::string();
         },
         nullptr, reason(FailureReason::AccessDenied)},
        {"a full disk",
         [&] {
             // An empty path stands for a mount that failed; the loop then notes the case as
             // skipped.
             if (!small.mounted()) return std::string();
             std::string path = small.file("photo.jpg");
             // The photo goes in before the filler, while there is still room for it.
             writeFile(path, photoBytes());
             int fd = open(small.file("filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
             std::vector<char> block(4096, 'x');
             // Writes until nothing more fits. At most 16 blocks of 4096 bytes fit into 64k, so
             // the loop is short, and a partial write just leads to one more try.
             while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
             }
             // Closing the descriptor leaves the filler file in place, so the disk stays full
             // while commit runs.
             if (fd >= 0) close(fd);
             return path;
         },
         nullptr, reason(FailureReason::NoSpace)},
        {"EXIF too large for its segment", [&] { return file("big.jpg", photoBytes()); },
         [&](jint handle) {
             // A JPEG segment's length field has 16 bits and cannot exceed 65535, so 70000 bytes
             // do not fit. setEntry still accepts the value; the refusal is expected from commit.
             EXPECT_EQ(Java_com_quorvel_imagelib_ExifNative_setEntry(
                           jni.env(), nullptr, handle, 1, EXIF_TAG_USER_COMMENT, EXIF_FORMAT_UNDEFINED, 70000,
                           jni.byteArray(Bytes(70000, 'x'))),
                       0);
         },
         reason(FailureReason::ExifTooLarge)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = c.lay();
        // An empty path is both the sign for a skip and the input of one case, so that case is
        // told apart by its label.
        bool wantsPath = std::string(c.what) != "an empty path";
        if (path.empty() && wantsPath) {
            skipped += std::string(c.what) + " (cannot mount here); ";
            continue;
        }
        struct stat st {};
        // Three states are kept apart for the checks after the commit: a regular file, whose bytes
        // are compared; nothing there, which must stay so; and a directory, which must stay empty.
        // stat fails on an empty path, so that case counts as missing.
        bool missing = stat(path.c_str(), &st) != 0;
        bool existed = !missing && S_ISREG(st.st_mode);
        Bytes before = existed ? readFile(path) : Bytes{};
        // The handle is opened on source.jpg and not on the case's path, so opening cannot fail
        // because of the file under test.
        jint handle = editedHandle();
        if (c.edit) c.edit(handle);
        jint result = commit(jni, handle, path);
        EXPECT_EQ(result, c.reason);
        EXPECT_EQ(lastFailure(), c.reason);
        EXPECT_EQ(imglib::lookupHandle(handle), nullptr) << "the handle is ended whatever the result";
        if (c.reason == 0) {
            // The edit sets Orientation to 6, so a successful commit has to change the photo's
            // bytes.
            EXPECT_NE(readFile(path), before);
        } else if (existed) {
            EXPECT_EQ(readFile(path), before);
        } else if (missing) {
            EXPECT_FALSE(fileExists(path)) << "nothing is made where no file was";
        } else {
            EXPECT_TRUE(directoryEntries(path).empty()) << "nothing is written into a folder";
        }
    }
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// A handle without EXIF data (ImageLib's read handle of an empty path) has
// nothing to write: every commit of the Java API refuses it with IoError,
// ending or keeping the handle as it promises, and the photo stays.
TEST_F(ExifNativeOpens, AHandleWithoutExifDataCommitsNothing) {
    const std::string path = file("photo.jpg", photoBytes());
    const Bytes before = readFile(path);
    struct Case {
        const char *what;
        std::function<jint(jint)> commitOf;
        bool ends;
    } cases[] = {
        {"commit", [&](jint h) { return commit(jni, h, path); }, true},
        {"commitKeeping",
         [&](jint h) { return Java_com_quorvel_imagelib_ExifNative_commitKeeping(jni.env(), nullptr, h, jni.string(path)); },
         false},
        {"commitToOrigin",
         [&](jint h) { return Java_com_quorvel_imagelib_ExifNative_commitToOrigin(jni.env(), nullptr, h, nullptr); },
         true},
        {"commitToOriginKeeping",
         [&](jint h) {
             return Java_com_quorvel_imagelib_ExifNative_commitToOriginKeeping(jni.env(), nullptr, h, nullptr);
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        jint handle = Java_com_quorvel_imagelib_ImageLib_readExifDataBegin(jni.env(), nullptr, jni.string(""));
        ASSERT_NE(handle, 0);
        EXPECT_EQ(c.commitOf(handle), reason(FailureReason::IoError));
        EXPECT_EQ(lastFailure(), reason(FailureReason::IoError));
        EXPECT_EQ(imglib::lookupHandle(handle) == nullptr, c.ends);
        EXPECT_EQ(readFile(path), before);
        if (!c.ends) {
            EXPECT_EQ(Java_com_quorvel_imagelib_ExifNative_close(jni.env(), nullptr, handle), 0);
        }
    }
}

// A photo whose folder the writer may not write, and that is not the
// writer's: no new file beside it (a rename would make it the writer's
// anyway); the edit goes into its own file, which stays root's.
TEST_F(ExifNativeOpens, CommitInAFolderThatCannotBeWrittenGoesIntoThePhotosOwnFile) {
    chmod(dir.path().c_str(), 0755);
    std::string path = file("photo.jpg", photoBytes(), 0666);
    Bytes before = readFile(path);
    struct stat was {};
    ASSERT_EQ(stat(path.c_str(), &was), 0);
    ChildOutcome outcome = inChild(becomeNobody, [&] {
        FakeJni j;
        jint handle = openEditor(j, path);
        if (handle == 0) return -100;
        growBlock(j, handle);
        return static_cast<int>(commit(j, handle, path) * 10 + lastFailure());
    });
    ASSERT_TRUE(outcome.ran) << "could not run as nobody";
    EXPECT_EQ(outcome.result, 0);
    EXPECT_NE(readFile(path), before);
    struct stat now {};
    ASSERT_EQ(stat(path.c_str(), &now), 0);
    EXPECT_EQ(now.st_ino, was.st_ino);
    EXPECT_EQ(now.st_uid, 0u);
    EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"photo.jpg"});
}

// ImageLib's natives note the same reasons, with their results and lines
// unchanged, and each one forgets the last reason first.
TEST_F(ExifNativeOpens, ImageLibsNativesNoteAndForgetReasonsToo) {
    std::string text = file("text.jpg", bytesOf("no JPEG here\n"));
    std::string photo = file("photo.jpg", photoBytes());
    jint handle = Java_com_quorvel_imagelib_ImageLib_modifyExifDataBegin(jni.env(), nullptr, jni.string(text));
    ASSERT_NE(handle, 0);
    // Starts after the Begin call, so the comparison below covers only the lines logged by
    // modifyExifDataEnd.
    LogCapture log;
    EXPECT_EQ(Java_com_quorvel_imagelib_ImageLib_modifyExifDataEnd(jni.env(), nullptr, handle, jni.string(text)),
              -1);
    EXPECT_EQ(log.lines(), std::vector<LogLine>{imglibLine(3, "Cannot parse JPEG sections for file: " + text)});
    EXPECT_EQ(lastFailure(), reason(FailureReason::NotAJpeg));

    jint reader = Java_com_quorvel_imagelib_ImageLib_readExifDataBegin(jni.env(), nullptr, jni.string(photo));
    ASSERT_NE(reader, 0);
    // NotAJpeg was still noted from the End above, so 0 here shows that the successful Begin
    // cleared it.
    EXPECT_EQ(lastFailure(), 0);
    EXPECT_EQ(Java_com_quorvel_imagelib_ImageLib_readExifDataEnd(jni.env(), nullptr, reader), 0);
}

// A failure on one thread is that thread's own: another thread sees none,
// and its own failure does not replace the first thread's.
TEST_F(ExifNativeOpens, LastFailureIsPerThread) {
    EXPECT_EQ(openReader(jni, dir.file("missing.jpg")), 0);
    ASSERT_EQ(lastFailure(), reason(FailureReason::NoSuchFile));
    // Neither variable starts at a value the checks expect, so a thread that did not store its
    // results would be noticed.
    int seenBefore = -1, seenAfter = -1;
    std::thread other([&] {
        // Read before this thread makes a call of its own, when the main thread has already noted
        // NoSuchFile.
        seenBefore = lastFailure();
        // No environment: refused before any JNI call, as an I/O failure.
        jstring anyPath = reinterpret_cast<jstring>(&seenBefore);
        EXPECT_EQ(Java_com_quorvel_imagelib_ExifNative_openReader(nullptr, nullptr, anyPath), 0);
        seenAfter = lastFailure();
    });
    // The join comes before the reads below, so the other thread's writes are complete and no lock
    // is needed.
    other.join();
    EXPECT_EQ(seenBefore, 0);
    EXPECT_EQ(seenAfter, reason(FailureReason::IoError));
    EXPECT_EQ(lastFailure(), reason(FailureReason::NoSuchFile));
}

}  // namespace
