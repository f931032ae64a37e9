// Native benchmarks of libcam_imagelib, each measured side by side with its
// references in the same run, in interleaved rounds:
//
//   photos DIR [EXIF_SOURCE]  make the noise photos of about 4, 12 and 40 MB
//   rewrite DIR               rewrite in place (a patch of a second edit, the
//                             rename of a first one, the patch through a
//                             descriptor) against a bare patch, the limit
//                             and exiv2
//   read DIR                  open, read one tag, close against libexif
//   memory DIR                peak memory of one rewrite, a child per figure
//   parallel DIR              whole rewrites of two photos on two threads
//                             against one on one thread
//   gallery DIR CORPUS CLASSPATH LIBPATH
//                             a gallery's scan of 10,000 photos through seven
//                             readers (gallery_scan.h)
//   once METHOD FILE [N]      one operation N times (for perf or callgrind)
//
// Every table is printed in Markdown.
#include <exiv2/exiv2.hpp>
#include <fcntl.h>
#include <libexif/exif-data.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "exif_handle.h"
#include "gallery_scan.h"
#include "jpeg_layer.h"
#include "parallel_rewrites.h"

using bench::Photo;

// The descriptor entry points of ExifNative (exported; no header declares
// them for C++ callers).
extern "C" {
JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_openEditorFd(JNIEnv *env, jclass cls, jint fd,
                                                                          jstring journalDir);
JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_commitToOrigin(JNIEnv *env, jclass cls, jint handle,
                                                                            jstring journalDir);
}

namespace {

constexpr int kOrientation = 0x0112;

std::string workDir(const std::string &dir) {
    std::string work = dir + "/work";
    mkdir(work.c_str(), 0755);
    return work;
}

std::string baseName(const std::string &path) {
    std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ---- the three rewrites --------------------------------------------------

struct OursTimes {
    double loadNs = 0;    // modifyExifDataBegin and the tag change
    double rewriteNs = 0; // modifyExifDataEnd, which rewrites in place
};

// The library as an app uses it: a modify handle loads the photo's EXIF
// data, one tag changes, and the End rewrites the photo in place.
OursTimes rewriteOurs(const std::string &path, int value) {
    static bench::MiniJni jni;
    OursTimes t;
    jstring jpath = jni.string(path);
    int64_t start = bench::nowNs();
    jint handle = modifyExifDataBegin(jni.env(), nullptr, jpath);
    if (handle == 0) bench::die("modifyExifDataBegin failed on " + path);
    if (setExifTagInt(jni.env(), nullptr, handle, 0, kOrientation, value) != 0) {
        bench::die("no Orientation could be set in " + path);
    }
    int64_t loaded = bench::nowNs();
    if (modifyExifDataEnd(jni.env(), nullptr, handle, jpath) != 0) {
        bench::die("modifyExifDataEnd failed on " + path);
    }
    int64_t written = bench::nowNs();
    t.loadNs = static_cast<double>(loaded - start);
    t.rewriteNs = static_cast<double>(written - loaded);
    return t;
}

// The same through a descriptor, as an Android app holds a photo of shared
// storage: the photo opened for reading and writing, a modify handle on the
// descriptor, the change, the commit into the same file; journals go to
// journalDir.
void rewriteThroughDescriptor(const std::string &path, const std::string &journalDir, int value) {
    static bench::MiniJni jni;
    jstring dir = jni.string(journalDir);
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) bench::die("cannot open " + path);
    jint handle = Java_com_quorvel_imagelib_ExifNative_openEditorFd(jni.env(), nullptr, fd, dir);
    if (handle == 0) bench::die("openEditorFd failed on " + path);
    if (setExifTagInt(jni.env(), nullptr, handle, 0, kOrientation, value) != 0) {
        bench::die("no Orientation could be set in " + path);
    }
    if (Java_com_quorvel_imagelib_ExifNative_commitToOrigin(jni.env(), nullptr, handle, dir) != 0) {
        bench::die("commitToOrigin failed on " + path);
    }
    close(fd);
}

// The least a patch can do: open the photo, lock it, read the head of
// each segment up to SOS, write one byte, fdatasync.
void patchBare(const std::string &path, off_t at, unsigned char value) {
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) bench::die("cannot open and lock " + path);
    unsigned char b[4];
    off_t pos = 2;
    if (pread(fd, b, 2, 0) != 2 || b[0] != 0xFF || b[1] != 0xD8) bench::die("no JPEG: " + path);
    for (;;) {
        if (pread(fd, b, 4, pos) != 4 || b[0] != 0xFF) bench::die("no SOS in " + path);
        if (b[1] == 0xDA) break;
        pos += 2 + (b[2] << 8 | b[3]);
    }
    if (pwrite(fd, &value, 1, at) != 1 || fdatasync(fd) != 0) bench::die("cannot patch " + path);
    close(fd);
}

