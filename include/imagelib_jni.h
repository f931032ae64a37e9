/* The earlier name of image_lib_natives.h, kept so that programs written against it
 * still compile unchanged. New code includes image_lib_natives.h. */
#ifndef IMAGELIB_JNI_COMPAT_H
#define IMAGELIB_JNI_COMPAT_H

#include "image_lib_natives.h"

#endif /* IMAGELIB_JNI_COMPAT_H */
