// File systems that tests mount for themselves (they run as root): a small
// tmpfs, one that is full, a folder seen read-only. Each is unmounted when
// it goes; where mounting is not allowed, mounted() is false and the test
// skips.
#ifndef IMAGELIB_TESTS_MOUNTS_H
#define IMAGELIB_TESTS_MOUNTS_H

#include <string>

#include "test_files.h"

class TmpfsMount {
public:
    explicit TmpfsMount(const std::string &options = "size=64k");
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount &) = delete;
    TmpfsMount &operator=(const TmpfsMount &) = delete;
    bool mounted() const { return mounted_; }
    const std::string &path() const { return dir_.path(); }
    std::string file(const std::string &name) const { return dir_.file(name); }

private:
    TempDir dir_;
    bool mounted_ = false;
};

// A tmpfs with no room left: every write to a new file fails with ENOSPC.
class FullFileSystem : public TmpfsMount {
public:
    FullFileSystem();
};

// dir, seen read-only at another place.
class ReadOnlyView {
public:
    explicit ReadOnlyView(const std::string &dir);
    ~ReadOnlyView();
    ReadOnlyView(const ReadOnlyView &) = delete;
    ReadOnlyView &operator=(const ReadOnlyView &) = delete;
    bool mounted() const { return mounted_; }
    std::string file(const std::string &name) const { return view_.file(name); }

private:
    TempDir view_;
    bool mounted_ = false;
};

#endif
