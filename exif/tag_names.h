// libexif's names of tags, and the format it gives each tag's entries
// (internal to the library). Selectors are ImageLib's (getIfd).
#ifndef IMAGELIB_EXIF_TAG_NAMES_H
#define IMAGELIB_EXIF_TAG_NAMES_H

#include <jni.h>

namespace imglib {

// The format that libexif gives a new entry of tag in libexif's IFD ifd,
// or 0 when it gives none (an empty UNDEFINED entry: its default for a tag
// it does not know there).
int defaultFormatIn(int ifd, int tag) noexcept;

// (selector << 24) | (format << 16) | tag of the tag that libexif knows by
// name, -1 for a name it does not know (ExifNative.tagByName).
jint tagOfName(const char *name) noexcept;

// libexif's name of tag in the IFD that selector names, or null.
const char *tagNameIn(jint selector, jint tag) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_EXIF_TAG_NAMES_H
