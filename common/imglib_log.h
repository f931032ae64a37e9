// The one way this library logs: Android's log under the fixed tag "IMGLIB".
#ifndef IMAGELIB_COMMON_IMGLIB_LOG_H
#define IMAGELIB_COMMON_IMGLIB_LOG_H

#include <android/log.h>

#include "log_hold.h"

#define IMGLIB_LOG_TAG "IMGLIB"

// A macro rather than a function so that the format and its arguments reach
// __android_log_print as written, and the compiler checks them. Inside a
// LogHold (the Java API's natives) the line is kept back until the call's
// outcome is known.
#define IMGLIB_LOG(priority, ...)                                  \
    (::imglib::logHeld() ? ::imglib::holdLogLine((priority), __VA_ARGS__) \
                         : (void)__android_log_print((priority), IMGLIB_LOG_TAG, __VA_ARGS__))

#define IMGLIB_LOGD(...) IMGLIB_LOG(ANDROID_LOG_DEBUG, __VA_ARGS__)
#define IMGLIB_LOGW(...) IMGLIB_LOG(ANDROID_LOG_WARN, __VA_ARGS__)
#define IMGLIB_LOGE(...) IMGLIB_LOG(ANDROID_LOG_ERROR, __VA_ARGS__)

#endif  // IMAGELIB_COMMON_IMGLIB_LOG_H
