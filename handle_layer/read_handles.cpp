#include "exif_handle.h"
#include "exif_loading.h"
#include "handle_record.h"
#include "imglib_log.h"
#include "java_path.h"

jint readExifDataBegin(JNIEnv *env, jobject /*obj*/, jstring path) {
    if (path == nullptr) {
        IMGLIB_LOGE("NG - filePath is null.");
        return 0;
    }
    if (env == nullptr) {
        IMGLIB_LOGE("NG - JNIEnv is null.");
        return 0;
    }
    EXIF_HANDLE *record = imglib::newHandleRecord();
    if (record == nullptr) {
        return 0;
    }
    if (!imglib::setPathFromJava(env, path, record->filePath)) {
        releaseResource(env, record);
        return 0;
    }
    if (record->filePath == nullptr || record->filePath[0] == '\0') {
        // A live handle without EXIF data; the readers report that.
        return imglib::issueHandle(env, record);
    }
    imglib::OpenStatus opened = imglib::OpenStatus::Failed;
    record->exifData = imglib::loadExifOfFile(record->filePath, &opened).release();
    if (opened == imglib::OpenStatus::NotRegular) {
        imglib::logNotRegularFile(record->filePath);
        releaseResource(env, record);
        return 0;
    }
    // The load itself logs nothing, so this line still tells what was read.
    IMGLIB_LOGD("load exif from file:%s", record->filePath);
    if (record->exifData == nullptr) {
        IMGLIB_LOGW("new pitem->exifData NG");
        releaseResource(env, record);
        return 0;
    }
    return imglib::issueHandle(env, record);
}

jint readExifDataEnd(JNIEnv * /*env*/, jobject /*obj*/, jint handle) {
    imglib::EndedRecord record = imglib::endHandleOrLog(handle);
    return record ? 0 : -3;
}
