/*
 * Defines file calls under the C library's own names, so that calls linked against the test
 * program arrive here first. Each wrapper looks up the real function, describes the call in an
 * Event and passes both to hooked, which asks the installed hook before and tells it after. Scoped
 * installs that hook and removes it. There is one hook for the whole process, while the guard
 * against re-entry is kept for each thread.
 */
#include "libc_hooks.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <errno.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace libc_hooks {
namespace {

// Read by every hooked call without a lock, so a Scoped should begin and end while no other thread
// is making such calls.
Hook g_hook;
// Set while the hook runs, so that file calls the hook makes go straight to the C library and do
// not recurse. Calls on other threads are still hooked.
thread_local bool t_inHook = false;

template <typename Fn>
Fn realFunction(const char *name) {
    // RTLD_NEXT searches behind this object; an ordinary lookup could find the wrapper itself and
    // call it without end.
    void *fn = dlsym(RTLD_NEXT, name);
    if (fn == nullptr) {
        std::fprintf(stderr, "libc_hooks: no %s in the C library\n", name);
        std::abort();
    }
    return reinterpret_cast<Fn>(fn);
}

// The event is taken by value, so the same description can be completed and shown to the hook a
// second time.
template <typename Run>
auto hooked(Event event, Run run) -> decltype(run()) {
    if (!g_hook || t_inHook) return run();
    t_inHook = true;
    int injected = g_hook(event);
    t_inHook = false;
    // An injected error acts as the call's own failure: a hook that returns ENOSPC gives the
    // caller -1 and that errno. The real call does not run, and no after event follows.
    if (injected != 0) {
        errno = injected;
        return -1;
    }
    auto result = run();
    // The hook may change errno with calls of its own, and the caller must see the value the real
    // call left.
    int savedErrno = errno;
    event.after = true;
    event.result = static_cast<long>(result);
    t_inHook = true;
    // The hook's answer is ignored here, since the call has already happened.
    g_hook(event);
    t_inHook = false;
    errno = savedErrno;
    return result;
}

}  // namespace

const char *nameOf(Call call) {
    switch (call) {
    case Call::Unlink: return "unlink";
    case Call::Rename: return "rename";
    case Call::Fsync: return "fsync";
    case Call::Fchmod: return "fchmod";
    case Call::Futimens: return "futimens";
    case Call::Pread: return "pread";
    case Call::Pwrite: return "pwrite";
    case Call::Fdatasync: return "fdatasync";
    case Call::Ftruncate: return "ftruncate";
    case Call::Fsetxattr: return "fsetxattr";
    case Call::Fremovexattr: return "fremovexattr";
    case Call::Write: return "write";
    case Call::Fallocate: return "fallocate";
    case Call::Syncfs: return "syncfs";
    }
    return "?";
}

Scoped::Scoped(Hook hook) { g_hook = std::move(hook); }
// Leaves no hook at all and does not bring back an earlier one, so scopes must not be nested.
Scoped::~Scoped() { g_hook = nullptr; }

}  // namespace libc_hooks

using libc_hooks::Call;
using libc_hooks::Event;
using libc_hooks::hooked;
using libc_hooks::realFunction;

