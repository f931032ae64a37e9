// Which folders may hold a user's journals, and the default each user
// gets: a folder another user may write, one on memory-only storage, or a
// name someone else planted must never be taken, and the default must come
// into being 0700 and the user's own.
#include <gtest/gtest.h>

#include <android/log.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "child_process.h"
#include "failure_detail.h"
#include "failure_reason.h"
#include "journal_folder.h"
#include "log_capture.h"

namespace {

// The file system type that statfs reports for a tmpfs. It is held as 32 unsigned bits because
// f_type differs in width and sign between platforms, and onTmpfs casts it to match.
constexpr std::uint32_t kTmpfsMagic = 0x01021994;

// Called by nftw for each entry. A non-zero result from remove ends the walk, so the first entry
// that cannot be removed leaves the rest in place.
int removeEntry(const char *path, const struct stat *, int, struct FTW *) { return remove(path); }

// Never follows a link: lstat sees the link itself, which is then unlinked while its target stays.
// FTW_DEPTH visits a folder's contents before the folder, since remove takes only an empty one,
// and FTW_PHYS keeps the walk from leaving the tree through a link inside it. A missing path is no
// error, and failures to remove are ignored.
void removeTree(const std::string &path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        (void)nftw(path.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    } else {
        (void)unlink(path.c_str());
    }
}

// A path that statfs cannot examine also gives false, so false does not prove that the path
// exists.
bool onTmpfs(const std::string &path) {
    struct statfs fs {};
    return statfs(path.c_str(), &fs) == 0 && static_cast<std::uint32_t>(fs.f_type) == kTmpfsMagic;
}

// A folder on persistent storage (TMPDIR, where TempDir goes, may be a
// tmpfs, which no journal folder may be on), removed with what it holds.
class PersistentDir {
public:
    // mkdtemp writes the chosen name over the X's, so the template has to be a writable array. On
    // failure path_ stays empty, which is why each user of this class asserts on path() before
    // building names from it.
    PersistentDir() {
        char name[] = "/var/tmp/imagelib-folder-test-XXXXXX";
        if (mkdtemp(name) != nullptr) path_ = name;
    }
    ~PersistentDir() {
        if (!path_.empty()) removeTree(path_);
    }
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Googletest makes this part of the test's name, so a row's name must be unique in its table and
// hold only letters, digits and underscores.
template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case> &row) {
    return row.param.name;
}

// ---- access lists, written as the kernel's binary form ------------------

enum : std::uint16_t { UserObj = 1, User = 2, GroupObj = 4, Group = 8, Mask = 0x10, Other = 0x20 };
// The fields stand in the order in which they are written out. perm uses the usual bits: 4 read, 2
// write, 1 execute. id counts only for User and Group entries.
struct Entry {
    std::uint16_t tag, perm;
    std::uint32_t id;
};
// The id of entries that name nobody in particular: UserObj, GroupObj, Mask and Other.
constexpr std::uint32_t kNoId = 0xFFFFFFFF;

// Low byte first whatever the host's byte order, as the attribute is little-endian: Mask, 0x10,
// becomes the bytes 10 00.
void put16(std::string *out, std::uint16_t v) {
    out->push_back(static_cast<char>(v & 0xFF));
    out->push_back(static_cast<char>(v >> 8));
}
// Low byte first as well: the value 2 becomes 02 00 00 00.
void put32(std::string *out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// "" when set; why not when the file system keeps no access lists.
std::string setAccessList(const std::string &path, const std::vector<Entry> &entries) {
    std::string bytes;
    // The attribute starts with its format version, then holds 8 bytes for each entry: the five
    // entries of grantingNamedUser make 4 + 5 * 8 = 44 bytes.
    put32(&bytes, 2);
    for (const Entry &e : entries) {
        put16(&bytes, e.tag);
        put16(&bytes, e.perm);
        put32(&bytes, e.id);
    }
    if (setxattr(path.c_str(), "system.posix_acl_access", bytes.data(), bytes.size(), 0) == 0) return "";
    if (errno == ENOTSUP || errno == EOPNOTSUPP) return "the file system of " + path + " keeps no access lists";
    // Only a file system without access lists is a reason to skip. Any other error is recorded as
    // a failure here, and the text returned below merely stops the test: it still counts as failed
    // although the caller then asks for a skip.
    ADD_FAILURE() << "setxattr " << path << ": " << strerror(errno);
    return "cannot set the access list";
}

// The named user's effective right is userPerm & mask: 7 & 7 = 7 keeps write, 7 & 5 = 5 loses it.
// The mask also shows as the group digit of the mode, so these folders look like 0775 and 0755,
// though the owning group itself has only 5. The kernel wants the entries in this order of tags,
// and demands a mask once a user or group is named.
std::vector<Entry> grantingNamedUser(std::uint16_t userPerm, std::uint16_t mask) {
    return {{UserObj, 7, kNoId}, {User, userPerm, nobodyUid()}, {GroupObj, 5, kNoId},
            {Mask, mask, kNoId}, {Other, 5, kNoId}};
}
// The mode reads 0775 here too, because of the mask, while the owning group has no write: the
// write right belongs to the named group alone.
std::vector<Entry> grantingNamedGroup() {
    return {{UserObj, 7, kNoId}, {GroupObj, 5, kNoId}, {Group, 7, nogroupGid()},
            {Mask, 7, kNoId}, {Other, 5, kNoId}};
}

// ---- the folders of the tables ----------------------------------------

// Makes the case's folder (or what stands in its place) at path; returns
// why the case cannot run here, "" when it can.
using Make = std::function<std::string(const std::string &path)>;

// The arguments are captured by value, because the returned function runs long after this call has
// ended. An owner of 0 means that the folder stays with whoever runs the test, not that it is
// given to root. The chmod is needed since the umask trims the mode given to mkdir: under 022,
// 0777 would come out as 0755.
Make folder(mode_t mode, uid_t owner = 0, std::vector<Entry> acl = {}) {
    return [=](const std::string &path) -> std::string {
        if (mkdir(path.c_str(), 0700) != 0 || chmod(path.c_str(), mode) != 0) return "cannot make " + path;
        if (owner != 0) {
            if (geteuid() != 0) return "needs root, to give a folder to another user";
            if (chown(path.c_str(), owner, static_cast<gid_t>(-1)) != 0) return "cannot chown " + path;
        }
        // The list goes on last: a chmod after it would overwrite its mask with the mode's group
        // bits.
        return acl.empty() ? "" : setAccessList(path, acl);
    };
}

struct RefusalCase {
    const char *name;
    Make make;
    // The whole text of the refusal, or "" for a folder that must be accepted.
    std::string expected;
};

void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }

class JournalFolderRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(JournalFolderRefusal, SaysWhyAFolderMayNotHoldTheCallersJournals) {
    PersistentDir base;
    ASSERT_FALSE(base.path().empty());
    // A tmpfs is a ground for refusal in itself, so the rows that expect "" could not pass on one.
    if (onTmpfs(base.path())) GTEST_SKIP() << "/var/tmp is a tmpfs here";
    std::string path = base.file("journals");
    std::string skip = GetParam().make(path);
    if (!skip.empty()) GTEST_SKIP() << skip;
    EXPECT_EQ(imglib::journalFolderRefusal(path), GetParam().expected);
}

// The target is checked by itself first. Once it is known to be accepted, a refusal of path can
// only be due to the link.
std::string makeLinkToGoodFolder(const std::string &path) {
    std::string target = path + "-target";
    if (mkdir(target.c_str(), 0700) != 0 || symlink(target.c_str(), path.c_str()) != 0) return "cannot make a link";
    return imglib::journalFolderRefusal(target).empty() ? "" : "the link's target is refused itself";
}

// Mode 0600 gives nobody else write access, so the file's type is the only thing left to refuse.
std::string makePlainFile(const std::string &path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return "cannot make a file";
    close(fd);
    return "";
}

// The 0777 and 01777 rows pin down that the group is reported before everyone else, and that the
// sticky bit excuses nothing. 0703 gets the text about anyone because its group digit is 0 and its
// last digit, 3, contains the write bit 2. The access list rows start from 0700, so the list is
// what decides them.
INSTANTIATE_TEST_SUITE_P(
    Folders, JournalFolderRefusal,
    ::testing::Values(
        RefusalCase{"Own0700", folder(0700), ""},
        RefusalCase{"Own0755", folder(0755), ""},
        RefusalCase{"Group0770", folder(0770), "may be written by group members"},
        RefusalCase{"All0777", folder(0777), "may be written by group members"},
        RefusalCase{"Others0703", folder(0703), "may be written by anyone"},
        RefusalCase{"Sticky01777", folder(01777), "may be written by group members"},
        RefusalCase{"LinkToGoodFolder", makeLinkToGoodFolder, "is a symbolic link, not a folder"},
        RefusalCase{"PlainFile", makePlainFile, "is not a folder"},
        RefusalCase{"Missing", [](const std::string &) { return std::string(); }, "does not exist"},
        RefusalCase{"AccessListNamedUserWrites", folder(0700, 0, grantingNamedUser(7, 7)),
                    "may be written by uid " + std::to_string(nobodyUid()) + " through its access list"},
        // The mask takes write from every named entry: group bits r-x.
        RefusalCase{"AccessListNamedUserMasked", folder(0700, 0, grantingNamedUser(7, 5)), ""},
        RefusalCase{"AccessListNamedGroupWrites", folder(0700, 0, grantingNamedGroup()),
                    "may be written by gid " + std::to_string(nogroupGid()) + " through its access list"},
        RefusalCase{"OwnedByNobody", folder(0700, nobodyUid()),
                    "is owned by uid " + std::to_string(nobodyUid()) + ", not by this user"}),
    caseName<RefusalCase>);

TEST(JournalFolderRefusalOnTmpfs, AFolderInDevShmIsRefused) {
    if (!onTmpfs("/dev/shm")) GTEST_SKIP() << "/dev/shm is not a tmpfs here";
    char name[] = "/dev/shm/imagelib-folder-test-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    // Kept in a variable so that the folder is removed before the comparison, and nothing stays in
    // /dev/shm when the text differs.
    std::string refusal = imglib::journalFolderRefusal(name);
    removeTree(name);
    EXPECT_EQ(refusal, "is on tmpfs, which a power cut empties");
}

// ---- writableOnlyBy ----------------------------------------------------

struct WritableCase {
    const char *name;
    Make make;
    uid_t owner;  // the journal's owner the folder is checked for
    bool expected;
};

void PrintTo(const WritableCase &c, std::ostream *os) { *os << c.name; }

class WritableOnlyBy : public ::testing::TestWithParam<WritableCase> {};

TEST_P(WritableOnlyBy, SaysWhetherOnlyTheJournalsOwnerMayWriteTheFolder) {
    PersistentDir base;
    ASSERT_FALSE(base.path().empty());
    std::string path = base.file("journals");
    std::string skip = GetParam().make(path);
    if (!skip.empty()) GTEST_SKIP() << skip;
    // The check takes a descriptor, so its answer is about the folder opened here, whatever the
    // name may lead to later.
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(imglib::writableOnlyBy(fd, GetParam().owner), GetParam().expected);
    close(fd);
}

// The uid given to folder() owns the folder, and the column after it is the user it is checked
// for. A 0700 folder of nobody's passes for nobody but fails for root's journals, because nobody
// is then another user who may write there.
INSTANTIATE_TEST_SUITE_P(
    Folders, WritableOnlyBy,
    ::testing::Values(
        WritableCase{"Own0700", folder(0700), 0, true},
        WritableCase{"Own0755", folder(0755), 0, true},
        WritableCase{"Group0770", folder(0770), 0, false},
        WritableCase{"Others0702", folder(0702), 0, false},
        WritableCase{"Sticky01777", folder(01777), 0, false},
        // Root may write any folder: its owning one takes nothing from the journal's owner.
        WritableCase{"RootsFolderForNobody", folder(0700), nobodyUid(), true},
        WritableCase{"NobodysFolderForNobody", folder(0700, nobodyUid()), nobodyUid(), true},
        WritableCase{"NobodysFolderForRoot", folder(0700, nobodyUid()), 0, false},
        WritableCase{"AccessListNamedUserWrites", folder(0700, 0, grantingNamedUser(7, 7)), 0, false},
        WritableCase{"AccessListNamedUserMasked", folder(0700, 0, grantingNamedUser(7, 5)), 0, true},
        WritableCase{"AccessListNamedGroupWrites", folder(0700, 0, grantingNamedGroup()), 0, false}),
    caseName<WritableCase>);

// A folder that cannot be examined has to count as one that others may write, since true would
// vouch for it.
TEST(WritableOnlyByBadDescriptor, IsFalse) { EXPECT_FALSE(imglib::writableOnlyBy(-1, 0)); }

// ---- a requested or set folder -------------------------------------------

class JournalFolderFor : public ::testing::Test {
protected:
    PersistentDir base;
    void SetUp() override {
        ASSERT_FALSE(base.path().empty());
        if (onTmpfs(base.path())) GTEST_SKIP() << "/var/tmp is a tmpfs here";
        // The first test expects None at its end, so a failure noted by an earlier test in this
        // process must not linger.
        imglib::clearFailure();
    }
    // Unsets the folder, so that no later test in this process is handed a path that base is about
    // to remove. Googletest runs TearDown even when SetUp has skipped or failed.
    void TearDown() override { imglib::setJournalFolder(""); }
};

TEST_F(JournalFolderFor, TheRequestedFolderWinsOverTheSetOne) {
    std::string requested = base.file("requested"), set = base.file("set");
    ASSERT_EQ(mkdir(requested.c_str(), 0700), 0);
    ASSERT_EQ(mkdir(set.c_str(), 0700), 0);
    imglib::setJournalFolder(set);
    EXPECT_EQ(imglib::chosenJournalFolder(), set);
    std::string dir;
    ASSERT_TRUE(imglib::journalFolderFor(requested, "a.jpg", &dir));
    EXPECT_EQ(dir, requested);
    // An empty request stands for no request, which lets the set folder through.
    ASSERT_TRUE(imglib::journalFolderFor("", "a.jpg", &dir));
    EXPECT_EQ(dir, set);
    EXPECT_EQ(imglib::lastFailure(), imglib::FailureReason::None);
}

TEST_F(JournalFolderFor, ARefusedFolderIsLoggedAndNotedAndAMissingOneIsNeverMade) {
    std::string open = base.file("open"), missing = base.file("missing");
    ASSERT_EQ(mkdir(open.c_str(), 0700), 0);
    // Done by chmod because the umask would take the group and other write bits from mkdir's mode.
    ASSERT_EQ(chmod(open.c_str(), 0777), 0);
    // Each bad folder comes once as the request and once as the set folder, and must be refused
    // alike both ways, without falling back to the user's default. refused and reason together
    // form the end of both the log line and the failure detail; noted tells a folder that exists
    // but is unfit from one that is missing.
    struct Case {
        std::string requested, set, refused, reason;
        imglib::FailureReason noted;
    } cases[] = {
        {open, "", open, "may be written by group members", imglib::FailureReason::AccessDenied},
        {"", open, open, "may be written by group members", imglib::FailureReason::AccessDenied},
        {missing, "", missing, "does not exist", imglib::FailureReason::NoSuchFile},
        {"", missing, missing, "does not exist", imglib::FailureReason::NoSuchFile},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.refused + " requested '" + c.requested + "' set '" + c.set + "'");
        imglib::clearFailure();
        // Also clears what the row before had set, as the rows with a request have an empty set
        // folder.
        imglib::setJournalFolder(c.set);
        LogCapture log;
        // A marker that shows whether a failing call writes to its output: the caller's string
        // must keep its old value.
        std::string dir = "untouched";
        EXPECT_FALSE(imglib::journalFolderFor(c.requested, "b/c.jpg", &dir));
        EXPECT_EQ(dir, "untouched");
        EXPECT_EQ(log.lines(), std::vector<LogLine>{imglibLine(
                                   ANDROID_LOG_ERROR, "No journal folder for a rewrite of b/c.jpg: " + c.refused +
                                                          " " + c.reason)});
        EXPECT_EQ(imglib::lastFailure(), c.noted);
        EXPECT_EQ(imglib::lastFailureDetail(),
                  "no journal folder may hold the journal of b/c.jpg: " + c.refused + " " + c.reason);
    }
    struct stat st {};
    // lstat fails only if nothing stands at the name, so even a dangling link would be noticed.
    EXPECT_NE(lstat(missing.c_str(), &st), 0);
}

