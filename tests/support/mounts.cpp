/*
 * Mounts file systems on temporary folders and records whether that worked. Destructors detach
 * only what was mounted, before the folder member is removed.
 */
#include "mounts.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <vector>

TmpfsMount::TmpfsMount(const std::string &options) {
    mounted_ = mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
}

TmpfsMount::~TmpfsMount() {
    if (mounted_) umount2(dir_.path().c_str(), MNT_DETACH);
}

FullFileSystem::FullFileSystem() : TmpfsMount("size=64k") {
    if (!mounted()) return;
    int fd = open(file("filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    std::vector<char> block(4096, 'x');
    // Stops once a write fails for lack of space.
    while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
    }
    if (fd >= 0) close(fd);
}

ReadOnlyView::ReadOnlyView(const std::string &dir) {
    mounted_ = mount(dir.c_str(), view_.path().c_str(), nullptr, MS_BIND, nullptr) == 0;
    // Linux ignores the read-only flag on the first bind mount, so a remount applies it. If that
    // fails, the writable view is taken away again.
    if (mounted_ &&
        mount(nullptr, view_.path().c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        umount2(view_.path().c_str(), MNT_DETACH);
        mounted_ = false;
    }
}

ReadOnlyView::~ReadOnlyView() {
    if (mounted_) umount2(view_.path().c_str(), MNT_DETACH);
}
