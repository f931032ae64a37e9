#include "photo_opens.h"

#include <cstring>
#include <new>
#include <utility>

#include "exif_handle.h"
#include "exif_loading.h"
#include "handle_record.h"
#include "imglib_log.h"
#include "stored_open.h"

namespace imglib {
namespace {

OpenResult opened(jint handle) {
    return handle != 0 ? OpenResult{handle, FailureReason::None} : OpenResult{0, lastFailure()};
}

OpenResult refused() { return OpenResult{0, lastFailure()}; }

// Hands a record out; 0 (IoError noted, the record freed) when no handle
// could be issued.
jint issued(EXIF_HANDLE *record) {
    jint handle = issueHandle(record);
    if (handle == 0) noteFailure(FailureReason::IoError);
    return handle;
}

// A new live record that owns data (null: a record without EXIF data); null
// (IoError noted, data freed) when memory runs out.
EXIF_HANDLE *recordOf(ExifDataPtr data) {
    EXIF_HANDLE *record = newHandleRecord();
    if (record == nullptr) {
        noteFailure(FailureReason::IoError);
        return nullptr;
    }
    record->exifData = data.release();
    return record;
}

// EXIF_HANDLE's filePath, which the handle layer's callers read: a copy of
// path (array new). False when memory runs out.
bool keepFilePath(EXIF_HANDLE *record, const std::string &path) {
    char *copy = new (std::nothrow) char[path.size() + 1];
    if (copy == nullptr) return false;
    std::memcpy(copy, path.c_str(), path.size() + 1);
    delete[] record->filePath;
    record->filePath = copy;
    return true;
}

// ImageLib's handle for an empty path: no EXIF data, the path kept.
OpenResult withoutExifData(const std::string &path) {
    EXIF_HANDLE *record = recordOf(nullptr);
    if (record == nullptr) return refused();
    if (!keepFilePath(record, path)) {
        discardRecord(record);
        return refused();
    }
    return opened(issued(record));
}

// An empty set of tags, as a JPEG without EXIF has; null (IoError noted)
// when memory runs out, logged under the API's line.
ExifDataPtr emptyExifData(const char *noMemoryLine) {
    ExifDataPtr data(exif_data_new());
    if (!data) {
        IMGLIB_LOGW("%s", noMemoryLine);
        noteFailure(FailureReason::IoError);
    }
    return data;
}

// A reader's record: the block as stored, read lazily, or libexif's model
// of a block read as it always was (data); null (noted) when memory runs
// out.
EXIF_HANDLE *readerRecord(PhotoRead read) {
    EXIF_HANDLE *record = recordOf(std::move(read.data));
    if (record != nullptr) originOf(record).stored = std::move(read.stored);
    return record;
}

OpenResult readerForImageLib(const std::string &path) {
    if (path.empty()) return withoutExifData(path);  // its readers report the missing data
    // The block is kept as stored and read lazily where it can be.
    PhotoRead read = readPhotoAtPath(path);
    if (read.opened == OpenStatus::NotRegular) {
        logNotRegularFile(path.c_str());
        return refused();
    }
    // The load itself logs nothing, so this line still tells what was read.
    IMGLIB_LOGD("load exif from file:%s", path.c_str());
    if (!read.holdsExif()) {
        IMGLIB_LOGW("new pitem->exifData NG");
        return refused();
    }
    EXIF_HANDLE *record = readerRecord(std::move(read));
    if (record == nullptr) return refused();
    if (!keepFilePath(record, path)) {
        discardRecord(record);
        return refused();
    }
    return opened(issued(record));
}

OpenResult readerForJavaApi(const std::string &path) {
    if (path.empty()) {
        IMGLIB_LOGE("NG - filePath is empty.");
        noteFailure(FailureReason::NoSuchFile);
        return refused();
    }
    StoredLayout layout;
    PhotoRead read = readPhotoAtPath(path, &layout);
    if (read.opened == OpenStatus::NotRegular) {
        logNotRegularFile(path.c_str());
        return refused();
    }
    if (!read.holdsExif() && read.opened == OpenStatus::Opened && read.isJpeg) {
        read.data = emptyExifData("new pitem->exifData NG");
        if (!read.data) return refused();
    } else if (!read.holdsExif()) {
        IMGLIB_LOGW("can't read EXIF of '%s'", path.c_str());
        noteFailure(FailureReason::IoError);  // when nothing nearer was noted
        return refused();
    }
    EXIF_HANDLE *record = readerRecord(std::move(read));
    if (record == nullptr) return refused();
    originOf(record).layout = std::move(layout);
    return opened(issued(record));
}

OpenResult editorForImageLib(const std::string &path) {
    if (path.empty()) return withoutExifData(path);
    OpenStatus status = OpenStatus::Failed;
    ExifDataPtr data = loadExifOfFile(path, &status);
    if (status == OpenStatus::NotRegular) {
        logNotRegularFile(path.c_str());
        return refused();
    }
    if (status == OpenStatus::Unsettled) {
        return refused();  // the photo's tags are not known until its rewrite is finished
    }
    // Anything else that has no EXIF, or cannot be read, starts empty.
    if (!data) data.reset(exif_data_new());
    if (!data) return refused();
    EXIF_HANDLE *record = recordOf(std::move(data));
    if (record == nullptr) return refused();
    if (!keepFilePath(record, path)) {
        discardRecord(record);
        return refused();
    }
    // No libexif option is set here: with EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE
    // libexif would copy a maker note unchanged to its new place in the
    // block, breaking every offset in it that counts from the TIFF header.
    // Without it, libexif re-bases the notes it knows.
    trackEditsFrom(record, path.c_str(), true);  // its callers may change the model themselves
    return opened(issued(record));
}

OpenResult editorForJavaApi(const std::string &path) {
    if (path.empty()) return openEmptyEditor(HandleApi::JavaApi);
    OpenStatus status = OpenStatus::Failed;
    PhotoIdentity identity;
    ExifDataPtr data = loadExifOfFile(path, &status, nullptr, &identity);
    if (status == OpenStatus::NotRegular) {
        logNotRegularFile(path.c_str());
        return refused();
    }
    if (status == OpenStatus::Unsettled) {
        return refused();  // an interrupted rewrite is pending: the tags are not known yet
    }
    // Only a missing file starts empty: one that is there but cannot be
    // read would have its tags written over by the commit.
    if (status == OpenStatus::Failed && lastFailure() != FailureReason::NoSuchFile) {
        IMGLIB_LOGE("Could not read file: %s", path.c_str());
        noteFailure(FailureReason::IoError);
        return refused();
    }
    if (status == OpenStatus::Failed) {
        identity = absentPhoto();  // a file put there later is no file this editor read
    }
    if (!data && !(data = emptyExifData("new pitem->exifData NG"))) {
        return refused();
    }
    EXIF_HANDLE *record = recordOf(std::move(data));
    if (record == nullptr) return refused();
    originOf(record).openedAs = identity;
    trackEditsFrom(record, path.c_str());
    jint handle = issued(record);
    if (handle != 0) clearFailure();  // a missing file or a non-JPEG is no failure here
    return opened(handle);
}

// What a photo that holds no EXIF block gets: an empty set for a JPEG,
// null (logged and noted) for anything else.
ExifDataPtr withoutBlock(const PhotoDescriptor &photo, bool isJpeg) {
    if (!isJpeg) {
        IMGLIB_LOGE("Not a JPEG file: %s", photo.name());
        noteFailure(FailureReason::NotAJpeg);
        return nullptr;
    }
    return emptyExifData("new pitem->exifData NG");
}

// The photo's EXIF data, or an empty set for a JPEG without any. Null, with
// the cause logged and noted, when the photo cannot be read as a JPEG.
ExifDataPtr exifDataOfDescriptor(const PhotoDescriptor &photo, const std::string &journalDir,
                                 PhotoIdentity *identity, StoredLayout *layout) {
    OpenStatus status = OpenStatus::Failed;
    bool isJpeg = false;
    ExifDataPtr data = loadExifOfDescriptor(photo, journalDir, &status, &isJpeg, identity, layout);
    if (status != OpenStatus::Opened) {
        return nullptr;  // logged and noted where it was settled
    }
    if (data) {
        return data;
    }
    return withoutBlock(photo, isJpeg);
}

// The same for a reader: its block as stored (*stored, the result null),
// or libexif's model where the block is not read lazily.
ExifDataPtr storedDataOfDescriptor(const PhotoDescriptor &photo, StoredLayout *layout, StoredExifPtr *stored) {
    PhotoRead read = readPhotoOfDescriptor(photo, layout);
    if (read.opened != OpenStatus::Opened) {
        return nullptr;  // logged and noted where it was settled
    }
    if (read.stored) {
        *stored = std::move(read.stored);
        return nullptr;
    }
    if (read.data) {
        return std::move(read.data);
    }
    return withoutBlock(photo, read.isJpeg);
}

}  // namespace

OpenResult openAtPath(const std::string &path, OpenFor purpose, HandleApi api) noexcept {
    clearFailure();
    try {
        if (purpose == OpenFor::Reading) {
            return api == HandleApi::ImageLib ? readerForImageLib(path) : readerForJavaApi(path);
        }
        return api == HandleApi::ImageLib ? editorForImageLib(path) : editorForJavaApi(path);
    } catch (...) {
        noteFailure(FailureReason::IoError);
        return refused();
    }
}

OpenResult openEmptyEditor(HandleApi api) noexcept {
    clearFailure();
    ExifDataPtr data = emptyExifData(api == HandleApi::ImageLib ? "[modifyExifDataBegin] new pitem->exifData NG"
                                                                : "new pitem->exifData NG");
    if (!data) return refused();
    EXIF_HANDLE *record = recordOf(std::move(data));
    if (record == nullptr) return refused();
    return opened(issued(record));
}

OpenResult openOnDescriptor(int fd, const std::string &journalDir, OpenFor purpose) noexcept {
    clearFailure();
    const bool editor = purpose == OpenFor::Editing;
    EXIF_HANDLE *record = recordOf(nullptr);
    if (record == nullptr) return refused();
    HandleOrigin &origin = originOf(record);
    try {
        origin.journalDir = journalDir;
    } catch (...) {
        discardRecord(record);
        noteFailure(FailureReason::IoError);
        return refused();
    }
    // A duplicate of the caller's descriptor: the caller may close its own
    // at any time, and an editor's commit comes later.
    if (!origin.descriptor.adopt(fd)) {
        discardRecord(record);
        return refused();
    }
    // An editor keeps what the photo was, for its commit to compare; a
    // reader keeps no descriptor, so what it may be asked of the stored file
    // is noted now, and its block is read lazily.
    if (editor) {
        record->exifData = exifDataOfDescriptor(origin.descriptor, journalDir, &origin.openedAs, nullptr).release();
    } else {
        record->exifData = storedDataOfDescriptor(origin.descriptor, &origin.layout, &origin.stored).release();
    }
    if (record->exifData == nullptr && !origin.stored) {
        discardRecord(record);
        return refused();
    }
    if (editor) {
        trackEditsFrom(record, "");
    } else {
        origin.descriptor = PhotoDescriptor();
    }
    return opened(issued(record));
}

OpenResult openOnBlock(const unsigned char *block, std::size_t size) noexcept {
    clearFailure();
    // A JPEG segment holds at most 64 KiB; anything larger was not read from one.
    if (size > 0xFFFF) {
        noteFailure(FailureReason::ExifTooLarge);
        return refused();
    }
    ExifDataPtr data(size == 0 ? exif_data_new()
                               : loadExifBlock(block, static_cast<unsigned int>(size)).release());
    if (!data) {
        noteFailure(FailureReason::IoError);
        return refused();
    }
    EXIF_HANDLE *record = recordOf(std::move(data));
    if (record == nullptr) return refused();
    return opened(issued(record));
}

}  // namespace imglib
