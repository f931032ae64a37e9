// The in-process lock of one file for the users of descriptors (internal to
// the library). Within one process, duplicates of one descriptor share one
// open file description and so one flock: a reader's shared lock would turn
// a rewrite's exclusive lock into a shared one, and the first reader to let
// go would take the lock from the others while they still read. So the
// process's users of one file keep each other apart here, before they take
// the flock: reads with each other, a rewrite (or a read that settles what
// an interrupted rewrite left) alone. One lock per file, named by its
// device and inode, so that users of different photos never wait for each
// other.
#ifndef IMAGELIB_PHOTO_FILE_FILE_USE_LOCK_H
#define IMAGELIB_PHOTO_FILE_FILE_USE_LOCK_H

#include <sys/types.h>

namespace imglib {

// How a user shares the file with the process's other users of it.
enum class FileUse {
    Shared,  // a read: with other reads
    Alone,   // a rewrite, or a read that settles: with no one
};

// Holds the in-process lock of one file, from the constructor (which waits
// for it) until release() or the end. Every lock of a file that exists,
// held or waiting, keeps the file's entry in the registry; the last one to
// go removes it, so the registry holds only files in use.
class FileUseLock {
public:
    FileUseLock() noexcept = default;
    // Waits for the lock of the file open at fd. A descriptor that fstat
    // refuses (the caller's read or rewrite of it then fails) takes the
    // lock that every such descriptor shares. Throws std::bad_alloc when
    // the file's entry cannot be made; nothing is held then.
    FileUseLock(int fd, FileUse use);
    ~FileUseLock() { release(); }
    FileUseLock(FileUseLock &&other) noexcept;
    FileUseLock &operator=(FileUseLock &&other) noexcept;
    FileUseLock(const FileUseLock &) = delete;
    FileUseLock &operator=(const FileUseLock &) = delete;

    void release() noexcept;
    bool held() const noexcept { return entry_ != nullptr; }

    struct Entry;

private:
    Entry *entry_ = nullptr;
    FileUse use_ = FileUse::Shared;
};

// How many locks of the file (dev, ino) exist now, held or waiting for it;
// 0 when the registry has no entry for it. For tests, which watch a user
// wait.
int fileUseLocksOf(dev_t dev, ino_t ino) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_PHOTO_FILE_FILE_USE_LOCK_H
