// Pieces of the JPEG writer that the rewrite in place shares (internal).
#ifndef IMAGELIB_JPEG_JPEG_WRITER_H
#define IMAGELIB_JPEG_JPEG_WRITER_H

#include <libexif/exif-data.h>

#include <cstdio>

#include "owners.h"

namespace imglib {

// Largest EXIF block that one APP1 segment can carry: its 16-bit length
// counts the two length bytes too.
constexpr unsigned kMaxApp1Payload = 0xFFFF - 2;

// A serialised EXIF block, owned.
struct ExifBlock {
    MallocPtr data;
    unsigned int size = 0;
};

// Serialises exifData with libexif. False, with the reason logged, when the
// block cannot go into one APP1 segment. A size of 0 (libexif failed) is
// passed on: writing it fails.
bool serializeExifForApp1(ExifData *exifData, ExifBlock *block);

// Work to do on the finished stream before it is closed (flush to disk,
// carry metadata over); false when it failed.
class BeforeClose {
public:
    virtual ~BeforeClose() = default;
    virtual bool run(std::FILE *out) = 0;
};

// Opens the output file for writing; null when it cannot.
using OpenForWrite = std::FILE *(*)(const char *path);

// Writes the whole file from the section table: SOI, the new APP1 segment,
// the held sections and the image data, opening path with open and running
// beforeClose (when given) on the finished stream. 1 when every byte was
// written and the file closed cleanly; 0, with the reason logged, otherwise.
int writeJpegFileWith(const char *path, ExifData *exifData, OpenForWrite open,
                      BeforeClose *beforeClose);

}  // namespace imglib

#endif  // IMAGELIB_JPEG_JPEG_WRITER_H
