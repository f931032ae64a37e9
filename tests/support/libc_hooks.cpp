#include "libc_hooks.h"

#include <dlfcn.h>
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace libc_hooks {
namespace {

Hook g_hook;
thread_local bool t_inHook = false;

template <typename Fn>
Fn realFunction(const char *name) {
    void *fn = dlsym(RTLD_NEXT, name);
    if (fn == nullptr) {
        std::fprintf(stderr, "libc_hooks: no %s in the C library\n", name);
        std::abort();
    }
    return reinterpret_cast<Fn>(fn);
}

template <typename Run>
int hooked(Event event, Run run) {
    if (!g_hook || t_inHook) return run();
    t_inHook = true;
    int injected = g_hook(event);
    t_inHook = false;
    if (injected != 0) {
        errno = injected;
        return -1;
    }
    int result = run();
    int savedErrno = errno;
    event.after = true;
    event.result = result;
    t_inHook = true;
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
    case Call::Pwrite: return "pwrite";
    case Call::Ftruncate: return "ftruncate";
    }
    return "?";
}

Scoped::Scoped(Hook hook) { g_hook = std::move(hook); }
Scoped::~Scoped() { g_hook = nullptr; }

}  // namespace libc_hooks

using libc_hooks::Call;
using libc_hooks::Event;
using libc_hooks::hooked;
using libc_hooks::realFunction;

extern "C" {

int unlink(const char *path) noexcept {
    static auto real = realFunction<int (*)(const char *)>("unlink");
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

// The library is built with 64-bit file offsets, which makes its pwrite and
// ftruncate the C library's pwrite64 and ftruncate64; these definitions
// take those names the same way.
ssize_t pwrite(int fd, const void *buf, size_t n, off_t offset) {
    static auto real = realFunction<ssize_t (*)(int, const void *, size_t, off_t)>("pwrite64");
    ssize_t written = -1;
    int result = hooked(Event{Call::Pwrite, false, "", "", fd, 0}, [&] {
        written = real(fd, buf, n, offset);
        return written < 0 ? -1 : 0;
    });
    return result < 0 ? -1 : written;
}

int ftruncate(int fd, off_t length) noexcept {
    static auto real = realFunction<int (*)(int, off_t)>("ftruncate64");
    return hooked(Event{Call::Ftruncate, false, "", "", fd, 0}, [&] { return real(fd, length); });
}

}  // extern "C"
