// The handle layer's read handles: adapters over the core's open at a path
// (open_commit/photo_opens.h) that keep the layer's contract and its log
// lines.
#include "exif_handle.h"
#include "handle_record.h"
#include "imglib_log.h"
#include "java_path.h"
#include "photo_opens.h"

jint readExifDataBegin(JNIEnv *env, jobject /*obj*/, jstring path) {
    if (path == nullptr) {
        IMGLIB_LOGE("NG - filePath is null.");
        return 0;
    }
    if (env == nullptr) {
        IMGLIB_LOGE("NG - JNIEnv is null.");
        return 0;
    }
    imglib::JavaPath converted = imglib::javaPath(env, path);
    if (converted.status == imglib::JavaPath::HoldsNul) {
        return 0;
    }
    // No characters from the VM name no file: a handle without EXIF data,
    // as an empty path gives.
    return imglib::openAtPath(converted.utf8, imglib::OpenFor::Reading, imglib::HandleApi::ImageLib).handle;
}

jint readExifDataEnd(JNIEnv * /*env*/, jobject /*obj*/, jint handle) {
    return imglib::endHandle(handle) ? 0 : -3;
}