// Where Orientation's value differs between two library-written copies:
// the byte that a bare patch writes, with its two values.
struct ChangedByte {
    off_t at = -1;
    unsigned char one = 0, three = 0;
};

ChangedByte orientationByte(const std::string &withOne, const std::string &withThree) {
    std::vector<unsigned char> a = bench::readFile(withOne), b = bench::readFile(withThree);
    ChangedByte c;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] == b[i]) continue;
        if (c.at >= 0) bench::die("Orientation 1 and 3 differ in more than one byte");
        c = ChangedByte{static_cast<off_t>(i), a[i], b[i]};
    }
    if (c.at < 0 || a.size() != b.size()) bench::die("no single byte holds Orientation");
    return c;
}

// The least work of an atomic rewrite: read the whole file, write it to a
// new file in the same directory, fsync it, rename it over the original.
void rewriteLimit(const std::string &path) {
    int in = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (in < 0 || fstat(in, &st) != 0) bench::die("cannot open " + path);
    std::size_t size = static_cast<std::size_t>(st.st_size);
    // Page-aligned, so that the copies between the page cache and the buffer
    // run at full speed: a buffer 16 bytes into a page (what malloc gives
    // for a large block) makes the kernel's copy of a 40 MB read about half
    // as fast again on some processors (seen on AMD EPYC: 34 ms against 23).
    void *aligned = nullptr;
    if (posix_memalign(&aligned, 4096, size > 0 ? size : 1) != 0) bench::die("out of memory");
    unsigned char *buffer = static_cast<unsigned char *>(aligned);
    for (std::size_t done = 0; done < size;) {
        ssize_t n = read(in, buffer + done, size - done);
        if (n <= 0) bench::die("cannot read " + path);
        done += static_cast<std::size_t>(n);
    }
    close(in);
    std::string tmp = path + ".limit";
    int out = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) bench::die("cannot create " + tmp);
    for (std::size_t done = 0; done < size;) {
        ssize_t n = write(out, buffer + done, size - done);
        if (n <= 0) bench::die("cannot write " + tmp);
        done += static_cast<std::size_t>(n);
    }
    if (fsync(out) != 0 || close(out) != 0) bench::die("cannot sync " + tmp);
    if (rename(tmp.c_str(), path.c_str()) != 0) bench::die("cannot rename " + tmp);
    std::free(buffer);
}

// exiv2 making the same change in-process through its C++ API.
void rewriteExiv2(const std::string &path, int value) {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    image->exifData()["Exif.Image.Orientation"] = static_cast<uint16_t>(value);
    image->writeMetadata();
}

int orientationOf(const std::string &path) {
    ExifData *d = exif_data_new_from_file(path.c_str());
    if (d == nullptr) return -1;
    ExifEntry *e = exif_content_get_entry(d->ifd[EXIF_IFD_0], static_cast<ExifTag>(kOrientation));
    int v = e != nullptr && e->size >= 2 ? exif_get_short(e->data, exif_data_get_byte_order(d)) : -1;
    exif_data_free(d);
    return v;
}

// ---- one open, read, close -----------------------------------------------

int readOurs(JNIEnv *env, jstring path) {
    jint handle = readExifDataBegin(env, nullptr, path);
    if (handle == 0) bench::die("readExifDataBegin failed");
    jint value = getExifTagInt(env, nullptr, handle, 0, kOrientation);
    readExifDataEnd(env, nullptr, handle);
    return value;
}

int readLibexif(const char *path) {
    ExifData *d = exif_data_new_from_file(path);
    if (d == nullptr) bench::die("libexif failed");
    exif_data_free(d);
    return 1;
}

