#include "handle_commits.h"

#include <sys/stat.h>

#include "block_edits.h"
#include "commit_flow.h"
#include "handle_record.h"
#include "imglib_log.h"
#include "thumbnail_left_out.h"
#include "xmp_segment.h"

namespace imglib {
namespace {

CommitResult resultOf(bool written) {
    if (written) {
        clearFailure();
        return CommitResult{true, FailureReason::None};
    }
    noteFailure(FailureReason::IoError);  // when nothing nearer was noted
    return CommitResult{false, lastFailure()};
}

// Whether a commit compares the photo with what it was at the open (see
// AfterCommit).
bool comparesWithOpen(HandleApi api, AfterCommit after) {
    return api == HandleApi::JavaApi && after == AfterCommit::KeepHandle;
}

// Whether path names the photo the handle read: its very path, or, for a
// commit that compares, another name of the same file (a relative one, a
// link); the lock's check settles it again, on the file it locked.
bool namesPhotoRead(const std::string &path, const HandleOrigin &origin, bool byIdentity) {
    if (origin.edits.tracked && path == origin.edits.openedPath) return true;
    if (!byIdentity) return false;
    struct stat st;
    return origin.openedAs.present && stat(path.c_str(), &st) == 0 && st.st_dev == origin.openedAs.device &&
           st.st_ino == origin.openedAs.inode;
}

// What the commit asks of the rewrite: the model, and, into the photo the
// handle read while its edits still describe the model, those edits (a
// copy in *edits, which the request points at) and, when it compares, what
// the photo was then.
CommitRequest requestFor(EXIF_HANDLE *record, HandleApi api, AfterCommit after, bool intoPhotoRead,
                         BlockEdits *edits) {
    CommitRequest request;
    request.model = record->exifData;
    request.rules = api == HandleApi::JavaApi ? SegmentRules::KeepEverything : SegmentRules::NewExifFirst;
    const HandleOrigin &origin = originOf(record);
    if (intoPhotoRead && editsDescribeModel(record)) {
        try {
            *edits = origin.edits.block;
            if (api == HandleApi::ImageLib) edits->removeThumbnail = true;  // it writes none
            request.edits = edits;
            request.editsOrder = origin.edits.order;
        } catch (...) {
            request.edits = nullptr;  // no memory for a copy: the model is written
        }
    }
    if (intoPhotoRead && comparesWithOpen(api, after)) request.atOpen = &origin.openedAs;
    return request;
}

bool writeAtPath(EXIF_HANDLE *record, const std::string &path, HandleApi api, AfterCommit after) {
    const HandleOrigin &origin = originOf(record);
    XmpReplacement xmp(origin.replacesXmp ? &origin.newXmp : nullptr);
    BlockEdits edits;
    const bool intoPhotoRead = namesPhotoRead(path, origin, comparesWithOpen(api, after));
    CommitRequest request = requestFor(record, api, after, intoPhotoRead, &edits);
    if (api == HandleApi::JavaApi) {
        return commitAtPath(path.c_str(), request) == 1;
    }
    // ImageLib writes no thumbnail: IFD1 goes out with it while the block
    // is laid out.
    ThumbnailLeftOut leftOut(record->exifData);
    if (!leftOut.ok()) {
        IMGLIB_LOGE("NG - no memory to leave IFD1 out");
        return false;
    }
    return commitAtPath(path.c_str(), request) == 1;
}

bool writeThroughDescriptor(EXIF_HANDLE *record, const std::string &journalDir, AfterCommit after) {
    HandleOrigin &origin = originOf(record);
    XmpReplacement xmp(origin.replacesXmp ? &origin.newXmp : nullptr);
    BlockEdits edits;
    CommitRequest request = requestFor(record, HandleApi::JavaApi, after, true, &edits);
    const std::string &dir = journalDir.empty() ? origin.journalDir : journalDir;
    return commitThroughDescriptor(origin.descriptor, dir, request) == 1;
}

}  // namespace

CommitResult commitRecordAtPath(EXIF_HANDLE *record, const std::string &path, HandleApi api,
                                AfterCommit after) noexcept {
    clearFailure();
    if (path.empty()) {
        noteFailure(FailureReason::NoSuchFile);  // no usable path: the file is not touched
        return resultOf(false);
    }
    leaveStoredBlock(record);  // a read handle is written as its model
    if (record->exifData == nullptr) {
        return resultOf(false);
    }
    try {
        return resultOf(writeAtPath(record, path, api, after));
    } catch (...) {
        return resultOf(false);
    }
}

CommitResult commitRecordToOrigin(EXIF_HANDLE *record, const std::string &journalDir,
                                  AfterCommit after) noexcept {
    clearFailure();
    leaveStoredBlock(record);
    if (record->exifData == nullptr) {
        IMGLIB_LOGE("NG - the handle holds no EXIF data");
        return resultOf(false);
    }
    if (originOf(record).fromDescriptor()) {
        return resultOf(writeThroughDescriptor(record, journalDir, after));
    }
    if (record->filePath == nullptr || record->filePath[0] == '\0') {
        IMGLIB_LOGE("NG - the handle was opened from no file");
        noteFailure(FailureReason::NoSuchFile);
        return resultOf(false);
    }
    try {
        return commitRecordAtPath(record, record->filePath, HandleApi::JavaApi, after);
    } catch (...) {
        return resultOf(false);  // no memory for the path's copy
    }
}

HandleCommit commitToOrigin(jint handle, const std::string &journalDir, AfterCommit after) noexcept {
    HandleCommit commit;
    if (after == AfterCommit::EndHandle) {
        // Taken out of the registry before anything else, and freed on
        // return: calls on the handle that started earlier have finished,
        // later ones are refused.
        EndedRecord record = endHandleOrLog(handle);
        commit.invalidHandle = !record;
        if (record) commit.result = commitRecordToOrigin(record.get(), journalDir, after);
        return commit;
    }
    HeldRecord record(handle);
    commit.invalidHandle = !record;
    if (record) commit.result = commitRecordToOrigin(record.get(), journalDir, after);
    return commit;
}

}  // namespace imglib
