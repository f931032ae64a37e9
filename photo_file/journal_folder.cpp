#include "journal_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "failure_detail.h"
#include "failure_reason.h"
#include "imglib_log.h"
#include "sized_read.h"
#include "unique_fd.h"

namespace imglib {
namespace {

// The file systems that live in memory only (linux/magic.h).
constexpr std::uint32_t kTmpfsMagic = 0x01021994;
constexpr std::uint32_t kRamfsMagic = 0x858458f6;

// The kernel's binary form of a POSIX access list: a little-endian u32
// version, then entries of u16 tag, u16 permissions, u32 id.
const char kAccessListName[] = "system.posix_acl_access";
constexpr std::uint32_t kAccessListVersion = 2;
constexpr std::size_t kAccessListHeader = 4;
constexpr std::size_t kAccessListEntry = 8;
constexpr unsigned kTagUserObj = 0x01;
constexpr unsigned kTagUser = 0x02;
constexpr unsigned kTagGroupObj = 0x04;
constexpr unsigned kTagGroup = 0x08;
constexpr unsigned kTagMask = 0x10;
constexpr unsigned kTagOther = 0x20;
constexpr unsigned kPermWrite = 0x02;

const char kHomeFolderName[] = "/.imagelib-journals";
const char kSharedFolderStem[] = "/var/tmp/imagelib-journals-";

const char kGroupWrites[] = "may be written by group members";
const char kAnyoneWrites[] = "may be written by anyone";

struct AccessEntry {
    unsigned tag;
    unsigned perm;
    std::uint32_t id;
};

std::uint32_t le32(const unsigned char *p) {
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}
unsigned le16(const unsigned char *p) { return unsigned{p[0]} | (unsigned{p[1]} << 8); }

// The folder's access list into *entries (none when it has none or its
// file system keeps none); a reason when it cannot be read or understood.
std::string readAccessList(int fd, std::vector<AccessEntry> *entries) {
    entries->clear();
    std::vector<char> list;
    if (!readSized([fd](char *buffer, std::size_t n) { return fgetxattr(fd, kAccessListName, buffer, n); },
                   &list)) {
        if (errno == ENODATA || errno == ENOTSUP || errno == EOPNOTSUPP) return "";
        return std::string("has an access list that cannot be read: ") + std::strerror(errno);
    }
    const std::vector<unsigned char> bytes(list.begin(), list.end());
    if (bytes.size() < kAccessListHeader || (bytes.size() - kAccessListHeader) % kAccessListEntry != 0 ||
        le32(bytes.data()) != kAccessListVersion) {
        return "has an access list of a form this library does not know";
    }
    for (std::size_t at = kAccessListHeader; at < bytes.size(); at += kAccessListEntry) {
        entries->push_back(AccessEntry{le16(&bytes[at]), le16(&bytes[at + 2]), le32(&bytes[at + 4])});
    }
    return "";
}

// Who besides owner the access list lets write, "" for no one. The mask
// bounds every named entry and the owning group's: an entry's write bit
// counts only when the mask has it too.
std::string accessListWriters(int fd, uid_t owner) {
    std::vector<AccessEntry> entries;
    std::string unreadable = readAccessList(fd, &entries);
    if (!unreadable.empty()) return unreadable;
    bool maskWrites = true;
    for (const AccessEntry &e : entries) {
        if (e.tag == kTagMask) maskWrites = (e.perm & kPermWrite) != 0;
    }
    for (const AccessEntry &e : entries) {
        bool writes = (e.perm & kPermWrite) != 0;
        switch (e.tag) {
            case kTagUserObj:
            case kTagMask:
                break;
            case kTagUser:
                if (writes && maskWrites && e.id != owner) {
                    return "may be written by uid " + std::to_string(e.id) + " through its access list";
                }
                break;
            case kTagGroup:
                if (writes && maskWrites) {
                    return "may be written by gid " + std::to_string(e.id) + " through its access list";
                }
                break;
            case kTagGroupObj:
                if (writes && maskWrites) return kGroupWrites;
                break;
            case kTagOther:
                if (writes) return kAnyoneWrites;
                break;
            default:
                // A kind of grant this code cannot weigh: it may let anyone in.
                return "has an access list entry of a kind this library does not know";
        }
    }
    return "";
}

// Who besides owner may write the folder open at fd, by its access list
// and its mode; "" for no one.
std::string otherWriters(int fd, const struct stat &st, uid_t owner) {
    // The list first: it names the user or group, where the mode only
    // shows the mask.
    std::string byList = accessListWriters(fd, owner);
    if (!byList.empty()) return byList;
    if ((st.st_mode & S_IWGRP) != 0) return kGroupWrites;
    if ((st.st_mode & S_IWOTH) != 0) return kAnyoneWrites;
    return "";
}

std::string openRefusal(const std::string &path, int error) {
    switch (error) {
        case ELOOP:
        case ENOTDIR: {
            // O_DIRECTORY reports a link at the last name as ENOTDIR too.
            struct stat st {};
            if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return "is a symbolic link, not a folder";
            return "is not a folder";
        }
        case ENOENT:
            return "does not exist";
        case EACCES:
            return "cannot be opened by this user";
        default:
            return std::string("cannot be opened: ") + std::strerror(error);
    }
}

std::string storageRefusal(int fd) {
    struct statfs fs {};
    if (fstatfs(fd, &fs) != 0) return std::string("has a file system that cannot be examined: ") + std::strerror(errno);
    // f_type is a signed word of the host's size: compare its low 32 bits.
    std::uint32_t type = static_cast<std::uint32_t>(fs.f_type);
    if (type == kTmpfsMagic) return "is on tmpfs, which a power cut empties";
    if (type == kRamfsMagic) return "is on ramfs, which a power cut empties";
    return "";
}

std::string refusal(const std::string &dir) {
    UniqueFd fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return openRefusal(dir, errno);
    struct stat st {};
    if (fstat(fd.get(), &st) != 0) return std::string("cannot be examined: ") + std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return "is not a folder";
    uid_t euid = geteuid();
    if (st.st_uid != euid) return "is owned by uid " + std::to_string(st.st_uid) + ", not by this user";
    std::string writers = otherWriters(fd.get(), st, euid);
    if (!writers.empty()) return writers;
    return storageRefusal(fd.get());
}

// ---- the folder the app chose, and the remembered defaults -------------

std::mutex &chosenMutex() {
    static std::mutex mutex;
    return mutex;
}
std::string &chosenFolder() {
    static std::string folder;
    return folder;
}

std::mutex &defaultsMutex() {
    static std::mutex mutex;
    return mutex;
}
// By effective user: a process that changes it must not hand one user's
// folder to another.
std::map<uid_t, std::string> &defaults() {
    static std::map<uid_t, std::string> folders;
    return folders;
}

// The effective user's home, "" when the user database has none.
std::string homeOf(uid_t euid) {
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
    for (;;) {
        struct passwd entry {};
        struct passwd *found = nullptr;
        int error = getpwuid_r(euid, &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (error != 0 || found == nullptr || found->pw_dir == nullptr) return "";
        return found->pw_dir;
    }
}

// Why home cannot hold the folder, "" when it can: it must be a folder of
// the user's own (else the folder in it is someone else's to replace).
std::string homeRefusal(const std::string &home, uid_t euid) {
    if (home.empty()) return "is not in the user database";
    struct stat st {};
    if (stat(home.c_str(), &st) != 0) return openRefusal(home, errno);
    if (!S_ISDIR(st.st_mode)) return "is not a folder";
    if (st.st_uid != euid) return "is owned by uid " + std::to_string(st.st_uid) + ", not by this user";
    return "";
}

// Makes path 0700 when it is missing, then checks whatever stands there.
bool tryDefault(const std::string &path, std::vector<std::string> *tried) {
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        tried->push_back(path + " cannot be made: " + std::strerror(errno));
        return false;
    }
    std::string why = refusal(path);
    if (why.empty()) return true;
    tried->push_back(path + " " + why);
    return false;
}

// A fresh folder of a name no one could have planted, into *path.
bool tryFreshDefault(const std::string &stem, std::string *path, std::vector<std::string> *tried) {
    std::string pattern = stem + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        tried->push_back(pattern + " cannot be made: " + std::strerror(errno));
        return false;
    }
    *path = name.data();
    std::string why = refusal(*path);
    if (why.empty()) return true;
    tried->push_back(*path + " " + why);
    return false;
}

bool findDefault(uid_t euid, std::string *dir, std::vector<std::string> *tried) {
    std::string home = homeOf(euid);
    std::string whyNotHome = homeRefusal(home, euid);
    if (whyNotHome.empty()) {
        while (home.size() > 1 && home.back() == '/') home.pop_back();
        std::string inHome = (home == "/" ? std::string() : home) + kHomeFolderName;
        if (tryDefault(inHome, tried)) {
            *dir = inHome;
            return true;
        }
    } else {
        tried->push_back("the home " + (home.empty() ? std::string("of uid ") + std::to_string(euid) : home) + " " +
                         whyNotHome);
    }
    std::string shared = kSharedFolderStem + std::to_string(euid);
    if (tryDefault(shared, tried)) {
        *dir = shared;
        return true;
    }
    return tryFreshDefault(shared, dir, tried);
}

// The remembered default when it still passes, else a new one.
bool defaultFolder(std::string *dir, std::vector<std::string> *tried) {
    uid_t euid = geteuid();
    std::lock_guard<std::mutex> hold(defaultsMutex());
    auto known = defaults().find(euid);
    if (known != defaults().end() && refusal(known->second).empty()) {
        *dir = known->second;
        return true;
    }
    if (!findDefault(euid, dir, tried)) return false;
    defaults()[euid] = *dir;
    return true;
}

// A folder the caller named that is not there is NoSuchFile, as a photo
// that is not there is; every other refusal is AccessDenied.
void refuse(const char *photoName, const std::string &why, FailureReason reason = FailureReason::AccessDenied) {
    IMGLIB_LOGE("No journal folder for a rewrite of %s: %s", photoName != nullptr ? photoName : "(null)",
                why.c_str());
    noteFailure(reason);
    noteFailureDetail("no journal folder may hold the journal of " +
                      std::string(photoName != nullptr ? photoName : "the photo") + ": " + why);
}

std::string joined(const std::vector<std::string> &parts) {
    std::string all;
    for (const std::string &part : parts) {
        if (!all.empty()) all += "; ";
        all += part;
    }
    return all;
}

}  // namespace

