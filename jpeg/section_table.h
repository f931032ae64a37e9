// Tables of held JPEG sections (internal to the library): the process-wide
// one behind the exported JPEG functions, and tables that a caller owns, so
// that reads which need no shared state (loading a handle's EXIF block) can
// run on many threads at once.
#ifndef IMAGELIB_JPEG_SECTION_TABLE_H
#define IMAGELIB_JPEG_SECTION_TABLE_H

#include "jpeg_sections.h"

extern Section_t *Sections;   // null until the first ResetJpgfile
extern int SectionsAllocated; // capacity, in sections
extern int SectionsUsed;      // sections held, in file order
extern int HaveImageData;     // 1 once the data behind SOS is held

namespace imglib {

// Initial capacity of a table.
constexpr int kInitialSections = 5;

// The four fields of one table, wherever they live. `logs` tells whether
// the reader and the table's growth report to the log: the process-wide
// table does, as the exported functions always have; a caller's table is
// quiet, its caller deciding what a failure means.
struct SectionTableRef {
    Section_t **sections;
    int *allocated;
    int *used;
    int *haveImageData;
    bool logs;
};

// The process-wide table.
SectionTableRef processSectionTable();

// A table of a caller's own; its sections and array are freed with it.
class OwnedSectionTable {
public:
    OwnedSectionTable() noexcept;
    ~OwnedSectionTable();
    OwnedSectionTable(const OwnedSectionTable &) = delete;
    OwnedSectionTable &operator=(const OwnedSectionTable &) = delete;

    SectionTableRef ref() noexcept;
    int size() const noexcept { return used_; }
    const Section_t &at(int i) const noexcept { return sections_[i]; }

private:
    Section_t *sections_ = nullptr;
    int allocated_ = 0;
    int used_ = 0;
    int haveImageData_ = 0;
};

// Makes sure entry `used` of the table exists; false when it could not grow.
bool makeRoomForSection(SectionTableRef table);

// Appends a section; the table takes over data. Call makeRoomForSection first.
void appendSection(SectionTableRef table, unsigned char *data, int type, int offset, int size);

// Takes the last appended section out again and frees its bytes.
void dropLastSection(SectionTableRef table);

// Frees every held section; the table is empty and holds no image data.
void discardSections(SectionTableRef table);

}  // namespace imglib

#endif  // IMAGELIB_JPEG_SECTION_TABLE_H
