// The Java editor's commit: the handle stays live when the write fails, so
// that the same editor can commit again once the cause is fixed (write
// access granted, room made); the caller ends it after a commit that
// succeeded. A commit into the photo the editor was opened from checks,
// under the exclusive lock and before anything is written, that no one
// else changed the photo since the open: a retry much later must not write
// an older set of tags over another program's edit.
#ifndef IMAGELIB_EXIF_RETRYABLE_COMMIT_H
#define IMAGELIB_EXIF_RETRYABLE_COMMIT_H

#include <jni.h>

#include <string>

namespace imglib {

// Writes the handle's tags as the new EXIF block of the file at path (in
// place, thumbnail left out, as modifyExifDataEnd). 0 once written, else
// the FailureReason with the handle still live and its tags as they were;
// kInvalidHandle for a handle that names no live record. Logs nothing for
// a failure it gives a reason for.
jint commitKeepingHandle(JNIEnv *env, jint handle, jstring path) noexcept;

// The same into the photo the handle was opened from through a descriptor
// (journal in journalDir, or in the folder given at the open when empty).
jint commitToOriginKeepingHandle(jint handle, const std::string &journalDir) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_EXIF_RETRYABLE_COMMIT_H
