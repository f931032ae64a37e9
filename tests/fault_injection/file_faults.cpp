// The plain and the 64-bit names are defined one by one here, so the
// headers must not turn one into the other.
#undef _FILE_OFFSET_BITS

#include "file_faults.h"

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace faults {
namespace {

// Puts replacements for the C library's file calls in front of the real ones, so that a test can
// count them on one thread and fail or delay the nth call of a kind. begin clears the state and
// picks the calling thread; arm and delay come after it, since it empties their lists, and end
// hands back the recorded calls. A wrapper asks countingHere, then shouldFail, and goes on to the
// real function unless told to fail. The lists and counts have no lock, so begin, arm, delay and
// end belong on the counted thread.
struct State {
    // Atomic, like counting, because the wrappers read both on whatever thread makes a file call.
    std::atomic<std::thread::id> thread{};
    std::atomic<bool> counting{false};
    // Indexed by the Op's value and sized by Fdatasync, so Fdatasync must stay the enum's last
    // value; an Op placed after it would be counted outside the array.
    int counts[static_cast<int>(Op::Fdatasync) + 1] = {};
    std::vector<Call> calls;
    struct Armed {
        Op op;
        int nth;
        int err;
    };
    std::vector<Armed> armed;
    std::vector<Armed> delayed;  // err holds the delay, in microseconds
    // Counts injected errors only, not delays. It outlives end and goes back to 0 at the next
    // begin.
    int fired = 0;
};

// Never destroyed: the C library's calls go on through exit.
State &state() {
    // Made on first use, so a file call that comes before this file's globals are set up still
    // finds it ready.
    static State *s = new State;
    return *s;
}

// Kept per thread, so a file call made while the lists are being changed goes straight to the C
// library and does not enter shouldFail a second time.
thread_local bool t_inside = false;  // a call made while recording one

template <typename Fn>
Fn real(const char *name) {
    // RTLD_NEXT searches only behind the object this code is in, so it finds the C library's
    // function. A plain lookup could return the wrapper itself, which would then call itself
    // without end.
    void *fn = dlsym(RTLD_NEXT, name);
    if (fn == nullptr) {
        fprintf(stderr, "file_faults: no %s after this program\n", name);
        abort();
    }
    return reinterpret_cast<Fn>(fn);
}

// The standard streams are left out so that output printed by the test does not shift the counts.
bool isStandardStream(FILE *f) { return f == stdin || f == stdout || f == stderr; }

std::string streamName(FILE *f) { return "stream of fd " + std::to_string(fileno(f)); }

// Counts a call made on the counting thread and tells whether it is the one
// to fail; then errno is set to the armed error.
bool shouldFail(Op op, const std::string &what) {
    State &s = state();
    if (!s.counting.load() || s.thread.load() != std::this_thread::get_id() || t_inside) {
        return false;
    }
    t_inside = true;
    // Counting starts at 1 for each Op: after arm(Op::Fsync, 2, EIO) the first fsync goes through
    // and the second fails.
    int nth = ++s.counts[static_cast<int>(op)];
    s.calls.push_back(Call{op, nth, what});
    int err = 0;
    for (const State::Armed &a : s.armed) {
        // The search does not stop at a match, so with two entries for the same call the later one
        // wins. An armed error of 0 injects nothing.
        if (a.op == op && a.nth == nth) err = a.err;
    }
    for (const State::Armed &d : s.delayed) {
        // The wait comes before the real call. If the same call is also armed, it waits first and
        // then fails.
        if (d.op == op && d.nth == nth) usleep(static_cast<useconds_t>(d.err));
    }
    t_inside = false;
    if (err != 0) {
        ++s.fired;
        // Set last, after the calls above that may change errno themselves, so the caller sees the
        // armed error.
        errno = err;
    }
    return err != 0;
}

}  // namespace

// Cheap test first, so that nothing is built for calls that are not counted.
bool countingHere() {
    State &s = state();
    return s.counting.load() && s.thread.load() == std::this_thread::get_id() && !t_inside;
}

const char *nameOf(Op op) {
    // There is no default, so a compiler that warns about unhandled enum values can point out an
    // Op without a name.
    switch (op) {
        case Op::Fread: return "fread";
        case Op::Unlink: return "unlink";
        case Op::Stat: return "stat";
        case Op::Open: return "open";
        case Op::Fdopen: return "fdopen";
        case Op::Fwrite: return "fwrite";
        case Op::Fputc: return "fputc";
        case Op::Fflush: return "fflush";
        case Op::Fchmod: return "fchmod";
        case Op::Futimens: return "futimens";
        case Op::Fsync: return "fsync";
        case Op::Fclose: return "fclose";
        case Op::Close: return "close";
        case Op::Rename: return "rename";
        case Op::Realpath: return "realpath";
        case Op::Fstat: return "fstat";
        case Op::Fcntl: return "fcntl";
        case Op::Flock: return "flock";
        case Op::Fchown: return "fchown";
        case Op::Flistxattr: return "flistxattr";
        case Op::Fgetxattr: return "fgetxattr";
        case Op::Fsetxattr: return "fsetxattr";
        case Op::Fremovexattr: return "fremovexattr";
        case Op::Pread: return "pread";
        case Op::Pwrite: return "pwrite";
        case Op::Fdatasync: return "fdatasync";
    }
    return "?";
}

const std::vector<Op> &allOps() {
    // Kept by hand alongside the enum and nameOf: a new Op must be added here too, or a loop over
    // this list passes it by.
    static const std::vector<Op> ops = {
        Op::Fread,    Op::Unlink, Op::Stat,   Op::Open,  Op::Fdopen, Op::Fwrite, Op::Fputc,
        Op::Fflush, Op::Fchmod, Op::Futimens, Op::Fsync, Op::Fclose, Op::Close, Op::Rename,
        Op::Realpath, Op::Fstat, Op::Fcntl, Op::Flock, Op::Fchown, Op::Flistxattr, Op::Fgetxattr,
        Op::Fsetxattr, Op::Fremovexattr, Op::Pread, Op::Pwrite, Op::Fdatasync,
    };
    return ops;
}

void begin() {
    State &s = state();
    // Counting is off while the state is cleared, and the thread is stored before counting goes on
    // again. In the other order, the thread counted before could still record a call.
    s.counting.store(false);
    for (int &c : s.counts) c = 0;
    s.calls.clear();
    s.armed.clear();
    s.delayed.clear();
    s.fired = 0;
    s.thread.store(std::this_thread::get_id());
    s.counting.store(true);
}

void arm(Op op, int nth, int err) {
    // The number is counted from begin and not from this call: arming the first open after one has
    // already been made has no effect.
    state().armed.push_back(State::Armed{op, nth, err});
}

void delay(Op op, int nth, int microseconds) {
    // Uses the same struct as arm, with the microseconds in the place of the error.
    state().delayed.push_back(State::Armed{op, nth, microseconds});
}

std::vector<Call> end() {
    State &s = state();
    // Switched off first, so that file calls made from here on are not recorded.
    s.counting.store(false);
    s.armed.clear();
    s.delayed.clear();
    std::vector<Call> out;
    // The swap hands over the calls without copying them and leaves the state's own list empty.
    out.swap(s.calls);
    return out;
}

int fired() { return state().fired; }

}  // namespace faults

