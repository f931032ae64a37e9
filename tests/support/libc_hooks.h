// Lets a test watch, fail or interrupt the file calls that the rewrite in
// place makes (unlink, rename, fsync, fchmod, futimens; pread, pwrite and
// fdatasync of a patch; ftruncate of a rewrite into the photo's own file;
// fsetxattr and fremovexattr, the attribute's name as path; write, fallocate
// and syncfs, which a power-cut recording needs). The test program
// defines these calls itself and passes them on to the C library; with no
// hook installed they behave exactly as the C library's own.
#ifndef IMAGELIB_TESTS_LIBC_HOOKS_H
#define IMAGELIB_TESTS_LIBC_HOOKS_H

#include <functional>
#include <string>

namespace libc_hooks {

enum class Call {
    Unlink, Rename, Fsync, Fchmod, Futimens, Pread, Pwrite, Fdatasync, Ftruncate, Fsetxattr, Fremovexattr,
    Write, Fallocate, Syncfs,
};
const char *nameOf(Call call);

struct Event {
    Call call;
    bool after;        // false: about to run; true: has run
    std::string path;  // unlink and rename (its source), the xattr calls' name; "" otherwise
    std::string to;    // rename's target
    int fd;            // fsync, fchmod, futimens, pread, pwrite, fdatasync, ftruncate, xattrs; -1 otherwise
    long result;       // after the call: what it returned
    const void *buffer = nullptr;  // pread's, pwrite's and write's buffer; fsetxattr's value
    unsigned long length = 0;      // and its length; fallocate's length
    long long offset = 0;          // the file position; ftruncate's new size; fallocate's offset
    int flags = 0;                 // fallocate's mode, fsetxattr's flags
};

// Called before and after each hooked call. Before the call, a non-zero
// result makes the call fail with that errno without running it. Calls made
// from inside the hook are not hooked.
using Hook = std::function<int(const Event &)>;

class Scoped {
public:
    explicit Scoped(Hook hook);
    ~Scoped();
    Scoped(const Scoped &) = delete;
    Scoped &operator=(const Scoped &) = delete;
};

}  // namespace libc_hooks

#endif
