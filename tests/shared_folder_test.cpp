// Photos in folders that several users share: a group's folder, where a
// member who is not the photo's owner edits it, and a sticky folder open
// to everyone, where another user may plant a file at the name of the
// photo's new file. The users are numeric ids that need no account (as
// setpriv takes them); the tests run as root to become them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "child_process.h"
#include "exif_handle.h"
#include "fake_jni.h"
#include "jpeg_fixture.h"
#include "log_capture.h"
#include "test_files.h"

namespace {

// Ids that no account of the machine is likely to have.
constexpr uid_t kAlice = 41001;  // the photo's owner
constexpr uid_t kBob = 41002;    // another member of the group
constexpr uid_t kCarol = 41003;  // a third member, who only reads
constexpr gid_t kStaff = 41010;  // the group
constexpr gid_t kOther = 41020;  // a group that alice is not in

struct User {
    const char *name;
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
};
const User kRoot{"root", 0, 0, {}};
const User kAliceInStaff{"alice", kAlice, kAlice, {kStaff}};
const User kBobInStaff{"bob", kBob, kBob, {kStaff}};
const User kCarolInStaff{"carol", kCarol, kCarol, {kStaff}};

// Sets Orientation through a modify handle and ends it on path: the
// Java-facing result, 0 or -1.
int setOrientation(const std::string &path, int orientation) {
    FakeJni jni;
    jint handle = modifyExifDataBegin(jni.env(), nullptr, jni.string(path));
    if (handle == 0) return -100;
    setExifTagInt(jni.env(), nullptr, handle, 0, EXIF_TAG_ORIENTATION, orientation);
    return modifyExifDataEnd(jni.env(), nullptr, handle, jni.string(path));
}

// The same as user, in a child process (result -200 when it cannot
// become them), with the lines it logged.
ChildOutcome setOrientationAs(const User &user, const std::string &path, int orientation) {
    if (user.uid == 0) {
        ChildOutcome outcome;
        LogCapture log;
        outcome.result = setOrientation(path, orientation);
        outcome.lines = log.lines();
        outcome.ran = true;
        return outcome;
    }
    ChildOutcome outcome = inChild([&] { return becomeUser(user.uid, user.gid, user.groups); },
                                   [&] { return setOrientation(path, orientation); });
    if (!outcome.ran) outcome.result = -200;
    return outcome;
}

// The lines at warning priority or above.
std::vector<LogLine> warnings(const std::vector<LogLine> &lines) {
    std::vector<LogLine> found;
    for (const LogLine &l : lines) {
        if (l.priority >= 5) found.push_back(l);
    }
    return found;
}

// Whether user can read the photo whole, as expected.
bool readsAs(const User &user, const std::string &path, const Bytes &expected) {
    ChildOutcome outcome = inChild([&] { return becomeUser(user.uid, user.gid, user.groups); }, [&] {
        int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return 0;
        Bytes got(expected.size() + 1);
        ssize_t n = read(fd, got.data(), got.size());
        close(fd);
        return n == static_cast<ssize_t>(expected.size()) && std::equal(expected.begin(), expected.end(), got.begin())
                   ? 1
                   : 0;
    });
    return outcome.ran && outcome.result == 1;
}

struct stat statOf(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

class SharedFolder : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as other users and to change owners";
        ChildOutcome probe = inChild([] { return becomeUser(kBob, kBob, {kStaff}); }, [] { return 1; });
        if (!probe.ran) GTEST_SKIP() << "cannot become another user here";
        imglib::ExifDataPtr exif = newExifData(EXIF_BYTE_ORDER_MOTOROLA);
        addAscii(exif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "Quorvel");
        addEntry(exif.get(), EXIF_IFD_0, EXIF_TAG_ORIENTATION);
        original = jpegWithExif(exif.get());
        // The other users must reach the folders below.
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    }

    std::string folder(const std::string &name, mode_t mode, uid_t uid, gid_t gid) {
        std::string path = dir.file(name);
        EXPECT_EQ(mkdir(path.c_str(), 0700), 0);
        EXPECT_EQ(chown(path.c_str(), uid, gid), 0);
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        return path;
    }
    void photo(const std::string &path, mode_t mode, uid_t uid, gid_t gid) {
        writeFile(path, original);
        EXPECT_EQ(chown(path.c_str(), uid, gid), 0);
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
    }
    // The photo after the edit, as root makes it on a copy of its own.
    Bytes edited(int orientation) {
        TempDir elsewhere;
        std::string copy = elsewhere.file("photo.jpg");
        writeFile(copy, original);
        EXPECT_EQ(setOrientation(copy, orientation), 0);
        return readFile(copy);
    }

    TempDir dir;
    Bytes original;
};

