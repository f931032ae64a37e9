// The results of the calls on a handle, as ImageLib's calls give them
// (internal to the library): the Java API's calls keep the same numbers.
#ifndef IMAGELIB_EXIF_HANDLE_RESULTS_H
#define IMAGELIB_EXIF_HANDLE_RESULTS_H

#include <jni.h>

namespace imglib {

constexpr jint kStored = 0;
constexpr jint kRefused = -1;
constexpr jint kInvalidHandle = -3;

}  // namespace imglib

#endif  // IMAGELIB_EXIF_HANDLE_RESULTS_H
