// What the core's opens and commits are asked and what they give back
// (internal to the library): plain C++ values, so that the adapters of
// both APIs (ImageLib's in handle_layer/, ExifNative's in binding/) only
// move values between Java and these.
#ifndef IMAGELIB_OPEN_COMMIT_HANDLE_API_H
#define IMAGELIB_OPEN_COMMIT_HANDLE_API_H

#include <jni.h>

#include "failure_reason.h"

namespace imglib {

// Whose promises an open or a commit keeps. The two differ in what a
// missing, unreadable or EXIF-less photo gives, which log lines tell of
// it, and which segments a commit keeps:
enum class HandleApi {
    // ImageLib's natives and the handle layer's functions (exif_handle.h):
    // a reader needs an EXIF block, an editor starts empty on anything it
    // cannot read; a commit writes no thumbnail, drops APP0, foreign APP1s
    // and every COM after the first, and puts the new APP1 first.
    ImageLib,
    // ExifReader and ExifEditor: a reader of a JPEG without EXIF has no
    // tags, an editor refuses a photo it cannot read, every failure has its
    // reason; a commit keeps everything it was not asked to change and
    // leaves a photo alone that someone else changed since the open.
    JavaApi,
};

enum class OpenFor { Reading, Editing };

// An open: the handle, or 0 and the reason no handle was opened.
struct OpenResult {
    jint handle = 0;
    FailureReason reason = FailureReason::None;
};

// A commit: whether the photo holds the new block, and the reason when it
// does not (the photo is then as it was).
struct CommitResult {
    bool written = false;
    FailureReason reason = FailureReason::None;
};

}  // namespace imglib

#endif  // IMAGELIB_OPEN_COMMIT_HANDLE_API_H
