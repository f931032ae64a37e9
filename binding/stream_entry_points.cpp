// The exported native methods of com.quorvel.imagelib.ExifNative that serve
// photos read as streams (an InputStream, a pipe or a socket): a reader over
// an EXIF block the Java layer has read, what a descriptor can be used for,
// and reads from a stream descriptor. Each only converts its arguments and
// forwards to the core.
#include <jni.h>

#include <vector>

#include "descriptor_kind.h"
#include "failure_reason.h"
#include "photo_opens.h"

extern "C" {

JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_openReaderBlock(JNIEnv *env, jclass /*cls*/,
                                                                             jbyteArray block) {
    imglib::clearFailure();
    if (env == nullptr) {
        imglib::noteFailure(imglib::FailureReason::IoError);
        return 0;
    }
    try {
        std::vector<unsigned char> bytes;
        if (block != nullptr) {
            bytes.resize(static_cast<std::size_t>(env->GetArrayLength(block)));
            if (!bytes.empty()) {
                env->GetByteArrayRegion(block, 0, static_cast<jsize>(bytes.size()),
                                        reinterpret_cast<jbyte *>(bytes.data()));
            }
        }
        return imglib::openOnBlock(bytes.data(), bytes.size()).handle;
    } catch (...) {
        imglib::noteFailure(imglib::FailureReason::IoError);
        return 0;
    }
}

JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_descriptorKind(JNIEnv * /*env*/,
                                                                            jclass /*cls*/, jint fd) {
    return static_cast<jint>(imglib::descriptorKind(fd));
}

JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_readStream(JNIEnv *env, jclass /*cls*/,
                                                                        jint fd, jbyteArray into,
                                                                        jint offset, jint length) {
    imglib::clearFailure();
    if (env == nullptr || into == nullptr || offset < 0 || length < 0 ||
        offset > env->GetArrayLength(into) - length) {
        imglib::noteFailure(imglib::FailureReason::IoError);
        return -2;
    }
    if (length == 0) return 0;
    // A read may give fewer bytes than asked for: at most one chunk here.
    unsigned char chunk[8192];
    std::size_t wanted = static_cast<std::size_t>(length) < sizeof chunk ? static_cast<std::size_t>(length)
                                                                         : sizeof chunk;
    long n = imglib::readFromStream(fd, chunk, wanted);
    if (n < 0) return -2;
    if (n == 0) return -1;
    env->SetByteArrayRegion(into, offset, static_cast<jsize>(n), reinterpret_cast<const jbyte *>(chunk));
    return static_cast<jint>(n);
}

}  // extern "C"
