// Storing and removing whole entries and the thumbnail of a handle's data
// (internal to the library; ExifNative.setEntry, removeEntry and
// removeThumbnail). Selectors are ImageLib's (getIfd); each call holds the
// handle's record while it runs and records what it changed as an edit of
// the stored block.
#ifndef IMAGELIB_EXIF_ENTRY_STORE_H
#define IMAGELIB_EXIF_ENTRY_STORE_H

#include <jni.h>

#include <cstddef>

#include "handle_results.h"

namespace imglib {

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

}  // namespace imglib

#endif  // IMAGELIB_EXIF_ENTRY_STORE_H