// A member of the photo's group who is not its owner: a new file would be
// theirs, so the edit goes into the photo's own file, which keeps its
// owner, group and mode, and the others of the group read it as before.
// The owner, and root, put a new file in its place with its owner, group
// and mode; an owner who is not in the photo's group could not give a new
// file that group, and writes into its own file too.
TEST_F(SharedFolder, AnEditKeepsThePhotosOwnerGroupAndMode) {
    struct Case {
        const char *what;
        User editor;
        gid_t photoGroup;
        bool sameFile;
    };
    const Case cases[] = {
        {"bob, of the group: into its own file", kBobInStaff, kStaff, true},
        {"alice, its owner and of the group: a new file", kAliceInStaff, kStaff, false},
        {"alice, its owner, not of its group: into its own file", kAliceInStaff, kOther, true},
        {"root: a new file", kRoot, kStaff, false},
    };
    const Bytes expected = edited(6);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string shared = folder("shared", 0775, kAlice, kStaff);
        const std::string path = shared + "/photo.jpg";
        photo(path, 0660, kAlice, c.photoGroup);
        const struct stat before = statOf(path);

        ChildOutcome edit = setOrientationAs(c.editor, path, 6);
        EXPECT_EQ(edit.result, 0);
        EXPECT_EQ(warnings(edit.lines), std::vector<LogLine>{});

        const struct stat after = statOf(path);
        EXPECT_EQ(after.st_ino == before.st_ino, c.sameFile);
        EXPECT_EQ(after.st_uid, kAlice);
        EXPECT_EQ(after.st_gid, c.photoGroup);
        EXPECT_EQ(after.st_mode & 07777, 0660u);
        EXPECT_EQ(readFile(path), expected);
        EXPECT_EQ(directoryEntries(shared), std::vector<std::string>{"photo.jpg"}) << "nothing left beside it";
        EXPECT_TRUE(readsAs(kAliceInStaff, path, expected)) << "alice reads her photo";
        if (c.photoGroup == kStaff) {
            EXPECT_TRUE(readsAs(kCarolInStaff, path, expected)) << "carol reads it";
        }
        ASSERT_EQ(system(("rm -rf '" + shared + "'").c_str()), 0);
    }
}

// In a sticky folder open to everyone, nobody plants a link or a file at
// the name of the photo's new file, which neither root nor the photo's
// owner may take from them: both edit the photo all the same, under a
// name of their own, and what was planted stays as it was.
TEST_F(SharedFolder, AFilePlantedAtTheNewFilesNameByAnotherUserBlocksNothing) {
    for (bool link : {true, false}) {
        SCOPED_TRACE(link ? "a planted link" : "a planted file");
        const std::string open = folder("open", 01777, 0, 0);
        const std::string path = open + "/photo.jpg";
        const std::string planted = path + ".t";
        const std::string victim = open + "/victim.dat";
        ChildOutcome plant = inChild(becomeNobody, [&] {
            writeFile(victim, bytesOf("nobody's own file"));
            if (link) return symlink(victim.c_str(), planted.c_str()) == 0 ? 1 : 0;
            writeFile(planted, bytesOf("nobody's file at the name"));
            return 1;
        });
        ASSERT_TRUE(plant.ran && plant.result == 1) << "nobody could not plant";
        const struct stat plantedBefore = statOf(planted);

        for (const User &editor : {kRoot, kAliceInStaff}) {
            SCOPED_TRACE(editor.name);
            photo(path, 0644, kAlice, kStaff);
            const ino_t before = statOf(path).st_ino;
            ChildOutcome edit = setOrientationAs(editor, path, 6);
            EXPECT_EQ(edit.result, 0);
            EXPECT_EQ(warnings(edit.lines), std::vector<LogLine>{}) << "nothing blames the photo";
            EXPECT_NE(statOf(path).st_ino, before) << "a new file took the photo's place";
            EXPECT_EQ(statOf(path).st_uid, kAlice);
            EXPECT_EQ(readFile(path), edited(6));

            const struct stat plantedAfter = statOf(planted);
            EXPECT_EQ(plantedAfter.st_ino, plantedBefore.st_ino);
            EXPECT_EQ(plantedAfter.st_uid, nobodyUid());
            if (link) {
                char to[4096] = {};
                EXPECT_EQ(readlink(planted.c_str(), to, sizeof to - 1), static_cast<ssize_t>(victim.size()));
                EXPECT_EQ(std::string(to), victim);
            } else {
                EXPECT_EQ(readFile(planted), bytesOf("nobody's file at the name"));
            }
            EXPECT_EQ(readFile(victim), bytesOf("nobody's own file"));
            EXPECT_EQ(directoryEntries(open), (std::vector<std::string>{"photo.jpg", "photo.jpg.t", "victim.dat"}))
                << "no file of the library is left";
        }
        ASSERT_EQ(system(("rm -rf '" + open + "'").c_str()), 0);
    }
}

}  // namespace
