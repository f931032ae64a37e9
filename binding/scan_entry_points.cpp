// ExifNative's scan natives: one photo per call, opened, read and closed,
// its entries written into the caller's arrays (ExifScan's layout). No
// handle is issued and nothing stays behind.
#include "exif_native_natives.h"

#include <string>
#include <vector>

#include "java_path.h"
#include "photo_scan.h"

namespace {

constexpr jint kNoRoom = -1;
constexpr jint kBadArguments = -2;
constexpr jsize kKeysOnStack = 64;

// The photo's status, entry offsets and entries in the caller's arrays:
// slots[slotAt] is 1 (opened, "MM" block), 3 (opened, "II") or -reason, the
// keyCount slots behind it each entry's offset in out (or -1); the entries
// go into out from outAt. The bytes written, or kNoRoom (slots[slotAt]
// then holds how many bytes the entries need).
jint writeScan(JNIEnv *env, const imglib::ScannedPhoto &photo, jbyteArray out, jint outAt, jintArray slots,
               jint slotAt, jsize keyCount) {
    const jsize needed = static_cast<jsize>(photo.entries.size());
    if (needed > env->GetArrayLength(out) - outAt) {
        env->SetIntArrayRegion(slots, slotAt, 1, &needed);
        return kNoRoom;
    }
    const jint status = photo.opened ? (photo.littleEndian ? 3 : 1) : -static_cast<jint>(photo.reason);
    env->SetIntArrayRegion(slots, slotAt, 1, &status);
    if (!photo.opened) return 0;
    jint offsets[kKeysOnStack];
    std::vector<jint> more;
    jint *at = keyCount <= kKeysOnStack ? offsets : (more.resize(static_cast<std::size_t>(keyCount)), more.data());
    for (jsize k = 0; k < keyCount; ++k) {
        const std::int32_t offset = photo.offsets[static_cast<std::size_t>(k)];
        at[k] = offset < 0 ? -1 : outAt + offset;
    }
    env->SetIntArrayRegion(slots, slotAt + 1, keyCount, at);
    if (needed > 0) {
        env->SetByteArrayRegion(out, outAt, needed, reinterpret_cast<const jbyte *>(photo.entries.data()));
    }
    return needed;
}

// Checks the arrays and reads the keys; false for arguments ExifScan never
// passes.
bool readKeys(JNIEnv *env, jintArray keys, jbyteArray out, jint outAt, jintArray slots, jint slotAt,
              std::vector<std::int32_t> *into) {
    if (env == nullptr || keys == nullptr || out == nullptr || slots == nullptr) return false;
    const jsize keyCount = env->GetArrayLength(keys);
    if (outAt < 0 || outAt > env->GetArrayLength(out) || slotAt < 0 ||
        static_cast<jlong>(slotAt) + 1 + keyCount > env->GetArrayLength(slots)) {
        return false;
    }
    into->resize(static_cast<std::size_t>(keyCount));
    if (keyCount > 0) env->GetIntArrayRegion(keys, 0, keyCount, reinterpret_cast<jint *>(into->data()));
    return true;
}

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_scanPath(JNIEnv *env, jclass, jstring path,
                                                                     jintArray keys, jbyteArray out,
                                                                     jint outAt, jintArray slots,
                                                                     jint slotAt) {
    try {
        std::vector<std::int32_t> keyList;
        if (path == nullptr || !readKeys(env, keys, out, outAt, slots, slotAt, &keyList)) return kBadArguments;
        imglib::ScannedPhoto photo;
        imglib::JavaPath converted = imglib::javaPath(env, path);
        if (converted.status != imglib::JavaPath::Usable) {
            photo.reason = converted.status == imglib::JavaPath::HoldsNul ? imglib::FailureReason::NoSuchFile
                                                                           : imglib::FailureReason::IoError;
        } else {
            imglib::scanPhotoAtPath(converted.utf8, keyList.data(), keyList.size(), &photo);
        }
        return writeScan(env, photo, out, outAt, slots, slotAt, static_cast<jsize>(keyList.size()));
    } catch (...) {
        return kBadArguments;  // no memory for the keys
    }
}

JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_scanDescriptor(JNIEnv *env, jclass, jint fd,
                                                                           jintArray keys, jbyteArray out,
                                                                           jint outAt, jintArray slots,
                                                                           jint slotAt) {
    try {
        std::vector<std::int32_t> keyList;
        if (!readKeys(env, keys, out, outAt, slots, slotAt, &keyList)) return kBadArguments;
        imglib::ScannedPhoto photo;
        imglib::scanPhotoOfDescriptor(fd, keyList.data(), keyList.size(), &photo);
        return writeScan(env, photo, out, outAt, slots, slotAt, static_cast<jsize>(keyList.size()));
    } catch (...) {
        return kBadArguments;
    }
}

}  // extern "C"
