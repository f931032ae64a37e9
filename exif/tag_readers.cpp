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
#include "tag_entries.h"

namespace {

// libexif renders a value into this many bytes, so a text has at most 24
// characters and its NUL.
const unsigned int kValueBufferSize = 25;

const jint kTagExposureTime = 0x829A;
const jint kTagExposureBiasValue = 0x9204;

// Readers of a record that has EXIF data; null after logging the reader's
// message when it has none.
ExifData *exifDataOrLog(EXIF_HANDLE *record, const char *message) {
    if (record->exifData == nullptr) {
        IMGLIB_LOGE("%s", message);
    }
    return record->exifData;
}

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

}  // namespace

jstring getExifTagString(JNIEnv *env, jobject /*obj*/, jint handle, jint ifd, jint tag) {
    EXIF_HANDLE *record = imglib::liveRecordOrLog(handle);
    if (record == nullptr) {
        return nullptr;
    }
    ExifData *data = exifDataOrLog(record, "NG - exifdata == null");
    if (data == nullptr) {
        return nullptr;
    }
    ExifEntry *entry = imglib::findEntry(data, ifd, tag);
    if (entry == nullptr) {
        return nullptr;
    }
    if (!isTextFormat(entry->format) || !imglib::holdsFirstValue(entry)) {
        IMGLIB_LOGE("NG - Not a String type");
        return nullptr;
    }
    char value[kValueBufferSize];
    renderValue(entry, value);
    cutUnitSuffix(tag, value);
    char text[imglib::modifiedUtf8Capacity(kValueBufferSize - 1)];
    imglib::toModifiedUtf8(value, text, sizeof text);
    return env->NewStringUTF(text);
}

jint getExifTagInt(JNIEnv * /*env*/, jobject /*obj*/, jint handle, jint ifd, jint tag) {
    EXIF_HANDLE *record = imglib::liveRecordOrLog(handle);
    if (record == nullptr) {
        return -3;
    }
    ExifData *data = exifDataOrLog(record, "NG - exifdata == 0");
    if (data == nullptr) {
        return -1;
    }
    ExifEntry *entry = imglib::findEntry(data, ifd, tag);
    if (entry == nullptr) {
        return -1;
    }
    if (!isIntegerFormat(entry->format) || !imglib::holdsFirstValue(entry)) {
        IMGLIB_LOGE("NG - Not a int type");
        return -1;
    }
    return firstInteger(entry, exif_data_get_byte_order(data));
}

float getExifTagFloat(JNIEnv * /*env*/, jobject /*obj*/, jint handle, jint ifd, jint tag) {
    EXIF_HANDLE *record = imglib::liveRecordOrLog(handle);
    if (record == nullptr) {
        return -3.0f;
    }
    ExifData *data = exifDataOrLog(record, "NG - exifdata == 0");
    if (data == nullptr) {
        return -1.0f;
    }
    ExifEntry *entry = imglib::findEntry(data, ifd, tag);
    if (entry == nullptr) {
        return -1.0f;
    }
    if (entry->format != EXIF_FORMAT_FLOAT || !imglib::holdsFirstValue(entry)) {
        IMGLIB_LOGE("NG - Not a FLOAT type");
        return -1.0f;
    }
    return firstFloat(entry, exif_data_get_byte_order(data));
}

double getExifTagDouble(JNIEnv * /*env*/, jobject /*obj*/, jint handle, jint ifd, jint tag) {
    EXIF_HANDLE *record = imglib::liveRecordOrLog(handle);
    if (record == nullptr) {
        return -3.0;
    }
    ExifData *data = exifDataOrLog(record, "NG - exifdata == 0");
    if (data == nullptr) {
        return -1.0;
    }
    ExifEntry *entry = imglib::findEntry(data, ifd, tag);
    if (entry == nullptr) {
        return -1.0;
    }
    if (entry->format != EXIF_FORMAT_DOUBLE || !imglib::holdsFirstValue(entry)) {
        // 0.0 here, unlike the -1.0 of an absent tag.
        IMGLIB_LOGE("NG - Not a DOUBLE type");
        return 0.0;
    }
    return firstDouble(entry, exif_data_get_byte_order(data));
}
