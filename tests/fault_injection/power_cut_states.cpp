/*
 * Records what files hold after each file-changing call, then rebuilds on disk the states a power
 * cut could leave and tests each one. The Recorder's hook feeds Recording::record, which stores
 * the call and a fresh snapshot side by side. checkEveryState walks those snapshots in order,
 * carrying forward what the syncs have covered; choicesOf and combinations turn the difference
 * into states, digestOf drops repeats, and makeState writes each one before a way and the judge
 * run. The Recorder must be gone by then, or makeState's own writes would be recorded too.
 */
#include "power_cut_states.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>

#include "sha256.h"

namespace power_cut {
namespace {

// ---- reading what a file holds ----------------------------------------------

Bytes readAll(int fd) {
    Bytes out;
    unsigned char buf[65536];
    // Reading by explicit offset leaves the descriptor's own position alone, and a short read
    // simply continues from where it stopped.
    for (off_t at = 0;;) {
        ssize_t n = pread(fd, buf, sizeof buf, at);
        if (n <= 0) break;
        out.insert(out.end(), buf, buf + n);
        at += n;
    }
    return out;
}

std::map<std::string, Bytes> userXattrs(int fd) {
    std::map<std::string, Bytes> out;
    char names[65536];
    ssize_t n = flistxattr(fd, names, sizeof names);
    // The names come back end to end, each closed by a NUL: for "user.a" and "user.bc" n is 15 and
    // the loop stands at 0, then 7, then stops at 15. With no names, or when the listing fails,
    // the map stays empty.
    for (ssize_t at = 0; n > 0 && at < n; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        std::string name(names + at);
        if (name.compare(0, 5, "user.") != 0) continue;
        unsigned char value[65536];
        ssize_t len = fgetxattr(fd, name.c_str(), value, sizeof value);
        if (len >= 0) out[name] = Bytes(value, value + len);
    }
    return out;
}

bool contentOf(const std::string &path, FileId *id, FileContent *content) {
    // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps the open from waiting on a FIFO
    // that has no writer. Anything but a regular file returns false, with id and content left
    // untouched.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular) {
        *id = FileId{st.st_dev, st.st_ino};
        content->bytes = readAll(fd);
        content->xattrs = userXattrs(fd);
    }
    close(fd);
    return regular;
}

std::vector<std::string> entriesOf(const std::string &folder) {
    std::vector<std::string> out;
    DIR *d = opendir(folder.c_str());
    if (d == nullptr) return out;
    while (struct dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") out.push_back(folder + "/" + name);
    }
    closedir(d);
    // readdir gives no fixed order, so sorting keeps runs repeatable. The list is complete before
    // it is returned, so a caller may unlink entries while walking it.
    std::sort(out.begin(), out.end());
    return out;
}

std::string baseName(const std::string &path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Syncs count here although they alter no content, because they move the line between what is
// durable and what a cut may lose.
bool changesFiles(libc_hooks::Call c) {
    using libc_hooks::Call;
    switch (c) {
    case Call::Pwrite: case Call::Write: case Call::Ftruncate: case Call::Fallocate:
    case Call::Fsetxattr: case Call::Fremovexattr: case Call::Fsync: case Call::Fdatasync:
    case Call::Syncfs: case Call::Rename: case Call::Unlink:
        return true;
    default:
        return false;
    }
}

// ---- the choices of one file at one cut ---------------------------------------

struct Choice {
    FileContent content;
    std::string label;
};

using Subset = std::vector<int>;  // indexes into the changed sectors

// Bit i of the mask stands for changed sector i, so n = 2 gives {}, {0}, {1}, {0,1}, and n = 10
// gives 1024 subsets. Both branches must put the empty subset first and the full one last, since
// combinations takes a file's first choice as synced and its last as latest. selected is only ever
// set to true, so one flag can gather the answer over many calls.
std::vector<Subset> subsetsOf(int n, bool *selected) {
    std::vector<Subset> out;
    if (n <= kAllSubsetsUpTo) {
        for (unsigned mask = 0; mask < (1u << n); ++mask) {
            Subset s;
            for (int i = 0; i < n; ++i) {
                if ((mask >> i) & 1u) s.push_back(i);
            }
            out.push_back(s);
        }
        return out;
    }
    *selected = true;
    Subset all;
    for (int i = 0; i < n; ++i) all.push_back(i);
    out.push_back({});
    // For n = 11 this selection has 1 + 4 * 11 + 32 + 1 = 78 subsets instead of 2048. Some
    // coincide, such as {0} and the first prefix; the digest check in checkEveryState drops the
    // repeated states.
    for (int i = 0; i < n; ++i) {
        out.push_back({i});
        out.push_back(Subset(all.begin(), all.begin() + i + 1));   // prefix
        out.push_back(Subset(all.begin() + i, all.end()));         // suffix
        Subset butOne = all;
        butOne.erase(butOne.begin() + i);
        out.push_back(butOne);
    }
    std::mt19937 random(20261226u + static_cast<unsigned>(n));
    for (int r = 0; r < kRandomSubsets; ++r) {
        Subset s;
        for (int i = 0; i < n; ++i) {
            if (random() % 2 == 0) s.push_back(i);
        }
        out.push_back(s);
    }
    out.push_back(all);  // last, as in the full enumeration: the latest state
    return out;
}

// A byte that exists in only one version counts as a difference. Growing from 1000 to 1100 bytes
// marks sectors 1 and 2; shrinking from 2000 to 600 marks sector 1, which starts at 512, but not
// sectors 2 and 3, which start past the new end.
std::vector<long long> changedSectors(const Bytes &synced, const Bytes &now) {
    std::vector<long long> out;
    const std::size_t end = std::max(synced.size(), now.size());
    for (std::size_t start = 0; start < end; start += kSector) {
        std::size_t stop = std::min(end, start + static_cast<std::size_t>(kSector));
        bool differs = false;
        for (std::size_t p = start; p < stop && !differs; ++p) {
            bool inSynced = p < synced.size(), inNow = p < now.size();
            differs = inSynced != inNow || (inNow && synced[p] != now[p]);
        }
        // A sector only cut off by a smaller size is the size's choice.
        if (differs && start < now.size()) out.push_back(static_cast<long long>(start / kSector));
    }
    return out;
}

// The subset holds positions in the sectors list, not sector numbers: with sectors 3, 4, 9 the
// subset {0,2} prints as {3,9}.
std::string sectorList(const std::vector<long long> &sectors, const Subset &s) {
    std::string out = "{";
    for (std::size_t i = 0; i < s.size(); ++i) {
        out += (i ? "," : "") + std::to_string(sectors[static_cast<std::size_t>(s[i])]);
    }
    return out + "}";
}

// Crosses the sector subsets with the possible sizes and xattrs: two changed sectors, a new size
// and unchanged xattrs make 4 * 2 * 1 = 8 choices. The old value comes first in each list, so
// choice 0 is the synced file and the last choice the latest one. There is always at least one
// choice, even when nothing changed.
std::vector<Choice> choicesOf(const FileContent &synced, const FileContent &now, bool *selected) {
    std::vector<Choice> out;
    std::vector<long long> sectors = changedSectors(synced.bytes, now.bytes);
    std::vector<std::size_t> sizes{synced.bytes.size()};
    if (now.bytes.size() != synced.bytes.size()) sizes.push_back(now.bytes.size());
    std::vector<const std::map<std::string, Bytes> *> xattrs{&synced.xattrs};
    if (now.xattrs != synced.xattrs) xattrs.push_back(&now.xattrs);
    for (const Subset &s : subsetsOf(static_cast<int>(sectors.size()), selected)) {
        for (std::size_t size : sizes) {
            Bytes bytes = synced.bytes;
            bytes.resize(size, 0);  // past the old end: zeros unless written
            for (int i : s) {
                const std::size_t start = static_cast<std::size_t>(sectors[static_cast<std::size_t>(i)] * kSector);
                // The size choice limits the sector choice. Going from 600 to 1100 bytes with only
                // sector 1 chosen, the old size takes bytes 512 to 599, while the new size takes
                // 512 to 1023 and leaves 1024 to 1099 zero.
                for (std::size_t p = start; p < start + kSector && p < size && p < now.bytes.size(); ++p) {
                    bytes[p] = now.bytes[p];
                }
            }
            for (std::size_t x = 0; x < xattrs.size(); ++x) {
                Choice c;
                c.content.bytes = bytes;
                c.content.xattrs = *xattrs[x];
                c.label = "sectors " + sectorList(sectors, s) + (sizes.size() > 1 ? (size == synced.bytes.size()
                                                                                          ? " old size"
                                                                                          : " new size")
                                                                                   : "") +
                          (xattrs.size() > 1 ? (x == 0 ? " synced xattrs" : " latest xattrs") : "");
                out.push_back(std::move(c));
            }
        }
    }
    return out;
}

// ---- states across files --------------------------------------------------------

struct State {
    // These point into the choices vectors of the current cut in checkEveryState, so a State must
    // not outlive that round of its loop.
    std::map<FileId, const Choice *> files;
    std::string label;
};

std::vector<std::vector<std::size_t>> combinations(const std::vector<std::size_t> &counts, bool *selected) {
    std::vector<std::vector<std::size_t>> out;
    std::size_t product = 1;
    // Multiplying stops once the product is past the limit, so many files with many choices cannot
    // overflow it.
    for (std::size_t c : counts) product = product > kAllCombinations ? product : product * c;
    if (product <= kAllCombinations) {
        std::vector<std::size_t> at(counts.size(), 0);
        for (;;) {
            out.push_back(at);
            // Counts like an odometer with the first file turning fastest: counts {2,3} give
            // (0,0), (1,0), (0,1), (1,1), (0,2), (1,2). A digit that reaches its count returns to
            // 0 and carries; a carry past the last digit ends the run. With no files at all, one
            // empty combination is returned.
            std::size_t i = 0;
            while (i < at.size() && ++at[i] == counts[i]) at[i++] = 0;
            if (i == at.size()) return out;
        }
    }
    *selected = true;
    // Each file's every choice, the others all synced (choice 0) or all at
    // their latest (their last choice: every sector, the new size and xattrs).
    for (std::size_t f = 0; f < counts.size(); ++f) {
        // The work now grows with the sum of the counts rather than their product: counts {100,50}
        // give 200 + 100 + 64 = 364 combinations instead of 5000.
        for (std::size_t c = 0; c < counts[f]; ++c) {
            std::vector<std::size_t> low(counts.size(), 0), high(counts.size());
            for (std::size_t g = 0; g < counts.size(); ++g) high[g] = counts[g] - 1;
            low[f] = high[f] = c;
            out.push_back(low);
            out.push_back(high);
        }
    }
    std::mt19937 random(1226u);
    for (int r = 0; r < kRandomCombinations; ++r) {
        std::vector<std::size_t> at(counts.size());
        for (std::size_t g = 0; g < counts.size(); ++g) at[g] = random() % counts[g];
        out.push_back(at);
    }
    return out;
}

// The state's digest: names, contents and xattrs, each length-prefixed.
// A digest rather than the bytes, since a photo of some hundred KiB has
// thousands of states.
std::array<unsigned char, 32> digestOf(const std::map<std::string, FileId> &names, const State &s) {
    imglib::Sha256 sha;
    auto add = [&sha](const void *bytes, std::size_t n) {
        // Without the length in front, the pieces "ab", "c" and "a", "bc" would hash alike.
        const std::uint64_t length = n;
        sha.add(&length, sizeof length);
        sha.add(bytes, n);
    };
    for (const auto &n : names) {
        add(n.first.data(), n.first.size());
        const FileContent &c = s.files.at(n.second)->content;
        add(c.bytes.data(), c.bytes.size());
        for (const auto &x : c.xattrs) {
            add(x.first.data(), x.first.size());
            add(x.second.data(), x.second.size());
        }
        // The empty item closes this file's xattr list, so the next file's name cannot be taken
        // for another xattr.
        add("", 0);
    }
    return sha.finish();
}

// ---- making a state in the folders ----------------------------------------------

void writeContent(int fd, const FileContent &c) {
    (void)ftruncate(fd, static_cast<off_t>(c.bytes.size()));
    for (std::size_t at = 0; at < c.bytes.size();) {
        ssize_t n = pwrite(fd, c.bytes.data() + at, c.bytes.size() - at, static_cast<off_t>(at));
        if (n <= 0) break;
        at += static_cast<std::size_t>(n);
    }
    // A file written in place still carries the xattrs of the state before it, so those this
    // content lacks have to be removed first.
    for (const auto &x : userXattrs(fd)) {
        if (c.xattrs.count(x.first) == 0) (void)fremovexattr(fd, x.first.c_str());
    }
    for (const auto &x : c.xattrs) (void)fsetxattr(fd, x.first.c_str(), x.second.data(), x.second.size(), 0);
}

bool isFile(const std::string &path, const FileId &id) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_dev == id.dev && st.st_ino == id.ino;
}

// Works in two passes: names the moment lacks are removed, then each file is written under one
// name and its other names are linked to it. Folders inside the watched folders are left alone.
void makeState(const Recording &rec, const Moment &m, const State &s) {
    for (const std::string &folder : rec.folders()) {
        for (const std::string &entry : entriesOf(folder)) {
            struct stat st;
            if (m.names.count(entry) == 0 && lstat(entry.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
                (void)unlink(entry.c_str());
            }
        }
    }
    for (const auto &file : s.files) {
        std::vector<std::string> names;
        for (const auto &n : m.names) {
            if (n.second == file.first) names.push_back(n.first);
        }
        if (names.empty()) continue;
        // A file of the start is written where one of its names still leads
        // to it, so that it keeps its inode and every link.
        std::string physical;
        if (rec.existedAtStart(file.first)) {
            for (const std::string &n : names) {
                if (isFile(n, file.first)) physical = n;
            }
        }
        int fd;
        if (!physical.empty()) {
            fd = open(physical.c_str(), O_WRONLY | O_CLOEXEC);
        } else {
            // The name is unlinked before the file is created because it may still lead to another
            // inode. After a rename over photo.jpg, for example, the old photo may live on under a
            // second link, and writing through the name would change that one too.
            physical = names.front();
            (void)unlink(physical.c_str());
            fd = open(physical.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        }
        if (fd < 0) continue;
        writeContent(fd, file.second->content);
        close(fd);
        struct stat made;
        if (stat(physical.c_str(), &made) != 0) continue;
        // The comparison is with the inode just written, not the recorded id, since a file made
        // anew has a different inode from the one recorded. Names that already lead to it are
        // kept; the rest become hard links.
        for (const std::string &n : names) {
            struct stat st;
            if (lstat(n.c_str(), &st) == 0 && st.st_ino == made.st_ino && st.st_dev == made.st_dev) continue;
            (void)unlink(n.c_str());
            (void)link(physical.c_str(), n.c_str());
        }
    }
}

}  // namespace

// ---- recording ------------------------------------------------------------------

Recording::Recording(std::vector<std::string> folders) : folders_(std::move(folders)) {
    // The start is stored before any call, so moments_ is never empty and stays one longer than
    // calls_; existedAtStart relies on its first element.
    moments_.push_back(snapshot());
}

bool Recording::existedAtStart(const FileId &id) const { return moments_.front().files.count(id) != 0; }

Moment Recording::snapshot() {
    Moment m;
    for (const std::string &folder : folders_) {
        for (const std::string &entry : entriesOf(folder)) {
            FileId id;
            FileContent content;
            if (!contentOf(entry, &id, &content)) continue;
            m.names[entry] = id;
            m.files[id] = std::move(content);
        }
    }
    // Files outside the folders are read again by the path at which they were met, and kept only
    // if that path still leads to the same inode. They get no entry in names, so no state varies
    // or rebuilds them.
    for (const auto &o : outside_) {
        FileId id;
        FileContent content;
        if (m.files.count(o.first) == 0 && contentOf(o.second, &id, &content) && id == o.first) {
            m.files[id] = std::move(content);
        }
    }
    return m;
}

// Returns an id with inode 0 when the descriptor is neither a regular file nor a folder, which
// record takes as the sign to ignore the call. A file seen for the first time outside the folders
// is added to outside_, so the snapshot that follows includes it.
FileId Recording::track(int fd, std::string *path, bool *folder) {
    struct stat st;
    FileId id;
    if (fstat(fd, &st) != 0) return id;
    *folder = S_ISDIR(st.st_mode);
    if (!*folder && !S_ISREG(st.st_mode)) return id;
    id = FileId{st.st_dev, st.st_ino};
    char buf[4096];
    std::string link = "/proc/self/fd/" + std::to_string(fd);
    ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    *path = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : link;
    if (!*folder && moments_.back().files.count(id) == 0) {
        bool inFolders = false;
        // The slash is part of the comparison, so /a/photos2/x is not taken to lie in /a/photos.
        for (const std::string &f : folders_) inFolders = inFolders || path->compare(0, f.size() + 1, f + "/") == 0;
        if (!inFolders) outside_[id] = *path;
    }
    return id;
}

void Recording::record(const libc_hooks::Event &e) {
    using libc_hooks::Call;
    // A failed call is left out.
    if (!changesFiles(e.call) || e.result < 0) return;
    RecordedCall c;
    c.call = e.call;
    c.result = e.result;
    c.path = e.path;
    c.to = e.to;
    // Rename and unlink work on names and have no descriptor to follow.
    if (e.call != Call::Rename && e.call != Call::Unlink) {
        c.id = track(e.fd, &c.file, &c.onFolder);
        if (c.id.ino == 0 && !c.onFolder) return;  // a pipe, a terminal: no file
    }
    c.offset = e.offset;
    c.length = static_cast<long long>(e.length);
    // Only what was really written is kept: a write of 100 bytes that returned 60 stores 60.
    // fsetxattr returns 0 on success, so its value is measured by the length passed in.
    if ((e.call == Call::Pwrite || e.call == Call::Write) && e.buffer != nullptr && e.result > 0) {
        const unsigned char *b = static_cast<const unsigned char *>(e.buffer);
        c.bytes.assign(b, b + e.result);
    } else if (e.call == Call::Fsetxattr && e.buffer != nullptr) {
        const unsigned char *b = static_cast<const unsigned char *>(e.buffer);
        c.bytes.assign(b, b + e.length);
    }
    calls_.push_back(std::move(c));
    // The snapshot must come after track, which may just have added a file to outside_, and must
    // be pushed together with the call to keep the two lists in step.
    moments_.push_back(snapshot());
}

// The number after pwrite's plus sign is the count of bytes written, while fallocate's is the
// length asked for. For ftruncate the offset field holds the new size, and for the xattr calls
// path holds the attribute's name.
std::string Recording::describeCall(const RecordedCall &c) {
    using libc_hooks::Call;
    std::string line = libc_hooks::nameOf(c.call);
    switch (c.call) {
    case Call::Rename: return line + " " + baseName(c.path) + " " + baseName(c.to);
    case Call::Unlink: return line + " " + baseName(c.path);
    case Call::Pwrite:
        return line + " " + baseName(c.file) + " " + std::to_string(c.offset) + "+" + std::to_string(c.bytes.size());
    case Call::Write: return line + " " + baseName(c.file) + " +" + std::to_string(c.bytes.size());
    case Call::Ftruncate: return line + " " + baseName(c.file) + " " + std::to_string(c.offset);
    case Call::Fallocate:
        return line + " " + baseName(c.file) + " " + std::to_string(c.offset) + "+" + std::to_string(c.length);
    case Call::Fsetxattr: case Call::Fremovexattr: return line + " " + baseName(c.file) + " " + c.path;
    default: return line + " " + (c.onFolder ? baseName(c.file) + "/" : baseName(c.file));
    }
}

std::vector<std::string> Recording::describe() const {
    std::vector<std::string> out;
    for (const RecordedCall &c : calls_) out.push_back(describeCall(c));
    return out;
}

// The hook keeps a reference, so the Recording must outlive the Recorder. Events that are not
// marked as after the call are passed over, since the snapshot has to show the call's effect.
Recorder::Recorder(Recording &recording)
    : hook_([&recording](const libc_hooks::Event &e) {
          if (e.after) recording.record(e);
          return 0;
      }) {}

// ---- checking -------------------------------------------------------------------

Outcome checkEveryState(const Recording &rec, const std::vector<NamedWay> &ways,
                        const std::function<std::string(const std::string &way)> &judge) {
    using libc_hooks::Call;
    Outcome out;
    int failures = 0;
    // Shared by all cuts, so a state that turns up again later is checked once, under the label of
    // the earliest cut that gave it.
    std::set<std::array<unsigned char, 32>> seen;
    // What each file's last completed sync covered, as of the cut.
    std::map<FileId, FileContent> synced = rec.moments().front().files;
    const std::vector<std::string> callLines = rec.describe();
    for (std::size_t k = 0; k < rec.moments().size(); ++k) {
        const Moment &m = rec.moments()[k];
        if (k > 0) {
            const RecordedCall &c = rec.calls()[k - 1];
            for (const auto &f : m.files) {
                // syncfs covers every tracked file on the same device. An fsync of a folder makes
                // no file's content durable here.
                bool all = c.call == Call::Syncfs && f.first.dev == c.id.dev;
                bool mine = f.first == c.id && !c.onFolder;
                if (all || (mine && c.call == Call::Fsync)) {
                    synced[f.first] = f.second;
                } else if (mine && c.call == Call::Fdatasync) {
                    // fdatasync moves only the bytes forward, so an xattr set since the last fsync
                    // or syncfs may still be lost at this cut.
                    synced[f.first].bytes = f.second.bytes;
                }
            }
        }
        ++out.cuts;
        // Collecting ids in a set gives a file with several hard links one entry, so all its names
        // show the same choice.
        std::set<FileId> named;
        for (const auto &n : m.names) named.insert(n.second);
        std::vector<FileId> ids(named.begin(), named.end());
        std::vector<std::vector<Choice>> choices;
        std::vector<std::size_t> counts;
        for (const FileId &id : ids) {
            auto s = synced.find(id);
            FileContent none;
            // A file never synced is compared with an empty one. For a new file of 1000 bytes that
            // is two sectors and two sizes, so 8 choices; if both sectors hold nonzero bytes only
            // 5 differ, as all four with size 0 are the same empty file.
            choices.push_back(choicesOf(s != synced.end() ? s->second : none, m.files.at(id), &out.selected));
            counts.push_back(choices.back().size());
        }
        const std::string cut = k == 0 ? "before the first call" : "after #" + std::to_string(k) + " " + callLines[k - 1];
        for (const std::vector<std::size_t> &at : combinations(counts, &out.selected)) {
            State s;
            s.label = cut;
            for (std::size_t f = 0; f < ids.size(); ++f) {
                const Choice &c = choices[f][at[f]];
                s.files[ids[f]] = &c;
                std::string name;
                for (const auto &n : m.names) {
                    if (n.second == ids[f]) name = baseName(n.first);
                }
                s.label += "; " + name + ": " + c.label;
            }
            if (!seen.insert(digestOf(m.names, s)).second) continue;
            ++out.states;
            for (const NamedWay &way : ways) {
                // The state is made again for each way, because the way before it may have changed
                // the files.
                makeState(rec, m, s);
                ++out.checks;
                std::string wrong = way.run();
                // The judge is asked only when the way itself reported nothing wrong.
                if (wrong.empty()) wrong = judge(way.name);
                if (wrong.empty()) continue;
                if (++failures <= 20) out.failures.push_back(way.name + " (" + s.label + "): " + wrong);
            }
        }
    }
    // Every failure is counted but only the first 20 are described: 23 failures give 20 lines and
    // then "3 more failures".
    if (failures > 20) out.failures.push_back(std::to_string(failures - 20) + " more failures");
    return out;
}

}  // namespace power_cut
