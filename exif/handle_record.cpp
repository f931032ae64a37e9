/*
 * Makes, holds and frees the records behind handles, and keeps beside each one what a commit needs
 * to know of its photo and edits. A record is enrolled in the registry, issued as a number, held
 * by one call at a time through HeldRecord, and freed once the registry has let it go. A reader's
 * stored block becomes libexif's model on demand, and is dropped before the model may change. For
 * edits, trackEditsFrom comes first; around each write, checkModelBeforeWrite runs before and a
 * record call after.
 */
#include "handle_record.h"

#include <new>
#include <utility>

#include <libexif/exif-data.h>

#include <cstddef>
#include <cstdint>

#include "exif_loading.h"
#include "handle_registry.h"
#include "imglib_log.h"

namespace imglib {
namespace {

// Every record is one of these; the registry and callers see its
// EXIF_HANDLE part, which comes first.
struct HandleRecord : EXIF_HANDLE {
    HandleOrigin origin;
};

}  // namespace

HandleOrigin &originOf(EXIF_HANDLE *record) noexcept {
    // The cast is unchecked: it holds only because newHandleRecord allocates every record as a
    // HandleRecord.
    return static_cast<HandleRecord *>(record)->origin;
}

namespace {

// What the model holds, every entry of every IFD and the thumbnail, as
// one number (FNV-1a over the fields and bytes): cheap next to laying the
// block out, and changed by any change a caller can make through libexif.
class ModelDigest {
public:
    void add(const void *bytes, std::size_t n) noexcept {
        const unsigned char *b = static_cast<const unsigned char *>(bytes);
        for (std::size_t i = 0; i < n; ++i) {
            h_ ^= b[i];
            h_ *= 0x100000001b3ull;
        }
    }
    template <typename T>
    void addValue(T v) noexcept {
        // Hashes the value's bytes as they lie in memory, so digests compare only within one
        // running process, and T must have no padding.
        add(&v, sizeof v);
    }
    std::uint64_t value() const noexcept { return h_; }

private:
    std::uint64_t h_ = 0xcbf29ce484222325ull;
};

std::uint64_t digestOf(ExifData *data) noexcept {
    if (data == nullptr) return 0;
    ModelDigest d;
    for (int i = 0; i < EXIF_IFD_COUNT; ++i) {
        const ExifContent *c = data->ifd[i];
        // The index goes in even for a null IFD, which adds no count, so the same entries under
        // another IFD give another digest.
        d.addValue(i);
        if (c == nullptr) continue;
        d.addValue(c->count);
        for (unsigned int k = 0; k < c->count; ++k) {
            const ExifEntry *e = c->entries[k];
            if (e == nullptr) continue;
            d.addValue(static_cast<int>(e->tag));
            d.addValue(static_cast<int>(e->format));
            d.addValue(e->components);
            // The size precedes the bytes and so marks where each value ends: "ab" then "c" hashes
            // differently from "a" then "bc".
            d.addValue(e->size);
            if (e->data != nullptr) d.add(e->data, e->size);
        }
    }
    d.addValue(data->size);
    if (data->data != nullptr) d.add(data->data, data->size);
    d.addValue(static_cast<int>(exif_data_get_byte_order(data)));
    return d.value();
}

// After a recorded write: the model as the calls left it.
void noteModel(EXIF_HANDLE *record) noexcept {
    HandleEdits &edits = originOf(record).edits;
    if (edits.tracked && edits.guarded) edits.modelDigest = digestOf(record->exifData);
}

}  // namespace

ExifData *exifDataToWrite(const HeldRecord &record) noexcept {
    if (!record) {
        return nullptr;
    }
    // Holding a record may build the model but keeps the stored block. It must go before a write,
    // or storedExifOf would still offer the unedited values.
    leaveStoredBlock(record.get());
    if (record->exifData == nullptr) {
        IMGLIB_LOGE("NG - ExifData not initialized.");
    }
    return record->exifData;
}

void checkModelBeforeWrite(EXIF_HANDLE *record) noexcept {
    leaveStoredBlock(record);
    HandleEdits &edits = originOf(record).edits;
    // This has to run before the library's own write: the record call afterwards takes a fresh
    // digest, which would absorb an earlier outside change unnoticed. Once cleared, tracked stays
    // false until trackEditsFrom runs again.
    if (edits.tracked && edits.guarded && digestOf(record->exifData) != edits.modelDigest) {
        edits.tracked = false;
    }
}

bool editsDescribeModel(EXIF_HANDLE *record) noexcept {
    checkModelBeforeWrite(record);
    return originOf(record).edits.tracked;
}

void trackEditsFrom(EXIF_HANDLE *record, const char *openedPath, bool guarded) noexcept {
    HandleEdits &edits = originOf(record).edits;
    edits.guarded = guarded;
    if (guarded) edits.modelDigest = digestOf(record->exifData);
    try {
        // Copying the path can run out of memory; the handle then counts as untracked, and tracked
        // is set only after all else succeeded.
        edits.openedPath = openedPath != nullptr ? openedPath : "";
        edits.block = BlockEdits();
        edits.order = record->exifData != nullptr ? exif_data_get_byte_order(record->exifData)
                                                  : EXIF_BYTE_ORDER_MOTOROLA;
        edits.tracked = record->exifData != nullptr;
    } catch (...) {
        edits.tracked = false;
    }
}

void recordSetEntry(EXIF_HANDLE *record, int selector, const ExifEntry *entry) noexcept {
    HandleEdits &edits = originOf(record).edits;
    if (!edits.tracked || entry == nullptr || selector < 0 || selector > 4) return;
    try {
        EntryEdit edit;
        // The selector's number is taken over unchanged, so BlockIfd must number the IFDs 0 to 4
        // as the selectors do.
        edit.ifd = static_cast<BlockIfd>(selector);
        edit.tag = static_cast<std::uint16_t>(entry->tag);
        edit.format = static_cast<std::uint16_t>(entry->format);
        edit.components = static_cast<std::uint32_t>(entry->components);
        if (entry->data != nullptr && entry->size > 0) {
            // The edit gets its own copy, because libexif may replace or free the entry's bytes
            // before the commit. An entry without bytes is recorded with empty data but keeps its
            // component count.
            edit.data.assign(entry->data, entry->data + entry->size);
        }
        edits.block.record(std::move(edit));
    } catch (...) {
        edits.tracked = false;
    }
    // Does nothing if the catch above has just ended the tracking.
    noteModel(record);
}

void recordRemovedEntry(EXIF_HANDLE *record, int selector, int tag) noexcept {
    HandleEdits &edits = originOf(record).edits;
    if (!edits.tracked || selector < 0 || selector > 4) return;
    try {
        EntryEdit edit;
        edit.ifd = static_cast<BlockIfd>(selector);
        edit.tag = static_cast<std::uint16_t>(tag);
        edit.remove = true;
        edits.block.record(std::move(edit));
    } catch (...) {
        edits.tracked = false;
    }
    noteModel(record);
}

void recordRemovedThumbnail(EXIF_HANDLE *record) noexcept {
    originOf(record).edits.block.removeThumbnail = true;
    noteModel(record);
}

EXIF_HANDLE *newHandleRecord() noexcept {
    EXIF_HANDLE *record = new (std::nothrow) HandleRecord;
    if (record == nullptr) {
        return nullptr;
    }
    // All four fields are set before enrolment: from then on the registry reads the signature
    // words, and ending the record frees both pointers.
    record->signHead = EXIF_HANDLE_SIGN_HEAD;
    record->signTail = EXIF_HANDLE_SIGN_TAIL;
    record->filePath = nullptr;
    record->exifData = nullptr;
    if (!enrolRecord(record)) {
        // Deleted directly, since discardRecord ignores a record that the registry does not know
        // and would leak it.
        delete static_cast<HandleRecord *>(record);
        return nullptr;
    }
    return record;
}

void discardRecord(EXIF_HANDLE *record) noexcept {
    if (takeRecordForEnd(record)) {
        EndedRecordFreer()(record);
    }
}

// Call this once per record. registerHandle also gives 0 for a record that already has a handle,
// so a second call would end that handle and free the record. After a 0 the pointer must not be
// used.
jint issueHandle(EXIF_HANDLE *record) noexcept {
    jint handle = registerHandle(record);
    if (handle == 0) {
        discardRecord(record);
    }
    return handle;
}

// The temporary EndedRecord frees the record at the end of this statement, after the result is
// taken.
bool endHandle(jint handle) noexcept { return static_cast<bool>(endHandleOrLog(handle)); }

HeldRecord::HeldRecord(jint handle) noexcept : HeldRecord(handle, Stored::AsIs) {
    // Runs while the record is held, so no other holding call can build the model at the same
    // time.
    if (record_ != nullptr) buildModel(record_);
}

// Waits for its turn on a non-recursive mutex, so a thread must not hold the same handle twice.
HeldRecord::HeldRecord(jint handle, Stored) noexcept : record_(holdRecord(handle)) {
    if (record_ == nullptr) {
        IMGLIB_LOGE("NG - Invalid handle.");
    }
}

void buildModel(EXIF_HANDLE *record) noexcept {
    const StoredExif *stored = originOf(record).stored.get();
    if (record->exifData != nullptr || stored == nullptr) return;
    // release() passes ownership to the record, whose freer frees it. If loading fails, exifData
    // stays null and the stored block remains, so a later call tries again.
    record->exifData =
        loadExifBlock(stored->app1().data(), static_cast<unsigned int>(stored->app1().size())).release();
}

void leaveStoredBlock(EXIF_HANDLE *record) noexcept {
    HandleOrigin &origin = originOf(record);
    if (!origin.stored) return;
    buildModel(record);
    // The block is dropped only once a model exists; otherwise the record would lose its only copy
    // of the EXIF data.
    if (record->exifData != nullptr) origin.stored.reset();
}

// The record keeps ownership: the pointer is good only while the record is held and until
// leaveStoredBlock drops the block.
const StoredExif *storedExifOf(EXIF_HANDLE *record) noexcept {
    return record != nullptr ? originOf(record).stored.get() : nullptr;
}

HeldRecord::~HeldRecord() {
    if (record_ != nullptr) {
        letGo(record_);
    }
}

void EndedRecordFreer::operator()(EXIF_HANDLE *record) const noexcept {
    if (record == nullptr) {
        return;
    }
    // filePath must come from new[], and the record must already be out of the registry.
    delete[] record->filePath;
    record->filePath = nullptr;
    if (record->exifData != nullptr) {
        exif_data_free(record->exifData);
        record->exifData = nullptr;
    }
    record->signTail = 0;
    record->signHead = 0;
    // The duplicate of a caller's descriptor goes with it; the caller's own
    // descriptor stays open.
    delete static_cast<HandleRecord *>(record);
}

EndedRecord endHandleOrLog(jint handle) noexcept {
    // Waits for every holder, so a thread that still has a HeldRecord on this handle would wait
    // for itself forever.
    EXIF_HANDLE *record = takeForEnd(handle);
    if (record == nullptr) {
        IMGLIB_LOGE("NG - Invalid handle.");
    }
    return EndedRecord(record);
}

}  // namespace imglib
