// Photos whose one changing EXIF value lies at a chosen offset of the file,
// for tests of what an edit writes on either side of a sector boundary: the
// photo as the library itself writes it (SOI, the EXIF APP1, DQT, SOF0, DHT,
// SOS, image data), with IFD0 holding an ImageDescription whose length
// moves the Make value that follows it to the offset wanted.
#ifndef IMAGELIB_TESTS_PLACED_VALUE_H
#define IMAGELIB_TESTS_PLACED_VALUE_H

#include <string>

#include "jpeg_fixture.h"

struct PlacedValue {
    imglib::ExifDataPtr before;  // Make = n times 'a'
    imglib::ExifDataPtr after;   // Make = n times 'b'
    Bytes oldFile;               // the photo written with `before`
    Bytes newFile;               // the photo written with `after`
};

// A photo whose Make value of n (at least 5, so stored outside its entry)
// characters begins at file offset `at` (even: libexif puts values at even
// offsets from the TIFF header, which is at offset 12); an edit from
// `before` to `after` changes exactly the bytes [at, at + n). Throws
// std::runtime_error when no description length puts it there.
PlacedValue placedMake(long long at, std::size_t n, int orientation = 1);

// The same photo (Make of n characters at `at`) where the edit sets only
// Orientation, from `from` to `to`: two bytes of one IFD entry.
PlacedValue orientationChange(long long at, std::size_t n, int from, int to);

#endif
