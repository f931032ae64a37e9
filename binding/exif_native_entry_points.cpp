// The exported native methods of com.quorvel.imagelib.ExifNative on paths
// and on a handle's entries. Each one forgets the thread's last failure
// reason (but lastFailure, which reports it), moves its arguments out of
// Java, calls the core (open_commit/ for opens and commits, exif/ for the
// entries) and hands the result back. Nothing thrown gets out; when the VM
// cannot make an array the call gives null and leaves the VM's
// OutOfMemoryError pending.
#include "exif_native_natives.h"

#include <memory>
#include <string>
#include <vector>

#include "entry_reads.h"
#include "entry_store.h"
#include "exif_handle.h"
#include "failure_detail.h"
#include "failure_reason.h"
#include "handle_commits.h"
#include "handle_record.h"
#include "handle_results.h"
#include "imglib_log.h"
#include "java_path.h"
#include "java_string_copy.h"
#include "log_hold.h"
#include "photo_opens.h"
#include "tag_names.h"
#include "tag_writes.h"

namespace {

// An open of the Java API at a path: a failure reaches the caller as an
// exception with its reason, so its log lines go.
jint openAt(JNIEnv *env, jstring path, imglib::OpenFor purpose) {
    imglib::LogHold hold;
    std::string utf8;
    if (path == nullptr) {
        IMGLIB_LOGE("NG - filePath is null.");
    } else if (env == nullptr) {
        IMGLIB_LOGE("NG - JNIEnv is null.");
    }
    jint handle = 0;
    if (imglib::pathForJavaApi(env, path, &utf8)) {
        handle = imglib::openAtPath(utf8, purpose, imglib::HandleApi::JavaApi).handle;
    }
    if (handle == 0) hold.dropFailureLines();
    return handle;
}

// A commit's result as ExifNative gives it: 0 or the reason.
jint reasonCode(const imglib::CommitResult &result) {
    return static_cast<jint>(result.written ? imglib::FailureReason::None : result.reason);
}

// The Java API's commit of a record at the path a Java string names.
jint commitRecordAt(EXIF_HANDLE *record, JNIEnv *env, jstring path, imglib::AfterCommit after) {
    std::string utf8;
    if (!imglib::pathForJavaApi(env, path, &utf8)) {
        return static_cast<jint>(imglib::lastFailure());
    }
    return reasonCode(imglib::commitRecordAtPath(record, utf8, imglib::HandleApi::JavaApi, after));
}

// An empty vector gives a Java array of length 0, not null, so the caller can tell an entry
// without bytes from a failed call.
jbyteArray toByteArray(JNIEnv *env, const std::vector<unsigned char> &bytes) {
    jsize length = static_cast<jsize>(bytes.size());
    jbyteArray array = env->NewByteArray(length);
    // With a null array an exception is already pending, and no further array call may be made. An
    // empty vector has nothing to copy, and its data() may be null.
    if (array != nullptr && length > 0) {
        env->SetByteArrayRegion(array, 0, length, reinterpret_cast<const jbyte *>(bytes.data()));
    }
    return array;
}

// Keeps the same contract as toByteArray: an empty list gives an empty array, and null means that
// the VM could not make one.
jintArray toIntArray(JNIEnv *env, const std::vector<jint> &values) {
    jsize length = static_cast<jsize>(values.size());
    jintArray array = env->NewIntArray(length);
    if (array != nullptr && length > 0) {
        env->SetIntArrayRegion(array, 0, length, values.data());
    }
    return array;
}

// The bytes of a Java array. Throws std::bad_alloc when memory runs out.
std::vector<unsigned char> bytesOf(JNIEnv *env, jbyteArray array) {
    // The array must not be null here, as GetArrayLength does not accept it; setEntry checks
    // before it calls.
    jsize length = env->GetArrayLength(array);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(length));
    if (length > 0) {
        // The region call copies into memory that the vector owns, so there is nothing to hand
        // back to the VM afterwards, on an error path either.
        env->GetByteArrayRegion(array, 0, length, reinterpret_cast<jbyte *>(bytes.data()));
    }
    return bytes;
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_openReader(JNIEnv *env, jclass,
                                                                       jstring path) {
    imglib::clearFailure();
    return openAt(env, path, imglib::OpenFor::Reading);
}

JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_openEditor(JNIEnv *env, jclass,
                                                                       jstring path) {
    imglib::clearFailure();
    // No path at all starts an empty set of tags.
    if (path == nullptr) return imglib::openEmptyEditor(imglib::HandleApi::JavaApi).handle;
    return openAt(env, path, imglib::OpenFor::Editing);
}

JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_close(JNIEnv *, jclass, jint handle) {
    imglib::clearFailure();
    return imglib::endHandle(handle) ? imglib::kStored : imglib::kInvalidHandle;
}

JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_commit(JNIEnv *env, jclass,
                                                                   jint handle, jstring path) {
    imglib::clearFailure();
    // Ended before anything else, and freed on return, whatever the result.
    imglib::EndedRecord record = imglib::endHandleOrLog(handle);
    if (!record) return imglib::kInvalidHandle;
    return commitRecordAt(record.get(), env, path, imglib::AfterCommit::EndHandle);
}

// Leaves the reason in place, so asking twice gives the same answer. Java must ask on the thread
// whose call failed, and before that thread makes another call that clears the reason. The enum's
// number crosses as it is: NotAJpeg arrives as 3.
JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_lastFailure(JNIEnv *, jclass) {
    return static_cast<jint>(imglib::lastFailure());
}

JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_commitKeeping(JNIEnv *env, jclass,
                                                                          jint handle,
                                                                          jstring path) {
    imglib::clearFailure();
    // A failure reaches the caller as an exception with its reason, and the
    // handle stays live for a retry.
    imglib::LogHold hold;
    imglib::HeldRecord record(handle);
    if (!record) return imglib::kInvalidHandle;
    jint reason = commitRecordAt(record.get(), env, path, imglib::AfterCommit::KeepHandle);
    if (reason != 0) hold.dropFailureLines();
    return reason;
}

JNIEXPORT jstring JNICALL Java_com_quorvel_imagelib_ExifNative_lastFailureDetail(JNIEnv *env,
                                                                                jclass) {
    const std::string &detail = imglib::lastFailureDetail();
    if (env == nullptr || detail.empty()) {
        return nullptr;
    }
    // Folder names come from the file system: any byte may be in them, and
    // NewStringUTF takes modified UTF-8 only, so anything else goes as '?'.
    std::string safe;
    try {
        safe.reserve(detail.size());
        for (unsigned char c : detail) {
            safe.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?');
        }
    } catch (...) {
        return nullptr;
    }
    return env->NewStringUTF(safe.c_str());
}

JNIEXPORT jbyteArray JNICALL Java_com_quorvel_imagelib_ExifNative_getEntry(JNIEnv *env, jclass,
                                                                           jint handle, jint ifd,
                                                                           jint tag) {
    // noteFailure keeps the first reason it is given. Without this, a 3 left by an earlier call
    // would stay and hide the 5 that this call might note.
    imglib::clearFailure();
    try {
        std::vector<unsigned char> bytes;
        // env is tested first, so without one the core is not asked for bytes that could not be
        // handed back.
        if (env == nullptr || !imglib::readEntryBytes(handle, ifd, tag, &bytes)) {
            return nullptr;
        }
        return toByteArray(env, bytes);
    } catch (...) {
        // A C++ exception, such as bad_alloc from the vector, must not unwind into the VM, so it
        // ends here as a plain null.
        return nullptr;
    }
}

JNIEXPORT jintArray JNICALL Java_com_quorvel_imagelib_ExifNative_listTags(JNIEnv *env, jclass,
                                                                          jint handle) {
    imglib::clearFailure();
    try {
        std::vector<jint> tags;
        // False from the core becomes null, while a handle whose list is empty still gives an
        // array, of length 0.
        if (env == nullptr || !imglib::listEntryTags(handle, &tags)) {
            return nullptr;
        }
        return toIntArray(env, tags);
    } catch (...) {
        return nullptr;
    }
}

JNIEXPORT jbyteArray JNICALL Java_com_quorvel_imagelib_ExifNative_getThumbnail(JNIEnv *env,
                                                                               jclass,
                                                                               jint handle) {
    imglib::clearFailure();
    try {
        std::vector<unsigned char> bytes;
        // When this call gives null and lastFailure() then gives 0, no cause was noted on the way.
        if (env == nullptr || !imglib::readThumbnail(handle, &bytes)) {
            return nullptr;
        }
        return toByteArray(env, bytes);
    } catch (...) {
        return nullptr;
    }
}

JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_setEntry(JNIEnv *env, jclass,
                                                                     jint handle, jint ifd,
                                                                     jint tag, jint format,
                                                                     jint components,
                                                                     jbyteArray data) {
    imglib::clearFailure();
    try {
        // env is needed only to read the array, so a call with null data goes on to the core
        // without it.
        if (data != nullptr && env == nullptr) {
            return imglib::kRefused;
        }
        std::vector<unsigned char> bytes;
        if (data != nullptr) {
            bytes = bytesOf(env, data);
        }
        // Null data arrives as a null pointer with size 0. The bytes belong to a local vector that
        // dies on return, so the core must copy whatever it keeps.
        return imglib::storeEntry(handle, ifd, tag, format, components,
                                  data != nullptr ? bytes.data() : nullptr, bytes.size());
    } catch (...) {
        return imglib::kRefused;  // no memory for a copy of data: nothing stored
    }
}

JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_setInt(JNIEnv *, jclass, jint handle,
                                                                   jint ifd, jint tag, jint value) {
    imglib::clearFailure();
    return imglib::writeTagInt(handle, ifd, tag, value);
}

// Only numbers cross here, so neither env nor a copy of Java data is needed.
JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_removeEntry(JNIEnv *, jclass,
                                                                        jint handle, jint ifd,
                                                                        jint tag) {
    imglib::clearFailure();
    return imglib::removeEntryOf(handle, ifd, tag);
}

JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_removeThumbnail(JNIEnv *, jclass,
                                                                            jint handle) {
    imglib::clearFailure();
    return imglib::removeThumbnailOf(handle);
}

JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_tagByName(JNIEnv *env, jclass,
                                                                      jstring name) {
    imglib::clearFailure();
    // Names are ASCII: the VM's bytes are compared as they are.
    std::unique_ptr<char[]> chars(name != nullptr ? allocAndConvertString(env, name) : nullptr);
    // The buffer comes from new[], which the char[] form of unique_ptr matches with delete[]. A
    // null name, a null env and a failed conversion all leave chars empty and give -1.
    return chars ? imglib::tagOfName(chars.get()) : -1;
}

JNIEXPORT jstring JNICALL Java_com_quorvel_imagelib_ExifNative_tagName(JNIEnv *env, jclass,
                                                                       jint ifd, jint tag) {
    imglib::clearFailure();
    const char *name = imglib::tagNameIn(ifd, tag);
    // NewStringUTF builds a Java string of its own from the characters, so name is only read here
    // and is not freed.
    return name != nullptr && env != nullptr ? env->NewStringUTF(name) : nullptr;
}

}  // extern "C"
