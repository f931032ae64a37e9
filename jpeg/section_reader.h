// The JPEG section reader over any table (internal to the library).
#ifndef IMAGELIB_JPEG_SECTION_READER_H
#define IMAGELIB_JPEG_SECTION_READER_H

#include <cstdio>

#include "section_table.h"

namespace imglib {

// Reads the segments of the JPEG stream `in` up to and including SOS into
// table, kept or dropped by marker and read mode, and with READ_IMAGE_DATA
// everything behind SOS as one section. 1 on success, 0 on failure; on
// failure the sections kept so far stay in the table. Logs its failures
// only when the table does (SectionTableRef::logs).
int readJpegSectionsInto(SectionTableRef table, std::FILE *in, int mode);

}  // namespace imglib

#endif  // IMAGELIB_JPEG_SECTION_READER_H
