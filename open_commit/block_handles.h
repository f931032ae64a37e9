// Read handles on an EXIF block that the caller has read itself (the Java
// layer reads a stream's segments up to its image data and hands over the
// EXIF APP1 segment's payload).
#ifndef IMAGELIB_EXIF_BLOCK_HANDLES_H
#define IMAGELIB_EXIF_BLOCK_HANDLES_H

#include <jni.h>

#include <cstddef>

namespace imglib {

// A read handle on the EXIF data of block ("Exif\0\0" and the TIFF data),
// loaded as a file's block is, with none of libexif's fixes; size 0 gives a
// handle without tags, as a JPEG without EXIF has. 0 (IoError noted) when
// memory runs out. Logs nothing.
jint openBlockReader(const unsigned char *block, std::size_t size) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_EXIF_BLOCK_HANDLES_H