// ---- the default folder --------------------------------------------------

const std::string kVarTmp = "/var/tmp/";

// The name a user without a home gets first, such as imagelib-journals-65531. Anyone can work it
// out beforehand, which is what the PlantedDefault tests make use of.
std::string sharedName(uid_t uid) { return "imagelib-journals-" + std::to_string(uid); }

// The names in /var/tmp that are fresh default folders of uid.
std::vector<std::string> freshDefaults(uid_t uid) {
    std::vector<std::string> names;
    // The closing dash leaves out the shared name itself and any longer uid with the same first
    // digits: the prefix for 6553 does not match a folder of 65531.
    std::string prefix = sharedName(uid) + "-";
    DIR *dir = opendir(kVarTmp.c_str());
    if (dir == nullptr) return names;
    while (struct dirent *e = readdir(dir)) {
        std::string name = e->d_name;
        if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(kVarTmp + name);
    }
    closedir(dir);
    return names;
}

// Clears the shared name and every fresh folder beside it. It relies on removeTree unlinking a
// link instead of emptying its target, because one test plants a link to /var/tmp itself.
void removeDefaults(uid_t uid) {
    removeTree(kVarTmp + sharedName(uid));
    for (const std::string &fresh : freshDefaults(uid)) removeTree(fresh);
}

