// The one place where a handle's tags are committed into a photo: at a
// path, or into the photo the handle was opened from (internal to the
// library). Every commit of both APIs comes here; their adapters convert
// Java's arguments and results, and take or hold the handle's record.
//
// A commit into the photo the handle was read from edits the block the
// photo stores now, changing only what the calls changed; into any other
// file (or when the calls' record of the edits was lost) it writes the
// model as libexif lays it out. Each commit forgets the thread's last
// failure first; a commit that writes nothing gives the nearest cause
// noted along the way, else IoError.
#ifndef IMAGELIB_OPEN_COMMIT_HANDLE_COMMITS_H
#define IMAGELIB_OPEN_COMMIT_HANDLE_COMMITS_H

#include <string>

#include "exif_handle.h"
#include "handle_api.h"

namespace imglib {

// What becomes of the handle: ended (and freed) whatever the result, or
// kept live for another commit or its end. A commit that keeps it (the
// Java editor's, which may be retried much later) writes into the photo it
// read only while that photo is as it was then (ChangedSinceOpened
// otherwise), and knows the photo by any name of the same file: a retry
// must not write an older set of tags over another program's edit. One
// that ends it edits the photo as it stands under the lock, known by the
// very path it was opened at.
enum class AfterCommit { EndHandle, KeepHandle };

// Writes the tags of a record the caller has (held, or taken out for its
// end, as after says) as the new EXIF block of the file at path. ImageLib:
// no thumbnail, its segment rules. JavaApi: everything else kept. An empty
// path (NoSuchFile) or a record without EXIF data (IoError) writes nothing.
CommitResult commitRecordAtPath(EXIF_HANDLE *record, const std::string &path, HandleApi api,
                                AfterCommit after) noexcept;

// Writes the record's tags into the photo it was opened from: through its
// descriptor (its journal in journalDir, or in the folder given at the open
// when journalDir is empty), else at the path the handle layer's open kept
// (as commitRecordAtPath for the Java API). A record of neither is refused
// with NoSuchFile ("NG - the handle was opened from no file").
CommitResult commitRecordToOrigin(EXIF_HANDLE *record, const std::string &journalDir,
                                  AfterCommit after) noexcept;

// The handle's commit into its origin, for callers whose arguments are
// converted already. invalidHandle (logged "NG - Invalid handle.") when the
// handle names no live record.
struct HandleCommit {
    bool invalidHandle = false;
    CommitResult result;
};
HandleCommit commitToOrigin(jint handle, const std::string &journalDir, AfterCommit after) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_OPEN_COMMIT_HANDLE_COMMITS_H
