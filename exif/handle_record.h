// Creating, issuing, holding and ending handle records (internal to the
// library).
#ifndef IMAGELIB_EXIF_HANDLE_RECORD_H
#define IMAGELIB_EXIF_HANDLE_RECORD_H

#include <jni.h>

#include <memory>
#include <string>
#include <vector>

#include "block_edits.h"
#include "exif_handle.h"
#include "photo_descriptor.h"
#include "photo_identity.h"
#include "stored_exif.h"
#include "stored_layout.h"

namespace imglib {

// What the calls on a handle asked to change, as they made it: a commit
// edits the block that the photo stores, changing only these entries,
// rather than laying libexif's model out anew (the model cannot hold every
// maker note, nor entries of count 0).
struct HandleEdits {
    BlockEdits block;
    // The byte order of the entries' data: the model's.
    ExifByteOrder order = EXIF_BYTE_ORDER_MOTOROLA;
    // The model was read from the photo at openedPath (or through the
    // descriptor): only a commit into that photo is an edit of its stored
    // block. Any other (no photo, another path, an edit that could not be
    // recorded) writes the model as it is.
    bool tracked = false;
    std::string openedPath;
    // For handles of the exported C++ layer, whose callers may change the
    // model through libexif directly (handleToRecord gives them the
    // record): a digest of the model as the last recorded call left it.
    // A model that differs from it was changed outside the calls, and its
    // commit writes the model.
    bool guarded = false;
    std::uint64_t modelDigest = 0;
};

// Where a handle's photo came from, beyond EXIF_HANDLE's filePath (whose
// layout callers compile against and which stays as it is): a photo handed
// over as a descriptor, kept as the library's own duplicate.
struct HandleOrigin {
    PhotoDescriptor descriptor;  // adopted, or holding no descriptor
    std::string journalDir;      // where a rewrite through it keeps its journal
    // For an editor of the Java API: what the photo was when it was opened,
    // which its commit into the same photo compares before writing (see
    // photo_identity.h).
    PhotoIdentity openedAs;
    StoredLayout layout;         // the stored file's value offsets and XMP, as opened
    // A modify handle's new XMP packet, written by its commit when set.
    bool replacesXmp = false;
    std::vector<std::uint8_t> newXmp;
    HandleEdits edits;
    // A reader's block as the photo stores it, read lazily; libexif's model
    // (exifData) is built from it only for a call that needs the model.
    StoredExifPtr stored;
    bool fromDescriptor() const noexcept { return descriptor.fd() >= 0; }
};

// Starts recording the edits of a handle whose model was just read from
// its photo (openedPath empty for a descriptor).
void trackEditsFrom(EXIF_HANDLE *record, const char *openedPath, bool guarded = false) noexcept;

// Before a call writes into a guarded handle's model: a model changed since
// the last recorded call stops the tracking.
void checkModelBeforeWrite(EXIF_HANDLE *record) noexcept;
// Whether the handle's edits still describe every change of its model.
bool editsDescribeModel(EXIF_HANDLE *record) noexcept;

// Records that entry (of the IFD that selector names) now holds what
// libexif holds after a successful write. When the record cannot be made
// (no memory), the handle stops tracking and its commit writes the model.
void recordSetEntry(EXIF_HANDLE *record, int selector, const ExifEntry *entry) noexcept;
// Records that tag was taken out of the IFD that selector names.
void recordRemovedEntry(EXIF_HANDLE *record, int selector, int tag) noexcept;
// Records that the thumbnail with IFD1 is taken out.
void recordRemovedThumbnail(EXIF_HANDLE *record) noexcept;

// Builds libexif's model of a record whose block is read lazily, once.
void buildModel(EXIF_HANDLE *record) noexcept;

// Before the model may change (a write, a caller of the exported layer that
// holds the record): the model is built and the stored block let go, so
// that every later read answers from the model.
void leaveStoredBlock(EXIF_HANDLE *record) noexcept;

// The lazily read block of a live record, or null.
const StoredExif *storedExifOf(EXIF_HANDLE *record) noexcept;

// The origin of a live record made by newHandleRecord.
HandleOrigin &originOf(EXIF_HANDLE *record) noexcept;

// A new live record: both signature words set, no path, no EXIF data, no
// handle yet. Null when memory runs out.
EXIF_HANDLE *newHandleRecord() noexcept;

// Frees a live record (one that newHandleRecord made, with or without a
// handle) once no call holds it; anything else is left alone unread.
void discardRecord(EXIF_HANDLE *record) noexcept;

// Hands a record out as a handle. When no handle can be issued the record
// is discarded and the result is 0.
jint issueHandle(EXIF_HANDLE *record) noexcept;

// The live record that a handle names, held for as long as this object
// lives: an End of the same handle waits until it is gone, and other calls
// on the handle take their turn. When the handle names no live record, logs
// "NG - Invalid handle." and holds nothing.
class HeldRecord {
public:
    // A record whose block is read lazily gets libexif's model first
    // (exifData null where memory runs out)...
    explicit HeldRecord(jint handle) noexcept;
    // ... but for the calls that read the stored block themselves.
    enum class Stored { AsIs };
    HeldRecord(jint handle, Stored) noexcept;
    ~HeldRecord();
    HeldRecord(const HeldRecord &) = delete;
    HeldRecord &operator=(const HeldRecord &) = delete;

    explicit operator bool() const noexcept { return record_ != nullptr; }
    EXIF_HANDLE *operator->() const noexcept { return record_; }
    EXIF_HANDLE *get() const noexcept { return record_; }

private:
    EXIF_HANDLE *record_;
};

// The EXIF data that a write through a held record goes into, or null
// after logging why there is none: a record not held (logged by
// HeldRecord), or a record without EXIF data. Writers give the invalid
// handle's result for both.
ExifData *exifDataToWrite(const HeldRecord &record) noexcept;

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

// Ends a handle without writing anything, and frees its record: true when
// it named a live record, false (logged as above) otherwise.
bool endHandle(jint handle) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_EXIF_HANDLE_RECORD_H
