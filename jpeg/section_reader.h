// The JPEG section reader over any table (internal to the library).
#ifndef IMAGELIB_JPEG_SECTION_READER_H
#define IMAGELIB_JPEG_SECTION_READER_H

#include <cstddef>
#include <cstdio>

#include "section_table.h"
#include "segment_rules.h"

namespace imglib {

// How a read holds the segments that it keeps.
enum class Holding {
    // One section for each (what the exported functions give).
    EachSegment,
    // For the writer, in little more memory than the file's own size
    // whatever the file: the first kPlainSections one by one, then every
    // segment that the writer writes out appended, as the writer writes it
    // (0xFF, marker, length, payload), to a run of them that is held as one
    // section of the first one's type; the segments that the writer leaves
    // out are dropped. Writing the table gives the same bytes.
    ForTheWriter,
    // The first EXIF APP1 and nothing else: the read holds no other
    // segment and ends, with success, once it has it.
    FirstExifOnly,
};

// Sections held one by one before a read for the writer begins its runs:
// every ordinary photo has far fewer.
constexpr int kPlainSections = 1000;
// What one run of segments holds at most, about.
constexpr std::size_t kRunCapacity = 256u << 10;

// Reads the segments of the JPEG stream `in` up to and including SOS into
// table, kept or dropped by marker, read mode and rules, and with READ_IMAGE_DATA
// everything behind SOS as one section. 1 on success, 0 on failure; on
// failure the sections kept so far stay in the table. Logs its failures
// only when the table does (SectionTableRef::logs).
int readJpegSectionsInto(SectionTableRef table, std::FILE *in, int mode,
                         Holding holding = Holding::EachSegment,
                         SegmentRules rules = SegmentRules::NewExifFirst);

// ReadJpegFile's open, logging and read of path into the process-wide
// table, held as `holding` says.
int readJpegFileHeld(const char *path, int mode, Holding holding);

}  // namespace imglib

#endif  // IMAGELIB_JPEG_SECTION_READER_H