// The owner and permission bits of path, not following a link.
std::string ownerAndMode(const std::string &path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return "missing";
    char text[64];
    // The mask 07777 keeps the set-id and sticky bits visible, so a 01777 folder reads 1777 and
    // cannot pass for 0777.
    snprintf(text, sizeof text, "%s uid %u mode %04o", S_ISDIR(st.st_mode) ? "folder" : S_ISLNK(st.st_mode) ? "link" : "file",
             static_cast<unsigned>(st.st_uid), static_cast<unsigned>(st.st_mode & 07777));
    return text;
}

// The user whose default folders these tests make and remove: one that no
// other test acts as (tests as nobody use nobody's default folder while
// these run), without an entry in the user database, so without a home.
uid_t testerUid() { return 65531; }
// Handed to inChild, so that the test process itself stays root and can still inspect and remove
// the folders afterwards.
bool becomeTester() { return becomeUser(testerUid(), testerUid(), {}); }

// Has to match the format of ownerAndMode, here "folder uid 65531 mode 0700". The word folder
// rules out a link that merely leads to a good one.
std::string testersFolder() { return "folder uid " + std::to_string(testerUid()) + " mode 0700"; }

// The default of the calling user twice: 0 when both calls give the same
// folder, and it has the name wanted.
int defaultTwice(const std::function<bool(const std::string &)> &wanted) {
    // The result tells the parent which step failed: 1 the first call, 2 the name it gave, 3 the
    // second call, 4 a second folder that differs from the first.
    std::string first, second;
    if (!imglib::journalFolderFor("", "a.jpg", &first)) return 1;
    if (!wanted(first)) return 2;
    if (!imglib::journalFolderFor("", "a.jpg", &second)) return 3;
    return second == first ? 0 : 4;
}