std::string fmt(const char *format, double v) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

std::string mb(long long bytes) { return fmt("%.1f", static_cast<double>(bytes) / 1048576.0); }

// ---- commands ------------------------------------------------------------

int commandPhotos(const std::string &dir, const std::string &exifSource) {
    std::vector<Photo> photos = bench::makePhotos(dir, exifSource);
    for (const Photo &p : photos) {
        std::printf("%s: %s, %d x %d, %lld bytes\n", p.label.c_str(), p.path.c_str(), p.width,
                    p.height, p.bytes);
    }
    return 0;
}

// The rewrites that take turns in each round.
enum Method { kPatch, kRename, kDescriptor, kBare, kLimit, kExiv2, kMethods };
const char *const kMethodNames[kMethods] = {"patch", "rename", "descriptor", "bare", "limit", "exiv2"};

int commandRewrite(const std::string &dir) {
    std::vector<Photo> photos = bench::listPhotos(dir);
    if (photos.empty()) bench::die("no photos in " + dir + " (run the photos command first)");
    int rounds = bench::roundsFromEnv(15);
    std::string work = workDir(dir);
    std::string journals = work + "/journals";
    mkdir(journals.c_str(), 0755);
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    std::printf("Rewrite in place, one tag (Orientation) changed: median of %d interleaved rounds, "
                "sync() before each operation.\n\n",
                rounds);
    std::printf("| photo | patch ms | of which modifyExifDataEnd ms | descriptor ms | bare patch ms | rename ms | "
                "limit ms | exiv2 ms | patch / limit | patch / bare | rename / limit | patch / exiv2 |\n"
                "|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const Photo &p : photos) {
        std::string file[kMethods];
        for (int m = 0; m < kMethods; ++m) {
            file[m] = work + "/" + kMethodNames[m] + "-" + baseName(p.path);
            bench::copyFile(p.path, file[m]);
        }
        // One untimed pass each, so that every file is in its rewritten
        // form: the next edit of ours is a patch. The rename's copy is put
        // back to the camera's file before each of its rounds, so that its
        // edit changes the layout, as a first edit does.
        rewriteOurs(file[kPatch], 3);
        rewriteOurs(file[kDescriptor], 3);
        rewriteOurs(file[kBare], 1);
        std::string three = work + "/three-" + baseName(p.path);
        bench::copyFile(file[kBare], three);
        rewriteOurs(three, 3);
        ChangedByte orientation = orientationByte(file[kBare], three);
        unlink(three.c_str());
        rewriteLimit(file[kLimit]);
        rewriteExiv2(file[kExiv2], 3);
        std::vector<double> t[kMethods], tModify;
        for (int r = 0; r < rounds; ++r) {
            int value = r % 2 == 0 ? 1 : 3;
            for (int k = 0; k < kMethods; ++k) {
                int which = (r + k) % kMethods;
                if (which == kRename) bench::copyFile(p.path, file[kRename]);
                sync();
                int64_t start = bench::nowNs();
                switch (which) {
                case kPatch:
                    tModify.push_back(rewriteOurs(file[kPatch], value).rewriteNs);
                    break;
                case kRename:
                    rewriteOurs(file[kRename], value);
                    break;
                case kDescriptor:
                    rewriteThroughDescriptor(file[kDescriptor], journals, value);
                    break;
                case kBare:
                    patchBare(file[kBare], orientation.at, value == 1 ? orientation.one : orientation.three);
                    break;
                case kLimit:
                    rewriteLimit(file[kLimit]);
                    break;
                default:
                    rewriteExiv2(file[kExiv2], value);
                    break;
                }
                t[which].push_back(static_cast<double>(bench::nowNs() - start));
            }
        }
        int last = (rounds - 1) % 2 == 0 ? 1 : 3;
        for (int m : {kPatch, kRename, kDescriptor, kBare, kExiv2}) {
            if (orientationOf(file[m]) != last) bench::die(std::string("the ") + kMethodNames[m] +
                                                           " did not change the tag in " + p.path);
        }
        if (std::getenv("BENCH_VERBOSE") != nullptr) {
            for (int m = 0; m < kMethods; ++m) {
                std::fprintf(stderr, "%s %s:", p.label.c_str(), kMethodNames[m]);
                for (double v : t[m]) std::fprintf(stderr, " %.3f", v / 1e6);
                std::fprintf(stderr, "\n");
            }
        }
        double med[kMethods];
        for (int m = 0; m < kMethods; ++m) med[m] = bench::median(t[m]);
        std::printf("| %s (%s MiB) | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", p.label.c_str(),
                    mb(p.bytes).c_str(), fmt("%.3f", med[kPatch] / 1e6).c_str(),
                    fmt("%.3f", bench::median(tModify) / 1e6).c_str(), fmt("%.3f", med[kDescriptor] / 1e6).c_str(),
                    fmt("%.3f", med[kBare] / 1e6).c_str(), fmt("%.2f", med[kRename] / 1e6).c_str(),
                    fmt("%.2f", med[kLimit] / 1e6).c_str(), fmt("%.2f", med[kExiv2] / 1e6).c_str(),
                    fmt("%.4f", med[kPatch] / med[kLimit]).c_str(), fmt("%.2f", med[kPatch] / med[kBare]).c_str(),
                    fmt("%.2f", med[kRename] / med[kLimit]).c_str(),
                    fmt("%.4f", med[kPatch] / med[kExiv2]).c_str());
        std::fflush(stdout);
        for (int m = 0; m < kMethods; ++m) unlink(file[m].c_str());
    }
    return 0;
}