using faults::Op;
using faults::countingHere;
using faults::isStandardStream;
using faults::real;
using faults::streamName;
using faults::shouldFail;

// ---- the interposed calls -------------------------------------------------
// Each has C linkage and the C library's signature. Where _FILE_OFFSET_BITS=64
// turns a name into its 64-bit form (always on 32-bit targets, and for some
// names on 64-bit ones too), both names are defined.
extern "C" {

// An injected failure returns 0 without touching the stream, so errno is set but ferror and feof
// do not change. Code that tells an error from the end of the file by ferror alone will not notice
// it.
size_t fread(void *buf, size_t size, size_t n, FILE *f) {
    // Looked up once, on the first call, whether counting is on or not; later calls reuse the
    // pointer.
    static auto fn = real<size_t (*)(void *, size_t, size_t, FILE *)>("fread");
    if (!isStandardStream(f) && countingHere() && shouldFail(Op::Fread, streamName(f))) return 0;
    return fn(buf, size, n, f);
}

int unlink(const char *path) {
    static auto fn = real<int (*)(const char *)>("unlink");
    // The path is recorded as the caller gave it, so a test can pick out a call by its file name.
    // On a failure the file stays where it is.
    if (countingHere() && shouldFail(Op::Unlink, path)) return -1;
    return fn(path);
}

// The struct keyword in the macro is needed because stat names both a function and a type. Both
// instances count as Op::Stat, so a stat followed by a stat64 are calls 1 and 2 of the same kind.
#define FORWARD_STAT(NAME, TYPE)                                          \
    int NAME(const char *path, struct TYPE *st) {                         \
        static auto fn = real<int (*)(const char *, struct TYPE *)>(#NAME); \
        if (countingHere() && shouldFail(Op::Stat, path)) return -1;                        \
        return fn(path, st);                                              \
    }
FORWARD_STAT(stat, stat)
FORWARD_STAT(stat64, stat64)

#define FORWARD_OPEN(NAME)                                            \
    int NAME(const char *path, int flags, ...) {                      \
        static auto fn = real<int (*)(const char *, int, ...)>(#NAME); \
        mode_t mode = 0;                                              \
        if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {                          \
            va_list args;                                             \
            va_start(args, flags);                                    \
            mode = static_cast<mode_t>(va_arg(args, int));            \
            va_end(args);                                             \
        }                                                             \
        if (countingHere() && shouldFail(Op::Open, path)) return -1;                    \
        return fn(path, flags, mode);                                 \
    }
FORWARD_OPEN(open)
FORWARD_OPEN(open64)

FILE *fdopen(int fd, const char *mode) {
    static auto fn = real<FILE *(*)(int, const char *)>("fdopen");
    // As with a real failure, the descriptor stays open and the caller still has to close it.
    if (countingHere() && shouldFail(Op::Fdopen, "fd " + std::to_string(fd))) return nullptr;
    return fn(fd, mode);
}

size_t fwrite(const void *buf, size_t size, size_t n, FILE *f) {
    static auto fn = real<size_t (*)(const void *, size_t, size_t, FILE *)>("fwrite");
    // A failure means that no item was written at all; a write that stops halfway is not imitated.
    if (!isStandardStream(f) && countingHere() && shouldFail(Op::Fwrite, streamName(f))) return 0;
    return fn(buf, size, n, f);
}

int fputc(int c, FILE *f) {
    static auto fn = real<int (*)(int, FILE *)>("fputc");
    if (!isStandardStream(f) && countingHere() && shouldFail(Op::Fputc, streamName(f))) return EOF;
    return fn(c, f);
}

int fflush(FILE *f) {
    static auto fn = real<int (*)(FILE *)>("fflush");
    // fflush(nullptr) flushes all output streams and has no descriptor to name, so it is passed on
    // uncounted.
    if (f != nullptr && !isStandardStream(f) && countingHere() && shouldFail(Op::Fflush, streamName(f))) return EOF;
    return fn(f);
}

int fchmod(int fd, mode_t mode) {
    static auto fn = real<int (*)(int, mode_t)>("fchmod");
    if (countingHere() && shouldFail(Op::Fchmod, "fd " + std::to_string(fd))) return -1;
    return fn(fd, mode);
}

int futimens(int fd, const struct timespec times[2]) {
    static auto fn = real<int (*)(int, const struct timespec *)>("futimens");
    if (countingHere() && shouldFail(Op::Futimens, "fd " + std::to_string(fd))) return -1;
    return fn(fd, times);
}

int fsync(int fd) {
    static auto fn = real<int (*)(int)>("fsync");
    // On an injected failure the real fsync is not run, so nothing is forced to the disk by this
    // call.
    if (countingHere() && shouldFail(Op::Fsync, "fd " + std::to_string(fd))) return -1;
    return fn(fd);
}

// A failing close still releases the stream or descriptor, as the C
// library's does; only its report is a failure.
int fclose(FILE *f) {
    static auto fn = real<int (*)(FILE *)>("fclose");
    // Decided before the stream is closed, because streamName needs its descriptor, which is gone
    // afterwards.
    bool fail = !isStandardStream(f) && countingHere() && shouldFail(Op::Fclose, streamName(f));
    // Holds the armed error that shouldFail has just set, since the real fclose may overwrite
    // errno.
    int saved = errno;
    int result = fn(f);
    if (!fail) return result;
    errno = saved;
    return EOF;
}

int close(int fd) {
    static auto fn = real<int (*)(int)>("close");
    // Descriptors 0 to 2 are passed on uncounted, as the standard streams are in fclose.
    bool fail = fd > 2 && countingHere() && shouldFail(Op::Close, "fd " + std::to_string(fd));
    int saved = errno;
    int result = fn(fd);
    if (!fail) return result;
    errno = saved;
    return -1;
}

char *realpath(const char *path, char *resolved) {
    static auto fn = real<char *(*)(const char *, char *)>("realpath");
    // No buffer is filled or allocated on this path, so the caller has nothing to free.
    if (countingHere() && shouldFail(Op::Realpath, path)) return nullptr;
    return fn(path, resolved);
}

// fstat and fstat64 share the count of Op::Fstat, apart from that of Op::Stat, so a lookup by path
// does not move the numbers for lookups by descriptor.
#define FORWARD_FSTAT(NAME, TYPE)                                        \
    int NAME(int fd, struct TYPE *st) {                                  \
        static auto fn = real<int (*)(int, struct TYPE *)>(#NAME);       \
        if (countingHere() && shouldFail(Op::Fstat, "fd " + std::to_string(fd))) return -1; \
        return fn(fd, st);                                               \
    }
FORWARD_FSTAT(fstat, stat)
FORWARD_FSTAT(fstat64, stat64)

// The argument, where there is one, is passed on as a pointer: an int and
// a pointer travel alike through the variadic call.
#define FORWARD_FCNTL(NAME)                                               \
    int NAME(int fd, int cmd, ...) {                                      \
        static auto fn = real<int (*)(int, int, ...)>(#NAME);             \
        va_list args;                                                     \
        va_start(args, cmd);                                              \
        void *arg = va_arg(args, void *);                                 \
        va_end(args);                                                     \
        if (countingHere() && shouldFail(Op::Fcntl, "fd " + std::to_string(fd))) return -1; \
        return fn(fd, cmd, arg);                                          \
    }
FORWARD_FCNTL(fcntl)
FORWARD_FCNTL(fcntl64)

int flock(int fd, int operation) {
    static auto fn = real<int (*)(int, int)>("flock");
    // On a failure the lock is neither taken nor released; it stays as it was before the call.
    if (countingHere() && shouldFail(Op::Flock, "fd " + std::to_string(fd))) return -1;
    return fn(fd, operation);
}

int fchown(int fd, uid_t uid, gid_t gid) {
    static auto fn = real<int (*)(int, uid_t, gid_t)>("fchown");
    if (countingHere() && shouldFail(Op::Fchown, "fd " + std::to_string(fd))) return -1;
    return fn(fd, uid, gid);
}

ssize_t flistxattr(int fd, char *list, size_t size) {
    static auto fn = real<ssize_t (*)(int, char *, size_t)>("flistxattr");
    // A call with size 0, which only asks for the length, counts like any other. Code that asks
    // first and then reads uses up two numbers, so the read is the second call.
    if (countingHere() && shouldFail(Op::Flistxattr, "fd " + std::to_string(fd))) return -1;
    return fn(fd, list, size);
}

ssize_t fgetxattr(int fd, const char *name, void *value, size_t size) {
    static auto fn = real<ssize_t (*)(int, const char *, void *, size_t)>("fgetxattr");
    // The attribute's name is recorded ahead of the descriptor, so calls for different attributes
    // of one file can be told apart. The number armed still runs over all of them together.
    if (countingHere() && shouldFail(Op::Fgetxattr, std::string(name) + " of fd " + std::to_string(fd))) return -1;
    return fn(fd, name, value, size);
}

int fsetxattr(int fd, const char *name, const void *value, size_t size, int flags) {
    static auto fn = real<int (*)(int, const char *, const void *, size_t, int)>("fsetxattr");
    if (countingHere() && shouldFail(Op::Fsetxattr, std::string(name) + " of fd " + std::to_string(fd))) return -1;
    return fn(fd, name, value, size, flags);
}

int fremovexattr(int fd, const char *name) {
    static auto fn = real<int (*)(int, const char *)>("fremovexattr");
    if (countingHere() && shouldFail(Op::Fremovexattr, std::string(name) + " of fd " + std::to_string(fd))) return -1;
    return fn(fd, name);
}

// The offset's type is a parameter because pread takes off_t and pread64 takes off64_t, which can
// differ in size on 32-bit targets. A wrong type there would garble the argument passed on.
#define FORWARD_PREAD(NAME, OFF)                                                    \
    ssize_t NAME(int fd, void *buf, size_t n, OFF offset) {                        \
        static auto fn = real<ssize_t (*)(int, void *, size_t, OFF)>(#NAME);       \
        if (countingHere() && shouldFail(Op::Pread, "fd " + std::to_string(fd))) return -1; \
        return fn(fd, buf, n, offset);                                             \
    }
FORWARD_PREAD(pread, off_t)
FORWARD_PREAD(pread64, off64_t)

#define FORWARD_PWRITE(NAME, OFF)                                                   \
    ssize_t NAME(int fd, const void *buf, size_t n, OFF offset) {                  \
        static auto fn = real<ssize_t (*)(int, const void *, size_t, OFF)>(#NAME); \
        if (countingHere() && shouldFail(Op::Pwrite, "fd " + std::to_string(fd))) return -1; \
        return fn(fd, buf, n, offset);                                             \
    }
FORWARD_PWRITE(pwrite, off_t)
FORWARD_PWRITE(pwrite64, off64_t)

int fdatasync(int fd) {
    static auto fn = real<int (*)(int)>("fdatasync");
    // Counted apart from fsync, so a fault armed for one is not set off by the other.
    if (countingHere() && shouldFail(Op::Fdatasync, "fd " + std::to_string(fd))) return -1;
    return fn(fd);
}

int rename(const char *from, const char *to) {
    static auto fn = real<int (*)(const char *, const char *)>("rename");
    // Both paths go into one record, as "a.tmp -> a.jpg". On a failure neither name changes, so
    // the source file is left for the caller to remove.
    if (countingHere() && shouldFail(Op::Rename, std::string(from) + " -> " + to)) return -1;
    return fn(from, to);
}

}  // extern "C"
