// What a commit of a modify handle asks of the rewrite (internal to the
// library): the handle's model, its recorded edits when the commit goes
// into the photo they were read from, and the segment rules of the API.
#ifndef IMAGELIB_EXIF_HANDLE_COMMIT_H
#define IMAGELIB_EXIF_HANDLE_COMMIT_H

#include <jni.h>

#include "block_edits.h"
#include "commit_flow.h"
#include "exif_handle.h"

namespace imglib {

enum class CommitApi {
    // ImageLib's natives: no thumbnail written, APP0, foreign APP1s and
    // every COM after the first dropped, the new APP1 first.
    Natives,
    // ExifEditor: everything kept that was not asked to change.
    Editor,
};

// The request for a commit of record into its origin (atOrigin: the photo
// the model was read from) or another file. *edits holds what the request
// points at.
CommitRequest commitRequestFor(EXIF_HANDLE *record, CommitApi api, bool atOrigin, BlockEdits *edits);

// modifyExifDataEnd's work for either API: ends the handle, then writes
// its data into the file at path. 0, -1 or -3 as modifyExifDataEnd gives.
jint endAndCommitAtPath(JNIEnv *env, jint handle, jstring path, CommitApi api) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_EXIF_HANDLE_COMMIT_H
