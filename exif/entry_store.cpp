// Stores and removes whole entries of a handle's data (ExifNative.setEntry
// and removeEntry). A write is checked in full before anything changes, so
// a refused one leaves the data exactly as it was.
#include <libexif/exif-content.h>
#include <libexif/exif-entry.h>
#include <libexif/exif-mem.h>

#include <cstdint>
#include <cstring>

#include "exif_handle.h"
#include "entry_store.h"
#include "handle_results.h"
#include "entry_bytes.h"
#include "tag_names.h"
#include "ifd_selector.h"
#include "handle_record.h"
#include "imglib_log.h"
#include "tag_entries.h"

namespace imglib {
namespace {

// Kinds of format that stand in for one another only within a kind.
enum class FormatKind { Integer, Text, Rational, Undefined, Real };

FormatKind kindOf(int format) {
    switch (format) {
        case EXIF_FORMAT_ASCII:
            return FormatKind::Text;
        case EXIF_FORMAT_RATIONAL:
        case EXIF_FORMAT_SRATIONAL:
            return FormatKind::Rational;
        case EXIF_FORMAT_UNDEFINED:
            return FormatKind::Undefined;
        case EXIF_FORMAT_FLOAT:
        case EXIF_FORMAT_DOUBLE:
            return FormatKind::Real;
        default:
            return FormatKind::Integer;
    }
}

// Whether the tag may hold format: always the format its entry already
// has; for a tag that libexif gives a format, a format of that kind, and
// any integer format in place of an integer entry; for any other tag, any
// format.
bool formatFitsTag(int ifd, jint tag, int format, const ExifEntry *existing) {
    if (existing != nullptr && existing->format == format) {
        return true;
    }
    int standard = defaultFormatIn(ifd, tag);
    if (standard == 0) {
        return true;
    }
    FormatKind kind = kindOf(format);
    if (kind == kindOf(standard)) {
        return true;
    }
    return kind == FormatKind::Integer && existing != nullptr &&
           kindOf(existing->format) == FormatKind::Integer;
}

// Whether the lengths agree: data is components times the format's size,
// a format other than ASCII has at least one component, and a text ends
// with its NUL.
bool shapeIsValid(jint format, jint components, const unsigned char *data, std::size_t length) {
    unsigned size = componentSize(format);
    if (size == 0 || components < 0 ||
        static_cast<uint64_t>(components) * size != static_cast<uint64_t>(length)) {
        return false;
    }
    if (components == 0) {
        return format == EXIF_FORMAT_ASCII;
    }
    if (data == nullptr) {
        return false;
    }
    return format != EXIF_FORMAT_ASCII || data[length - 1] == '\0';
}

// The allocator of every ExifData that this library makes (exif_data_new
// and libexif's loader use libexif's default one, as does exif_entry_new):
// data allocated through it is freed by the entry, and so by
// exif_data_free. libexif gives no way to ask an ExifData for its own.
ExifMem *entryMemory() {
    static ExifMem *mem = exif_mem_new_default();
    return mem;
}

// The new data, in the data's byte order; null when there is none to hold
// (no components) or no memory.
unsigned char *newEntryData(const unsigned char *bigEndian, std::size_t length, ExifFormat format,
                            unsigned long components, ExifByteOrder order, bool *noMemory) {
    *noMemory = false;
    if (length == 0) {
        return nullptr;
    }
    auto *bytes = static_cast<unsigned char *>(
        exif_mem_alloc(entryMemory(), static_cast<ExifLong>(length)));
    if (bytes == nullptr) {
        *noMemory = true;
        return nullptr;
    }
    convertComponents(bigEndian, EXIF_BYTE_ORDER_MOTOROLA, bytes, order, format, components);
    return bytes;
}

void setContents(ExifEntry *entry, ExifFormat format, unsigned long components,
                 unsigned char *bytes, std::size_t length) {
    entry->format = format;
    entry->components = components;
    entry->data = bytes;
    entry->size = static_cast<unsigned int>(length);
}

// Adds a new entry holding bytes to content. The tag goes in before the
// entry is added: libexif judges a second entry of one tag by that field.
// False, with bytes freed, when libexif would not add it.
bool addNewEntry(ExifContent *content, ExifTag tag, ExifFormat format, unsigned long components,
                 unsigned char *bytes, std::size_t length) {
    ExifEntry *entry = exif_entry_new();
    if (entry == nullptr) {
        exif_mem_free(entryMemory(), bytes);
        return false;
    }
    entry->tag = tag;
    setContents(entry, format, components, bytes, length);
    exif_content_add_entry(content, entry);
    bool added = entry->parent == content;
    // The IFD keeps its own reference; a refused entry is freed, bytes
    // with it.
    exif_entry_unref(entry);
    return added;
}

bool holdsExactly(const ExifEntry *entry, ExifFormat format, unsigned long components,
                  const unsigned char *bytes, std::size_t length) {
    return entry->format == format && entry->components == components && entry->size == length &&
           (length == 0 || (entry->data != nullptr && std::memcmp(entry->data, bytes, length) == 0));
}

// libexif writes a maker note that it understood anew from what it read
// (so that its offsets follow the block), over whatever the entry holds.
// A maker note the caller stored is to go out as stored.
void keepStoredMakerNote(ExifData *exif, int ifd, jint tag) {
    if (ifd == EXIF_IFD_EXIF && tag == EXIF_TAG_MAKER_NOTE && exif_data_get_mnote_data(exif) != nullptr) {
        exif_data_set_option(exif, EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
    }
}

}  // namespace

jint storeEntry(jint handle, jint selector, jint tag, jint format, jint components,
                const unsigned char *data, std::size_t length) noexcept {
    HeldRecord record(handle);
    ExifData *exif = exifDataToWrite(record);
    if (exif == nullptr) {
        return kInvalidHandle;
    }
    int ifd = getIfd(selector);
    if (ifd >= EXIF_IFD_COUNT || !isTagNumber(tag)) {
        IMGLIB_LOGE("NG - no such IFD or tag: %d, 0x%x", selector, static_cast<unsigned>(tag));
        return kRefused;
    }
    if (isSubIfdPointer(tag)) {
        IMGLIB_LOGE("NG - tag 0x%04x points to an IFD; libexif writes it", static_cast<unsigned>(tag));
        return kRefused;
    }
    if (!shapeIsValid(format, components, data, length)) {
        IMGLIB_LOGE("NG - format %d, %d components and %u bytes do not agree", format, components,
                    static_cast<unsigned>(length));
        return kRefused;
    }
    checkModelBeforeWrite(record.get());
    ExifContent *content = exif->ifd[ifd];
    ExifTag exifTag = static_cast<ExifTag>(tag);
    ExifEntry *existing = exif_content_get_entry(content, exifTag);
    if (!formatFitsTag(ifd, tag, format, existing)) {
        IMGLIB_LOGE("NG - tag 0x%04x cannot hold format %d", static_cast<unsigned>(tag), format);
        return kRefused;
    }
    const ExifFormat exifFormat = static_cast<ExifFormat>(format);
    const unsigned long count = static_cast<unsigned long>(components);
    bool noMemory = false;
    unsigned char *bytes =
        newEntryData(data, length, exifFormat, count, exif_data_get_byte_order(exif), &noMemory);
    if (noMemory) {
        IMGLIB_LOGE("NG - no memory for the entry's data");
        return kRefused;
    }
    if (existing != nullptr && holdsExactly(existing, exifFormat, count, bytes, length)) {
        // Nothing changes in the model; a maker note stored back as read
        // stays libexif's to move with the block. The set is recorded all
        // the same: the photo's stored entry may differ from the model.
        exif_mem_free(entryMemory(), bytes);
        recordSetEntry(record.get(), selector, existing);
        return kStored;
    }
    if (existing != nullptr) {
        exif_mem_free(entryMemory(), existing->data);
        setContents(existing, exifFormat, count, bytes, length);
    } else if (!addNewEntry(content, exifTag, exifFormat, count, bytes, length)) {
        return kRefused;
    }
    keepStoredMakerNote(exif, ifd, tag);
    recordSetEntry(record.get(), selector, exif_content_get_entry(content, exifTag));
    return kStored;
}

jint removeEntryOf(jint handle, jint selector, jint tag) noexcept {
    HeldRecord record(handle);
    if (!record) {
        return kInvalidHandle;
    }
    checkModelBeforeWrite(record.get());
    ExifEntry *entry = findEntry(record->exifData, selector, tag);
    if (entry != nullptr) {
        exif_content_remove_entry(entry->parent, entry);
    }
    // Recorded even when the model holds no such entry: the photo's block
    // may hold one that libexif's model could not (count 0, an odd type).
    if (isTagNumber(tag) && !isSubIfdPointer(tag)) recordRemovedEntry(record.get(), selector, tag);
    return kStored;
}

jint removeThumbnailOf(jint handle) noexcept {
    HeldRecord record(handle);
    ExifData *exif = exifDataToWrite(record);
    if (exif == nullptr) {
        return kInvalidHandle;
    }
    checkModelBeforeWrite(record.get());
    // The model too, for a commit that writes the model as it is.
    if (exif->data != nullptr) {
        exif_mem_free(entryMemory(), exif->data);
        exif->data = nullptr;
    }
    exif->size = 0;
    if (ExifContent *ifd1 = exif->ifd[EXIF_IFD_1]) {
        while (ifd1->count > 0) exif_content_remove_entry(ifd1, ifd1->entries[ifd1->count - 1]);
    }
    recordRemovedThumbnail(record.get());
    return kStored;
}

}  // namespace imglib
