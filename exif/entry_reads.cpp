// Whole entries, the list of entries and the thumbnail of a handle's data,
// as ExifNative hands them to Java.
#include <libexif/exif-content.h>

#include <cstdint>
#include <new>

#include "exif_handle.h"
#include "entry_reads.h"
#include "entry_bytes.h"
#include "ifd_selector.h"
#include "handle_record.h"
#include "stored_reads.h"
#include "tag_entries.h"

namespace imglib {
namespace {

constexpr std::size_t kEntryHeadSize = 5;  // format, then the count of components

// The whole components that the entry's data holds: an entry whose count
// claims more than its data has gives only what is there.
unsigned long wholeComponents(const ExifEntry *entry) {
    // The zero test comes before the division below: componentSize gives 0 for a number that is no
    // EXIF format, and such an entry counts as holding nothing.
    unsigned size = componentSize(entry->format);
    if (size == 0 || entry->data == nullptr) {
        return 0;
    }
    // The division drops a partial component at the end: a RATIONAL entry (8 bytes each) that
    // claims 3 components but has 20 bytes of data gives 20 / 8 = 2.
    unsigned long held = entry->size / size;
    return entry->components < held ? entry->components : held;
}

// Shifts rather than a memory copy, so the result does not depend on the host's byte order: 258
// (0x102) becomes 0, 0, 1, 2.
void putBigEndian32(unsigned char *to, uint32_t value) {
    to[0] = static_cast<unsigned char>(value >> 24);
    to[1] = static_cast<unsigned char>(value >> 16);
    to[2] = static_cast<unsigned char>(value >> 8);
    to[3] = static_cast<unsigned char>(value);
}

}  // namespace

// Where the record has a stored block, that block alone answers: a tag missing there gives false
// without a look at libexif's model, which is read only when there is no such block.
bool readEntryBytes(jint handle, jint selector, jint tag, std::vector<unsigned char> *out) noexcept {
    HeldRecord record(handle, HeldRecord::Stored::AsIs);
    if (const StoredExif *stored = storedExifOf(record.get())) {
        const IndexedEntry *entry = stored->entry(selector, tag);
        try {
            // The comma drops whatever storedEntryBytes returns, so once the entry is found only
            // an exception makes this false.
            return entry != nullptr && (storedEntryBytes(*stored, *entry, out), true);
        } catch (...) {
            return false;
        }
    }
    return record && modelEntryBytes(record->exifData, selector, tag, out);
}

bool modelEntryBytes(ExifData *data, jint selector, jint tag, std::vector<unsigned char> *out) noexcept {
    const ExifEntry *entry = data != nullptr ? findEntry(data, selector, tag) : nullptr;
    if (entry == nullptr) {
        return false;
    }
    // This count goes into both the head and the buffer size, so the two agree even where
    // entry->components claims more. Two SHORTs take 5 + 2 * 2 = 9 bytes; an entry without a whole
    // component still succeeds, with the head alone and a count of 0.
    const unsigned long count = wholeComponents(entry);
    const std::size_t dataSize = static_cast<std::size_t>(count) * componentSize(entry->format);
    try {
        out->assign(kEntryHeadSize + dataSize, 0);
    } catch (...) {
        return false;
    }
    unsigned char *bytes = out->data();
    bytes[0] = static_cast<unsigned char>(entry->format);
    putBigEndian32(bytes + 1, static_cast<uint32_t>(count));
    convertComponents(entry->data, exif_data_get_byte_order(data),
                      bytes + kEntryHeadSize, EXIF_BYTE_ORDER_MOTOROLA, entry->format, count);
    return true;
}

bool listEntryTags(jint handle, std::vector<jint> *out) noexcept {
    HeldRecord record(handle, HeldRecord::Stored::AsIs);
    if (!record) {
        return false;
    }
    if (const StoredExif *stored = storedExifOf(record.get())) {
        try {
            stored->listTags(out);
        } catch (...) {
            return false;
        }
        return true;
    }
    out->clear();
    ExifData *data = record->exifData;
    if (data == nullptr) {
        return true;  // a live handle without data holds no entries
    }
    try {
        for (jint selector = 0; selector < EXIF_IFD_COUNT; ++selector) {
            const ExifContent *content = data->ifd[getIfd(selector)];
            for (unsigned int i = 0; content != nullptr && i < content->count; ++i) {
                // The caller's selector is packed, not libexif's IFD index, so the upper half can
                // go back into readEntryBytes as it is: selector 2 with tag 0x9003 gives 0x29003.
                out->push_back((selector << 16) | static_cast<jint>(content->entries[i]->tag));
            }
        }
    } catch (...) {
        // The list may be partly filled here, so its content counts only when the result is true.
        return false;
    }
    return true;
}

bool readThumbnail(jint handle, std::vector<unsigned char> *out) noexcept {
    HeldRecord record(handle);
    if (!record || record->exifData == nullptr) {
        return false;
    }
    const ExifData *data = record->exifData;
    if (data->data == nullptr || data->size == 0) {
        return false;
    }
    try {
        // A copy, made while record is still held, so the caller's bytes do not depend on the
        // ExifData afterwards.
        out->assign(data->data, data->data + data->size);
    } catch (...) {
        return false;
    }
    return true;
}

}  // namespace imglib
