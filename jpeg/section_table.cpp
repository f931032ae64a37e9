#include "section_table.h"

#include <climits>
#include <cstdlib>

#include "imglib_log.h"

Section_t *Sections = nullptr;
int SectionsAllocated = 0;
int SectionsUsed = 0;
int HaveImageData = 0;

void ResetJpgfile(void) {
    if (Sections == nullptr) {
        // A failed creation leaves the capacity at 0; the next read then
        // finds no room and fails, and the next reset tries again.
        Sections = static_cast<Section_t *>(
            std::malloc(sizeof(Section_t) * imglib::kInitialSections));
        SectionsAllocated = Sections != nullptr ? imglib::kInitialSections : 0;
    }
    SectionsUsed = 0;
    HaveImageData = 0;
}

void CheckSectionsAllocated(void) {
    if (SectionsUsed > SectionsAllocated) {
        IMGLIB_LOGD("allocation screwup");
    }
    if (SectionsUsed < SectionsAllocated) {
        return;
    }
    if (Sections == nullptr || SectionsAllocated < 2 || SectionsAllocated > INT_MAX / 3 * 2) {
        // No array to grow (its creation failed), or a capacity that the
        // growth rule cannot raise without overflowing.
        IMGLIB_LOGE("could not allocate data for entire image");
        return;
    }
    int newAllocated = SectionsAllocated + SectionsAllocated / 2;
    std::size_t bytes = sizeof(Section_t) * static_cast<std::size_t>(newAllocated);
    Section_t *grown = static_cast<Section_t *>(std::realloc(Sections, bytes));
    IMGLIB_LOGD("sizeof(Section_t)*SectionsAllocated is %d", static_cast<int>(bytes));
    if (grown == nullptr) {
        // The old array and its capacity stay as they were.
        IMGLIB_LOGE("could not allocate data for entire image");
        return;
    }
    Sections = grown;
    SectionsAllocated = newAllocated;
}

void DiscardData(void) {
    for (int i = 0; i < SectionsUsed; ++i) {
        std::free(Sections[i].Data);
        Sections[i].Data = nullptr;
    }
    SectionsUsed = 0;
    HaveImageData = 0;
}

namespace imglib {

bool makeRoomForSection() {
    CheckSectionsAllocated();
    return Sections != nullptr && SectionsUsed < SectionsAllocated;
}

void appendSection(unsigned char *data, int type, int offset, int size) {
    Section_t &s = Sections[SectionsUsed];
    s.Data = data;
    s.Type = type;
    s.Offset = offset;
    s.Size = size;
    ++SectionsUsed;
}

void dropLastSection() {
    --SectionsUsed;
    std::free(Sections[SectionsUsed].Data);
    Sections[SectionsUsed].Data = nullptr;
}

}  // namespace imglib
