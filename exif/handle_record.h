// Creating, issuing, holding and ending handle records (internal to the
// library).
#ifndef IMAGELIB_EXIF_HANDLE_RECORD_H
#define IMAGELIB_EXIF_HANDLE_RECORD_H

#include <jni.h>

#include <memory>
#include <string>
#include <vector>

#include "exif_handle.h"
#include "photo_descriptor.h"
#include "photo_identity.h"
#include "stored_layout.h"

namespace imglib {

// Where a handle's photo came from, beyond EXIF_HANDLE's filePath (whose
// layout callers compile against and which stays as it is): a photo handed
// over as a descriptor, kept as the library's own duplicate.
struct HandleOrigin {
    PhotoDescriptor descriptor;  // adopted, or holding no descriptor
    std::string journalDir;      // where a rewrite through it keeps its journal
    // For an editor of the Java API: the path it was opened from ("" for a
    // descriptor) and what the photo was then, which its commit into the
    // same photo compares before writing (see photo_identity.h).
    std::string openedPath;
    PhotoIdentity openedAs;
    StoredLayout layout;         // the stored file's value offsets and XMP, as opened
    // A modify handle's new XMP packet, written by its commit when set.
    bool replacesXmp = false;
    std::vector<std::uint8_t> newXmp;
    bool fromDescriptor() const noexcept { return descriptor.fd() >= 0; }
};

// The origin of a live record made by newHandleRecord.
HandleOrigin &originOf(EXIF_HANDLE *record) noexcept;

// A new live record: both signature words set, no path, no EXIF data, no
// handle yet. Null when memory runs out.
EXIF_HANDLE *newHandleRecord() noexcept;

// Hands a record out as a handle. When no handle can be issued the record
// is released and the result is 0.
jint issueHandle(JNIEnv *env, EXIF_HANDLE *record) noexcept;

// The live record that a handle names, held for as long as this object
// lives: an End of the same handle waits until it is gone, and other calls
// on the handle take their turn. When the handle names no live record, logs
// "NG - Invalid handle." and holds nothing.
class HeldRecord {
public:
    explicit HeldRecord(jint handle) noexcept;
    ~HeldRecord();
    HeldRecord(const HeldRecord &) = delete;
    HeldRecord &operator=(const HeldRecord &) = delete;

    explicit operator bool() const noexcept { return record_ != nullptr; }
    EXIF_HANDLE *operator->() const noexcept { return record_; }
    EXIF_HANDLE *get() const noexcept { return record_; }

private:
    EXIF_HANDLE *record_;
};

// Frees a record that was taken out of the registry, and all it owns.
struct EndedRecordFreer {
    void operator()(EXIF_HANDLE *record) const noexcept;
};
using EndedRecord = std::unique_ptr<EXIF_HANDLE, EndedRecordFreer>;

// Ends the live record that a handle names, once no call holds it any more,
// and gives it to the caller to free (on leaving its scope). When the handle
// names no live record (a stale, forged or already ending one), logs
// "NG - Invalid handle." and gives null.
EndedRecord endHandleOrLog(jint handle) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_EXIF_HANDLE_RECORD_H
