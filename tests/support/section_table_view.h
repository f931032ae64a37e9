// Looks at and fills the JPEG layer's process-wide section table, so tests
// can state what a read left in it as a list of segments.
#ifndef IMAGELIB_TESTS_SECTION_TABLE_VIEW_H
#define IMAGELIB_TESTS_SECTION_TABLE_VIEW_H

#include <string>
#include <vector>

#include "log_capture.h"
#include "section_table.h"
#include "test_files.h"

// One held section, copied out of the table.
struct Held {
    int type;
    Bytes data;
    int offset;
    int size;
};
std::vector<Held> heldSections();

// The held sections' types in order, as two hex digits each ("E1 DB DA"),
// "XMP" for XMP_MARKER and "data" for IMAGE_DATA_MARKER; "" when empty.
std::string layout();

// Appends a copy of data as one more section, growing the table as the
// reader does.
void holdSection(int type, const Bytes &data);

// Runs ReadJpegSections over file from an unnamed temporary stream; when
// position is given, it receives the stream position after the call.
int readJpegBytes(const Bytes &file, int mode, long *position = nullptr);

// Log lines without the table's growth reports, which depend on what
// earlier reads of the process left.
std::vector<LogLine> withoutTableGrowth(const std::vector<LogLine> &lines);

#endif
