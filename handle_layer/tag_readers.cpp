// Typed reads of one tag of one IFD: text, integer, float and double.
#include <libexif/exif-entry.h>
#include <libexif/exif-utils.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "exif_handle.h"
#include "handle_record.h"
#include "imglib_log.h"
#include "modified_utf8.h"
#include "stored_reads.h"
#include "tag_entries.h"

namespace {

// libexif renders a value into this many bytes, so a text has at most 24
// characters and its NUL.
const unsigned int kValueBufferSize = 25;

const jint kTagExposureTime = 0x829A;
const jint kTagExposureBiasValue = 0x9204;

bool isTextFormat(ExifFormat format) {
    return format == EXIF_FORMAT_ASCII || format == EXIF_FORMAT_RATIONAL ||
           format == EXIF_FORMAT_SRATIONAL;
}

void renderValue(ExifEntry *entry, char (&value)[kValueBufferSize]) {
    std::memset(value, 0, sizeof value);
    exif_entry_get_value(entry, value, sizeof value);
    value[kValueBufferSize - 1] = '\0';
}

// Java callers get ExposureTime and ExposureBiasValue without the units
// that libexif appends. Goes by the tag number alone, in any IFD.
void cutUnitSuffix(jint tag, char *value) {
    const char *suffix = nullptr;
    if (tag == kTagExposureTime) {
        suffix = " sec.";
    } else if (tag == kTagExposureBiasValue) {
        suffix = " EV";
    }
    if (suffix != nullptr) {
        char *found = std::strstr(value, suffix);
        if (found != nullptr) {
            *found = '\0';
        }
    }
}

jint firstInteger(const ExifEntry *entry, ExifByteOrder order) {
    switch (entry->format) {
        case EXIF_FORMAT_BYTE:
        case EXIF_FORMAT_SBYTE:
            // One byte per component: read as 0 to 255, the way SSHORT reads
            // as unsigned.
            return entry->data[0];
        case EXIF_FORMAT_SHORT:
        case EXIF_FORMAT_SSHORT:
            return exif_get_short(entry->data, order);
        default:  // LONG, SLONG: all 32 bits, so 2^31 and above read negative
            return static_cast<jint>(exif_get_long(entry->data, order));
    }
}

bool isIntegerFormat(ExifFormat format) {
    switch (format) {
        case EXIF_FORMAT_BYTE:
        case EXIF_FORMAT_SBYTE:
        case EXIF_FORMAT_SHORT:
        case EXIF_FORMAT_SSHORT:
        case EXIF_FORMAT_LONG:
        case EXIF_FORMAT_SLONG:
            return true;
        default:
            return false;
    }
}

// FLOAT and DOUBLE are IEEE 754 values in the EXIF data's byte order.
// libexif has no text rendering for them (it prints "4 bytes unsupported
// data"), so the value is taken from the bytes themselves.
float firstFloat(const ExifEntry *entry, ExifByteOrder order) {
    uint32_t bits = exif_get_long(entry->data, order);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

double firstDouble(const ExifEntry *entry, ExifByteOrder order) {
    uint64_t first = exif_get_long(entry->data, order);
    uint64_t second = exif_get_long(entry->data + 4, order);
    uint64_t bits = order == EXIF_BYTE_ORDER_MOTOROLA ? (first << 32) | second
                                                      : (second << 32) | first;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool isFloatFormat(ExifFormat format) { return format == EXIF_FORMAT_FLOAT; }

bool isDoubleFormat(ExifFormat format) { return format == EXIF_FORMAT_DOUBLE; }

// How far a reader got before it could make a value.
enum class Found { InvalidHandle, NoExifData, NoSuchTag, WrongFormat, Entry };

struct Lookup {
    Found found = Found::InvalidHandle;
    ExifByteOrder order = EXIF_BYTE_ORDER_MOTOROLA;
    ExifEntry *entry = nullptr;
    // Of a block read as stored: the entry there, and a view of it.
    const imglib::StoredExif *stored = nullptr;
    const imglib::IndexedEntry *indexed = nullptr;
    ExifEntry view;
};

// The steps every reader takes before it makes its value: a live handle,
// EXIF data in it, the tag in the one IFD the selector names, and a format
// the reader accepts with data for one value. Logs the failing step's
// message (an absent tag logs nothing). The entry stays valid while the
// caller holds the record.
void findReadableEntry(const imglib::HeldRecord &record, jint ifd, jint tag, const char *noDataMessage,
                       bool (*accepts)(ExifFormat), const char *wrongFormatMessage, Lookup *l) {
    l->found = Found::InvalidHandle;
    if (!record) {
        return;
    }
    if (const imglib::StoredExif *stored = imglib::storedExifOf(record.get())) {
        l->stored = stored;
        l->indexed = stored->entry(ifd, tag);
        if (l->indexed == nullptr) {
            l->found = Found::NoSuchTag;
            return;
        }
        l->view = imglib::entryView(*stored, *l->indexed);
        l->entry = &l->view;
        l->order = imglib::byteOrderOf(*stored);
    } else if (record->exifData == nullptr) {
        IMGLIB_LOGE("%s", noDataMessage);
        l->found = Found::NoExifData;
        return;
    } else {
        l->entry = imglib::findEntry(record->exifData, ifd, tag);
        l->order = exif_data_get_byte_order(record->exifData);
    }
    if (l->entry == nullptr) {
        l->found = Found::NoSuchTag;
        return;
    }
    if (!accepts(l->entry->format) || !imglib::holdsFirstValue(l->entry)) {
        IMGLIB_LOGE("%s", wrongFormatMessage);
        l->found = Found::WrongFormat;
        return;
    }
    l->found = Found::Entry;
}

}  // namespace

jstring getExifTagString(JNIEnv *env, jobject /*obj*/, jint handle, jint ifd, jint tag) {
    imglib::HeldRecord record(handle, imglib::HeldRecord::Stored::AsIs);
    Lookup l;
    findReadableEntry(record, ifd, tag, "NG - exifdata == null", isTextFormat, "NG - Not a String type", &l);
    if (l.found != Found::Entry) {
        return nullptr;
    }
    char value[kValueBufferSize];
    if (l.stored != nullptr) {
        imglib::renderStoredValue(*l.stored, ifd, *l.indexed, value, sizeof value);
    } else {
        renderValue(l.entry, value);
    }
    cutUnitSuffix(tag, value);
    char text[imglib::modifiedUtf8Capacity(kValueBufferSize - 1)];
    imglib::toModifiedUtf8(value, text, sizeof text);
    return env != nullptr ? env->NewStringUTF(text) : nullptr;
}

jint getExifTagInt(JNIEnv * /*env*/, jobject /*obj*/, jint handle, jint ifd, jint tag) {
    imglib::HeldRecord record(handle, imglib::HeldRecord::Stored::AsIs);
    Lookup l;
    findReadableEntry(record, ifd, tag, "NG - exifdata == 0", isIntegerFormat, "NG - Not a int type", &l);
    switch (l.found) {
    case Found::Entry:
        return firstInteger(l.entry, l.order);
    case Found::InvalidHandle:
        return -3;
    default:
        return -1;
    }
}

float getExifTagFloat(JNIEnv * /*env*/, jobject /*obj*/, jint handle, jint ifd, jint tag) {
    imglib::HeldRecord record(handle, imglib::HeldRecord::Stored::AsIs);
    Lookup l;
    findReadableEntry(record, ifd, tag, "NG - exifdata == 0", isFloatFormat, "NG - Not a FLOAT type", &l);
    switch (l.found) {
    case Found::Entry:
        return firstFloat(l.entry, l.order);
    case Found::InvalidHandle:
        return -3.0f;
    default:
        return -1.0f;
    }
}

double getExifTagDouble(JNIEnv * /*env*/, jobject /*obj*/, jint handle, jint ifd, jint tag) {
    imglib::HeldRecord record(handle, imglib::HeldRecord::Stored::AsIs);
    Lookup l;
    findReadableEntry(record, ifd, tag, "NG - exifdata == 0", isDoubleFormat, "NG - Not a DOUBLE type", &l);
    switch (l.found) {
    case Found::Entry:
        return firstDouble(l.entry, l.order);
    case Found::InvalidHandle:
        return -3.0;
    case Found::WrongFormat:
        return 0.0;  // unlike the -1.0 of an absent tag
    default:
        return -1.0;
    }
}