int commandRead(const std::string &dir) {
    std::vector<Photo> photos = bench::listPhotos(dir);
    if (photos.empty()) bench::die("no photos in " + dir);
    int samples = bench::roundsFromEnv(15) * 2 + 1;
    bench::MiniJni jni;
    std::printf("Open, read one tag (Orientation), close: median of %d interleaved batches.\n\n",
                samples);
    std::printf("| photo | ours us | libexif load+free us | ours / libexif |\n|---|---|---|---|\n");
    for (const Photo &p : photos) {
        jstring path = jni.string(p.path);
        // Batches of about 20 ms.
        int64_t start = bench::nowNs();
        int calibrate = 0;
        while (bench::nowNs() - start < 20000000) {
            readLibexif(p.path.c_str());
            ++calibrate;
        }
        int batch = calibrate < 10 ? 10 : calibrate;
        std::vector<double> tOurs, tLibexif;
        int sink = 0;
        for (int s = 0; s < samples; ++s) {
            for (int k = 0; k < 2; ++k) {
                bool oursNow = (s + k) % 2 == 0;
                int64_t t0 = bench::nowNs();
                for (int i = 0; i < batch; ++i) {
                    sink += oursNow ? readOurs(jni.env(), path) : readLibexif(p.path.c_str());
                }
                double perOp = static_cast<double>(bench::nowNs() - t0) / batch;
                (oursNow ? tOurs : tLibexif).push_back(perOp);
            }
        }
        if (sink == 0) bench::die("no reads");
        double o = bench::median(tOurs), l = bench::median(tLibexif);
        std::printf("| %s | %s | %s | %s |\n", p.label.c_str(), fmt("%.2f", o / 1e3).c_str(),
                    fmt("%.2f", l / 1e3).c_str(), fmt("%.3f", o / l).c_str());
        std::fflush(stdout);
    }
    return 0;
}

std::string selfPath() {
    char buffer[4096];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) bench::die("cannot find this program");
    buffer[n] = '\0';
    return buffer;
}

// One rewrite in this fresh process; prints the peak resident set before
// and after it, in KiB.
int commandChildMemory(const std::string &method, const std::string &file) {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    long before = bench::peakRssKb();
    if (method == "ours") {
        rewriteOurs(file, 3);
    } else if (method == "patch") {
        rewriteOurs(file, 1);
    } else if (method == "limit") {
        rewriteLimit(file);
    } else if (method == "exiv2") {
        rewriteExiv2(file, 3);
    } else {
        bench::die("unknown method " + method);
    }
    std::printf("%ld %ld\n", before, bench::peakRssKb());
    return 0;
}

