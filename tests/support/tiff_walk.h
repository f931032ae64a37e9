// Reads the IFD entries of an EXIF block without libexif, so tests can see
// what a file holds (entries libexif's model cannot hold included) and
// where each value stands.
#ifndef IMAGELIB_TESTS_TIFF_WALK_H
#define IMAGELIB_TESTS_TIFF_WALK_H

#include <cstdint>
#include <string>
#include <vector>

#include "test_files.h"

struct TiffEntry {
    std::string ifd;       // exiftool's group: IFD0, IFD1, ExifIFD, GPS, InteropIFD
    unsigned tag;
    unsigned type;
    uint32_t count;
    uint32_t valueOffset;  // TIFF-relative offset of the value (of the entry's value field when it fits in 4 bytes)
    Bytes value;           // empty for a type of unknown size
};

// The TIFF data ("II"/"MM" onwards) of the first EXIF APP1 of a JPEG file;
// empty when it has none.
Bytes exifTiffOf(const Bytes &jpegFile);

// Every entry of IFD0, IFD1 and the EXIF, GPS and Interoperability IFDs,
// in file order. Stops quietly at anything out of bounds.
std::vector<TiffEntry> tiffEntries(const Bytes &tiff);

// Entries that libexif's model cannot hold: count 0, or a type outside 1–12.
std::vector<TiffEntry> unholdableEntries(const std::vector<TiffEntry> &entries);

// "[ExifIFD] 0x927c" for an entry, as exiftoolTags keys begin.
std::string toolKeyPrefix(const TiffEntry &e);

#endif
