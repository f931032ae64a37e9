// Finding, adding and checking the one entry that a tag call works on
// (internal to the library).
#ifndef IMAGELIB_EXIF_TAG_ENTRIES_H
#define IMAGELIB_EXIF_TAG_ENTRIES_H

#include <jni.h>
#include <libexif/exif-data.h>

namespace imglib {

// True for the numbers that an EXIF entry can carry (16 bits). Other
// numbers name no tag: they are never looked up nor added.
bool isTagNumber(jint tag) noexcept;

// True for the pointers to the EXIF, GPS and Interoperability IFDs. libexif
// writes them itself from the IFDs it holds, so an entry of one would go
// out as a second pointer, to wherever its value points: no write stores one.
bool isSubIfdPointer(jint tag) noexcept;

// The entry of tag in the IFD that selector names, or null when the
// selector names none of the five IFDs or that IFD has no such entry.
ExifEntry *findEntry(ExifData *data, jint selector, jint tag) noexcept;

// The entry of tag in libexif's IFD ifd (already mapped by getIfd). When the
// IFD has none, a new entry is added to it and libexif initialises it for
// the tag. Null when ifd names no IFD, tag is no tag number, or libexif
// made no entry. *added tells whether the entry is a new one.
ExifEntry *getOrAddEntry(ExifData *data, int ifd, jint tag, bool *added) noexcept;

// True when the entry's data holds at least its first value in its own
// format; only then may a reader or writer touch the first component.
bool holdsFirstValue(const ExifEntry *entry) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_EXIF_TAG_ENTRIES_H
