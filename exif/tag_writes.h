// Stores into one tag of one IFD of a handle's data, in memory: an integer
// into the first component, or the bytes of a text over the start of the
// entry's data (internal to the library; ImageLib's setExifTag* and the
// Java editor's integer writes). An absent tag is first added and
// initialised by libexif; when the write is then refused, the added entry
// is taken out again. A stored write is recorded as an edit of the stored
// block. Selectors are ImageLib's (getIfd); each call holds the handle's
// record while it runs. Results and log lines are ImageLib's.
#ifndef IMAGELIB_EXIF_TAG_WRITES_H
#define IMAGELIB_EXIF_TAG_WRITES_H

#include <jni.h>

namespace imglib {

// text (the VM's bytes, NUL-terminated; null for none, logged "NG - value
// is null.") over the start of the entry's data, for tags 0 to 6 only: 0
// stored (or a tag above 6, logged "Tag is not supported"), -1 refused
// (too long for the data, no entry), -3 invalid handle or no data.
jint writeTagText(jint handle, jint ifd, jint tag, const char *text) noexcept;

// value into the first component of a BYTE, SHORT or LONG entry (signed
// forms too; cut to the component's width): 0, -1 refused (another format,
// a pointer to a sub-IFD, no entry), -3 invalid handle or no data.
jint writeTagInt(jint handle, jint ifd, jint tag, jint value) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_EXIF_TAG_WRITES_H