// The default folders are the same for every test process: ctest runs
// these tests side by side, and other checkouts' runs may too, so each
// holds this lock from before it clears them until it has cleared them
// again.
class DefaultsLock {
public:
    // There is no O_EXCL, as all the processes must open the same file, and flock then waits until
    // the holder is done. The file is left in place on purpose: if it were removed, one process
    // could lock the old file while another locks a new one of the same name.
    DefaultsLock() : fd_(open("/var/tmp/imagelib-journals-test.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        // An open file without the lock protects nothing, so a failed flock drops the descriptor
        // and held() gives false.
        if (fd_ >= 0 && flock(fd_, LOCK_EX) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~DefaultsLock() {
        // Closing the descriptor is what releases the lock.
        if (fd_ >= 0) close(fd_);
    }
    // A copy would close the same descriptor when destroyed and so end the lock too early.
    DefaultsLock(const DefaultsLock &) = delete;
    DefaultsLock &operator=(const DefaultsLock &) = delete;
    bool held() const { return fd_ >= 0; }

private:
    int fd_;
};

class DefaultJournalFolder : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as another user and to plant folders";
        if (onTmpfs(kVarTmp)) GTEST_SKIP() << "/var/tmp is a tmpfs here";
        ASSERT_TRUE(lock_.held());
        // A run that was cut short may have left folders behind. A leftover at the shared name or
        // a fresh folder beside it would change which folder the user is given, or the number of
        // fresh ones found.
        removeDefaults(testerUid());
        removeDefaults(kStranger);
    }
    void TearDown() override {
        // This runs even if SetUp failed for want of the lock. Another process may then be using
        // these folders, so they are left alone.
        if (!lock_.held()) return;
        removeDefaults(testerUid());
        removeDefaults(kStranger);
    }
    // Taken as the fixture is built, before SetUp, and released as it is destroyed, after
    // TearDown, so it covers both clearings and all that happens between them.
    DefaultsLock lock_;
    // A user without an entry in the user database, so without a home.
    static constexpr uid_t kStranger = 65533;
};

TEST_F(DefaultJournalFolder, AUserGetsA0700FolderOfItsOwnInVarTmpAndKeepsIt) {
    std::string expected = kVarTmp + sharedName(testerUid());
    ChildOutcome outcome = inChild(becomeTester, [&] {
        return defaultTwice([&](const std::string &dir) { return dir == expected; });
    });
    ASSERT_TRUE(outcome.ran);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_TRUE(outcome.lines.empty());
    EXPECT_EQ(ownerAndMode(expected), testersFolder());
    // The shared name was free, so no folder with a suffix may have been made beside it.
    EXPECT_TRUE(freshDefaults(testerUid()).empty());
}

// The process changes its effective user: each user keeps a folder of its own.
TEST_F(DefaultJournalFolder, TheRememberedDefaultIsPerEffectiveUser) {
    uid_t tester = testerUid();
    // The groups are changed first, while the process is still root: once the effective user is
    // another, setgroups is refused and root's groups would stay.
    ChildOutcome outcome = inChild(
        [] { return setgroups(0, nullptr) == 0 && setegid(nogroupGid()) == 0; },
        [&] {
            std::string asNobody, asStranger, asNobodyAgain;
            if (seteuid(tester) != 0 || !imglib::journalFolderFor("", "a.jpg", &asNobody)) return 1;
            // Each change of user goes by way of 0, because only an effective root may take on an
            // arbitrary uid. The way back to 0 stays open since seteuid leaves the real uid as
            // root.
            if (seteuid(0) != 0 || seteuid(kStranger) != 0 || !imglib::journalFolderFor("", "a.jpg", &asStranger)) return 2;
            if (seteuid(0) != 0 || seteuid(tester) != 0 || !imglib::journalFolderFor("", "a.jpg", &asNobodyAgain)) return 3;
            if (asNobody != kVarTmp + sharedName(tester)) return 4;
            if (asStranger != kVarTmp + sharedName(kStranger)) return 5;
            // The third call comes after the stranger's, so it fails if the remembered folder is
            // simply the last one given out.
            return asNobodyAgain == asNobody ? 0 : 6;
        });
    ASSERT_TRUE(outcome.ran);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(ownerAndMode(kVarTmp + sharedName(tester)), testersFolder());
    EXPECT_EQ(ownerAndMode(kVarTmp + sharedName(kStranger)),
              "folder uid " + std::to_string(kStranger) + " mode 0700");
}

// Root's own home holds root's default.
TEST_F(DefaultJournalFolder, AUserWithAHomeGetsTheFolderInIt) {
    struct stat home {};
    if (stat("/root", &home) != 0 || home.st_uid != 0) GTEST_SKIP() << "root has no home of its own here";
    if (onTmpfs("/root")) GTEST_SKIP() << "root's home is a tmpfs here";
    std::string expected = "/root/.imagelib-journals";
    struct stat st {};
    // A folder that was there before may hold root's real journals. It is therefore neither
    // removed nor judged by its mode; only one made by this test is.
    bool existed = lstat(expected.c_str(), &st) == 0;
    ChildOutcome outcome = inChild([] { return true; }, [&] {
        return defaultTwice([&](const std::string &dir) { return dir == expected; });
    });
    // Read before the removal, and all the assertions come after it, so a failing one cannot leave
    // the folder behind in root's home.
    std::string made = ownerAndMode(expected);
    if (!existed) removeTree(expected);
    ASSERT_TRUE(outcome.ran);
    EXPECT_EQ(outcome.result, 0);
    if (!existed) {
        EXPECT_EQ(made, "folder uid 0 mode 0700");
    }
}

struct Planted {
    const char *name;
    // Runs as root in the test process, before the child starts, and returns whether the name
    // could be planted.
    std::function<bool(const std::string &path)> plant;
};

void PrintTo(const Planted &c, std::ostream *os) { *os << c.name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second Test base
// beside the one from DefaultJournalFolder.
class PlantedDefault : public DefaultJournalFolder, public ::testing::WithParamInterface<Planted> {};

TEST_P(PlantedDefault, ANamePlantedByRootGivesWayToAFreshFolder) {
    std::string planted = kVarTmp + sharedName(testerUid());
    ASSERT_TRUE(GetParam().plant(planted));
    // Compared again after the child has run: what stands at the planted name must be passed over,
    // not removed, replaced or given another mode.
    std::string before = ownerAndMode(planted);
    std::string prefix = planted + "-";
    ChildOutcome outcome = inChild(becomeTester, [&] {
        return defaultTwice([&](const std::string &dir) {
            // A fresh name is the planted one, a dash and six more characters: for uid 65531 the
            // prefix has 33 characters and the whole path 39.
            return dir.size() == prefix.size() + 6 && dir.compare(0, prefix.size(), prefix) == 0;
        });
    });
    ASSERT_TRUE(outcome.ran);
    EXPECT_EQ(outcome.result, 0);
    EXPECT_TRUE(outcome.lines.empty());
    EXPECT_EQ(ownerAndMode(planted), before);
    std::vector<std::string> fresh = freshDefaults(testerUid());
    // One folder after two calls shows that the second call reused the first one's. This must be
    // an ASSERT, as the next line reads fresh[0].
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_EQ(ownerAndMode(fresh[0]), testersFolder());
}

// The 0755 folder is one that only root may write, yet it is still passed over, as the default has
// to be the user's own. The other two rows plant a link, which must not be followed, and a folder
// open to everyone.
INSTANTIATE_TEST_SUITE_P(
    Names, PlantedDefault,
    ::testing::Values(Planted{"Folder", [](const std::string &path) { return mkdir(path.c_str(), 0755) == 0; }},
                      // A link to a folder nobody may use: /var/tmp itself.
                      Planted{"Link", [](const std::string &path) { return symlink("/var/tmp", path.c_str()) == 0; }},
                      Planted{"OpenFolder", [](const std::string &path) {
                                  // The chmod is what opens the folder, as the umask could trim a
                                  // mode of 0777 given to mkdir.
                                  return mkdir(path.c_str(), 0700) == 0 && chmod(path.c_str(), 0777) == 0;
                              }}),
    caseName<Planted>);

}  // namespace
