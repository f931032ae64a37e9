// The process-wide table of held JPEG sections (internal to the library).
#ifndef IMAGELIB_JPEG_SECTION_TABLE_H
#define IMAGELIB_JPEG_SECTION_TABLE_H

#include "jpeg_sections.h"

extern Section_t *Sections;   // null until the first ResetJpgfile
extern int SectionsAllocated; // capacity, in sections
extern int SectionsUsed;      // sections held, in file order
extern int HaveImageData;     // 1 once the data behind SOS is held

namespace imglib {

// Initial capacity of the table.
constexpr int kInitialSections = 5;

// Makes sure entry SectionsUsed exists; false when the table could not grow.
bool makeRoomForSection();

// Appends a section; the table takes over data. Call makeRoomForSection first.
void appendSection(unsigned char *data, int type, int offset, int size);

// Takes the last appended section out again and frees its bytes.
void dropLastSection();

}  // namespace imglib

#endif  // IMAGELIB_JPEG_SECTION_TABLE_H
