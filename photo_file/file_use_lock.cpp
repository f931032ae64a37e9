#include "file_use_lock.h"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <shared_mutex>
#include <tuple>
#include <utility>

namespace imglib {

namespace {

// A file as the registry names it; `known` false for the descriptors that
// fstat refuses, which all share one entry.
struct FileKey {
    dev_t dev = 0;
    ino_t ino = 0;
    bool known = false;
    bool operator<(const FileKey &o) const noexcept {
        return std::tie(known, dev, ino) < std::tie(o.known, o.dev, o.ino);
    }
};

}  // namespace

struct FileUseLock::Entry {
    explicit Entry(const FileKey &k) : key(k) {}
    const FileKey key;
    std::shared_mutex use;
    int locks = 0;  // FileUseLocks of the file, held or waiting; under the registry's mutex
};

namespace {

// Entries live in the map's nodes, which never move: a lock keeps a pointer
// to its entry without the registry's mutex.
struct Registry {
    std::mutex guard;
    std::map<FileKey, FileUseLock::Entry> entries;
};

Registry &registry() {
    // Never destroyed, as a thread may still be using a descriptor while
    // the process exits.
    static Registry &r = *new Registry;
    return r;
}

FileKey keyOf(int fd) noexcept {
    struct stat st;
    FileKey key;
    if (fstat(fd, &st) == 0) {
        key.dev = st.st_dev;
        key.ino = st.st_ino;
        key.known = true;
    }
    return key;
}

// The file's entry, counted for one more lock (made when it has none).
FileUseLock::Entry *enter(const FileKey &key) {
    Registry &r = registry();
    std::lock_guard<std::mutex> guard(r.guard);
    FileUseLock::Entry &entry =
        r.entries.emplace(std::piecewise_construct, std::forward_as_tuple(key), std::forward_as_tuple(key)).first->second;
    ++entry.locks;
    return &entry;
}

// One lock of the file fewer: its entry goes with the last.
void leave(FileUseLock::Entry *entry) noexcept {
    Registry &r = registry();
    std::lock_guard<std::mutex> guard(r.guard);
    if (--entry->locks > 0) return;
    const FileKey key = entry->key;  // a copy: the entry goes with the erase
    r.entries.erase(key);
}

}  // namespace

FileUseLock::FileUseLock(int fd, FileUse use) : use_(use) {
    Entry *entry = enter(keyOf(fd));
    // Waited for outside the registry's mutex: users of other files go on.
    if (use == FileUse::Alone) {
        entry->use.lock();
    } else {
        entry->use.lock_shared();
    }
    entry_ = entry;
}

FileUseLock::FileUseLock(FileUseLock &&other) noexcept : entry_(other.entry_), use_(other.use_) {
    other.entry_ = nullptr;
}

FileUseLock &FileUseLock::operator=(FileUseLock &&other) noexcept {
    if (this != &other) {
        release();
        entry_ = other.entry_;
        use_ = other.use_;
        other.entry_ = nullptr;
    }
    return *this;
}

void FileUseLock::release() noexcept {
    if (entry_ == nullptr) return;
    if (use_ == FileUse::Alone) {
        entry_->use.unlock();
    } else {
        entry_->use.unlock_shared();
    }
    leave(entry_);
    entry_ = nullptr;
}

int fileUseLocksOf(dev_t dev, ino_t ino) noexcept {
    Registry &r = registry();
    std::lock_guard<std::mutex> guard(r.guard);
    FileKey key;
    key.dev = dev;
    key.ino = ino;
    key.known = true;
    auto it = r.entries.find(key);
    return it == r.entries.end() ? 0 : it->second.locks;
}

}  // namespace imglib
