// Creating, issuing and finding handle records (internal to the library).
#ifndef IMAGELIB_EXIF_HANDLE_RECORD_H
#define IMAGELIB_EXIF_HANDLE_RECORD_H

#include <jni.h>

#include "exif_handle.h"

namespace imglib {

// A new live record: both signature words set, no path, no EXIF data.
// Null when memory runs out.
EXIF_HANDLE *newHandleRecord() noexcept;

// Hands a record out as a handle. When no handle can be issued the record
// is released and the result is 0.
jint issueHandle(JNIEnv *env, EXIF_HANDLE *record) noexcept;

// The live record that a handle names. When there is none, logs
// "NG - Invalid handle." and returns null.
EXIF_HANDLE *liveRecordOrLog(jint handle) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_EXIF_HANDLE_RECORD_H
