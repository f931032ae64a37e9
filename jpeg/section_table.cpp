#include "section_table.h"

#include <climits>
#include <cstdlib>

#include "imglib_log.h"

Section_t *Sections = nullptr;
int SectionsAllocated = 0;
int SectionsUsed = 0;
int HaveImageData = 0;

namespace {

// Grows a full table by half. Reports what the process-wide table always
// has; a caller's table grows silently.
void growIfFull(imglib::SectionTableRef t) {
    if (*t.used > *t.allocated && t.logs) {
        IMGLIB_LOGD("allocation screwup");
    }
    if (*t.used < *t.allocated) {
        return;
    }
    if (*t.sections == nullptr || *t.allocated < 2 || *t.allocated > INT_MAX / 3 * 2) {
        // No array to grow (its creation failed), or a capacity that the
        // growth rule cannot raise without overflowing.
        if (t.logs) IMGLIB_LOGE("could not allocate data for entire image");
        return;
    }
    int newAllocated = *t.allocated + *t.allocated / 2;
    std::size_t bytes = sizeof(Section_t) * static_cast<std::size_t>(newAllocated);
    Section_t *grown = static_cast<Section_t *>(std::realloc(*t.sections, bytes));
    if (t.logsGrowth) IMGLIB_LOGD("sizeof(Section_t)*SectionsAllocated is %d", static_cast<int>(bytes));
    if (grown == nullptr) {
        // The old array and its capacity stay as they were.
        if (t.logs) IMGLIB_LOGE("could not allocate data for entire image");
        return;
    }
    *t.sections = grown;
    *t.allocated = newAllocated;
}

Section_t *newSectionArray() {
    return static_cast<Section_t *>(std::malloc(sizeof(Section_t) * imglib::kInitialSections));
}

}  // namespace

void ResetJpgfile(void) {
    if (Sections == nullptr) {
        // A failed creation leaves the capacity at 0; the next read then
        // finds no room and fails, and the next reset tries again.
        Sections = newSectionArray();
        SectionsAllocated = Sections != nullptr ? imglib::kInitialSections : 0;
    }
    SectionsUsed = 0;
    HaveImageData = 0;
}

void CheckSectionsAllocated(void) { growIfFull(imglib::processSectionTable()); }

void DiscardData(void) { imglib::discardSections(imglib::processSectionTable()); }

namespace imglib {

SectionTableRef processSectionTable() {
    return SectionTableRef{&Sections, &SectionsAllocated, &SectionsUsed, &HaveImageData, true, true};
}

std::mutex &sectionTableMutex() noexcept {
    // Never destroyed, as a thread may still be using the table while the
    // process exits.
    static std::mutex &m = *new std::mutex;
    return m;
}

OwnedSectionTable::OwnedSectionTable(bool logs) noexcept : sections_(newSectionArray()), logs_(logs) {
    // Without an array the capacity stays 0: the first read finds no room.
    allocated_ = sections_ != nullptr ? kInitialSections : 0;
}

OwnedSectionTable::~OwnedSectionTable() {
    discardSections(ref());
    std::free(sections_);
}

SectionTableRef OwnedSectionTable::ref() noexcept {
    return SectionTableRef{&sections_, &allocated_, &used_, &haveImageData_, logs_, false};
}

bool makeRoomForSection(SectionTableRef table) {
    growIfFull(table);
    return *table.sections != nullptr && *table.used < *table.allocated;
}

void appendSection(SectionTableRef table, unsigned char *data, int type, int offset, int size) {
    Section_t &s = (*table.sections)[*table.used];
    s.Data = data;
    s.Type = type;
    s.Offset = offset;
    s.Size = size;
    ++*table.used;
}

void dropLastSection(SectionTableRef table) {
    --*table.used;
    Section_t &s = (*table.sections)[*table.used];
    std::free(s.Data);
    s.Data = nullptr;
}

void discardSections(SectionTableRef table) {
    for (int i = 0; i < *table.used; ++i) {
        std::free((*table.sections)[i].Data);
        (*table.sections)[i].Data = nullptr;
    }
    *table.used = 0;
    *table.haveImageData = 0;
}

}  // namespace imglib
