// What a descriptor that a caller hands over can be used for, and plain
// reads from one that is a stream (a pipe, a socket), for the Java layer,
// which reads such a photo's segments itself up to its image data.
#ifndef IMAGELIB_PHOTO_FILE_DESCRIPTOR_KIND_H
#define IMAGELIB_PHOTO_FILE_DESCRIPTOR_KIND_H

#include <cstddef>

namespace imglib {

// Numbered as ExifNative.DESCRIPTOR_*; never renumbered.
enum class DescriptorKind : int {
    RegularFile = 0,
    // A pipe or a socket: it can be read from front to back, once, and a
    // photo cannot be rewritten through it.
    Stream = 1,
    // Opened with O_PATH: it names a file but can be neither read nor written.
    PathOnly = 2,
    // No open descriptor.
    NotOpen = 3,
    // A folder, a device, anything else.
    Other = 4,
};

// Looks at fd without reading from it or moving its position. Logs nothing.
DescriptorKind descriptorKind(int fd) noexcept;

// read(2) of at most size bytes, again when a signal interrupts it: the
// number read, 0 at the end of the stream, -1 on an error (the reason
// noted). Logs nothing: the caller reports the failure.
long readFromStream(int fd, unsigned char *into, std::size_t size) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_PHOTO_FILE_DESCRIPTOR_KIND_H
