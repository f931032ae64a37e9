// Test-only native side of com.quorvel.imagelib.TestDescriptors: descriptors
// that Java cannot open itself (O_PATH), for the tests of what the library
// says about them.
#include <fcntl.h>
#include <jni.h>
#include <unistd.h>

extern "C" {

JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_TestDescriptors_openPathOnly(JNIEnv *env, jclass,
                                                                              jstring path) {
    const char *chars = env->GetStringUTFChars(path, nullptr);
    if (chars == nullptr) return -1;
    int fd = open(chars, O_PATH | O_CLOEXEC);
    env->ReleaseStringUTFChars(path, chars);
    return fd;
}

JNIEXPORT void JNICALL Java_com_quorvel_imagelib_TestDescriptors_close(JNIEnv *, jclass, jint fd) {
    close(fd);
}

}  // extern "C"
