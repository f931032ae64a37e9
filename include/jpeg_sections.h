/* The earlier name of jpeg_layer.h, kept so that programs written against it
 * still compile unchanged. New code includes jpeg_layer.h. */
#ifndef IMAGELIB_JPEG_SECTIONS_COMPAT_H
#define IMAGELIB_JPEG_SECTIONS_COMPAT_H

#include "jpeg_layer.h"

#endif /* IMAGELIB_JPEG_SECTIONS_COMPAT_H */
