// Whole rewrites of different photos on two threads at once against one
// rewrite on one thread: what a gallery that edits several photos at a
// time waits for. Each rewrite gives the camera's file (put back before
// each round) a long ImageDescription, which its EXIF block has no room
// for, so every commit reads the photo whole and writes it anew: by path a
// new file renamed over it, through a descriptor the journal into its own
// file.
#include "parallel_rewrites.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "exif_handle.h"
#include "exif_native_natives.h"

extern "C" {
JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_openEditorFd(JNIEnv *env, jclass cls, jint fd,
                                                                          jstring journalDir);
JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_commitToOrigin(JNIEnv *env, jclass cls, jint handle,
                                                                            jstring journalDir);
}

namespace bench {
namespace {

constexpr int kImageDescription = 0x010E;
constexpr int kAsciiFormat = 2;
// Longer than any room a camera leaves in its block; with its NUL.
const std::string kDescription = std::string(16384, 'd') + '\0';

// The two array calls that ExifNative.setEntry makes, over a std::string
// that stands for the Java byte array.
jsize arrayLength(JNIEnv *, jarray array) {
    return static_cast<jsize>(reinterpret_cast<const std::string *>(array)->size());
}
void byteRegion(JNIEnv *, jbyteArray array, jsize start, jsize length, jbyte *out) {
    const std::string &bytes = *reinterpret_cast<const std::string *>(array);
    std::memcpy(out, bytes.data() + start, static_cast<std::size_t>(length));
}

struct ArrayJni {
    JNINativeInterface_ table{};
    JNIEnv env{};
    ArrayJni() {
        table.GetArrayLength = arrayLength;
        table.GetByteArrayRegion = byteRegion;
        env.functions = &table;
    }
};
constexpr long long kLargestPhoto = 16ll << 20;  // "a few MB": the 4 and 12 MB photos

void setDescription(MiniJni &, jint handle, const std::string &path) {
    static const ArrayJni jni;
    jbyteArray bytes = reinterpret_cast<jbyteArray>(const_cast<std::string *>(&kDescription));
    if (Java_com_quorvel_imagelib_ExifNative_setEntry(const_cast<JNIEnv *>(&jni.env), nullptr, handle, 0,
                                                      kImageDescription, kAsciiFormat,
                                                      static_cast<jint>(kDescription.size()), bytes) != 0) {
        die("no ImageDescription could be set in " + path);
    }
}

// One rewrite by path, as an app makes it, with this thread's JNIEnv.
void rewriteByPath(MiniJni &jni, const std::string &path) {
    jstring jpath = jni.string(path);
    jint handle = modifyExifDataBegin(jni.env(), nullptr, jpath);
    if (handle == 0) die("modifyExifDataBegin failed on " + path);
    setDescription(jni, handle, path);
    if (modifyExifDataEnd(jni.env(), nullptr, handle, jpath) != 0) die("modifyExifDataEnd failed on " + path);
}

// The same through a descriptor of the photo, journals in journalDir.
void rewriteByDescriptor(MiniJni &jni, const std::string &path, const std::string &journalDir) {
    jstring dir = jni.string(journalDir);
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) die("cannot open " + path);
    jint handle = Java_com_quorvel_imagelib_ExifNative_openEditorFd(jni.env(), nullptr, fd, dir);
    if (handle == 0) die("openEditorFd failed on " + path);
    setDescription(jni, handle, path);
    if (Java_com_quorvel_imagelib_ExifNative_commitToOrigin(jni.env(), nullptr, handle, dir) != 0) {
        die("commitToOrigin failed on " + path);
    }
    close(fd);
}

struct Way {
    const char *name;
    bool descriptor;
};

void rewrite(MiniJni &jni, const Way &way, const std::string &path, const std::string &journals) {
    if (way.descriptor) {
        rewriteByDescriptor(jni, path, journals);
    } else {
        rewriteByPath(jni, path);
    }
}

// A whole rewrite makes the file longer by the description: a file of the
// camera's size was not rewritten.
void checkRewritten(const std::string &path, long long cameraBytes) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0 || st.st_size == cameraBytes) die(path + " was not rewritten whole");
}

// Two threads, each rewriting its own photo once; the time from the start
// signal until both are done. The threads are made before the clock starts.
double timePair(const Way &way, const std::string &first, const std::string &second, const std::string &journals) {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    auto worker = [&](const std::string &path) {
        MiniJni jni;
        ready.fetch_add(1);
        while (!go.load()) std::this_thread::yield();
        rewrite(jni, way, path, journals);
    };
    std::thread a(worker, first), b(worker, second);
    while (ready.load() < 2) std::this_thread::yield();
    int64_t start = nowNs();
    go.store(true);
    a.join();
    b.join();
    return static_cast<double>(nowNs() - start);
}

double timeOne(MiniJni &jni, const Way &way, const std::string &path, const std::string &journals) {
    int64_t start = nowNs();
    rewrite(jni, way, path, journals);
    return static_cast<double>(nowNs() - start);
}

}  // namespace

int commandParallel(const std::string &dir, const std::string &work) {
    std::vector<Photo> photos = listPhotos(dir);
    if (photos.empty()) die("no photos in " + dir + " (run the photos command first)");
    int rounds = roundsFromEnv(15);
    std::string journals = work + "/journals";
    mkdir(journals.c_str(), 0755);
    std::printf("Two threads rewriting two photos against one thread rewriting one: a whole rewrite each (a "
                "16 KB ImageDescription given to the camera's file, put back untimed before each round), median "
                "of %d interleaved rounds, sync() before each.\n\n",
                rounds);
    std::printf("| photo | way | 1 thread, 1 photo ms | 2 threads, 2 photos ms | 2 threads / 1 thread |\n"
                "|---|---|---|---|---|\n");
    const Way ways[] = {{"by path", false}, {"by descriptor", true}};
    MiniJni jni;
    for (const Photo &p : photos) {
        if (p.bytes > kLargestPhoto) continue;
        const std::string one = work + "/parallel-one.jpg";
        const std::string first = work + "/parallel-a.jpg";
        const std::string second = work + "/parallel-b.jpg";
        for (const Way &way : ways) {
            std::vector<double> single, pair;
            for (int r = 0; r < rounds; ++r) {
                // Alternating which goes first, so that neither always
                // meets a disk that the other just filled.
                for (int k = 0; k < 2; ++k) {
                    if ((r + k) % 2 == 0) {
                        copyFile(p.path, one);
                        sync();
                        single.push_back(timeOne(jni, way, one, journals));
                        checkRewritten(one, p.bytes);
                    } else {
                        copyFile(p.path, first);
                        copyFile(p.path, second);
                        sync();
                        pair.push_back(timePair(way, first, second, journals));
                        checkRewritten(first, p.bytes);
                        checkRewritten(second, p.bytes);
                    }
                }
            }
            double s = median(single), t = median(pair);
            std::printf("| %s | %s | %.2f | %.2f | %.2f |\n", p.label.c_str(), way.name, s / 1e6, t / 1e6, t / s);
            std::fflush(stdout);
        }
        unlink(one.c_str());
        unlink(first.c_str());
        unlink(second.c_str());
    }
    return 0;
}

}  // namespace bench
