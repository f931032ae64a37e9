// An owned file descriptor, closed when its owner goes.
#ifndef IMAGELIB_PHOTO_FILE_UNIQUE_FD_H
#define IMAGELIB_PHOTO_FILE_UNIQUE_FD_H

#include <unistd.h>

namespace imglib {

// Moves hand the number over through release(), which leaves -1 behind, so that a single owner
// closes it; a negative number means empty and is not closed.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd &&other) noexcept : fd_(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }
    int release() noexcept {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) noexcept {
        // The old descriptor is closed before the new number is stored, so the number already held
        // must not be passed in.
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

}  // namespace imglib

#endif  // IMAGELIB_PHOTO_FILE_UNIQUE_FD_H
