// Native reference loops for the Java benchmark: the same handle-layer
// calls that ImageLib's native methods make, run here in C++ with the JVM's
// own JNIEnv, so that the Java timing and its native twin are measured in
// the same process, side by side. Also libexif's load and free, the floor.
#include <fcntl.h>
#include <jni.h>
#include <libexif/exif-data.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include "exif_handle.h"

namespace {

constexpr jint kOrientation = 0x0112;

jlong nowNs() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<jlong>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

}  // namespace

extern "C" {

// n times open, read Orientation, close; returns the nanoseconds taken, or
// -1 when a call failed.
JNIEXPORT jlong JNICALL Java_com_quorvel_imagelib_bench_NativeLoops_read(JNIEnv *env, jclass cls,
                                                                         jstring path, jint n) {
    jlong start = nowNs();
    for (jint i = 0; i < n; ++i) {
        jint handle = readExifDataBegin(env, cls, path);
        if (handle == 0) return -1;
        if (getExifTagInt(env, cls, handle, 0, kOrientation) < 0) return -1;
        readExifDataEnd(env, cls, handle);
    }
    return nowNs() - start;
}

// n times libexif's load and free of the same file.
JNIEXPORT jlong JNICALL Java_com_quorvel_imagelib_bench_NativeLoops_libexif(JNIEnv *env, jclass,
                                                                            jstring path, jint n) {
    const char *chars = env->GetStringUTFChars(path, nullptr);
    if (chars == nullptr) return -1;
    jlong start = nowNs();
    for (jint i = 0; i < n; ++i) {
        ExifData *d = exif_data_new_from_file(chars);
        if (d == nullptr) {
            env->ReleaseStringUTFChars(path, chars);
            return -1;
        }
        exif_data_free(d);
    }
    jlong taken = nowNs() - start;
    env->ReleaseStringUTFChars(path, chars);
    return taken;
}

// One rewrite through a modify handle with Orientation set to value;
// returns the nanoseconds taken, or -1 when a call failed.
JNIEXPORT jlong JNICALL Java_com_quorvel_imagelib_bench_NativeLoops_rewrite(JNIEnv *env,
                                                                            jclass cls,
                                                                            jstring path,
                                                                            jint value) {
    jlong start = nowNs();
    jint handle = modifyExifDataBegin(env, cls, path);
    if (handle == 0) return -1;
    if (setExifTagInt(env, cls, handle, 0, kOrientation, value) != 0) {
        modifyExifDataEnd(env, cls, handle, nullptr);
        return -1;
    }
    if (modifyExifDataEnd(env, cls, handle, path) != 0) return -1;
    return nowNs() - start;
}

// The least a patch can do, as imagelib_bench's bare patch: open, lock,
// read each segment's head up to SOS, write one byte of the EXIF block
// (the one at `at`, as it stands), fdatasync, close. Nanoseconds, or -1.
JNIEXPORT jlong JNICALL Java_com_quorvel_imagelib_bench_NativeLoops_barePatch(JNIEnv *env, jclass,
                                                                              jstring path, jlong at) {
    const char *chars = env->GetStringUTFChars(path, nullptr);
    if (chars == nullptr) return -1;
    jlong start = nowNs();
    int fd = open(chars, O_RDWR | O_CLOEXEC);
    env->ReleaseStringUTFChars(path, chars);
    if (fd < 0 || flock(fd, LOCK_EX) != 0) return -1;
    unsigned char b[4];
    off_t pos = 2;
    bool ok = pread(fd, b, 2, 0) == 2 && b[0] == 0xFF && b[1] == 0xD8;
    while (ok) {
        ok = pread(fd, b, 4, pos) == 4 && b[0] == 0xFF;
        if (!ok || b[1] == 0xDA) break;
        pos += 2 + (b[2] << 8 | b[3]);
    }
    unsigned char value = 0;
    ok = ok && pread(fd, &value, 1, static_cast<off_t>(at)) == 1 &&
         pwrite(fd, &value, 1, static_cast<off_t>(at)) == 1 && fdatasync(fd) == 0;
    close(fd);
    return ok ? nowNs() - start : -1;
}

// n times getExifTagInt(handle, IFD0, Orientation) on an open handle.
JNIEXPORT jlong JNICALL Java_com_quorvel_imagelib_bench_NativeLoops_getInt(JNIEnv *env, jclass cls,
                                                                           jint handle, jint n) {
    jlong start = nowNs();
    for (jint i = 0; i < n; ++i) {
        if (getExifTagInt(env, cls, handle, 0, kOrientation) < 0) return -1;
    }
    return nowNs() - start;
}

JNIEXPORT void JNICALL Java_com_quorvel_imagelib_bench_NativeLoops_sync(JNIEnv *, jclass) {
    sync();
}

}  // extern "C"