std::string journalFolderRefusal(const std::string &dir) noexcept {
    try {
        return refusal(dir);
    } catch (...) {
        // Short enough to need no memory of its own: a folder that could
        // not be checked is never taken.
        return "no memory";
    }
}

bool writableOnlyBy(int dirFd, uid_t owner) noexcept {
    try {
        struct stat st {};
        if (fstat(dirFd, &st) != 0) return false;
        // The folder's owner may change its mode at will; root may write it anyway.
        if (st.st_uid != owner && st.st_uid != 0) return false;
        return otherWriters(dirFd, st, owner).empty();
    } catch (...) {
        return false;
    }
}

void setJournalFolder(const std::string &dir) {
    std::string copy = dir;
    std::lock_guard<std::mutex> hold(chosenMutex());
    chosenFolder().swap(copy);
}

std::string chosenJournalFolder() {
    std::lock_guard<std::mutex> hold(chosenMutex());
    return chosenFolder();
}

bool journalFolderFor(const std::string &requested, const char *photoName, std::string *dir) noexcept {
    try {
        std::string named = requested.empty() ? chosenJournalFolder() : requested;
        if (!named.empty()) {
            std::string why = refusal(named);
            if (!why.empty()) {
                refuse(photoName, named + " " + why,
                       why == "does not exist" ? FailureReason::NoSuchFile : FailureReason::AccessDenied);
                return false;
            }
            *dir = std::move(named);
            return true;
        }
        std::vector<std::string> tried;
        if (defaultFolder(dir, &tried)) return true;
        refuse(photoName, joined(tried));
        return false;
    } catch (...) {
        IMGLIB_LOGE("No journal folder for a rewrite of %s: out of memory", photoName != nullptr ? photoName : "(null)");
        noteErrnoFailure(ENOMEM);
        return false;
    }
}

}  // namespace imglib
