// The exported native methods of com.quorvel.imagelib.ExifNative that work
// on a photo handed over as a descriptor, and the commit into the file that
// a modify handle was opened from. Each only converts its arguments and
// forwards to the core (open_commit/).
#include "exif_native_natives.h"

#include <jni.h>

#include <optional>
#include <string>

#include "failure_reason.h"
#include "handle_commits.h"
#include "handle_results.h"
#include "java_path.h"
#include "log_hold.h"
#include "photo_opens.h"

namespace {

// The journal folder a Java string names: "" for null. False when the
// string holds U+0000 (logged), as no folder can be named so.
bool journalFolderFromJava(JNIEnv *env, jstring dir, std::string *out) {
    if (dir == nullptr) {
        out->clear();
        return true;
    }
    imglib::JavaPath path = imglib::javaPath(env, dir);
    if (path.status == imglib::JavaPath::HoldsNul) {
        imglib::noteFailure(imglib::FailureReason::NoSuchFile);
        return false;
    }
    *out = std::move(path.utf8);
    return true;
}

// The number inside a java.io.FileDescriptor: the field "fd" on desktop
// VMs, "descriptor" on Android's. -1 when it has neither.
jint numberOf(JNIEnv *env, jobject fileDescriptor) {
    jclass cls = env->GetObjectClass(fileDescriptor);
    if (cls == nullptr) return -1;
    const char *const names[] = {"fd", "descriptor"};
    for (const char *name : names) {
        jfieldID field = env->GetFieldID(cls, name, "I");
        if (field != nullptr) {
            jint fd = env->GetIntField(fileDescriptor, field);
            env->DeleteLocalRef(cls);
            return fd;
        }
        env->ExceptionClear();  // NoSuchFieldError: try the other name
    }
    env->DeleteLocalRef(cls);
    return -1;
}

// A descriptor open: a failure reaches the caller as an exception with its
// reason, so its log lines go.
jint openOn(JNIEnv *env, jint fd, jstring journalDir, imglib::OpenFor purpose) {
    std::string dir;
    imglib::clearFailure();
    if (!journalFolderFromJava(env, journalDir, &dir)) return 0;
    imglib::LogHold hold;
    jint handle = imglib::openOnDescriptor(fd, dir, purpose).handle;
    if (handle == 0) hold.dropFailureLines();
    return handle;
}

// A commit into the handle's origin as ExifNative gives it: 0, the reason,
// or -3 for an invalid handle. One that keeps the handle for a retry holds
// its log lines: a failure reaches the caller as an exception with its
// reason, so its lines go.
jint commitToOriginOf(JNIEnv *env, jint handle, jstring journalDir, imglib::AfterCommit after) {
    std::string dir;
    imglib::clearFailure();
    if (!journalFolderFromJava(env, journalDir, &dir)) dir.clear();
    std::optional<imglib::LogHold> hold;
    if (after == imglib::AfterCommit::KeepHandle) hold.emplace();
    imglib::HandleCommit commit = imglib::commitToOrigin(handle, dir, after);
    if (commit.invalidHandle) return imglib::kInvalidHandle;
    if (commit.result.written) return static_cast<jint>(imglib::FailureReason::None);
    if (hold) hold->dropFailureLines();
    return static_cast<jint>(commit.result.reason);
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_openReaderFd(JNIEnv *env, jclass /*cls*/,
                                                                          jint fd, jstring journalDir) {
    return openOn(env, fd, journalDir, imglib::OpenFor::Reading);
}

JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_openEditorFd(JNIEnv *env, jclass /*cls*/,
                                                                          jint fd, jstring journalDir) {
    return openOn(env, fd, journalDir, imglib::OpenFor::Editing);
}

JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_commitToOrigin(JNIEnv *env, jclass /*cls*/,
                                                                            jint handle,
                                                                            jstring journalDir) {
    return commitToOriginOf(env, handle, journalDir, imglib::AfterCommit::EndHandle);
}

JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_commitToOriginKeeping(JNIEnv *env,
                                                                                   jclass /*cls*/,
                                                                                   jint handle,
                                                                                   jstring journalDir) {
    return commitToOriginOf(env, handle, journalDir, imglib::AfterCommit::KeepHandle);
}

JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_descriptorNumber(JNIEnv *env,
                                                                              jclass /*cls*/,
                                                                              jobject fileDescriptor) {
    if (env == nullptr || fileDescriptor == nullptr) return -1;
    return numberOf(env, fileDescriptor);
}

}  // extern "C"
