// Shared pieces of the benchmarks: clocks and medians, file helpers, a
// minimal JNI environment for calling the handle layer natively, and the
// photo-sized JPEG files that the benchmarks make for themselves.
#ifndef IMAGELIB_BENCH_SUPPORT_H
#define IMAGELIB_BENCH_SUPPORT_H

#include <jni.h>

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// Monotonic clock in nanoseconds.
int64_t nowNs();

// Median of samples (copied, so the caller's order stays).
double median(std::vector<double> samples);

// Whole-file helpers; they abort the benchmark with a message on failure.
std::vector<unsigned char> readFile(const std::string &path);
void writeFile(const std::string &path, const std::vector<unsigned char> &bytes);
void copyFile(const std::string &from, const std::string &to);
long long fileSize(const std::string &path);
[[noreturn]] void die(const std::string &message);

// Peak and current resident set of this process (VmHWM, VmRSS) in KiB.
// VmHWM belongs to the process's own address space, so a child started with
// exec reports only its own peak, not its parent's.
long peakRssKb();
long currentRssKb();

// A JNI environment with just the string calls that the handle layer makes
// (GetStringUTFChars, ReleaseStringUTFChars, NewStringUTF). Strings made
// with string() live as long as the environment; those that the library
// makes with NewStringUTF until releaseMade(), as a JVM frees local
// references when a native call returns to a loop that dropped them.
class MiniJni {
public:
    MiniJni();
    MiniJni(const MiniJni &) = delete;
    MiniJni &operator=(const MiniJni &) = delete;
    ~MiniJni();
    JNIEnv *env() { return &env_.env; }
    jstring string(const std::string &utf8);
    // The text of a string made by either (null for a null string).
    static const std::string *text(jstring s) { return reinterpret_cast<const std::string *>(s); }
    void releaseMade();

private:
    static jstring JNICALL newString(JNIEnv *env, const char *utf8);
    // The environment with its owner behind it, so that NewStringUTF finds
    // the MiniJni from the JNIEnv it is given.
    struct OwnedEnv {
        JNIEnv env;
        MiniJni *owner;
    };
    JNINativeInterface_ table_{};
    OwnedEnv env_{};
    std::vector<std::string *> strings_;
    std::vector<std::string *> made_;
};

// The test photos: noise images of about the given size with a camera's
// EXIF block (from a corpus photo when one is given, else built with
// libexif) that carries a thumbnail.
struct Photo {
    std::string label;  // "4 MB", ...
    std::string path;
    long long bytes;
    int width;
    int height;
};

// Makes (or reuses, when already made with the same parameters) the photos
// of about 4, 12 and 40 MB in dir. exifSource may be empty.
std::vector<Photo> makePhotos(const std::string &dir, const std::string &exifSource);

// The photos that makePhotos made in dir, without making any.
std::vector<Photo> listPhotos(const std::string &dir);

// Number of rounds: BENCH_ROUNDS when set, else fallback.
int roundsFromEnv(int fallback);

}  // namespace bench

#endif  // IMAGELIB_BENCH_SUPPORT_H
