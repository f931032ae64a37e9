/*
 * Finds a path's folder from its text alone and fsyncs that folder through a descriptor held only
 * for the call.
 */
#include "folder_sync.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "unique_fd.h"

namespace imglib {

std::string folderOf(const std::string &path) {
    std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    // For "/a.jpg" the cut below would leave an empty name.
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool syncFolderOf(const std::string &path) noexcept {
    try {
        UniqueFd dir(open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!dir) return false;
        int r;
        do {
            r = fsync(dir.get());
        } while (r != 0 && errno == EINTR);
        return r == 0 || errno == EINVAL;
    } catch (...) {
        // Building the folder's name can throw; seal() logs errno as the reason.
        errno = ENOMEM;
        return false;
    }
}

}  // namespace imglib