int commandMemory(const std::string &dir) {
    std::vector<Photo> photos = bench::listPhotos(dir);
    if (photos.empty()) bench::die("no photos in " + dir);
    std::string work = workDir(dir);
    std::string self = selfPath();
    // ours: a first edit of the camera's file (the rename); patch: a second
    // edit of a file the library wrote.
    const char *methods[] = {"ours", "patch", "limit", "exiv2"};
    std::printf("Peak resident memory (VmHWM) of one rewrite, each in a fresh process.\n\n");
    std::printf("| photo | file MiB | ours peak MiB | ours peak - file MiB | process before "
                "rewrite MiB | patch peak MiB | patch peak - process before MiB | limit peak MiB | exiv2 peak MiB |\n"
                "|---|---|---|---|---|---|---|---|---|\n");
    for (const Photo &p : photos) {
        long peak[4] = {0, 0, 0, 0};
        long base[4] = {0, 0, 0, 0};
        for (int m = 0; m < 4; ++m) {
            std::string copy = work + "/mem-" + methods[m] + "-" + baseName(p.path);
            bench::copyFile(p.path, copy);
            if (std::string(methods[m]) == "patch") rewriteOurs(copy, 3);
            std::string command = "'" + self + "' child-memory " + methods[m] + " '" + copy + "'";
            std::FILE *child = popen(command.c_str(), "r");
            if (child == nullptr || std::fscanf(child, "%ld %ld", &base[m], &peak[m]) != 2) {
                bench::die("memory child failed: " + command);
            }
            if (pclose(child) != 0) bench::die("memory child failed: " + command);
            unlink(copy.c_str());
        }
        double file = static_cast<double>(p.bytes) / 1048576.0;
        std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", p.label.c_str(), fmt("%.1f", file).c_str(),
                    fmt("%.1f", peak[0] / 1024.0).c_str(), fmt("%+.1f", peak[0] / 1024.0 - file).c_str(),
                    fmt("%.1f", base[0] / 1024.0).c_str(), fmt("%.1f", peak[1] / 1024.0).c_str(),
                    fmt("%+.2f", (peak[1] - base[1]) / 1024.0).c_str(), fmt("%.1f", peak[2] / 1024.0).c_str(),
                    fmt("%.1f", peak[3] / 1024.0).c_str());
        std::fflush(stdout);
    }
    return 0;
}

// One operation n times, for a profiler.
int commandOnce(const std::string &method, const std::string &file, int n) {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    bench::MiniJni jni;
    jstring path = jni.string(file);
    for (int i = 0; i < n; ++i) {
        int value = i % 2 == 0 ? 1 : 3;
        if (method == "ours") rewriteOurs(file, value);
        else if (method == "limit") rewriteLimit(file);
        else if (method == "exiv2") rewriteExiv2(file, value);
        else if (method == "read-ours") readOurs(jni.env(), path);
        else if (method == "read-libexif") readLibexif(file.c_str());
        else bench::die("unknown method " + method);
    }
    return 0;
}

int usage() {
    std::fprintf(stderr,
                 "usage: imagelib_bench photos DIR [EXIF_SOURCE] | rewrite DIR | read DIR | "
                 "memory DIR | parallel DIR | gallery DIR CORPUS CLASSPATH LIBPATH | once METHOD FILE [N]\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 3) return usage();
    std::string command = argv[1];
    if (command == "photos") return commandPhotos(argv[2], argc > 3 ? argv[3] : "");
    if (command == "rewrite") return commandRewrite(argv[2]);
    if (command == "read") return commandRead(argv[2]);
    if (command == "memory") return commandMemory(argv[2]);
    if (command == "parallel") return bench::commandParallel(argv[2], workDir(argv[2]));
    if (command == "gallery" && argc > 5) return bench::commandGallery(argv[2], argv[3], argv[4], argv[5]);
    if (command == "gallery-child" && argc > 5) {
        return bench::commandGalleryChild(argv[2], argv[3], argv[4], std::string(argv[5]) == "cold");
    }
    if (command == "child-memory" && argc > 3) return commandChildMemory(argv[2], argv[3]);
    if (command == "once" && argc > 3) {
        return commandOnce(argv[2], argv[3], argc > 4 ? std::atoi(argv[4]) : 1);
    }
    return usage();
}
