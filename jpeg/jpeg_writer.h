// Pieces of the JPEG writer that the rewrite in place shares (internal).
#ifndef IMAGELIB_JPEG_JPEG_WRITER_H
#define IMAGELIB_JPEG_JPEG_WRITER_H

#include <libexif/exif-data.h>

#include <cstdio>

#include "owners.h"
#include "section_table.h"
#include "segment_rules.h"

namespace imglib {

// Largest EXIF block that one APP1 segment can carry: its 16-bit length
// counts the two length bytes too.
constexpr unsigned kMaxApp1Block = 0xFFFF - 2;

// A serialised EXIF block, owned, and the rules by which it is written
// among the held segments (where it goes, which segments stay).
struct ExifBlock {
    MallocPtr data;
    unsigned int size = 0;
    SegmentRules rules = SegmentRules::NewExifFirst;
    // No EXIF APP1 at all: the photo has none and gets none (a rewrite
    // that changes only its XMP packet). data and size are unused.
    bool absent = false;
};

// A block that holds a copy of bytes; size 0 when memory runs out.
void copyIntoBlock(const unsigned char *bytes, std::size_t size, ExifBlock *block);

// Serialises exifData with libexif, quietly. A size of 0: libexif failed.
void serializeExif(ExifData *exifData, ExifBlock *block);

// True when the block can go into one APP1 segment.
bool fitsApp1(const ExifBlock &block) noexcept;


// Where the written file goes: how it is opened, and what is done to the
// finished stream before it is closed (flush to disk, carry metadata over).
class OutputFile {
public:
    virtual ~OutputFile() = default;
    // The stream to write path through; null when it cannot be opened.
    virtual std::FILE *open(const char *path) = 0;
    // False when the finished stream could not be made what it must be.
    virtual bool beforeClose(std::FILE * /*out*/) { return true; }
};

// Writes the whole file from the process-wide section table: SOI, the new APP1 segment,
// the held sections and the image data, through output; the new APP1 goes
// where block.rules put it (NewExifFirst: right behind SOI; KeepEverything:
// in place of the first EXIF APP1, else behind SOI or a JFIF APP0), and the
// offsets of an MPF index follow the images behind SOS. 1 when every byte
// was written and the file closed cleanly; 0, with the reason logged,
// otherwise.
int writeJpegFileWith(const char *path, ExifData *exifData, OutputFile &output);

// The same from table (a rewrite's own, or the process-wide one), with the
// EXIF block already serialised (serializeExif): a block too large for APP1
// is refused and logged, one of size 0 fails the write, as
// writeJpegFileWith does; an absent one writes no EXIF APP1. Reads nothing
// of the process but the table it is given and this thread's pending XMP
// packet (xmp_segment.h), so that rewrites of different photos, each with
// a table of its own, run at once.
int writeJpegFileWithBlock(const char *path, const ExifBlock &block, OutputFile &output, SectionTableRef table);

}  // namespace imglib

#endif  // IMAGELIB_JPEG_JPEG_WRITER_H
