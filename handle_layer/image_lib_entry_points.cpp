// The exported native methods of com.quorvel.imagelib.ImageLib. Each one
// forgets the thread's last failure reason and forwards to the handle-layer
// function of the same name.
#include "image_lib_natives.h"

#include "exif_handle.h"
#include "failure_reason.h"

extern "C" {

JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ImageLib_readExifDataBegin(JNIEnv *env,
                                                                            jclass cls,
                                                                            jstring path) {
    imglib::clearFailure();
    return readExifDataBegin(env, cls, path);
}

JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ImageLib_readExifDataEnd(JNIEnv *env, jclass cls,
                                                                          jint handle) {
    imglib::clearFailure();
    return readExifDataEnd(env, cls, handle);
}

JNIEXPORT jstring JNICALL Java_com_quorvel_imagelib_ImageLib_getExifTagString(JNIEnv *env,
                                                                              jclass cls,
                                                                              jint handle,
                                                                              jint ifd, jint tag) {
    imglib::clearFailure();
    return getExifTagString(env, cls, handle, ifd, tag);
}

JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ImageLib_getExifTagInt(JNIEnv *env, jclass cls,
                                                                        jint handle, jint ifd,
                                                                        jint tag) {
    imglib::clearFailure();
    return getExifTagInt(env, cls, handle, ifd, tag);
}

JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ImageLib_setExifTagInt(JNIEnv *env, jclass cls,
                                                                        jint handle, jint ifd,
                                                                        jint tag, jint value) {
    imglib::clearFailure();
    return setExifTagInt(env, cls, handle, ifd, tag, value);
}

JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ImageLib_modifyExifDataBegin(JNIEnv *env,
                                                                              jclass cls,
                                                                              jstring path) {
    imglib::clearFailure();
    return modifyExifDataBegin(env, cls, path);
}

JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ImageLib_modifyExifDataEnd(JNIEnv *env,
                                                                            jclass cls,
                                                                            jint handle,
                                                                            jstring path) {
    imglib::clearFailure();
    return modifyExifDataEnd(env, cls, handle, path);
}

}  // extern "C"
