// Who may rewrite a photo, and what the photo keeps: links, owners, ACLs,
// extended attributes, setuid bits, write permission. Each row rewrites one
// photo through the handle layer, as root or as the user nobody (in a child
// process), and checks the file on disk afterwards with outside tools where
// they say it best (getfacl, getfattr).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "child_process.h"
#include "exif_handle.h"
#include "fake_jni.h"
#include "jpeg_fixture.h"
#include "log_capture.h"
#include "mounts.h"
#include "test_files.h"

namespace {

// Written by rewriteThroughHandle and expected back by expectRewritten, so a tag left unset shows
// up as a wrong value or as orientationIn's -1.
const int kNewOrientation = 6;

// What a command prints on its standard output; "" when it cannot run.
std::string commandOutput(const std::string &command) {
    std::string out;
    // The deleter pclose waits for the shell to end when the function returns, so no child is left
    // behind; a null pipe is not passed to it.
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen((command + " 2>/dev/null").c_str(), "r"), pclose);
    if (!pipe) return out;
    std::array<char, 4096> buf;
    std::size_t n;
    while ((n = fread(buf.data(), 1, buf.size(), pipe.get())) > 0) out.append(buf.data(), n);
    return out;
}

// True only for exit status 0. A tool that is not installed makes the shell exit with 127, so that
// counts as false too.
bool run(const std::string &command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// getfacl's listing without its "# file:" line, which names the path.
std::string aclOf(const std::string &path) { return commandOutput("getfacl -p '" + path + "' | grep -v '^# file'"); }
// Every extended attribute, of every namespace, with its value.
std::string xattrsOf(const std::string &path) {
    return commandOutput("getfattr --absolute-names -d -m - -e hex '" + path + "' | grep -v '^# file'");
}

// Reads the file afresh through libexif, with no handle involved. A file without EXIF data and one
// without the tag both give -1. The entry holds raw bytes, so the value must be decoded in the
// byte order of its own block.
int orientationIn(const std::string &path) {
    imglib::ExifDataPtr exif(exif_data_new_from_file(path.c_str()));
    if (!exif) return -1;
    ExifEntry *e = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    return e ? exif_get_short(e->data, exif_data_get_byte_order(exif.get())) : -1;
}

// Sets Orientation through a modify handle and ends it on path: the
// Java-facing result, 0 or -1.
int rewriteThroughHandle(const std::string &path) {
    FakeJni jni;
    jint handle = modifyExifDataBegin(jni.env(), nullptr, jni.string(path));
    // -100 keeps a photo that could not be opened apart from -1, the refusal by modifyExifDataEnd.
    // A row that expects -1 thus passes only if the reading worked and the commit was refused.
    if (handle == 0) return -100;
    setExifTagInt(jni.env(), nullptr, handle, 0, EXIF_TAG_ORIENTATION, kNewOrientation);
    return modifyExifDataEnd(jni.env(), nullptr, handle, jni.string(path));
}

struct Snapshot {
    Bytes bytes;
    struct stat st {};
};
// stat follows links, so for a symlink this describes the file it names. If stat fails, the test
// is marked failed and goes on with st all zero.
Snapshot snapshot(const std::string &path) {
    Snapshot s;
    s.bytes = readFile(path);
    EXPECT_EQ(stat(path.c_str(), &s.st), 0) << path;
    return s;
}

class PhotoFile : public ::testing::Test {
protected:
    TempDir dir;
    Bytes original;

    void SetUp() override {
        // A skip in SetUp leaves the test body unrun, so the tests below can count on being root
        // in this process.
        if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as a second user and to change owners";
        imglib::ExifDataPtr exif = newExifData(EXIF_BYTE_ORDER_MOTOROLA);
        addAscii(exif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "Quorvel");
        addEntry(exif.get(), EXIF_IFD_0, EXIF_TAG_ORIENTATION);
        original = jpegWithExif(exif.get());
        // nobody must reach the folders below.
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    }

    std::string folder(const std::string &name, mode_t mode) {
        std::string path = dir.file(name);
        EXPECT_EQ(mkdir(path.c_str(), mode), 0);
        // The umask cuts the mode given to mkdir: under 022 a folder asked for with 0777 would
        // come out 0755, and nobody could not create files in it. chmod sets the exact mode.
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        return path;
    }
    std::string photo(const std::string &path, mode_t mode, uid_t uid = 0, gid_t gid = 0) {
        writeFile(path, original);
        // The owner goes first: on Linux a chown clears the setuid and setgid bits of an
        // executable file, so after the opposite order a photo meant to be 06755 would be 0755.
        EXPECT_EQ(chown(path.c_str(), uid, gid), 0);
        EXPECT_EQ(chmod(path.c_str(), mode), 0);
        return path;
    }
};

void expectRewritten(const std::string &path, const Bytes &original) {
    EXPECT_EQ(orientationIn(path), kNewOrientation);
    // Only the image data can be compared with the original, as the EXIF block ahead of it now
    // carries another Orientation.
    EXPECT_EQ(imageDataOf(readFile(path)), imageDataOf(original));
}

void expectUntouched(const std::string &path, const Snapshot &before) {
    Snapshot after = snapshot(path);
    EXPECT_EQ(after.bytes, before.bytes) << "the photo changed";
    // Equal bytes do not prove that nothing was written: a new file renamed over the path could
    // hold the same ones, but it would have another inode.
    EXPECT_EQ(after.st.st_ino, before.st.st_ino) << "the photo was replaced";
    EXPECT_EQ(after.st.st_mode, before.st.st_mode);
    EXPECT_EQ(after.st.st_uid, before.st.st_uid);
}

TEST_F(PhotoFile, WhoMayRewriteAPhotoAndWhatItKeeps) {
    const uid_t nobody = nobodyUid();
    const gid_t nogroup = nogroupGid();
    // Set by the attribute row and reported after the loop, so that one missing feature of the
    // file system does not cut off the rows behind it.
    std::string skipped;

    // One case. lay runs only when its row's turn comes, because the rows share one folder and
    // reuse names such as photo.jpg. The check it returns runs after lay has ended, so it holds
    // copies of lay's locals.
    struct Row {
        const char *what;
        bool asNobody;
        int result;  // modifyExifDataEnd's
        // Lays out the case; returns the path to rewrite and a check of
        // what is on disk afterwards.
        std::function<std::pair<std::string, std::function<void()>>()> lay;
        // The first error of a refusal, given the path; none: the photo
        // could not be opened for writing.
        std::function<LogLine(const std::string &)> refusal = nullptr;
    };
    std::vector<Row> rows = {
        {"a symlink: the file it names is rewritten beside itself, the link stays", false, 0, [&] {
             std::string hidden = folder("private", 0700);
             std::string target = photo(hidden + "/real.jpg", 0640);
             std::string link = dir.file("photo.jpg");
             EXPECT_EQ(symlink(target.c_str(), link.c_str()), 0);
             return std::make_pair(link, std::function<void()>([=] {
                 struct stat st {};
                 ASSERT_EQ(lstat(link.c_str(), &st), 0);
                 EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link became a file";
                 char to[4096] = {};
                 // readlink writes no terminating zero. The zeroed buffer and the one byte held
                 // back supply it for the string made from it next.
                 EXPECT_EQ(readlink(link.c_str(), to, sizeof to - 1), static_cast<ssize_t>(target.size()));
                 EXPECT_EQ(std::string(to), target);
                 expectRewritten(target, original);
                 EXPECT_EQ(stat(target.c_str(), &st), 0);
                 // 07777 drops the file type from st_mode and keeps the permissions with the
                 // setuid, setgid and sticky bits.
                 EXPECT_EQ(st.st_mode & 07777, 0640u);
                 // Both folders are listed, since a leftover working file could lie beside the
                 // target or beside the link.
                 EXPECT_EQ(directoryEntries(hidden), std::vector<std::string>{"real.jpg"});
                 EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"photo.jpg", "private"}));
             }));
         }},
        {"owner: root rewriting nobody's 0600 photo leaves it nobody's", false, 0, [&] {
             std::string p = photo(dir.file("photo.jpg"), 0600, nobody, nogroup);
             return std::make_pair(p, std::function<void()>([=] {
                 struct stat st = snapshot(p).st;
                 EXPECT_EQ(st.st_uid, nobody);
                 EXPECT_EQ(st.st_gid, nogroup);
                 EXPECT_EQ(st.st_mode & 07777, 0600u);
                 expectRewritten(p, original);
             }));
         }},
        {"a POSIX ACL is kept, after the mode that rewrites its mask", false, 0, [&] {
             std::string p = photo(dir.file("photo.jpg"), 0640);
             // Once an ACL has a mask, the mode's group bits show the mask: 0640 becomes 0660
             // here, though the owning group still has only read. The mode alone cannot tell the
             // two apart, so the whole listing is compared.
             EXPECT_TRUE(run("setfacl -m u:nobody:r,g:nogroup:rw,m::rw '" + p + "'"));
             std::string before = aclOf(p);
             // Without getfacl both listings would be empty and compare equal; this makes sure
             // there is an entry to lose.
             EXPECT_NE(before.find("user:nobody:r--"), std::string::npos) << before;
             return std::make_pair(p, std::function<void()>([=] {
                 EXPECT_EQ(aclOf(p), before);
                 expectRewritten(p, original);
             }));
         }},
        {"a folder's default ACL does not open a photo that had none", false, 0, [&] {
             std::string shared = folder("shared", 0755);
             std::string p = photo(shared + "/photo.jpg", 0600);
             // Set after the photo exists, so the photo has no entry for nobody, while a file
             // newly created in this folder would inherit one.
             EXPECT_TRUE(run("setfacl -d -m u:nobody:rwx '" + shared + "'"));
             std::string before = aclOf(p);
             return std::make_pair(p, std::function<void()>([=] {
                 EXPECT_EQ(aclOf(p), before);
                 // Size 0 only asks for the length of the value; -1 here means that the photo has
                 // no access ACL.
                 EXPECT_EQ(getxattr(p.c_str(), "system.posix_acl_access", nullptr, 0), -1);
                 expectRewritten(p, original);
             }));
         }},
        {"user., trusted. and security. attributes are kept", false, 0, [&] {
             std::string p = photo(dir.file("photo.jpg"), 0644);
             EXPECT_TRUE(run("setfattr -n user.origin -v camera '" + p + "'"));
             // Linux shows trusted. attributes only to a privileged process, so both this row's
             // rewrite and its listing run as root.
             EXPECT_TRUE(run("setfattr -n trusted.backup -v 0x00ff10 '" + p + "'"));
             if (!run("setfattr -n security.imagelib -v label '" + p + "'")) {
                 skipped = "this file system refuses security.* attributes: that part was not shown";
             }
             std::string before = xattrsOf(p);
             EXPECT_NE(before.find("user.origin"), std::string::npos) << before;
             return std::make_pair(p, std::function<void()>([=] {
                 EXPECT_EQ(xattrsOf(p), before);
                 expectRewritten(p, original);
             }));
         }},
        {"setuid: nobody's 06755 rewritten by root keeps owner and bits", false, 0, [&] {
             std::string p = photo(dir.file("photo.jpg"), 06755, nobody, nogroup);
             return std::make_pair(p, std::function<void()>([=] {
                 struct stat st = snapshot(p).st;
                 EXPECT_EQ(st.st_uid, nobody);
                 EXPECT_EQ(st.st_gid, nogroup);
                 EXPECT_EQ(st.st_mode & 07777, 06755u);
                 expectRewritten(p, original);
             }));
         }},
        {"setuid: nobody, who may write root's photo but not give a new file to root, writes into its "
         "own file: owner and group stay, the kernel drops the bits",
         true, 0, [&] {
             std::string open = folder("open", 0777);
             // The group bits of 06775 let nobody write by way of nogroup. The 0777 folder would
             // also allow a new file, but only root could give that file to root.
             std::string p = photo(open + "/photo.jpg", 06775, 0, nogroup);
             const ino_t inode = snapshot(p).st.st_ino;
             return std::make_pair(p, std::function<void()>([=] {
                 struct stat st = snapshot(p).st;
                 EXPECT_EQ(st.st_ino, inode);
                 EXPECT_EQ(st.st_uid, 0u);
                 EXPECT_EQ(st.st_gid, nogroup);
                 // A write by an unprivileged user makes the kernel clear setuid and setgid: 06775
                 // becomes 0775.
                 EXPECT_EQ(st.st_mode & 07777, 0775u);
                 expectRewritten(p, original);
                 EXPECT_EQ(directoryEntries(open), std::vector<std::string>{"photo.jpg"});
             }));
         }},
        {"a 0444 photo rewritten by its owner nobody: refused", true, -1, [&] {
             std::string open = folder("open", 0777);
             // The folder would let nobody put a new file in the photo's place, so it is the
             // photo's own missing write permission that must decide.
             std::string p = photo(open + "/photo.jpg", 0444, nobody, nogroup);
             Snapshot before = snapshot(p);
             return std::make_pair(p, std::function<void()>([=] {
                 expectUntouched(p, before);
                 EXPECT_EQ(directoryEntries(open), std::vector<std::string>{"photo.jpg"});
             }));
         }},
        {"root's 0644 photo in a folder nobody may not write: refused", true, -1, [&] {
             std::string closed = folder("closed", 0755);
             std::string p = photo(closed + "/photo.jpg", 0644);
             Snapshot before = snapshot(p);
             return std::make_pair(p, std::function<void()>([=] { expectUntouched(p, before); }));
         }},
        {"root's 0666 photo in a folder nobody may not write: edited in its own file through nobody's journal, "
         "still root's",
         true, 0, [&] {
             std::string closed = folder("closed", 0755);
             // The reverse of the 0444 row: the photo may be written, but no file can be created
             // beside it, so the inode must stay the same.
             std::string p = photo(closed + "/photo.jpg", 0666);
             Snapshot before = snapshot(p);
             return std::make_pair(p, std::function<void()>([=] {
                 expectRewritten(p, before.bytes);
                 Snapshot after = snapshot(p);
                 EXPECT_EQ(after.st.st_ino, before.st.st_ino) << "another user's edit replaced the photo";
                 EXPECT_EQ(after.st.st_uid, 0u);
                 EXPECT_EQ(after.st.st_mode, before.st.st_mode);
                 EXPECT_EQ(directoryEntries(closed), std::vector<std::string>{"photo.jpg"});
             }));
         }},
    };

    for (Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Laid out by this process as root, also for nobody's rows, because giving files to other
        // owners needs root.
        std::pair<std::string, std::function<void()>> laid = row.lay();
        const std::string path = laid.first;
        int result = -100;
        std::vector<LogLine> lines;
        if (row.asNobody) {
            // The change of user happens in a child, so this process stays root for the check and
            // the later rows. Result and log lines come back in the outcome.
            ChildOutcome outcome = inChild(becomeNobody, [&] { return rewriteThroughHandle(path); });
            ASSERT_TRUE(outcome.ran) << "could not run as nobody";
            result = outcome.result;
            lines = outcome.lines;
        } else {
            LogCapture log;
            result = rewriteThroughHandle(path);
            lines = log.lines();
        }
        EXPECT_EQ(result, row.result);
        if (row.result == -1) {
            std::vector<LogLine> refusals;
            for (const LogLine &l : lines) {
                if (l.priority == 6) refusals.push_back(l);
            }
            // Must stop the test here, since front() of an empty vector is undefined.
            ASSERT_FALSE(refusals.empty());
            EXPECT_EQ(refusals.front(), row.refusal ? row.refusal(path)
                                                    : imglibLine(6, "Could not open file for write: " + path));
        }
        // Runs as root in this process, so it can read 0600 photos and the 0700 folder, and before
        // the folder is emptied.
        laid.second();
        // Each row starts from an empty folder.
        run("rm -rf '" + dir.path() + "'/*");
    }
    if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// A photo on a file system mounted read-only is refused, even to root.
TEST_F(PhotoFile, AReadOnlyMountRefusesTheRewrite) {
    std::string inner = folder("photos", 0755);
    std::string p = photo(inner + "/photo.jpg", 0644);
    ReadOnlyView view(inner);
    if (!view.mounted()) GTEST_SKIP() << "cannot bind-mount read-only here";
    Snapshot before = snapshot(p);
    LogCapture log;
    // Root passes permission bits but not a read-only mount. -1 rather than -100 shows that the
    // photo could still be read through the view.
    EXPECT_EQ(rewriteThroughHandle(view.file("photo.jpg")), -1);
    EXPECT_TRUE(log.contains(imglibLine(6, "Could not open file for write: " + view.file("photo.jpg"))));
    // Checked through the path outside the view, which names the same file.
    expectUntouched(p, before);
}

}  // namespace
