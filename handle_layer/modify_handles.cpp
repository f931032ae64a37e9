#include <cstring>

#include "exif_handle.h"
#include "exif_loading.h"
#include "handle_commit.h"
#include "handle_record.h"
#include "imglib_log.h"
#include "java_path.h"
#include "jpeg_layer.h"
#include "regular_file.h"
#include "thumbnail_left_out.h"
#include "xmp_segment.h"

namespace {

// The file's EXIF data or, when it has none or cannot be read, an empty set
// as libexif makes it. Null, with the reason logged, when something other
// than a regular file stands at the path, or an interrupted rewrite of it
// could not be finished: starting empty would let the End write over it.
ExifData *exifDataOfFileOrEmpty(const char *path) {
    imglib::OpenStatus opened = imglib::OpenStatus::Failed;
    ExifData *data = imglib::loadExifOfFile(path, &opened).release();
    if (opened == imglib::OpenStatus::NotRegular) {
        imglib::logNotRegularFile(path);
        return nullptr;
    }
    if (opened == imglib::OpenStatus::Unsettled) {
        return nullptr;  // the photo's tags are not known until its rewrite is finished
    }
    return data != nullptr ? data : exif_data_new();
}

// Rewrites path with the record's data, as api writes it: for the
// natives, the thumbnail and IFD1 are left out of the written block. True
// when the new file is in place.
bool commitRecordAt(EXIF_HANDLE *record, const char *path, imglib::CommitApi api, bool atOrigin) {
    imglib::BlockEdits edits;
    imglib::CommitRequest request = imglib::commitRequestFor(record, api, atOrigin, &edits);
    if (api == imglib::CommitApi::Editor) {
        return imglib::commitAtPath(path, request) == 1;
    }
    imglib::ThumbnailLeftOut leftOut(record->exifData);
    if (!leftOut.ok()) {
        IMGLIB_LOGE("NG - no memory to leave IFD1 out");
        return false;
    }
    return imglib::commitAtPath(path, request) == 1;
}

}  // namespace

jint modifyExifDataBegin(JNIEnv *env, jobject /*obj*/, jstring path) {
    if (path != nullptr && env == nullptr) {
        IMGLIB_LOGE("NG - JNIEnv is null.");
        return 0;
    }
    EXIF_HANDLE *record = imglib::newHandleRecord();
    if (record == nullptr) {
        return 0;
    }
    if (path == nullptr) {
        record->exifData = exif_data_new();
        if (record->exifData == nullptr) {
            IMGLIB_LOGW("[modifyExifDataBegin] new pitem->exifData NG");
            releaseResource(env, record);
            return 0;
        }
    } else {
        if (!imglib::setPathFromJava(env, path, record->filePath)) {
            releaseResource(env, record);
            return 0;
        }
        if (record->filePath != nullptr && record->filePath[0] != '\0') {
            record->exifData = exifDataOfFileOrEmpty(record->filePath);
            if (record->exifData == nullptr) {
                releaseResource(env, record);
                return 0;
            }
            imglib::trackEditsFrom(record, record->filePath, true);
        }
    }
    // No libexif option is set here: with EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE
    // libexif would copy a maker note unchanged to its new place in the
    // block, breaking every offset in it that counts from the TIFF header.
    // Without it, libexif re-bases the notes it knows.
    return imglib::issueHandle(env, record);
}

namespace imglib {

CommitRequest commitRequestFor(EXIF_HANDLE *record, CommitApi api, bool atOrigin, BlockEdits *edits) {
    CommitRequest request;
    request.model = record->exifData;
    request.rules = api == CommitApi::Editor ? SegmentRules::KeepEverything : SegmentRules::NewExifFirst;
    const HandleEdits &recorded = originOf(record).edits;
    if (atOrigin && recorded.tracked) {
        try {
            *edits = recorded.block;
            if (api == CommitApi::Natives) edits->removeThumbnail = true;  // they write none
            request.edits = edits;
            request.editsOrder = recorded.order;
        } catch (...) {
            request.edits = nullptr;  // no memory for a copy: the model is written
        }
    }
    return request;
}

jint endAndCommitAtPath(JNIEnv *env, jint handle, jstring path, CommitApi api) noexcept {
    // Taken out of the registry before anything else, and freed on return:
    // calls on the handle that started earlier have finished, later ones are
    // refused.
    imglib::EndedRecord record = imglib::endHandleOrLog(handle);
    if (!record) {
        return -3;
    }
    if (path == nullptr) {
        return -1;
    }
    // No usable path, or nothing to write: the file is not touched.
    if (!imglib::setPathFromJava(env, path, record->filePath) || record->filePath == nullptr ||
        record->filePath[0] == '\0' || record->exifData == nullptr) {
        return -1;
    }
    // The edits apply to the photo they were read from: a commit into
    // another file writes the model.
    const HandleEdits &edits = originOf(record.get()).edits;
    bool atOrigin = imglib::editsDescribeModel(record.get()) && edits.openedPath == record->filePath;
    const imglib::HandleOrigin &origin = imglib::originOf(record.get());
    imglib::XmpReplacement xmp(origin.replacesXmp ? &origin.newXmp : nullptr);
    bool written = false;
    try {
        written = commitRecordAt(record.get(), record->filePath, api, atOrigin);
    } catch (...) {
        written = false;
    }
    return written ? 0 : -1;
}

}  // namespace imglib

jint modifyExifDataEnd(JNIEnv *env, jobject /*obj*/, jint handle, jstring path) {
    return imglib::endAndCommitAtPath(env, handle, path, imglib::CommitApi::Natives);
}
