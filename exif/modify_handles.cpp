#include "exif_handle.h"
#include "handle_record.h"
#include "imglib_log.h"
#include "jpeg_sections.h"
#include "regular_file.h"

namespace {

// The file's EXIF data or, when it has none or cannot be read, an empty set.
ExifData *exifDataOfFileOrEmpty(const char *path) {
    ExifData *data = exif_data_new_from_file(path);
    return data != nullptr ? data : exif_data_new();
}

// Rewrites path with data, leaving the thumbnail out of the written block:
// it is detached while libexif serialises, then put back so that freeing
// the data frees it too. True when the new file is in place.
bool writeWithoutThumbnail(const char *path, ExifData *data) {
    unsigned char *thumbnail = data->data;
    unsigned int thumbnailSize = data->size;
    data->data = nullptr;
    data->size = 0;
    int written = ModifyExif(path, nullptr, data);
    data->data = thumbnail;
    data->size = thumbnailSize;
    return written == 1;
}

}  // namespace

jint modifyExifDataBegin(JNIEnv *env, jobject /*obj*/, jstring path) {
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
        record->filePath = allocAndConvertString(env, path);
        if (record->filePath != nullptr && record->filePath[0] != '\0') {
            if (imglib::refuseNonRegularFile(record->filePath)) {
                releaseResource(env, record);
                return 0;
            }
            record->exifData = exifDataOfFileOrEmpty(record->filePath);
            if (record->exifData == nullptr) {
                releaseResource(env, record);
                return 0;
            }
        }
    }
    if (record->exifData != nullptr) {
        exif_data_set_option(record->exifData, EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
    }
    return imglib::issueHandle(env, record);
}

jint modifyExifDataEnd(JNIEnv *env, jobject /*obj*/, jint handle, jstring path) {
    EXIF_HANDLE *record = imglib::liveRecordOrLog(handle);
    if (record == nullptr) {
        return -3;
    }
    if (path == nullptr) {
        releaseResource(env, record);
        return -1;
    }
    delete[] record->filePath;
    record->filePath = allocAndConvertString(env, path);
    // No usable path, or nothing to write: the file is not touched.
    if (record->filePath == nullptr || record->filePath[0] == '\0' || record->exifData == nullptr) {
        releaseResource(env, record);
        return -1;
    }
    bool written = writeWithoutThumbnail(record->filePath, record->exifData);
    releaseResource(env, record);
    return written ? 0 : -1;
}
