/*
 * Puts EXIF data made in memory behind a library handle, and builds the raw bytes that entries
 * hold. A HeldExif passes its data to a handle record and keeps a plain pointer to it, which is
 * valid only until the destructor ends the handle.
 */
#include "held_exif.h"

#include <libexif/exif-utils.h>

#include <stdexcept>

#include "exif_handle.h"
#include "handle_record.h"
#include "jpeg_fixture.h"

HeldExif::HeldExif(imglib::ExifDataPtr data) {
    EXIF_HANDLE *record = imglib::newHandleRecord();
    if (record == nullptr) throw std::bad_alloc();
    // Released only once the record exists, so a failed allocation above still leaves the data
    // with its owner.
    data_ = data.release();
    record->exifData = data_;
    handle_ = imglib::issueHandle(record);
    if (handle_ == 0) throw std::runtime_error("no handle issued");
}

HeldExif::~HeldExif() { readExifDataEnd(nullptr, nullptr, handle_); }

// The number is copied out before held is destroyed, and the destructor then ends the handle.
jint staleHandle() {
    HeldExif held(newExifData());
    return held.handle();
}

Bytes shortBytes(ExifByteOrder order, std::initializer_list<unsigned> values) {
    Bytes out;
    for (unsigned v : values) {
        unsigned char b[2];
        exif_set_short(b, order, static_cast<ExifShort>(v));
        out.insert(out.end(), b, b + 2);
    }
    return out;
}

Bytes longBytes(ExifByteOrder order, std::initializer_list<uint32_t> values) {
    Bytes out;
    for (uint32_t v : values) {
        unsigned char b[4];
        exif_set_long(b, order, v);
        out.insert(out.end(), b, b + 4);
    }
    return out;
}

Bytes rationalBytes(ExifByteOrder order, std::initializer_list<std::pair<uint32_t, uint32_t>> values) {
    Bytes out;
    for (const auto &v : values) {
        Bytes pair = longBytes(order, {v.first, v.second});
        out.insert(out.end(), pair.begin(), pair.end());
    }
    return out;
}

// Reverses all the bytes, so it suits one value: two shorts would also change places.
Bytes inOrder(ExifByteOrder order, const Bytes &bigEndian) {
    if (order == EXIF_BYTE_ORDER_MOTOROLA) return bigEndian;
    return Bytes(bigEndian.rbegin(), bigEndian.rend());
}

Bytes dataOf(const ExifEntry *entry) {
    if (entry->data == nullptr) return {};
    return Bytes(entry->data, entry->data + entry->size);
}
