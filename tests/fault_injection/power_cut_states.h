// The states a power cut can leave behind a commit, built directly rather
// than by killing the process: a kill leaves everything the commit wrote,
// a power cut only what the disk had made durable, and any part of the
// rest.
//
// Use:
//
//   power_cut::Recording rec({photoFolder, journalFolder});
//   {
//       power_cut::Recorder recorder(rec);   // hooks the C library's file calls
//       commit();                            // the flow under test
//   }
//   power_cut::Outcome out = power_cut::checkEveryState(rec, ways, oldOrNew);
//   EXPECT_EQ(out.failures, std::vector<std::string>{});
//
// What is recorded. A Recording snapshots every regular file in the
// watched folders when it is made (content and user.* xattrs, by device
// and inode; these are taken as durable). While a Recorder lives, every
// file-changing call of the process (pwrite, write, ftruncate, fallocate,
// fsetxattr, fremovexattr, rename, unlink) and every sync (fsync,
// fdatasync, syncfs) is kept in calls(), with its bytes, and after each
// one that succeeded the content and xattrs of every file it may have
// touched are snapshotted again together with the folders' listings. A
// snapshot, not the written bytes, is what a state is built from: bytes
// that reach a file through stdio (whose writes the hooks cannot see) are
// seen at the next recorded call on that file. Files first met outside the
// watched folders are tracked from what they held then.
//
// What a state is. The power cut falls after any recorded call (or before
// the first). Each file then holds what its last completed sync covered
// (fsync or syncfs: content and xattrs; fdatasync: content only), and any
// subset of the 512-byte sectors in which its content has changed since;
// a sector written twice holds its last bytes. Where the size changed
// since that sync, the file has either the old or the new size; bytes past
// the old end that are not in the subset read as zeros. Its xattrs are the
// synced ones or the latest. Names (creation, rename, unlink) are taken
// as durable in the order they were made, as a journaling file system
// keeps them; the library syncs a folder after each change of its names.
//
// Bounds. A file with at most kAllSubsetsUpTo changed sectors gets every
// subset. Past that, a deterministic selection: none, all, every single
// sector, every prefix, every suffix, every "all but one", and
// kRandomSubsets subsets drawn with a fixed seed. Across files the
// product of their choices is taken when it has at most kAllCombinations
// members; past that, each file's choices are tried with every other file
// at its synced state and at its latest, plus kRandomCombinations drawn
// with a fixed seed. States that are byte for byte the same are checked
// once. So a run is deterministic, and a selection is said in the
// Outcome's counts.
//
// How a state is checked. For each state and each Way: the watched
// folders are made to hold exactly the state (names not in it removed;
// a file that existed when the Recording was made is written in place, so
// it keeps its inode and every hard link to it; a file created by the
// commit is made anew), then the Way runs (an open of some kind, which may
// finish or drop a journal), then judge looks at the result. A Way or
// judge returns "" when all is well, else what went wrong; each failure
// is reported with the cut and the state's choices.
//
// For an in-place switch (new IFDs pwritten into the room, fdatasync, one
// 4-byte field pwritten, fdatasync, the old ranges zeroed, fdatasync):
// record the commit with the photo's folder (and the journal folder, so
// that a flow which falls back to a journal is covered too) watched; ways
// that open the photo every way (read and edit, by path, by another name,
// by descriptor); and a judge that the photo is byte for byte the old or
// the new file. Each sync then splits the cuts: before the first, any
// subset of the room's sectors with the old field (the old photo, if
// nothing the old photo references lies in the room); between the first
// and the second, the field's sector or not; after the second, the zeroed
// sectors or not. PowerCutStates.ASwitchWithoutItsFirstSyncIsCaught shows
// the shape on a toy file, and what the harness reports when a sync is
// missing. The harness runs the ways in this process: what they change is
// put back by the next state, as are files they create in the folders.
#ifndef IMAGELIB_TESTS_POWER_CUT_STATES_H
#define IMAGELIB_TESTS_POWER_CUT_STATES_H

