// Opening read and modify handles for ExifNative, and committing a modify
// handle, each with the reason it failed noted for the caller (lastFailure)
// where ImageLib's calls give only 0 or -1.
#include "exif_handle.h"
#include "exif_loading.h"
#include "exif_native.h"
#include "failure_reason.h"
#include "handle_commit.h"
#include "handle_record.h"
#include "imglib_log.h"
#include "java_path.h"
#include "log_hold.h"

namespace imglib {
namespace {

// The path for the file system, or false with the reason noted: no path,
// one holding U+0000 (no file has such a name), or no characters from the
// VM (out of memory).
bool usablePath(JNIEnv *env, jstring path, std::string *utf8) {
    if (path == nullptr) {
        IMGLIB_LOGE("NG - filePath is null.");
        noteFailure(FailureReason::NoSuchFile);
        return false;
    }
    if (env == nullptr) {
        IMGLIB_LOGE("NG - JNIEnv is null.");
        noteFailure(FailureReason::IoError);
        return false;
    }
    JavaPath converted = javaPath(env, path);
    if (converted.status == JavaPath::HoldsNul) {
        noteFailure(FailureReason::NoSuchFile);
        return false;
    }
    if (converted.status == JavaPath::NoChars) {
        noteFailure(FailureReason::IoError);
        return false;
    }
    *utf8 = std::move(converted.utf8);
    return true;
}

// A handle for data, or 0 (data freed) when none could be issued. An
// editor's handle read from the photo at openedPath records its edits and
// keeps the photo's identity then; a reader's, the stored layout (when
// given).
jint handleFor(JNIEnv *env, ExifDataPtr data, const std::string *openedPath = nullptr,
               const PhotoIdentity *openedAs = nullptr, StoredLayout *layout = nullptr) {
    EXIF_HANDLE *record = newHandleRecord();
    if (record == nullptr) {
        noteFailure(FailureReason::IoError);
        return 0;
    }
    if (openedAs != nullptr) originOf(record).openedAs = *openedAs;
    if (layout != nullptr) originOf(record).layout = std::move(*layout);
    record->exifData = data.release();
    if (openedPath != nullptr) trackEditsFrom(record, openedPath->c_str());
    jint handle = issueHandle(env, record);
    if (handle == 0) {
        noteFailure(FailureReason::IoError);
    }
    return handle;
}

// An empty set of tags, as a JPEG without EXIF has; null (noted) when
// memory runs out.
ExifDataPtr emptyExifData() {
    ExifDataPtr data(exif_data_new());
    if (!data) {
        IMGLIB_LOGW("new pitem->exifData NG");
        noteFailure(FailureReason::IoError);
    }
    return data;
}

// The opens themselves, inside the hold of their entry points.
jint openReader(JNIEnv *env, jstring path) noexcept;
jint openEditor(JNIEnv *env, jstring path) noexcept;

}  // namespace

jint openReaderHandle(JNIEnv *env, jstring path) noexcept {
    clearFailure();
    LogHold hold;  // a failure reaches the caller as an exception with its reason
    jint handle = openReader(env, path);
    if (handle == 0) hold.dropFailureLines();
    return handle;
}

jint openEditorHandle(JNIEnv *env, jstring path) noexcept {
    clearFailure();
    LogHold hold;
    jint handle = openEditor(env, path);
    if (handle == 0) hold.dropFailureLines();
    return handle;
}

namespace {

jint openReader(JNIEnv *env, jstring path) noexcept {
    try {
        std::string utf8;
        if (!usablePath(env, path, &utf8)) {
            return 0;
        }
        if (utf8.empty()) {
            IMGLIB_LOGE("NG - filePath is empty.");
            noteFailure(FailureReason::NoSuchFile);
            return 0;
        }
        OpenStatus opened = OpenStatus::Failed;
        bool isJpeg = false;
        StoredLayout layout;
        ExifDataPtr data = loadExifOfFile(utf8, &opened, &isJpeg, nullptr, &layout);
        if (opened == OpenStatus::NotRegular) {
            logNotRegularFile(utf8.c_str());
            return 0;
        }
        if (!data && opened == OpenStatus::Opened && isJpeg) {
            data = emptyExifData();
        } else if (!data) {
            IMGLIB_LOGW("can't read EXIF of '%s'", utf8.c_str());
            noteFailure(FailureReason::IoError);  // when nothing nearer was noted
            return 0;
        }
        return data ? handleFor(env, std::move(data), nullptr, nullptr, &layout) : 0;
    } catch (...) {
        noteFailure(FailureReason::IoError);
        return 0;
    }
}

jint openEditor(JNIEnv *env, jstring path) noexcept {
    try {
        std::string utf8;
        // No path at all starts an empty set, as modifyExifDataBegin does.
        if (path != nullptr && !usablePath(env, path, &utf8)) {
            return 0;
        }
        ExifDataPtr data;
        PhotoIdentity identity;
        if (!utf8.empty()) {
            OpenStatus opened = OpenStatus::Failed;
            data = loadExifOfFile(utf8, &opened, nullptr, &identity);
            if (opened == OpenStatus::NotRegular) {
                logNotRegularFile(utf8.c_str());
                return 0;
            }
            if (opened == OpenStatus::Unsettled) {
                return 0;  // an interrupted rewrite is pending: the tags are not known yet
            }
            // Only a missing file starts empty: one that is there but cannot
            // be read would have its tags written over by the commit.
            if (opened == OpenStatus::Failed && lastFailure() != FailureReason::NoSuchFile) {
                IMGLIB_LOGE("Could not read file: %s", utf8.c_str());
                noteFailure(FailureReason::IoError);
                return 0;
            }
            if (opened == OpenStatus::Failed) {
                identity = absentPhoto();  // a file put there later is no file this editor read
            }
        }
        if (!data && !(data = emptyExifData())) {
            return 0;
        }
        jint handle = handleFor(env, std::move(data), utf8.empty() ? nullptr : &utf8, &identity);
        if (handle != 0) {
            clearFailure();  // a missing file or a non-JPEG is no failure here
        }
        return handle;
    } catch (...) {
        noteFailure(FailureReason::IoError);
        return 0;
    }
}

}  // namespace

jint commitHandle(JNIEnv *env, jint handle, jstring path) noexcept {
    clearFailure();
    jint written = endAndCommitAtPath(env, handle, path, CommitApi::Editor);
    if (written == 0) {
        clearFailure();
        return static_cast<jint>(FailureReason::None);
    }
    if (written == kInvalidHandle) {
        return kInvalidHandle;
    }
    // The causes along the write note themselves; an empty or absent path
    // and a handle without data are refused before any of them.
    bool noPath = path == nullptr || (env != nullptr && env->GetStringUTFLength(path) == 0);
    noteFailure(noPath ? FailureReason::NoSuchFile : FailureReason::IoError);
    return static_cast<jint>(lastFailure());
}

}  // namespace imglib
