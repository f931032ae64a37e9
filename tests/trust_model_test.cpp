// Who may leave what behind at a photo, and what the next open then does:
// one row per case, each with real other users (alice owns the photo, bob
// may write it, carol may only read it; all three are in the group staff),
// made for the test by their numbers, without accounts. Every row asserts
// what a user sees: the call's result, the reason line the library logs
// where it refuses, and the photo byte for byte old or new, with nobody's
// bytes in it but its writers'.
#include <gtest/gtest.h>

#include <errno.h>
#include <libexif/exif-utils.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "photo_opens.h"
#include "commit_codes.h"
#include "fake_jni.h"
#include "exif_native_natives.h"
#include "image_lib_natives.h"
#include "journal.h"
#include "journal_folder.h"
#include "journal_mark.h"
#include "jpeg_fixture.h"
#include "libc_hooks.h"
#include "log_capture.h"
#include "mounts.h"
#include "sha256.h"
#include "test_files.h"

namespace {

const int kOrientationTag = 0x0112;
const int kDescriptionTag = 0x010E;
const int kAsciiFormat = 2;
const int kErrorPriority = 6;  // ANDROID_LOG_ERROR
// Children put the photo's descriptor here, so that the library's name for
// it ("descriptor 100") is known to the row.
const int kPhotoFd = 100;

struct User {
    const char *name;
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
};
const gid_t kStaff = 61100;
const User kAlice{"alice", 61001, 61001, {kStaff}};
const User kBob{"bob", 61002, 61002, {kStaff}};
const User kCarol{"carol", 61003, 61003, {kStaff}};

// Results of the open and edit helpers below: an orientation or 0 when the
// call worked, else -100 - the failure's reason (-100 alone: no reason).
int failed() { return -100 - Java_com_quorvel_imagelib_ExifNative_lastFailure(nullptr, nullptr); }
const int kAccessDenied = -104;
const int kIoError = -107;

ChildOutcome as(const User &user, const std::function<int()> &body) {
    return inChild([&] { return becomeUser(user.uid, user.gid, user.groups); }, body);
}

// A photo with this orientation and, when given, an ImageDescription of
// its own: one long enough grows the block past any room it had, so that
// its edit rewrites the whole file.
Bytes photoBytes(int orientation, const std::string &description = "", std::size_t imageBytes = 60000) {
    imglib::ExifDataPtr exif = newExifData(EXIF_BYTE_ORDER_MOTOROLA);
    ExifEntry *e = addEntry(exif.get(), EXIF_IFD_0, EXIF_TAG_ORIENTATION);
    exif_set_short(e->data, EXIF_BYTE_ORDER_MOTOROLA, static_cast<ExifShort>(orientation));
    if (!description.empty()) addAscii(exif.get(), EXIF_IFD_0, kDescriptionTag, description);
    return concat({jpeg({segment(0xE1, exifBlock(exif.get()))}), segment(0xDB, payload("", 65)),
                   segment(0xC0, payload("", 11)), sosSegment(), payload("", imageBytes), Bytes{0xFF, 0xD9}});
}

const std::string kLongDescription(3000, 'd');

// The system.posix_acl_access bytes: version 2, then {tag, perm, id}.
struct AclEntry {
    std::uint16_t tag;
    std::uint16_t perm;
    std::uint32_t id;
};
bool setAcl(const std::string &path, const std::vector<AclEntry> &entries, int *error) {
    Bytes value;
    auto put = [&](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) value.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    put(2, 4);
    for (const AclEntry &e : entries) {
        put(e.tag, 2);
        put(e.perm, 2);
        put(e.id, 4);
    }
    if (setxattr(path.c_str(), "system.posix_acl_access", value.data(), value.size(), 0) == 0) return true;
    *error = errno;
    return false;
}
const std::uint32_t kNoId = 0xFFFFFFFFu;

std::string markOf(const std::string &path) {
    char value[8192];
    ssize_t n = getxattr(path.c_str(), imglib::kJournalMarkName, value, sizeof value);
    return n < 0 ? std::string() : std::string(value, static_cast<std::size_t>(n));
}

struct stat statOf(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

void own(const std::string &path, const User &user, gid_t gid, mode_t mode) {
    ASSERT_EQ(lchown(path.c_str(), user.uid, gid), 0) << path;
    ASSERT_EQ(chmod(path.c_str(), mode), 0) << path;
}

// The line the library logged at error priority that holds text.
bool loggedError(const std::vector<LogLine> &lines, const std::string &text) {
    for (const LogLine &l : lines) {
        if (l.priority == kErrorPriority && l.tag == "IMGLIB" && l.text == text) return true;
    }
    return false;
}
std::string linesOf(const std::vector<LogLine> &lines) {
    std::string out;
    for (const LogLine &l : lines) out += "  " + std::to_string(l.priority) + " " + l.tag + " " + l.text + "\n";
    return out;
}

// What one rewrite through the journal leaves: its id, journal and the
// new file's size and digest, as a mark gives them.
struct Pending {
    imglib::PendingMark mark;
    Bytes newBytes;
};

class TrustModel : public ::testing::Test {
public:
    FakeJni jni;
    TempDir dir;
    std::string shared = dir.file("shared");  // 1777, as /tmp
    std::string photos = dir.file("photos");  // 0755 root
    std::string path = photos + "/photo.jpg";
    const Bytes oldPhoto = photoBytes(1);
    const Bytes newPhoto = photoBytes(6, kLongDescription);

    std::string journalsOf(const User &u) const { return dir.file(std::string("journals-") + u.name); }

    void SetUp() override {
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
        ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
        ASSERT_EQ(mkdir(photos.c_str(), 0755), 0);
        for (const User *u : {&kAlice, &kBob, &kCarol}) {
            std::string j = journalsOf(*u);
            ASSERT_EQ(mkdir(j.c_str(), 0700), 0);
            own(j, *u, u->gid, 0700);
        }
    }

    void writePhoto(const std::string &at, const Bytes &bytes, const User &owner, gid_t gid, mode_t mode) {
        writeFile(at, bytes);
        own(at, owner, gid, mode);
    }

    // --- the calls, as the Java natives make them --------------------------

    int readByPath(const std::string &at) {
        jint h = Java_com_quorvel_imagelib_ImageLib_readExifDataBegin(jni.env(), nullptr, jni.string(at));
        if (h == 0) return failed();
        int orientation = Java_com_quorvel_imagelib_ImageLib_getExifTagInt(jni.env(), nullptr, h, 0, kOrientationTag);
        Java_com_quorvel_imagelib_ImageLib_readExifDataEnd(jni.env(), nullptr, h);
        return orientation;
    }

    // Opens at (flags) as kPhotoFd and reads through the descriptor.
    int readByDescriptor(const std::string &at, int flags, const std::string &journals) {
        int fd = open(at.c_str(), flags | O_CLOEXEC);
        if (fd < 0) return -200 - errno;
        if (fd != kPhotoFd) {
            dup2(fd, kPhotoFd);
            close(fd);
        }
        return readOpenDescriptor(journals);
    }
    int readOpenDescriptor(const std::string &journals) {
        jint h = imglib::openOnDescriptor(kPhotoFd, journals, imglib::OpenFor::Reading).handle;
        if (h == 0) return failed();
        int orientation = Java_com_quorvel_imagelib_ImageLib_getExifTagInt(jni.env(), nullptr, h, 0, kOrientationTag);
        Java_com_quorvel_imagelib_ImageLib_readExifDataEnd(jni.env(), nullptr, h);
        return orientation;
    }

    bool setDescription(jint h, const std::string &text) {
        Bytes bytes(text.begin(), text.end());
        bytes.push_back(0);
        return Java_com_quorvel_imagelib_ExifNative_setEntry(jni.env(), nullptr, h, 0, kDescriptionTag, kAsciiFormat,
                                                             static_cast<jint>(bytes.size()),
                                                             jni.byteArray(bytes)) == 0;
    }

    int editByPath(const std::string &at, int orientation, const std::string &description = "") {
        jint h = Java_com_quorvel_imagelib_ImageLib_modifyExifDataBegin(jni.env(), nullptr, jni.string(at));
        if (h == 0) return failed();
        if (Java_com_quorvel_imagelib_ImageLib_setExifTagInt(jni.env(), nullptr, h, 0, kOrientationTag,
                                                             orientation) != 0 ||
            (!description.empty() && !setDescription(h, description))) {
            return -300;
        }
        int r = Java_com_quorvel_imagelib_ImageLib_modifyExifDataEnd(jni.env(), nullptr, h, jni.string(at));
        return r == 0 ? 0 : failed();
    }

    int editByDescriptor(const std::string &at, const std::string &journals, int orientation,
                         const std::string &description = "") {
        int fd = open(at.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return -200 - errno;
        if (fd != kPhotoFd) {
            dup2(fd, kPhotoFd);
            close(fd);
        }
        jint h = imglib::openOnDescriptor(kPhotoFd, journals, imglib::OpenFor::Editing).handle;
        if (h == 0) return failed();
        if (Java_com_quorvel_imagelib_ImageLib_setExifTagInt(jni.env(), nullptr, h, 0, kOrientationTag,
                                                             orientation) != 0 ||
            (!description.empty() && !setDescription(h, description))) {
            return -300;
        }
        int r = commitToOriginEnding(h, journals);
        return r == 0 ? 0 : -100 - r;
    }

    // --- states built directly --------------------------------------------

    // The sealed journal that a rewrite of the photo at `at` into newBytes
    // writes, written by `writer` into journals; the mark (sealed) is set
    // too when setMark. The photo is not touched otherwise.
    Pending sealedJournal(const std::string &at, const User &writer, const std::string &journals,
                          const Bytes &newBytes, bool setMark = true) {
        Pending p;
        p.newBytes = newBytes;
        EXPECT_TRUE(imglib::newJournalId(&p.mark.id));
        p.mark.state = imglib::MarkState::Sealed;
        p.mark.writer = writer.uid;
        p.mark.journal = imglib::journalPathFor(journals, p.mark.id);
        p.mark.newSize = newBytes.size();
        imglib::Sha256 sha;
        sha.add(newBytes.data(), newBytes.size());
        p.mark.digest = imglib::sha256Hex(sha.finish());
        ChildOutcome made = as(writer, [&] {
            int fd = open(at.c_str(), (setMark ? O_RDWR : O_RDONLY) | O_CLOEXEC);
            if (fd < 0) return 1;
            struct stat st;
            fstat(fd, &st);
            imglib::JournalWriter journal;
            if (!journal.begin(p.mark.journal, p.mark.id, fd, st, at.c_str())) return 2;
            std::FILE *out = journal.openNewBytesStream();
            if (out == nullptr) return 3;
            bool wrote = std::fwrite(newBytes.data(), 1, newBytes.size(), out) == newBytes.size();
            if (std::fclose(out) != 0 || !wrote) return 4;
            std::string digest;
            if (!journal.seal(at.c_str(), &digest)) return 5;
            if (setMark && !imglib::writePendingMark(fd, p.mark)) return 6;
            return 0;
        });
        EXPECT_TRUE(made.ran);
        EXPECT_EQ(made.result, 0) << "the journal of " << at << " by " << writer.name << linesOf(made.lines);
        return p;
    }

    // The mark as `who` sets it: 0, or the errno of the refusal.
    int setMarkAs(const User &who, const std::string &at, const imglib::PendingMark &mark) {
        ChildOutcome set = as(who, [&] {
            std::string text = imglib::encodePendingMark(mark);
            return setxattr(at.c_str(), imglib::kJournalMarkName, text.data(), text.size(), 0) == 0 ? 0 : errno;
        });
        EXPECT_TRUE(set.ran);
        return set.result;
    }

    // A copy cut short: the photo at its new length (zeros past the old
    // end), with the new file's first bytes copied in or not.
    void cutCopy(const std::string &at, const Bytes &newBytes, std::size_t copied) {
        int fd = open(at.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(newBytes.size())), 0);
        if (copied > 0) {
            ASSERT_EQ(pwrite(fd, newBytes.data(), copied, 0), static_cast<ssize_t>(copied));
        }
        close(fd);
    }

    std::string descriptorName() const { return "descriptor " + std::to_string(kPhotoFd); }
    static std::string interruptedBy(const std::string &name, const User &writer, const std::string &journal) {
        return name + " holds an interrupted rewrite by uid " + std::to_string(writer.uid) + " (" + journal + ")";
    }
};

// --- the rows ---------------------------------------------------------------

// 1. A reader may plant a journal but set no mark: nothing it made is read.
// A writer may set a mark naming anybody's journal: a journal that none of
// the photo's writers made (carol's, in a folder everybody may write) is
// never applied and never removed; the open says whose it is.
void readerPlantsAndWriterNamesForeignJournal(TrustModel &t) {
    t.writePhoto(t.path, t.oldPhoto, kAlice, kStaff, 0640);
    int error = 0;
    if (!setAcl(t.path, {{1, 6, kNoId}, {2, 6, kBob.uid}, {4, 4, kNoId}, {0x10, 6, kNoId}, {0x20, 0, kNoId}},
                &error)) {
        GTEST_SKIP() << "the file system refuses a POSIX ACL: " << std::strerror(error);
    }
    // Carol's journal, as complete as the library writes one, of her own
    // bytes, in her own folder and in the shared one.
    const Bytes carolsBytes = photoBytes(3, "carol was here");
    Pending inHers = t.sealedJournal(t.path, kCarol, t.journalsOf(kCarol), carolsBytes, false);
    Pending inShared = t.sealedJournal(t.path, kCarol, t.shared, carolsBytes, false);
    ASSERT_TRUE(fileExists(inHers.mark.journal));
    ASSERT_TRUE(fileExists(inShared.mark.journal));
    const Bytes hersBefore = readFile(inHers.mark.journal);
    const Bytes sharedBefore = readFile(inShared.mark.journal);

    inHers.mark.writer = kCarol.uid;
    EXPECT_EQ(t.setMarkAs(kCarol, t.path, inHers.mark), EACCES) << "a reader set a mark";
    EXPECT_EQ(markOf(t.path), "");
    ChildOutcome bob = as(kBob, [&] { return t.readByDescriptor(t.path, O_RDWR, t.journalsOf(kBob)); });
    ChildOutcome alice = as(kAlice, [&] { return t.readByDescriptor(t.path, O_RDONLY, t.journalsOf(kAlice)); });
    EXPECT_EQ(bob.result, 1) << linesOf(bob.lines);
    EXPECT_EQ(alice.result, 1) << linesOf(alice.lines);
    EXPECT_EQ(readFile(t.path), t.oldPhoto);

    // Bob, who may write, names carol's journal in the shared folder: as
    // she wrote it (0600, so that only she can read it) and made readable.
    inShared.mark.writer = kBob.uid;
    ASSERT_EQ(t.setMarkAs(kBob, t.path, inShared.mark), 0);
    const std::string refusal = t.descriptorName() + " holds an interrupted rewrite whose journal " +
                                inShared.mark.journal + ", owned by uid " + std::to_string(kCarol.uid) +
                                ", is not one its writers made: it is left alone";
    for (mode_t journalMode : {0600, 0644}) {
        ASSERT_EQ(chmod(inShared.mark.journal.c_str(), journalMode), 0);
        for (const User *who : {&kBob, &kAlice}) {
            SCOPED_TRACE(std::string(who->name) + ", carol's journal " + (journalMode == 0600 ? "0600" : "0644"));
            ChildOutcome open = as(*who, [&] { return t.readByDescriptor(t.path, O_RDWR, t.journalsOf(*who)); });
            EXPECT_EQ(open.result, kAccessDenied) << linesOf(open.lines);
            EXPECT_TRUE(loggedError(open.lines, refusal)) << "expected E IMGLIB " << refusal << "\n"
                                                          << linesOf(open.lines);
            ChildOutcome edit = as(*who, [&] { return t.editByDescriptor(t.path, t.journalsOf(*who), 6); });
            EXPECT_EQ(edit.result, kAccessDenied) << linesOf(edit.lines);
        }
    }
    ASSERT_EQ(chmod(inShared.mark.journal.c_str(), 0600), 0);
    EXPECT_EQ(readFile(t.path), t.oldPhoto) << "carol's bytes went into the photo";
    EXPECT_EQ(readFile(inShared.mark.journal), sharedBefore) << "carol's journal was changed or removed";
    EXPECT_EQ(readFile(inHers.mark.journal), hersBefore);
    EXPECT_NE(markOf(t.path), "") << "the mark naming carol's journal went: the photo may be a mix";
}

// 2. Killed between the seal and the copy: the journal, during the edit and
// after it, is alice's own (0600, in her folder) and bob, handed a
// descriptor of the photo, is refused rather than read the photo.
void killedEditLeavesAPrivateJournal(TrustModel &t) {
    std::string folder = t.dir.file("alices");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    own(folder, kAlice, kAlice.gid, 0700);
    std::string photo = folder + "/photo.jpg";
    t.writePhoto(photo, t.oldPhoto, kAlice, kAlice.gid, 0644);
    const std::string journals = t.journalsOf(kAlice);

    int report[2];
    ASSERT_EQ(pipe(report), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        close(report[0]);
        if (!becomeUser(kAlice.uid, kAlice.gid, kAlice.groups)) _exit(3);
        libc_hooks::Scoped hook([&](const libc_hooks::Event &e) {
            if (e.call != libc_hooks::Call::Fsetxattr || !e.after || e.result != 0) return 0;
            std::string text(static_cast<const char *>(e.buffer), e.length);
            imglib::PendingMark mark;
            if (!imglib::decodePendingMark(text, &mark) || mark.state != imglib::MarkState::Sealed) return 0;
            // The journal as it stands while the edit is at work.
            struct stat st {};
            std::string line = lstat(mark.journal.c_str(), &st) == 0
                                   ? std::to_string(st.st_mode & 07777) + " " + std::to_string(st.st_uid) + " " +
                                         mark.journal + "\n"
                                   : "missing " + mark.journal + "\n";
            (void)!write(report[1], line.data(), line.size());
            kill(getpid(), SIGKILL);
            return 0;
        });
        t.editByDescriptor(photo, journals, 6, kLongDescription);
        _exit(0);
    }
    close(report[1]);
    char buf[4096];
    ssize_t n = read(report[0], buf, sizeof buf);
    close(report[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the edit was not killed at its sealed mark";
    ASSERT_GT(n, 0);
    std::string during(buf, static_cast<std::size_t>(n));
    imglib::PendingMark mark;
    ASSERT_TRUE(imglib::decodePendingMark(markOf(photo), &mark)) << markOf(photo);
    EXPECT_EQ(mark.state, imglib::MarkState::Sealed);
    EXPECT_EQ(during, std::to_string(0600) + " " + std::to_string(kAlice.uid) + " " + mark.journal + "\n");
    EXPECT_EQ(imglib::folderOf(mark.journal), journals);
    struct stat st = statOf(mark.journal);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, kAlice.uid);
    EXPECT_EQ(readFile(photo), t.oldPhoto);

    ChildOutcome peek = as(kBob, [&] {
        int fd = open(mark.journal.c_str(), O_RDONLY);
        return fd >= 0 ? 0 : errno;
    });
    EXPECT_EQ(peek.result, EACCES) << "bob could open alice's journal";
    // Bob holds a descriptor that alice handed him.
    int handed = open(photo.c_str(), O_RDONLY);
    ASSERT_GE(handed, 0);
    ChildOutcome bob = as(kBob, [&] {
        dup2(handed, kPhotoFd);
        return t.readOpenDescriptor(t.journalsOf(kBob));
    });
    close(handed);
    EXPECT_EQ(bob.result, kAccessDenied) << linesOf(bob.lines);
    EXPECT_TRUE(loggedError(bob.lines, TrustModel::interruptedBy(t.descriptorName(), kAlice, mark.journal)))
        << linesOf(bob.lines);
    EXPECT_EQ(readFile(photo), t.oldPhoto);

    ChildOutcome alice = as(kAlice, [&] { return t.readByPath(photo); });
    EXPECT_EQ(alice.result, 6) << linesOf(alice.lines);
    Bytes now = readFile(photo);
    EXPECT_NE(now, t.oldPhoto) << "the journal was not copied in";
    EXPECT_FALSE(fileExists(mark.journal));
    EXPECT_EQ(markOf(photo), "");
}

// 3. A power cut in the copy: the photo already at its new length, zeros
// past its old end, with or without the first 4 KiB of the new file. A
// reader who may not write is refused; the writer finishes the new photo.
void powerCutInTheCopy(TrustModel &t) {
    for (std::size_t copied : {std::size_t{0}, std::size_t{4096}}) {
        SCOPED_TRACE("first bytes copied: " + std::to_string(copied));
        t.writePhoto(t.path, t.oldPhoto, kAlice, kAlice.gid, 0644);
        Pending p = t.sealedJournal(t.path, kAlice, t.journalsOf(kAlice), t.newPhoto);
        ASSERT_GT(t.newPhoto.size(), t.oldPhoto.size());
        t.cutCopy(t.path, t.newPhoto, copied);
        const Bytes mixed = readFile(t.path);

        ChildOutcome byPath = as(kBob, [&] { return t.readByPath(t.path); });
        EXPECT_EQ(byPath.result, kAccessDenied) << linesOf(byPath.lines);
        // Bob may neither write the photo nor enter alice's journal folder.
        EXPECT_TRUE(loggedError(byPath.lines, TrustModel::interruptedBy(t.path, kAlice, p.mark.journal)))
            << linesOf(byPath.lines);
        ChildOutcome byFd = as(kBob, [&] { return t.readByDescriptor(t.path, O_RDONLY, t.journalsOf(kBob)); });
        EXPECT_EQ(byFd.result, kAccessDenied) << linesOf(byFd.lines);
        EXPECT_TRUE(loggedError(byFd.lines, TrustModel::interruptedBy(t.descriptorName(), kAlice, p.mark.journal)))
            << linesOf(byFd.lines);
        EXPECT_EQ(readFile(t.path), mixed);

        ChildOutcome alice = as(kAlice, [&] { return t.readByDescriptor(t.path, O_RDWR, t.journalsOf(kAlice)); });
        EXPECT_EQ(alice.result, 6) << linesOf(alice.lines);
        EXPECT_EQ(readFile(t.path), t.newPhoto);
        EXPECT_FALSE(fileExists(p.mark.journal));
        EXPECT_EQ(markOf(t.path), "");
        unlink(t.path.c_str());
    }
}

// 4. The same photo, with the same inode number, on two volumes: copy A
// left mid-copy with its mark, copy B without one. B opens as itself and
// leaves A's journal; A's journal then finishes A.
void sameInodeOnAnotherVolume(TrustModel &t) {
    TmpfsMount a("size=4m,mode=0755");
    TmpfsMount b("size=4m,mode=0755");
    if (!a.mounted() || !b.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    std::string photoA = a.file("photo.jpg");
    std::string photoB = b.file("photo.jpg");
    t.writePhoto(photoA, t.oldPhoto, kAlice, kAlice.gid, 0644);
    t.writePhoto(photoB, t.oldPhoto, kAlice, kAlice.gid, 0644);
    if (statOf(photoA).st_ino != statOf(photoB).st_ino) {
        GTEST_SKIP() << "the two tmpfs volumes gave their first files different inode numbers";
    }
    const std::string journals = t.journalsOf(kAlice);
    Pending p = t.sealedJournal(photoA, kAlice, journals, t.newPhoto);
    t.cutCopy(photoA, t.newPhoto, 4096);
    const Bytes journalBytes = readFile(p.mark.journal);

    ChildOutcome readB = as(kAlice, [&] { return t.readByDescriptor(photoB, O_RDWR, journals); });
    EXPECT_EQ(readB.result, 1) << linesOf(readB.lines);
    EXPECT_EQ(readFile(photoB), t.oldPhoto);
    ChildOutcome editB = as(kAlice, [&] { return t.editByDescriptor(photoB, journals, 3); });
    EXPECT_EQ(editB.result, 0) << linesOf(editB.lines);
    EXPECT_EQ(as(kAlice, [&] { return t.readByPath(photoB); }).result, 3);
    ASSERT_TRUE(fileExists(p.mark.journal)) << "B's open took A's journal";
    EXPECT_EQ(readFile(p.mark.journal), journalBytes);

    ChildOutcome readA = as(kAlice, [&] { return t.readByPath(photoA); });
    EXPECT_EQ(readA.result, 6) << linesOf(readA.lines);
    EXPECT_EQ(readFile(photoA), t.newPhoto);
    EXPECT_FALSE(fileExists(p.mark.journal));
}

// A file system that keeps no user attributes, mounted here; "" when it
// is, else why not.
std::string mountWithoutUserXattrs(const std::string &at) {
    if (mount("ramfs", at.c_str(), "ramfs", 0, "mode=0755") != 0) {
        return std::string("cannot mount a ramfs: ") + std::strerror(errno);
    }
    std::string probe = at + "/probe";
    writeFile(probe, Bytes{1});
    int r = setxattr(probe.c_str(), "user.probe", "x", 1, 0);
    unlink(probe.c_str());
    if (r == 0) {
        umount2(at.c_str(), MNT_DETACH);
        return "this kernel's ramfs keeps user attributes";
    }
    return "";
}

// 5. No user attributes: an edit through a descriptor that needs the journal
// is refused before anything is written; a path edit of a single-link photo
// still works, by rename.
void noUserXattrs(TrustModel &t) {
    TempDir at;
    std::string why = mountWithoutUserXattrs(at.path());
    if (!why.empty()) GTEST_SKIP() << why;
    struct Unmount {
        std::string at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount{at.path()};
    ASSERT_EQ(chmod(at.path().c_str(), 0755), 0);
    std::string photo = at.file("photo.jpg");
    ASSERT_EQ(chown(at.path().c_str(), kAlice.uid, kAlice.gid), 0);
    t.writePhoto(photo, t.oldPhoto, kAlice, kAlice.gid, 0644);
    const std::string journals = t.journalsOf(kAlice);

    ChildOutcome edit = as(kAlice, [&] { return t.editByDescriptor(photo, journals, 6, kLongDescription); });
    EXPECT_EQ(edit.result, kIoError) << linesOf(edit.lines);
    EXPECT_TRUE(loggedError(edit.lines, "Cannot rewrite " + t.descriptorName() +
                                            " in its own file: its file system keeps no extended attributes, so "
                                            "an interrupted copy could not be told from the photo"))
        << linesOf(edit.lines);
    EXPECT_EQ(readFile(photo), t.oldPhoto);
    EXPECT_TRUE(directoryEntries(journals).empty());

    ChildOutcome byPath = as(kAlice, [&] { return t.editByPath(photo, 6, kLongDescription); });
    EXPECT_EQ(byPath.result, 0) << linesOf(byPath.lines);
    EXPECT_EQ(as(kAlice, [&] { return t.readByPath(photo); }).result, 6);
    EXPECT_EQ(directoryEntries(at.path()), std::vector<std::string>{"photo.jpg"});
}

// 6. Moved to another file system while its journal is pending: the mark
// goes with it (as mv copies user attributes), and the next open there
// finishes it from the journal.
void movedWhilePending(TrustModel &t) {
    TmpfsMount a("size=4m,mode=0755");
    TmpfsMount b("size=4m,mode=0755");
    if (!a.mounted() || !b.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    std::string from = a.file("photo.jpg");
    std::string to = b.file("photo.jpg");
    t.writePhoto(from, t.oldPhoto, kAlice, kAlice.gid, 0644);
    Pending p = t.sealedJournal(from, kAlice, t.journalsOf(kAlice), t.newPhoto);
    t.cutCopy(from, t.newPhoto, 4096);
    const Bytes mixed = readFile(from);
    const std::string mark = markOf(from);
    ASSERT_NE(mark, "");
    // mv across file systems: the bytes, the owner and mode, the attributes.
    t.writePhoto(to, mixed, kAlice, kAlice.gid, 0644);
    if (setxattr(to.c_str(), imglib::kJournalMarkName, mark.data(), mark.size(), 0) != 0) {
        GTEST_SKIP() << "this tmpfs keeps no user attributes: " << std::strerror(errno);
    }
    ASSERT_EQ(unlink(from.c_str()), 0);

    ChildOutcome bob = as(kBob, [&] { return t.readByPath(to); });
    EXPECT_EQ(bob.result, kAccessDenied) << linesOf(bob.lines);
    EXPECT_EQ(readFile(to), mixed);
    ChildOutcome alice = as(kAlice, [&] { return t.readByPath(to); });
    EXPECT_EQ(alice.result, 6) << linesOf(alice.lines);
    EXPECT_EQ(readFile(to), t.newPhoto);
    EXPECT_FALSE(fileExists(p.mark.journal));
    EXPECT_EQ(markOf(to), "");
}

// The other program: truncates the photo and writes bytes back in 4 KiB
// writes, taking no lock; with stopAt, it stops after that many bytes (a
// writer stopped half way).
void truncateAndWriteBack(const std::string &at, const Bytes &bytes, std::size_t stopAt = SIZE_MAX) {
    int fd = open(at.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return;
    std::size_t end = std::min(stopAt, bytes.size());
    for (std::size_t off = 0; off < end; off += 4096) {
        (void)!write(fd, bytes.data() + off, std::min<std::size_t>(4096, end - off));
    }
    close(fd);
}

// The old photo with one byte of its image data changed: what the other
// program writes, a complete photo of its own.
Bytes otherProgramsPhoto(const Bytes &old, unsigned char mark) {
    Bytes other = old;
    other[other.size() - 100] = mark;
    return other;
}

// 7. Another program writes the photo in place (it takes no lock) while our
// edit runs: right before each sync of the edit (the new file's, the
// journal's, the mark's), once or every time. Once: the edit reads the photo
// again and edits what the other program wrote. Every time: after three
// reads the edit refuses ("... changed while it was edited") and the photo is
// the other program's, byte for byte; no edit builds on bytes that were
// being changed under it, and none reports success over them. A photo that
// the other program left cut short before the edit began is edited as it
// stands: a photo without EOI stays editable.
void otherProgramWritesInPlace(TrustModel &t) {
    const std::string journals = t.journalsOf(kAlice);
    // Alice's own folder, where her edits by path may put a new file.
    const std::string folder = t.dir.file("alices");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    own(folder, kAlice, kAlice.gid, 0755);
    const std::string photo = folder + "/photo.jpg";
    // What alice's edit makes of a photo, on a copy of it.
    auto editOf = [&](const Bytes &bytes, bool descriptor) {
        std::string copy = folder + "/copy.jpg";
        t.writePhoto(copy, bytes, kAlice, kAlice.gid, 0644);
        EXPECT_EQ(as(kAlice, [&] {
                      return descriptor ? t.editByDescriptor(copy, journals, 6, kLongDescription)
                                        : t.editByPath(copy, 6, kLongDescription);
                  }).result,
                  0);
        Bytes edited = readFile(copy);
        unlink(copy.c_str());
        return edited;
    };
    struct Variant {
        const char *name;
        bool descriptor;  // through a descriptor (the journal), else by path (the new file)
        bool everyTime;   // the other program writes before every sync, else before the first
    };
    const Variant variants[] = {
        {"once, rewrite by path", false, false},
        {"every time, rewrite by path", false, true},
        {"once, rewrite through a descriptor", true, false},
        {"every time, rewrite through a descriptor", true, true},
    };
    for (const Variant &v : variants) {
        SCOPED_TRACE(v.name);
        t.writePhoto(photo, t.oldPhoto, kAlice, kAlice.gid, 0644);
        const Bytes first = otherProgramsPhoto(t.oldPhoto, 0x11);
        const Bytes expected = v.everyTime ? Bytes() : editOf(first, v.descriptor);
        ChildOutcome edit = as(kAlice, [&] {
            int writes = 0;
            libc_hooks::Scoped hook([&](const libc_hooks::Event &e) {
                if (!e.after && (e.call == libc_hooks::Call::Fsync || e.call == libc_hooks::Call::Fdatasync) &&
                    (v.everyTime || writes == 0)) {
                    ++writes;
                    truncateAndWriteBack(photo, otherProgramsPhoto(t.oldPhoto, static_cast<unsigned char>(0x10 + writes)));
                }
                return 0;
            });
            return v.descriptor ? t.editByDescriptor(photo, journals, 6, kLongDescription)
                                : t.editByPath(photo, 6, kLongDescription);
        });
        ASSERT_TRUE(edit.ran);
        const Bytes now = readFile(photo);
        if (v.everyTime) {
            EXPECT_NE(edit.result, 0) << linesOf(edit.lines);
            EXPECT_TRUE(loggedError(edit.lines, photo + " changed while it was edited") ||
                        loggedError(edit.lines, t.descriptorName() + " changed while it was edited"))
                << linesOf(edit.lines);
            EXPECT_EQ(now.size(), t.oldPhoto.size());
            EXPECT_EQ(now, otherProgramsPhoto(t.oldPhoto, now[now.size() - 100])) << "not the other program's bytes";
            EXPECT_NE(now[now.size() - 100], t.oldPhoto[t.oldPhoto.size() - 100]);
        } else {
            EXPECT_EQ(edit.result, 0) << linesOf(edit.lines);
            EXPECT_EQ(now, expected) << "not alice's edit of the other program's photo";
        }
        EXPECT_EQ(directoryEntries(folder), std::vector<std::string>{"photo.jpg"});
        EXPECT_TRUE(directoryEntries(journals).empty());
        EXPECT_EQ(markOf(photo), "");
        unlink(photo.c_str());
    }

    SCOPED_TRACE("cut short before the edit began");
    const Bytes cut(t.oldPhoto.begin(), t.oldPhoto.begin() + 12288);
    const Bytes expected = editOf(cut, false);
    t.writePhoto(photo, t.oldPhoto, kAlice, kAlice.gid, 0644);
    truncateAndWriteBack(photo, t.oldPhoto, 12288);
    ChildOutcome edit = as(kAlice, [&] { return t.editByPath(photo, 6, kLongDescription); });
    EXPECT_EQ(edit.result, 0) << linesOf(edit.lines);
    EXPECT_EQ(readFile(photo), expected);
    EXPECT_EQ(directoryEntries(folder), std::vector<std::string>{"photo.jpg"});
    unlink(photo.c_str());
}

// 8. A group writer edits by path: the photo keeps its owner, group and
// mode, and every reader it had.
void groupWriterKeepsOwnership(TrustModel &t) {
    std::string folder = t.dir.file("staff");
    ASSERT_EQ(mkdir(folder.c_str(), 0775), 0);
    own(folder, kAlice, kStaff, 0775);
    std::string photo = folder + "/photo.jpg";
    // A patch of the value in place, and a block growth that rewrites the
    // whole file.
    for (const std::string &description : {std::string(), kLongDescription}) {
        SCOPED_TRACE(description.empty() ? "patch" : "whole rewrite");
        t.writePhoto(photo, t.oldPhoto, kAlice, kStaff, 0660);
        ChildOutcome bob = as(kBob, [&] { return t.editByPath(photo, 6, description); });
        EXPECT_EQ(bob.result, 0) << linesOf(bob.lines);
        struct stat st = statOf(photo);
        EXPECT_EQ(st.st_uid, kAlice.uid);
        EXPECT_EQ(st.st_gid, kStaff);
        EXPECT_EQ(st.st_mode & 07777, 0660u);
        EXPECT_EQ(as(kAlice, [&] { return t.readByPath(photo); }).result, 6);
        EXPECT_EQ(as(kCarol, [&] { return t.readByPath(photo); }).result, 6);
        EXPECT_EQ(directoryEntries(folder), std::vector<std::string>{"photo.jpg"});
        unlink(photo.c_str());
    }
}

// 9. Names planted by carol: at the replacement name in a sticky folder,
// in alice's journal folder (she cannot), and at journal-like names.
void plantedNames(TrustModel &t) {
    std::string photo = t.shared + "/photo.jpg";
    std::string planted = photo + ".t";
    std::string carols = t.shared + "/carols.jpg";
    const Bytes carolsBytes = photoBytes(3, "carol's");
    t.writePhoto(carols, carolsBytes, kCarol, kCarol.gid, 0644);
    enum Kind { Link, Folder, Fifo };
    for (Kind kind : {Link, Folder, Fifo}) {
        SCOPED_TRACE(kind == Link ? "link" : kind == Folder ? "folder" : "fifo");
        t.writePhoto(photo, t.oldPhoto, kAlice, kAlice.gid, 0644);
        ChildOutcome plant = as(kCarol, [&] {
            switch (kind) {
            case Link: return symlink(carols.c_str(), planted.c_str()) == 0 ? 0 : errno;
            case Folder: return mkdir(planted.c_str(), 0755) == 0 ? 0 : errno;
            case Fifo: return mkfifo(planted.c_str(), 0666) == 0 ? 0 : errno;
            }
            return -1;
        });
        ASSERT_EQ(plant.result, 0);
        // A block growth: the edit writes a whole new file, which a patch
        // in place would not.
        ChildOutcome edit = as(kAlice, [&] { return t.editByPath(photo, 6, kLongDescription); });
        EXPECT_EQ(edit.result, 0) << linesOf(edit.lines);
        EXPECT_EQ(as(kAlice, [&] { return t.readByPath(photo); }).result, 6);
        struct stat st = statOf(planted);
        EXPECT_EQ(st.st_uid, kCarol.uid);
        mode_t type = kind == Link ? S_IFLNK : kind == Folder ? S_IFDIR : S_IFIFO;
        EXPECT_EQ(st.st_mode & S_IFMT, type) << "carol's name was replaced";
        EXPECT_EQ(readFile(carols), carolsBytes);
        EXPECT_EQ(statOf(photo).st_uid, kAlice.uid);
        if (kind == Folder) rmdir(planted.c_str());
        else unlink(planted.c_str());
        unlink(photo.c_str());
    }

    // Alice's journal folder is hers alone: carol can put nothing there.
    const std::string journals = t.journalsOf(kAlice);
    ChildOutcome intoJournals = as(kCarol, [&] {
        int fd = open((journals + "/planted.imgjournal").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) return 1;
        int first = errno;
        if (symlink(carols.c_str(), (journals + "/link.imgjournal").c_str()) == 0) return 2;
        return first == EACCES && errno == EACCES ? 0 : 3;
    });
    EXPECT_EQ(intoJournals.result, 0);
    EXPECT_TRUE(directoryEntries(journals).empty());

    // Journal-like names in the shared folder never stand in a read's way.
    t.writePhoto(photo, t.oldPhoto, kAlice, kAlice.gid, 0644);
    ChildOutcome plantMore = as(kCarol, [&] {
        for (std::string name : {"photo.jpg.imgjournal", "photo.jpg.journal", ".photo.jpg.journal",
                                 "00000000000000000000000000000000.imgjournal", "photo.jpg.t"}) {
            std::FILE *f = std::fopen((t.shared + "/" + name).c_str(), "w");
            if (f == nullptr) return 1;
            std::fputs("carol", f);
            std::fclose(f);
        }
        return 0;
    });
    ASSERT_EQ(plantMore.result, 0);
    for (const User *who : {&kAlice, &kBob}) {
        SCOPED_TRACE(who->name);
        EXPECT_EQ(as(*who, [&] { return t.readByPath(photo); }).result, 1);
        EXPECT_EQ(as(*who, [&] { return t.readByDescriptor(photo, O_RDONLY, t.journalsOf(*who)); }).result, 1);
    }
    EXPECT_EQ(readFile(photo), t.oldPhoto);
    EXPECT_EQ(readFile(planted), bytesOf("carol"));
}

// 10. A stale mark (copied: the photo is already the new file) naming a
// folder the reader cannot enter: every read through every link works.
void staleMarkInAFolderTheReaderCannotEnter(TrustModel &t) {
    std::string second = t.photos + "/second-link.jpg";
    t.writePhoto(t.path, t.oldPhoto, kAlice, kAlice.gid, 0644);
    ASSERT_EQ(link(t.path.c_str(), second.c_str()), 0);
    Pending p = t.sealedJournal(t.path, kAlice, t.journalsOf(kAlice), t.newPhoto);
    t.cutCopy(t.path, t.newPhoto, t.newPhoto.size());
    p.mark.state = imglib::MarkState::Copied;
    ASSERT_EQ(t.setMarkAs(kAlice, t.path, p.mark), 0);

    for (const std::string &at : {t.path, second}) {
        SCOPED_TRACE(at);
        ChildOutcome byPath = as(kBob, [&] { return t.readByPath(at); });
        EXPECT_EQ(byPath.result, 6) << linesOf(byPath.lines);
        ChildOutcome byFd = as(kBob, [&] { return t.readByDescriptor(at, O_RDONLY, t.journalsOf(kBob)); });
        EXPECT_EQ(byFd.result, 6) << linesOf(byFd.lines);
    }
    EXPECT_EQ(readFile(t.path), t.newPhoto);
}

// 11. A journal stranded by a volume that went (no mark names it any more,
// its id is another photo's) never stands in the way of another edit.
void strandedJournal(TrustModel &t) {
    const std::string journals = t.journalsOf(kAlice);
    Pending stranded;
    {
        TmpfsMount gone("size=4m,mode=0755");
        if (!gone.mounted()) GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        std::string other = gone.file("other.jpg");
        t.writePhoto(other, t.oldPhoto, kAlice, kAlice.gid, 0644);
        stranded = t.sealedJournal(other, kAlice, journals, t.newPhoto);
    }
    ASSERT_TRUE(fileExists(stranded.mark.journal));
    const Bytes strandedBytes = readFile(stranded.mark.journal);

    t.writePhoto(t.path, t.oldPhoto, kAlice, kAlice.gid, 0644);
    ChildOutcome byFd = as(kAlice, [&] { return t.editByDescriptor(t.path, journals, 6, kLongDescription); });
    EXPECT_EQ(byFd.result, 0) << linesOf(byFd.lines);
    std::string second = t.photos + "/second-link.jpg";
    ASSERT_EQ(link(t.path.c_str(), second.c_str()), 0);
    ChildOutcome byPath = as(kAlice, [&] {
        imglib::setJournalFolder(journals);
        return t.editByPath(second, 3, kLongDescription + "e");
    });
    EXPECT_EQ(byPath.result, 0) << linesOf(byPath.lines);
    EXPECT_EQ(as(kAlice, [&] { return t.readByPath(t.path); }).result, 3);
    EXPECT_EQ(readFile(stranded.mark.journal), strandedBytes);
    EXPECT_EQ(directoryEntries(journals), std::vector<std::string>{imglib::journalIdHex(stranded.mark.id) + ".imgjournal"});
}

struct Row {
    const char *name;
    void (*run)(TrustModel &);
};
void PrintTo(const Row &row, std::ostream *os) { *os << row.name; }

const Row kRows[] = {
    {"AReaderPlantsAWriterNamesAForeignJournal", readerPlantsAndWriterNamesForeignJournal},
    {"AKilledEditLeavesAPrivateJournal", killedEditLeavesAPrivateJournal},
    {"APowerCutInTheCopy", powerCutInTheCopy},
    {"TheSameInodeOnAnotherVolume", sameInodeOnAnotherVolume},
    {"NoUserAttributes", noUserXattrs},
    {"MovedToAnotherFileSystemWhilePending", movedWhilePending},
    {"AnotherProgramWritesInPlace", otherProgramWritesInPlace},
    {"AGroupWriterKeepsOwnerGroupAndMode", groupWriterKeepsOwnership},
    {"NamesPlantedByAnotherUser", plantedNames},
    {"AStaleMarkInAFolderTheReaderCannotEnter", staleMarkInAFolderTheReaderCannotEnter},
    {"AJournalStrandedByAVanishedVolume", strandedJournal},
};

class TrustModelRow : public TrustModel, public ::testing::WithParamInterface<Row> {};

TEST_P(TrustModelRow, TheNextOpenIsSound) {
    if (geteuid() != 0) GTEST_SKIP() << "the rows make other users and mounts: they need root";
    GetParam().run(*this);
}

INSTANTIATE_TEST_SUITE_P(Cases, TrustModelRow, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row> &row) { return std::string(row.param.name); });

}  // namespace