#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "libc_hooks.h"

namespace power_cut {

using Bytes = std::vector<unsigned char>;

constexpr long long kSector = 512;
constexpr int kAllSubsetsUpTo = 10;
constexpr int kRandomSubsets = 32;
constexpr std::size_t kAllCombinations = 4096;
constexpr int kRandomCombinations = 64;

struct FileId {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator<(const FileId &o) const { return dev != o.dev ? dev < o.dev : ino < o.ino; }
    bool operator==(const FileId &o) const { return dev == o.dev && ino == o.ino; }
};

// One file as it is at a moment: its bytes and its user.* xattrs.
struct FileContent {
    Bytes bytes;
    std::map<std::string, Bytes> xattrs;
};

// One recorded call, as it was made (recorded after it returned).
struct RecordedCall {
    libc_hooks::Call call;
    std::string file;   // the file's path when first met ("" for rename and unlink)
    FileId id;          // the file an fd call worked on
    bool onFolder = false;  // an fsync of a folder
    std::string path;   // unlink, rename's source, the xattr's name
    std::string to;     // rename's target
    long long offset = 0;   // pwrite's position, ftruncate's size, fallocate's offset
    long long length = 0;   // fallocate's length
    Bytes bytes;        // pwrite's and write's bytes, fsetxattr's value
    long result = 0;
};

// What every tracked file holds after one call, and which names lead to it.
struct Moment {
    std::map<FileId, FileContent> files;
    std::map<std::string, FileId> names;  // full paths in the watched folders
};

class Recording {
public:
    // Snapshots every regular file in these folders (full paths).
    explicit Recording(std::vector<std::string> folders);

    const std::vector<std::string> &folders() const { return folders_; }
    const std::vector<RecordedCall> &calls() const { return calls_; }
    // moments()[0] is the start; moments()[i + 1] follows calls()[i].
    const std::vector<Moment> &moments() const { return moments_; }
    // The files that existed at the start (written in place when a state is
    // made, so they keep their inode and links).
    bool existedAtStart(const FileId &id) const;

    // The recorded calls as lines ("pwrite photo.jpg 1024+12", "fdatasync
    // photo.jpg"), for a test's messages and a sequence a test asserts.
    std::vector<std::string> describe() const;
    static std::string describeCall(const RecordedCall &c);

private:
    friend class Recorder;
    void record(const libc_hooks::Event &e);
    FileId track(int fd, std::string *path, bool *folder);
    Moment snapshot();

    std::vector<std::string> folders_;
    std::vector<RecordedCall> calls_;
    std::vector<Moment> moments_;
    std::map<FileId, std::string> outside_;  // tracked files outside the folders
};

// Records into a Recording while it lives. It installs the process's one
// libc hook: no other libc_hooks::Scoped may live at the same time.
class Recorder {
public:
    explicit Recorder(Recording &recording);
    ~Recorder() = default;
    Recorder(const Recorder &) = delete;
    Recorder &operator=(const Recorder &) = delete;

private:
    libc_hooks::Scoped hook_;
};

// An open of some kind after the power cut; "" when it went well.
using Way = std::function<std::string()>;
struct NamedWay {
    std::string name;
    Way run;
};

struct Outcome {
    int cuts = 0;            // moments a cut was taken at
    int states = 0;          // distinct states built
    int checks = 0;          // ways run
    bool selected = false;   // some choices were a selection, not every subset
    std::vector<std::string> failures;  // at most 20, then a count
};

// Builds every state a power cut can leave during the recording (as the
// header comment says), makes each in the folders, and runs every way on it
// followed by judge (which looks at the files after the way, e.g. "the photo
// is the old or the new one"). The folders are left holding the last state
// checked.
Outcome checkEveryState(const Recording &recording, const std::vector<NamedWay> &ways,
                        const std::function<std::string(const std::string &way)> &judge);

}  // namespace power_cut

#endif  // IMAGELIB_TESTS_POWER_CUT_STATES_H
