// Fault injection for the C library's file calls. The test program defines
// these calls itself (file_faults.cpp) and passes each one on to the C
// library's own, found with dlsym(RTLD_NEXT), unless it is armed to fail:
// then each chosen call (the Nth of its kind since counting began) fails
// with the chosen errno, as the C library would report it.
//
// Only calls made on the thread that began counting are counted, and the
// standard streams are left alone, so the test framework's own output
// never counts.
#ifndef IMAGELIB_TESTS_FILE_FAULTS_H
#define IMAGELIB_TESTS_FILE_FAULTS_H

#include <map>
#include <string>
#include <vector>

namespace faults {

// The calls that can be made to fail. Each stands for its plain and its
// 64-bit name where the C library has both (open and open64, stat and
// stat64, fstat and fstat64, fcntl and fcntl64, pread and pread64, pwrite
// and pwrite64).
enum class Op {
    Fread, Unlink, Stat, Open, Fdopen, Fwrite, Fputc, Fflush, Fchmod, Futimens,
    Fsync, Fclose, Close, Rename, Realpath, Fstat, Fcntl, Flock, Fchown, Flistxattr,
    Fgetxattr, Fsetxattr, Fremovexattr, Pread, Pwrite, Fdatasync,
};
const char *nameOf(Op op);
const std::vector<Op> &allOps();

// One call as it was made, in order: the op, its number among calls of its
// kind, and what it worked on (a path, or "fd N" / "stream of fd N").
struct Call {
    Op op;
    int nth;
    std::string what;
};

// Starts counting on this thread, with the counts at zero and no fault armed.
void begin();
// Makes the nth call of op (1 for the first) fail with err; several calls
// can be armed at once.
void arm(Op op, int nth, int err);
// Makes the nth call of op (1 for the first) wait for the given time
// before it runs, as a slow disk or a busy system would.
void delay(Op op, int nth, int microseconds);
// Stops counting; the calls made since begin().
std::vector<Call> end();
// How many armed calls were made (and failed) since begin().
int fired();

}  // namespace faults

#endif
