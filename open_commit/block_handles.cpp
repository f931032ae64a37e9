#include "block_handles.h"

#include "exif_handle.h"
#include "exif_loading.h"
#include "failure_reason.h"
#include "handle_record.h"

namespace imglib {

jint openBlockReader(const unsigned char *block, std::size_t size) noexcept {
    clearFailure();
    // A JPEG segment holds at most 64 KiB; anything larger was not read from one.
    if (size > 0xFFFF) {
        noteFailure(FailureReason::ExifTooLarge);
        return 0;
    }
    ExifDataPtr data(size == 0 ? exif_data_new()
                               : loadExifBlock(block, static_cast<unsigned int>(size)).release());
    if (!data) {
        noteFailure(FailureReason::IoError);
        return 0;
    }
    EXIF_HANDLE *record = newHandleRecord();
    if (record == nullptr) {
        noteFailure(FailureReason::IoError);
        return 0;
    }
    record->exifData = data.release();
    jint handle = issueHandle(nullptr, record);
    if (handle == 0) {
        noteFailure(FailureReason::IoError);
    }
    return handle;
}

}  // namespace imglib
