// Tables of held JPEG sections (internal to the library): the process-wide
// one behind the exported JPEG functions, and tables that a caller owns, so
// that reads and rewrites which need no shared state (loading a handle's
// EXIF block, a commit's whole rewrite) run on many threads at once.
#ifndef IMAGELIB_JPEG_SECTION_TABLE_H
#define IMAGELIB_JPEG_SECTION_TABLE_H

#include <mutex>

#include "jpeg_layer.h"

extern Section_t *Sections;   // null until the first ResetJpgfile
extern int SectionsAllocated; // capacity, in sections
extern int SectionsUsed;      // sections held, in file order
extern int HaveImageData;     // 1 once the data behind SOS is held

namespace imglib {

// Initial capacity of a table.
constexpr int kInitialSections = 5;

// The four fields of one table, wherever they live. `logs` tells whether
// the reader and a failure to grow report to the log, `logsGrowth` whether
// each growth does: the process-wide table does both, as the exported
// functions always have; a caller's table grows quietly (a new one grows on
// every read, which would say nothing), and is quiet about failures unless
// its caller asks.
struct SectionTableRef {
    Section_t **sections;
    int *allocated;
    int *used;
    int *haveImageData;
    bool logs;
    bool logsGrowth;
};

// The process-wide table.
SectionTableRef processSectionTable();

// Held by the exported functions that read and write the process-wide
// table in one call (ModifyExif to an output path): one of them at a time
// in the process. Nothing else in the library uses that table.
std::mutex &sectionTableMutex() noexcept;

// A table of a caller's own; its sections and array are freed with it.
// Its reads are quiet unless `logs`: a rewrite's table reports what the
// reader always has, so that a commit logs as it did when it read into the
// process-wide table.
class OwnedSectionTable {
public:
    explicit OwnedSectionTable(bool logs = false) noexcept;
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
    bool logs_ = false;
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
