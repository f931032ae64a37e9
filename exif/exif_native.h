// The core behind ExifNative's entry points (internal to the library). The
// entry points in binding/ only move values between Java and these calls.
// Selectors are ImageLib's (getIfd); every call on a handle holds its
// record for as long as it runs.
#ifndef IMAGELIB_EXIF_EXIF_NATIVE_H
#define IMAGELIB_EXIF_EXIF_NATIVE_H

#include <jni.h>
#include <libexif/exif-data.h>

#include <cstddef>
#include <vector>

namespace imglib {

// Results of the handle calls, as ImageLib's calls give them.
constexpr jint kStored = 0;
constexpr jint kRefused = -1;
constexpr jint kInvalidHandle = -3;

// Size of one component of format; 0 for a number that is no EXIF format.
unsigned componentSize(int format) noexcept;

// Copies count components of format from one byte order into another:
// every 16-, 32- and 64-bit word (each half of a rational on its own) is
// reordered, single bytes are copied as they are.
void convertComponents(const unsigned char *from, ExifByteOrder fromOrder, unsigned char *to,
                       ExifByteOrder toOrder, ExifFormat format, unsigned long count) noexcept;

// Opens a read handle (see ExifNative.openReader); 0, with the failure
// reason noted, when none was opened. Logs nothing on success.
jint openReaderHandle(JNIEnv *env, jstring path) noexcept;

// Opens a modify handle (see ExifNative.openEditor); 0, with the failure
// reason noted, when none was opened.
jint openEditorHandle(JNIEnv *env, jstring path) noexcept;

// modifyExifDataEnd's write, with the reason it failed as the result:
// 0 (FailureReason::None) once the file is rewritten, kInvalidHandle.
jint commitHandle(JNIEnv *env, jint handle, jstring path) noexcept;

// One entry in ExifNative.getEntry's layout. False when the handle is
// invalid or holds no such entry (or memory ran out).
bool readEntryBytes(jint handle, jint selector, jint tag, std::vector<unsigned char> *out) noexcept;

// (selector << 16) | tag of every entry. False for an invalid handle.
bool listEntryTags(jint handle, std::vector<jint> *out) noexcept;

// The thumbnail's bytes. False when there are none (or the handle is invalid).
bool readThumbnail(jint handle, std::vector<unsigned char> *out) noexcept;

// Creates or replaces an entry from length bytes of big-endian components
// (ExifNative.setEntry): kStored, kRefused with nothing changed, or
// kInvalidHandle.
jint storeEntry(jint handle, jint selector, jint tag, jint format, jint components,
                const unsigned char *data, std::size_t length) noexcept;

// Takes an entry out: kStored when it is gone or was not there, kInvalidHandle.
jint removeEntryOf(jint handle, jint selector, jint tag) noexcept;

// Takes the thumbnail and IFD1 out (ExifNative.removeThumbnail): kStored,
// also when there was none, or kInvalidHandle.
jint removeThumbnailOf(jint handle) noexcept;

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

#endif  // IMAGELIB_EXIF_EXIF_NATIVE_H
