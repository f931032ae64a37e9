// ExifNative's native methods on what a handle tells of its photo beyond
// the entries (see exif/stored_queries.h). Nothing thrown gets out.
#include "exif_native_natives.h"

#include <cstdint>
#include <vector>

#include "handle_results.h"
#include "failure_reason.h"
#include "stored_queries.h"

extern "C" {

JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_byteOrder(JNIEnv *, jclass,
                                                                                jint handle) {
    // Cleared first, so that a reason read afterwards cannot be left over from an earlier call on
    // this thread.
    imglib::clearFailure();
    return imglib::blockByteOrder(handle);
}

JNIEXPORT jlongArray JNICALL Java_com_quorvel_imagelib_ExifNative_valueRange(
    JNIEnv *env, jclass, jint handle, jint ifd, jint tag) {
    imglib::clearFailure();
    // Left unset here: the values are read only once storedValueRange has returned true.
    std::int64_t range[2];
    if (env == nullptr || !imglib::storedValueRange(handle, ifd, tag, range)) return nullptr;
    jlongArray array = env->NewLongArray(2);
    if (array != nullptr) {
        // std::int64_t and jlong may be distinct types of the same width, so each value is
        // converted instead of passing range itself.
        const jlong values[2] = {static_cast<jlong>(range[0]), static_cast<jlong>(range[1])};
        env->SetLongArrayRegion(array, 0, 2, values);
    }
    return array;
}

// Null means no packet could be given; a packet of zero bytes that storedXmp reports as found
// comes back as an empty array instead.
JNIEXPORT jbyteArray JNICALL Java_com_quorvel_imagelib_ExifNative_getXmp(JNIEnv *env, jclass,
                                                                                   jint handle) {
    imglib::clearFailure();
    // Filling the vector can throw, and a C++ exception must not unwind into the VM.
    try {
        std::vector<std::uint8_t> packet;
        if (env == nullptr || !imglib::storedXmp(handle, &packet)) return nullptr;
        jsize length = static_cast<jsize>(packet.size());
        jbyteArray array = env->NewByteArray(length);
        if (array != nullptr && length > 0) {
            env->SetByteArrayRegion(array, 0, length, reinterpret_cast<const jbyte *>(packet.data()));
        }
        return array;
    } catch (...) {
        return nullptr;
    }
}

// A null packet is refused before the handle is looked at, while a zero-length array does reach
// replaceXmp, with size 0 and a data pointer that may be null.
JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_setXmp(JNIEnv *env, jclass,
                                                                             jint handle,
                                                                             jbyteArray packet) {
    imglib::clearFailure();
    if (env == nullptr || packet == nullptr) return imglib::kRefused;
    try {
        jsize length = env->GetArrayLength(packet);
        // The bytes are copied out, so no array elements stay pinned and nothing needs releasing
        // on any return path.
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
        if (length > 0) env->GetByteArrayRegion(packet, 0, length, reinterpret_cast<jbyte *>(bytes.data()));
        return imglib::replaceXmp(handle, bytes.data(), bytes.size());
    } catch (...) {
        return imglib::kRefused;
    }
}

}  // extern "C"