extern "C" {

// The noexcept marks follow the C library's declarations. A hook that throws inside a wrapper
// marked so ends the program.
int unlink(const char *path) noexcept {
    // Looked up once, at the first call, whether or not a hook is installed.
    static auto real = realFunction<int (*)(const char *)>("unlink");
    // A null path is shown to the hook as "", because std::string cannot be built from null; the
    // real call still gets the pointer as passed.
    return hooked(Event{Call::Unlink, false, path ? path : "", "", -1, 0}, [&] { return real(path); });
}

int rename(const char *from, const char *to) noexcept {
    static auto real = realFunction<int (*)(const char *, const char *)>("rename");
    return hooked(Event{Call::Rename, false, from ? from : "", to ? to : "", -1, 0},
                  [&] { return real(from, to); });
}

int fsync(int fd) {
    static auto real = realFunction<int (*)(int)>("fsync");
    return hooked(Event{Call::Fsync, false, "", "", fd, 0}, [&] { return real(fd); });
}

int fchmod(int fd, mode_t mode) noexcept {
    static auto real = realFunction<int (*)(int, mode_t)>("fchmod");
    return hooked(Event{Call::Fchmod, false, "", "", fd, 0}, [&] { return real(fd, mode); });
}

int futimens(int fd, const struct timespec times[2]) noexcept {
    static auto real = realFunction<int (*)(int, const struct timespec *)>("futimens");
    return hooked(Event{Call::Futimens, false, "", "", fd, 0}, [&] { return real(fd, times); });
}

// The library is built with 64-bit file positions: pread and pwrite are
// these names on every target.
ssize_t pread64(int fd, void *buf, size_t n, off64_t offset) {
    static auto real = realFunction<ssize_t (*)(int, void *, size_t, off64_t)>("pread64");
    // Before the call the buffer does not yet hold the file's bytes; in the after event, result
    // says how many were read.
    Event e{Call::Pread, false, "", "", fd, 0, buf, n, static_cast<long long>(offset)};
    return hooked(e, [&] { return real(fd, buf, n, offset); });
}

ssize_t pwrite64(int fd, const void *buf, size_t n, off64_t offset) {
    static auto real = realFunction<ssize_t (*)(int, const void *, size_t, off64_t)>("pwrite64");
    // The before event already shows the bytes about to be written, while the file still holds the
    // old ones.
    Event e{Call::Pwrite, false, "", "", fd, 0, buf, n, static_cast<long long>(offset)};
    return hooked(e, [&] { return real(fd, buf, n, offset); });
}

int fdatasync(int fd) {
    static auto real = realFunction<int (*)(int)>("fdatasync");
    return hooked(Event{Call::Fdatasync, false, "", "", fd, 0}, [&] { return real(fd); });
}

int ftruncate64(int fd, off64_t length) noexcept {
    static auto real = realFunction<int (*)(int, off64_t)>("ftruncate64");
    Event e{Call::Ftruncate, false, "", "", fd, 0};
    // The new size travels in offset; length stays 0.
    e.offset = static_cast<long long>(length);
    return hooked(e, [&] { return real(fd, length); });
}

int fsetxattr(int fd, const char *name, const void *value, size_t size, int flags) noexcept {
    static auto real = realFunction<int (*)(int, const char *, const void *, size_t, int)>("fsetxattr");
    Event e{Call::Fsetxattr, false, name ? name : "", "", fd, 0, value, size};
    e.flags = flags;
    return hooked(e, [&] { return real(fd, name, value, size, flags); });
}

int fremovexattr(int fd, const char *name) noexcept {
    static auto real = realFunction<int (*)(int, const char *)>("fremovexattr");
    return hooked(Event{Call::Fremovexattr, false, name ? name : "", "", fd, 0}, [&] { return real(fd, name); });
}

ssize_t write(int fd, const void *buf, size_t n) {
    static auto real = realFunction<ssize_t (*)(int, const void *, size_t)>("write");
    // write uses the descriptor's current position, which is not looked up; -1 marks it as not
    // given.
    Event e{Call::Write, false, "", "", fd, 0, buf, n, -1};
    return hooked(e, [&] { return real(fd, buf, n); });
}

int fallocate64(int fd, int mode, off64_t offset, off64_t length) {
    static auto real = realFunction<int (*)(int, int, off64_t, off64_t)>("fallocate64");
    // No buffer is involved: length is the size of the range, offset its start, and the mode goes
    // into flags.
    Event e{Call::Fallocate, false, "", "", fd, 0, nullptr, static_cast<unsigned long>(length),
            static_cast<long long>(offset)};
    e.flags = mode;
    return hooked(e, [&] { return real(fd, mode, offset, length); });
}

int syncfs(int fd) noexcept {
    static auto real = realFunction<int (*)(int)>("syncfs");
    return hooked(Event{Call::Syncfs, false, "", "", fd, 0}, [&] { return real(fd); });
}

}  // extern "C"
