// Handles on a photo that a caller hands over as an open descriptor, and
// the commit of a modify handle into the file it was opened from (internal
// to the library; the Java entry points of ExifNative forward to these).
#ifndef IMAGELIB_EXIF_DESCRIPTOR_HANDLES_H
#define IMAGELIB_EXIF_DESCRIPTOR_HANDLES_H

#include <jni.h>

#include <string>

namespace imglib {

// A read handle on the EXIF data of the photo open at fd, read without
// moving fd's position; fd stays the caller's and open. A JPEG without EXIF
// data gives a handle without tags. An interrupted rewrite through a
// descriptor, whose journal is in journalDir, is settled first. 0, with
// the cause logged and noted, when no handle was opened.
jint openDescriptorReader(int fd, const std::string &journalDir) noexcept;

// A modify handle holding the tags of the photo open at fd (none when it
// has no EXIF data); the handle keeps a duplicate of fd for its commit.
// 0 as above.
jint openDescriptorEditor(int fd, const std::string &journalDir) noexcept;

// Writes a modify handle's tags into the file it was opened from: through
// its descriptor (journal in journalDir, or in the folder given when it
// was opened when journalDir is empty), or at its path. Ends the handle
// whatever the result. 0 when the photo holds the new block, else the
// FailureReason (the photo is as it was); -3 for a handle that names no
// live record.
jint commitToOrigin(jint handle, const std::string &journalDir) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_EXIF_DESCRIPTOR_HANDLES_H
