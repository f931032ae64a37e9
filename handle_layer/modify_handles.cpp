// The handle layer's modify handles: adapters over the core's open and
// commit at a path (open_commit/) that keep the layer's contract and its
// log lines.
#include <string>

#include "exif_handle.h"
#include "handle_commits.h"
#include "handle_record.h"
#include "imglib_log.h"
#include "java_path.h"
#include "photo_opens.h"

jint modifyExifDataBegin(JNIEnv *env, jobject /*obj*/, jstring path) {
    if (path == nullptr) {
        return imglib::openEmptyEditor(imglib::HandleApi::ImageLib).handle;
    }
    if (env == nullptr) {
        IMGLIB_LOGE("NG - JNIEnv is null.");
        return 0;
    }
    imglib::JavaPath converted = imglib::javaPath(env, path);
    if (converted.status == imglib::JavaPath::HoldsNul) {
        return 0;
    }
    return imglib::openAtPath(converted.utf8, imglib::OpenFor::Editing, imglib::HandleApi::ImageLib).handle;
}

jint modifyExifDataEnd(JNIEnv *env, jobject /*obj*/, jint handle, jstring path) {
    // Taken out of the registry before anything else, and freed on return:
    // calls on the handle that started earlier have finished, later ones
    // are refused.
    imglib::EndedRecord record = imglib::endHandleOrLog(handle);
    if (!record) {
        return -3;
    }
    if (path == nullptr) {
        return -1;
    }
    // No usable path (an empty one among them): the file is not touched.
    imglib::JavaPath converted = imglib::javaPath(env, path);
    if (converted.status != imglib::JavaPath::Usable) {
        return -1;
    }
    imglib::CommitResult commit = imglib::commitRecordAtPath(record.get(), converted.utf8, imglib::HandleApi::ImageLib,
                                                             imglib::AfterCommit::EndHandle);
    return commit.written ? 0 : -1;
}
