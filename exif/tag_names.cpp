// libexif's names of tags, and the format that it gives each tag's entries.
#include <libexif/exif-content.h>
#include <libexif/exif-entry.h>
#include <libexif/exif-tag.h>

#include <cstring>
#include <initializer_list>

#include "exif_handle.h"
#include "tag_names.h"
#include "ifd_selector.h"
#include "owners.h"
#include "tag_entries.h"

namespace imglib {
namespace {

constexpr jint kSelectorCount = 5;
constexpr jint kUnknownName = -1;

// True when the standard records the tag in the IFD for some kind of data
// (libexif's table says so per kind of data).
bool recordedIn(ExifTag tag, ExifIfd ifd) {
    const ExifDataType types[] = {EXIF_DATA_TYPE_UNCOMPRESSED_CHUNKY,
                                  EXIF_DATA_TYPE_UNCOMPRESSED_PLANAR,
                                  EXIF_DATA_TYPE_UNCOMPRESSED_YCC, EXIF_DATA_TYPE_COMPRESSED};
    for (ExifDataType type : types) {
        ExifSupportLevel level = exif_tag_get_support_level_in_ifd(tag, ifd, type);
        if (level != EXIF_SUPPORT_LEVEL_NOT_RECORDED && level != EXIF_SUPPORT_LEVEL_UNKNOWN) {
            return true;
        }
    }
    return false;
}

// True when libexif names tag so in the IFD. Tag numbers repeat between
// IFDs (GPSLatitudeRef and InteroperabilityIndex are both 1), so a tag is
// placed by the name it has there, not by its number alone.
bool namedIn(ExifTag tag, ExifIfd ifd, const char *name) {
    const char *there = exif_tag_get_name_in_ifd(tag, ifd);
    return there != nullptr && std::strcmp(there, name) == 0;
}

jint packTag(jint selector, int format, ExifTag tag) {
    return (selector << 24) | (format << 16) | static_cast<jint>(tag);
}

}  // namespace

int defaultFormatIn(int ifd, int tag) noexcept {
    if (ifd < 0 || ifd >= EXIF_IFD_COUNT || !isTagNumber(tag)) {
        return 0;
    }
    // A scratch entry in a scratch data of its own: libexif initialises an
    // entry by the IFD it is in, and the caller's IFD may hold the tag
    // already (a second entry of it would be refused).
    ExifDataPtr scratch(exif_data_new());
    ExifEntry *entry = exif_entry_new();
    if (!scratch || entry == nullptr) {
        if (entry != nullptr) exif_entry_unref(entry);
        return 0;
    }
    ExifTag exifTag = static_cast<ExifTag>(tag);
    entry->tag = exifTag;
    exif_content_add_entry(scratch->ifd[ifd], entry);
    exif_entry_initialize(entry, exifTag);
    int format = entry->format;
    bool empty = entry->components == 0;
    exif_entry_unref(entry);
    // libexif makes an empty UNDEFINED entry of a tag it has no default for.
    return format == EXIF_FORMAT_UNDEFINED && empty ? 0 : format;
}

jint tagOfName(const char *name) noexcept {
    if (name == nullptr || name[0] == '\0') {
        return kUnknownName;
    }
    // Rows of libexif's table, not exif_tag_from_name: its 0 for an unknown
    // name is also GPSVersionID's number, and a name may stand in two rows.
    for (bool recordedOnly : {true, false}) {
        for (jint selector = 0; selector < kSelectorCount; ++selector) {
            for (unsigned int row = 0; row < exif_tag_table_count(); ++row) {
                const char *rowName = exif_tag_table_get_name(row);
                if (rowName == nullptr || std::strcmp(rowName, name) != 0) {
                    continue;
                }
                ExifTag tag = exif_tag_table_get_tag(row);
                ExifIfd ifd = static_cast<ExifIfd>(getIfd(selector));
                if (namedIn(tag, ifd, name) && (!recordedOnly || recordedIn(tag, ifd))) {
                    return packTag(selector, defaultFormatIn(ifd, tag), tag);
                }
            }
        }
    }
    return kUnknownName;
}

const char *tagNameIn(jint selector, jint tag) noexcept {
    int ifd = getIfd(selector);
    if (ifd >= EXIF_IFD_COUNT || !isTagNumber(tag)) {
        return nullptr;
    }
    return exif_tag_get_name_in_ifd(static_cast<ExifTag>(tag), static_cast<ExifIfd>(ifd));
}

}  // namespace imglib
