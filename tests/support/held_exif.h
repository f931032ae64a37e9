// A live handle around EXIF data that a test built with libexif, so the tag
// readers and writers can be driven without a file (and without libexif's
// load-time fixes changing the entries that a case needs).
#ifndef IMAGELIB_TESTS_HELD_EXIF_H
#define IMAGELIB_TESTS_HELD_EXIF_H

#include <jni.h>
#include <libexif/exif-data.h>

#include <initializer_list>

#include "owners.h"
#include "test_files.h"

class HeldExif {
public:
    // Takes the data over; the handle's end frees it.
    explicit HeldExif(imglib::ExifDataPtr data);
    ~HeldExif();
    HeldExif(const HeldExif &) = delete;
    HeldExif &operator=(const HeldExif &) = delete;

    jint handle() const { return handle_; }
    ExifData *data() const { return data_; }
    ExifByteOrder order() const { return exif_data_get_byte_order(data_); }

private:
    jint handle_ = 0;
    ExifData *data_ = nullptr;
};

// A handle that was live once and has been ended since.
jint staleHandle();

// Component bytes in a byte order, as an entry's data holds them.
Bytes shortBytes(ExifByteOrder order, std::initializer_list<unsigned> values);
Bytes longBytes(ExifByteOrder order, std::initializer_list<uint32_t> values);
// numerator/denominator pairs
Bytes rationalBytes(ExifByteOrder order, std::initializer_list<std::pair<uint32_t, uint32_t>> values);
// One value given most significant byte first, in the byte order.
Bytes inOrder(ExifByteOrder order, const Bytes &bigEndian);

// The bytes of an entry's data.
Bytes dataOf(const ExifEntry *entry);

#endif
