#include "tag_entries.h"

#include <libexif/exif-content.h>
#include <libexif/exif-entry.h>
#include <libexif/exif-format.h>

#include "exif_handle.h"
#include "ifd_selector.h"

namespace imglib {
namespace {

ExifContent *contentOf(ExifData *data, int ifd) {
    if (data == nullptr || ifd < 0 || ifd >= EXIF_IFD_COUNT) {
        return nullptr;
    }
    return data->ifd[ifd];
}

}  // namespace

bool isTagNumber(jint tag) noexcept { return tag >= 0 && tag <= 0xFFFF; }

bool isSubIfdPointer(jint tag) noexcept {
    return tag == EXIF_TAG_EXIF_IFD_POINTER || tag == EXIF_TAG_GPS_INFO_IFD_POINTER ||
           tag == EXIF_TAG_INTEROPERABILITY_IFD_POINTER;
}

ExifEntry *findEntry(ExifData *data, jint selector, jint tag) noexcept {
    ExifContent *content = contentOf(data, getIfd(selector));
    if (content == nullptr || !isTagNumber(tag)) {
        return nullptr;
    }
    return exif_content_get_entry(content, static_cast<ExifTag>(tag));
}

ExifEntry *getOrAddEntry(ExifData *data, int ifd, jint tag, bool *added) noexcept {
    *added = false;
    ExifContent *content = contentOf(data, ifd);
    if (content == nullptr || !isTagNumber(tag)) {
        return nullptr;
    }
    ExifTag exifTag = static_cast<ExifTag>(tag);
    ExifEntry *entry = exif_content_get_entry(content, exifTag);
    if (entry != nullptr) {
        return entry;
    }
    entry = exif_entry_new();
    if (entry == nullptr) {
        return nullptr;
    }
    // libexif refuses to add a second entry of one tag and judges that by
    // the entry's tag field; a fresh entry says 0, which would clash with a
    // GPSVersionID already in the GPS IFD. So the tag goes in first.
    entry->tag = exifTag;
    exif_content_add_entry(content, entry);
    *added = entry->parent == content;
    // Initialised only once in the IFD: libexif takes the byte order and
    // the IFD's kind from the entry's parents.
    if (*added) {
        exif_entry_initialize(entry, exifTag);
    }
    // The IFD keeps its own reference; a refused entry is freed here.
    exif_entry_unref(entry);
    return *added ? entry : nullptr;
}

bool holdsFirstValue(const ExifEntry *entry) noexcept {
    unsigned int needed = exif_format_get_size(entry->format);
    return entry->data != nullptr && entry->components > 0 && needed > 0 &&
           entry->size >= needed;
}

}  // namespace imglib
