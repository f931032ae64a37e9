#include "tag_writes.h"

#include <libexif/exif-content.h>
#include <libexif/exif-utils.h>

#include <cstdint>
#include <cstring>

#include "exif_handle.h"
#include "handle_record.h"
#include "ifd_selector.h"
#include "imglib_log.h"
#include "tag_entries.h"

namespace imglib {
namespace {

// Text writes are for the tag numbers 0 to 6 only (in the GPS IFD,
// GPSVersionID to GPSAltitude).
const uint32_t kLastTextTag = 6;

// The entry that a write goes to, found or added for it. A write that is
// then refused must leave the data as it found it, so an entry added here is
// taken out again unless keep() is called.
class EntryForWrite {
public:
    EntryForWrite(ExifData *data, jint ifd, jint tag) noexcept {
        entry_ = getOrAddEntry(data, getIfd(ifd), tag, &added_);
        if (entry_ == nullptr) {
            IMGLIB_LOGE("entry init is NULL");
        }
    }
    ~EntryForWrite() {
        if (added_ && entry_->parent != nullptr) {
            exif_content_remove_entry(entry_->parent, entry_);
        }
    }
    EntryForWrite(const EntryForWrite &) = delete;
    EntryForWrite &operator=(const EntryForWrite &) = delete;

    ExifEntry *get() const noexcept { return entry_; }
    void keep() noexcept { added_ = false; }

private:
    ExifEntry *entry_ = nullptr;
    bool added_ = false;
};

// Overwrites the first component. False for a format that holds no
// integer, or data too short for one value.
bool storeFirstInteger(ExifEntry *entry, ExifByteOrder order, jint value) {
    if (!holdsFirstValue(entry)) {
        return false;
    }
    uint32_t bits = static_cast<uint32_t>(value);
    switch (entry->format) {
        case EXIF_FORMAT_BYTE:
        case EXIF_FORMAT_SBYTE:
            // One byte per component, so only the low 8 bits fit.
            entry->data[0] = static_cast<unsigned char>(bits & 0xFFu);
            return true;
        case EXIF_FORMAT_SHORT:
        case EXIF_FORMAT_SSHORT:
            exif_set_short(entry->data, order, static_cast<ExifShort>(bits & 0xFFFFu));
            return true;
        case EXIF_FORMAT_LONG:
        case EXIF_FORMAT_SLONG:
            exif_set_long(entry->data, order, bits);
            return true;
        default:
            return false;
    }
}

}  // namespace

jint writeTagText(jint handle, jint ifd, jint tag, const char *text) noexcept {
    HeldRecord record(handle);
    ExifData *data = exifDataToWrite(record);
    if (data == nullptr) {
        return -3;
    }
    if (text == nullptr) {
        IMGLIB_LOGE("NG - value is null.");
        return -1;
    }
    // A number beyond 16 bits names no entry that could be added, but it is
    // refused as any tag above 6 is.
    if (!isTagNumber(tag) && getIfd(ifd) < EXIF_IFD_COUNT) {
        IMGLIB_LOGW("Tag is not supported");
        return 0;
    }
    checkModelBeforeWrite(record.get());
    // Found or added before the tag test, so that a tag for which no entry
    // can be made fails as before; a refused text takes the added entry out.
    EntryForWrite found(data, ifd, tag);
    ExifEntry *entry = found.get();
    if (entry == nullptr) {
        return -1;
    }
    if (static_cast<uint32_t>(tag) > kLastTextTag) {
        IMGLIB_LOGW("Tag is not supported");
        return 0;
    }
    // The text goes over the start of the entry's data whatever its format;
    // bytes past it keep the old value's tail. It must fit the data.
    std::size_t length = std::strlen(text);
    std::size_t room = entry->data != nullptr ? entry->size : 0;
    if (length > room) {
        IMGLIB_LOGE("NG - Text too long for tag.");
        return -1;
    }
    if (length > 0) {
        std::memcpy(entry->data, text, length);
    }
    found.keep();
    recordSetEntry(record.get(), ifd, entry);
    return 0;
}

jint writeTagInt(jint handle, jint ifd, jint tag, jint value) noexcept {
    HeldRecord record(handle);
    ExifData *data = exifDataToWrite(record);
    if (data == nullptr) {
        return -3;
    }
    if (isSubIfdPointer(tag)) {
        IMGLIB_LOGE("NG - tag 0x%04x points to an IFD; libexif writes it", static_cast<unsigned>(tag));
        return -1;
    }
    ExifByteOrder order = exif_data_get_byte_order(data);
    checkModelBeforeWrite(record.get());
    EntryForWrite found(data, ifd, tag);
    if (found.get() == nullptr) {
        return -1;
    }
    if (!storeFirstInteger(found.get(), order, value)) {
        IMGLIB_LOGE("NG - Tag is not in int type");
        return -1;
    }
    found.keep();
    recordSetEntry(record.get(), ifd, found.get());
    return 0;
}

}  // namespace imglib
