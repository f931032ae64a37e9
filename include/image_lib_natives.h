/* The native methods of com.quorvel.imagelib.ImageLib. Each forwards its
 * arguments unchanged to the handle-layer function of the same name. */
#ifndef IMAGELIB_IMAGE_LIB_NATIVES_H
#define IMAGELIB_IMAGE_LIB_NATIVES_H

#include <jni.h>

#ifdef __cplusplus
extern "C" {
#endif

JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ImageLib_readExifDataBegin(JNIEnv *env,
                                                                            jclass cls,
                                                                            jstring path);
JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ImageLib_readExifDataEnd(JNIEnv *env, jclass cls,
                                                                          jint handle);
JNIEXPORT jstring JNICALL Java_com_quorvel_imagelib_ImageLib_getExifTagString(JNIEnv *env,
                                                                              jclass cls,
                                                                              jint handle,
                                                                              jint ifd, jint tag);
JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ImageLib_getExifTagInt(JNIEnv *env, jclass cls,
                                                                        jint handle, jint ifd,
                                                                        jint tag);
JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ImageLib_setExifTagInt(JNIEnv *env, jclass cls,
                                                                        jint handle, jint ifd,
                                                                        jint tag, jint value);
JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ImageLib_modifyExifDataBegin(JNIEnv *env,
                                                                              jclass cls,
                                                                              jstring path);
JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ImageLib_modifyExifDataEnd(JNIEnv *env,
                                                                            jclass cls,
                                                                            jint handle,
                                                                            jstring path);

#ifdef __cplusplus
}
#endif

#endif /* IMAGELIB_IMAGE_LIB_NATIVES_H */
