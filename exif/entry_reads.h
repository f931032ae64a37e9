// Whole entries, the list of entries and the thumbnail of a handle's data,
// as ExifNative hands them to Java (internal to the library). Selectors are
// ImageLib's (getIfd); each call holds the handle's record while it runs.
#ifndef IMAGELIB_EXIF_ENTRY_READS_H
#define IMAGELIB_EXIF_ENTRY_READS_H

#include <jni.h>
#include <libexif/exif-data.h>

#include <vector>

namespace imglib {

// One entry in ExifNative.getEntry's layout. False when the handle is
// invalid or holds no such entry (or memory ran out).
bool readEntryBytes(jint handle, jint selector, jint tag, std::vector<unsigned char> *out) noexcept;

// The same from libexif's model (null: no entry).
bool modelEntryBytes(ExifData *data, jint selector, jint tag, std::vector<unsigned char> *out) noexcept;

// (selector << 16) | tag of every entry. False for an invalid handle.
bool listEntryTags(jint handle, std::vector<jint> *out) noexcept;

// The thumbnail's bytes. False when there are none (or the handle is invalid).
bool readThumbnail(jint handle, std::vector<unsigned char> *out) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_EXIF_ENTRY_READS_H
