#include "carry_over.h"

#include <errno.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "journal_mark.h"
#include "sized_read.h"

namespace imglib {
namespace {

const char kAccessAcl[] = "system.posix_acl_access";
bool carryOwnerAndGroup(const struct stat &old, int newFd) {
    // The caller's own file owned by the caller already: only the group
    // needs carrying, which a member of the group may do without root.
    if (fchown(newFd, old.st_uid, old.st_gid) != 0) (void)fchown(newFd, static_cast<uid_t>(-1), old.st_gid);
    struct stat now;
    return fstat(newFd, &now) == 0 && now.st_uid == old.st_uid && now.st_gid == old.st_gid;
}

bool carryOwnerAndMode(const struct stat &old, int newFd) {
    bool owned = carryOwnerAndGroup(old, newFd);
    mode_t mode = old.st_mode & 07777;
    if (!owned) mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    (void)fchmod(newFd, mode);
    return owned;
}

void carryExtendedAttributes(int oldFd, int newFd) {
    std::vector<char> names;
    bool listed = readSized([oldFd](char *buf, std::size_t n) { return flistxattr(oldFd, buf, n); }, &names);
    bool oldHasAcl = false;
    std::vector<char> value;
    for (std::size_t at = 0; listed && at < names.size();) {
        const char *name = names.data() + at;
        std::size_t length = strnlen(name, names.size() - at);
        std::string key(name, length);
        at += length + 1;
        // The replacement is the complete new file: no edit of it is pending.
        if (key.empty() || key == kJournalMarkName) continue;
        if (!readSized([&](char *buf, std::size_t n) { return fgetxattr(oldFd, key.c_str(), buf, n); },
                       &value)) {
            continue;
        }
        if (key == kAccessAcl) oldHasAcl = true;
        (void)fsetxattr(newFd, key.c_str(), value.data(), value.size(), 0);
    }
    // A folder's default ACL hands itself to every file made in it: the
    // replacement must not open the photo to anyone it was closed to.
    if (!oldHasAcl) (void)fremovexattr(newFd, kAccessAcl);
}

}  // namespace

bool carryOverMetadata(int oldFd, const struct stat &old, int newFd) noexcept {
    bool owned = false;
    try {
        owned = carryOwnerAndMode(old, newFd);
        carryExtendedAttributes(oldFd, newFd);
    } catch (...) {
        // Out of memory for the attributes: the rest still carries over.
    }
    struct timespec times[2] = {old.st_mtim, old.st_mtim};
    (void)futimens(newFd, times);
    return owned;
}

}  // namespace imglib
