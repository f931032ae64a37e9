/* The earlier name of exif_native_natives.h, kept so that programs written against it
 * still compile unchanged. New code includes exif_native_natives.h. */
#ifndef IMAGELIB_EXIF_NATIVE_COMPAT_H
#define IMAGELIB_EXIF_NATIVE_COMPAT_H

#include "exif_native_natives.h"

#endif /* IMAGELIB_EXIF_NATIVE_COMPAT_H */
