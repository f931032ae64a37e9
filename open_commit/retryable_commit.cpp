#include "retryable_commit.h"

#include <sys/stat.h>

#include "commit_flow.h"
#include "exif_handle.h"
#include "exif_native.h"
#include "failure_reason.h"
#include "handle_record.h"
#include "imglib_log.h"
#include "handle_commit.h"
#include "java_path.h"
#include "log_hold.h"
#include "xmp_segment.h"

namespace imglib {
namespace {

jint reasonOf(bool written) {
    if (written) {
        clearFailure();
        return static_cast<jint>(FailureReason::None);
    }
    noteFailure(FailureReason::IoError);  // when nothing nearer was noted
    return static_cast<jint>(lastFailure());
}

// The path for the file system; false (noted) for none, an empty one or one
// holding U+0000, which name no file.
bool commitPath(JNIEnv *env, jstring path, std::string *utf8) {
    if (path == nullptr || env == nullptr) {
        noteFailure(path == nullptr ? FailureReason::NoSuchFile : FailureReason::IoError);
        return false;
    }
    JavaPath converted = javaPath(env, path);
    if (converted.status != JavaPath::Usable || converted.utf8.empty()) {
        noteFailure(converted.status == JavaPath::NoChars ? FailureReason::IoError
                                                          : FailureReason::NoSuchFile);
        return false;
    }
    *utf8 = std::move(converted.utf8);
    return true;
}

// Whether path names the photo the editor read: its very path, or another
// name of the same file (a relative one, a link). The lock's check settles
// it again, on the file it locked.
bool namesPhotoRead(const std::string &path, const HandleOrigin &origin) {
    if (origin.edits.tracked && path == origin.edits.openedPath) return true;
    struct stat st;
    return origin.openedAs.present && stat(path.c_str(), &st) == 0 && st.st_dev == origin.openedAs.device &&
           st.st_ino == origin.openedAs.inode;
}

// Into the photo the editor read, its edits of the block stored now, after
// the check that no one else changed the photo since; into another file,
// the set as it always was.
bool writeAtPath(EXIF_HANDLE *record, const std::string &path) {
    const HandleOrigin &origin = originOf(record);
    const bool intoPhotoRead = namesPhotoRead(path, origin);
    XmpReplacement xmp(origin.replacesXmp ? &origin.newXmp : nullptr);
    BlockEdits edits;
    CommitRequest request =
        commitRequestFor(record, CommitApi::Editor, intoPhotoRead && editsDescribeModel(record), &edits);
    if (intoPhotoRead) request.atOpen = &origin.openedAs;
    return imglib::commitAtPath(path.c_str(), request) == 1;
}

bool writeThroughDescriptor(EXIF_HANDLE *record, const std::string &journalDir) {
    HandleOrigin &origin = originOf(record);
    XmpReplacement xmp(origin.replacesXmp ? &origin.newXmp : nullptr);
    BlockEdits edits;
    CommitRequest request = commitRequestFor(record, CommitApi::Editor, editsDescribeModel(record), &edits);
    request.atOpen = &origin.openedAs;
    const std::string &dir = journalDir.empty() ? origin.journalDir : journalDir;
    return imglib::commitThroughDescriptor(origin.descriptor, dir, request) == 1;
}

}  // namespace

jint commitKeepingHandle(JNIEnv *env, jint handle, jstring path) noexcept {
    clearFailure();
    LogHold hold;
    try {
        HeldRecord record(handle);
        if (!record) {
            return kInvalidHandle;
        }
        std::string utf8;
        bool written = commitPath(env, path, &utf8) && record->exifData != nullptr &&
                       writeAtPath(record.get(), utf8);
        jint reason = reasonOf(written);
        if (!written) hold.dropFailureLines();
        return reason;
    } catch (...) {
        hold.dropFailureLines();
        return reasonOf(false);
    }
}

jint commitToOriginKeepingHandle(jint handle, const std::string &journalDir) noexcept {
    clearFailure();
    LogHold hold;
    HeldRecord record(handle);
    if (!record) {
        return kInvalidHandle;
    }
    bool written = false;
    if (!originOf(record.get()).fromDescriptor()) {
        IMGLIB_LOGE("NG - the handle was opened from no descriptor");
        noteFailure(FailureReason::NoSuchFile);
    } else if (record->exifData != nullptr) {
        written = writeThroughDescriptor(record.get(), journalDir);
    }
    jint reason = reasonOf(written);
    if (!written) hold.dropFailureLines();
    return reason;
}

}  // namespace imglib
