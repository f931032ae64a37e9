#include "handle_record.h"

#include <new>

#include "handle_registry.h"
#include "imglib_log.h"

int checkSign(EXIF_HANDLE *handle) {
    if (handle == nullptr) {
        return 0;
    }
    if (handle->signHead != EXIF_HANDLE_SIGN_HEAD) {
        return 0;
    }
    if (handle->signTail != EXIF_HANDLE_SIGN_TAIL) {
        return 0;
    }
    return 1;
}

void releaseResource(JNIEnv * /*env*/, EXIF_HANDLE *handle) {
    if (handle == nullptr || !checkSign(handle)) {
        return;
    }
    imglib::forgetRecord(handle);
    if (handle->filePath != nullptr) {
        delete[] handle->filePath;
        handle->filePath = nullptr;
    }
    if (handle->exifData != nullptr) {
        exif_data_free(handle->exifData);
        handle->exifData = nullptr;
    }
    handle->signTail = 0;
    handle->signHead = 0;
    imglib::disposeRecord(handle);
}

namespace imglib {

EXIF_HANDLE *newHandleRecord() noexcept {
    EXIF_HANDLE *record = new (std::nothrow) EXIF_HANDLE;
    if (record == nullptr) {
        return nullptr;
    }
    record->signHead = EXIF_HANDLE_SIGN_HEAD;
    record->signTail = EXIF_HANDLE_SIGN_TAIL;
    record->filePath = nullptr;
    record->exifData = nullptr;
    return record;
}

jint issueHandle(JNIEnv *env, EXIF_HANDLE *record) noexcept {
    jint handle = registerHandle(record);
    if (handle == 0) {
        releaseResource(env, record);
    }
    return handle;
}

EXIF_HANDLE *liveRecordOrLog(jint handle) noexcept {
    EXIF_HANDLE *record = lookupHandle(handle);
    if (!checkSign(record)) {
        IMGLIB_LOGE("NG - Invalid handle.");
        return nullptr;
    }
    return record;
}

}  // namespace imglib
