#include "descriptor_handles.h"

#include "exif_handle.h"
#include "exif_loading.h"
#include "failure_reason.h"
#include "handle_record.h"
#include "imglib_log.h"
#include "handle_commit.h"
#include "xmp_segment.h"

namespace imglib {
namespace {

// The photo's EXIF data, or an empty set for a JPEG without any. Null, with
// the cause logged and noted, when the photo cannot be read as a JPEG.
// *identity (when given) receives what the photo was when it was read;
// *layout (when given) where its values stand.
ExifData *exifDataOfDescriptor(const PhotoDescriptor &photo, const std::string &journalDir,
                               PhotoIdentity *identity, StoredLayout *layout) {
    OpenStatus opened = OpenStatus::Failed;
    bool isJpeg = false;
    ExifDataPtr data = loadExifOfDescriptor(photo, journalDir, &opened, &isJpeg, identity, layout);
    if (opened != OpenStatus::Opened) {
        return nullptr;  // logged and noted where it was settled
    }
    if (data) {
        return data.release();
    }
    if (!isJpeg) {
        IMGLIB_LOGE("Not a JPEG file: %s", photo.name());
        noteFailure(FailureReason::NotAJpeg);
        return nullptr;
    }
    ExifData *empty = exif_data_new();
    if (empty == nullptr) {
        IMGLIB_LOGW("new pitem->exifData NG");
        noteFailure(FailureReason::IoError);
    }
    return empty;
}

// A live record holding the photo's EXIF data, and, for an editor, the
// photo's descriptor; 0 when none could be made.
jint openOnDescriptor(int fd, const std::string &journalDir, bool keepDescriptor) {
    EXIF_HANDLE *record = newHandleRecord();
    if (record == nullptr) {
        noteFailure(FailureReason::IoError);
        return 0;
    }
    HandleOrigin &origin = originOf(record);
    try {
        origin.journalDir = journalDir;
    } catch (...) {
        releaseResource(nullptr, record);
        noteFailure(FailureReason::IoError);
        return 0;
    }
    if (!origin.descriptor.adopt(fd)) {
        releaseResource(nullptr, record);
        return 0;
    }
    // An editor keeps what the photo was, for its commit to compare; a
    // reader keeps no descriptor, so what it may be asked of the stored file
    // is noted now.
    record->exifData = exifDataOfDescriptor(origin.descriptor, journalDir,
                                            keepDescriptor ? &origin.openedAs : nullptr,
                                            keepDescriptor ? nullptr : &origin.layout);
    if (record->exifData == nullptr) {
        releaseResource(nullptr, record);
        return 0;
    }
    if (!keepDescriptor) {
        origin.descriptor = PhotoDescriptor();
    } else {
        trackEditsFrom(record, "");
    }
    return issueHandle(nullptr, record);
}

// ExifEditor's commits into the photo the editor was opened on: its
// edits of the block the photo stores, everything else kept.
bool commitThroughDescriptor(EXIF_HANDLE *record, const std::string &journalDir) {
    HandleOrigin &origin = originOf(record);
    XmpReplacement xmp(origin.replacesXmp ? &origin.newXmp : nullptr);
    BlockEdits edits;
    CommitRequest request = commitRequestFor(record, CommitApi::Editor, true, &edits);
    const std::string &dir = journalDir.empty() ? origin.journalDir : journalDir;
    return imglib::commitThroughDescriptor(origin.descriptor, dir, request) == 1;
}

bool commitAtPath(EXIF_HANDLE *record) {
    if (record->filePath == nullptr || record->filePath[0] == '\0') {
        IMGLIB_LOGE("NG - the handle was opened from no file");
        noteFailure(FailureReason::NoSuchFile);
        return false;
    }
    XmpReplacement xmp(originOf(record).replacesXmp ? &originOf(record).newXmp : nullptr);
    BlockEdits edits;
    const HandleEdits &recorded = originOf(record).edits;
    CommitRequest request =
        commitRequestFor(record, CommitApi::Editor, recorded.openedPath == record->filePath, &edits);
    return imglib::commitAtPath(record->filePath, request) == 1;
}

jint reasonOf(bool written) {
    if (written) return 0;
    FailureReason reason = lastFailure();
    if (reason == FailureReason::None) {
        reason = FailureReason::IoError;
        noteFailure(reason);
    }
    return static_cast<jint>(reason);
}

}  // namespace

jint openDescriptorReader(int fd, const std::string &journalDir) noexcept {
    clearFailure();
    return openOnDescriptor(fd, journalDir, false);
}

jint openDescriptorEditor(int fd, const std::string &journalDir) noexcept {
    clearFailure();
    return openOnDescriptor(fd, journalDir, true);
}

jint commitToOrigin(jint handle, const std::string &journalDir) noexcept {
    clearFailure();
    EndedRecord record = endHandleOrLog(handle);
    if (!record) {
        return -3;
    }
    if (record->exifData == nullptr) {
        IMGLIB_LOGE("NG - the handle holds no EXIF data");
        noteFailure(FailureReason::IoError);
        return reasonOf(false);
    }
    bool written = originOf(record.get()).fromDescriptor() ? commitThroughDescriptor(record.get(), journalDir)
                                                           : commitAtPath(record.get());
    return reasonOf(written);
}

}  // namespace imglib
