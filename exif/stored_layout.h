// Where a photo's stored EXIF values and XMP packet are, as its file holds
// them when a handle is opened (internal to the library). libexif keeps no
// offsets, and a reader handed a descriptor keeps no descriptor, so what a
// caller may ask of the stored file later is taken while it is read.
#ifndef IMAGELIB_EXIF_STORED_LAYOUT_H
#define IMAGELIB_EXIF_STORED_LAYOUT_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace imglib {

// One entry's value bytes: offset from the TIFF header, and length.
struct StoredValue {
    int selector = 0;  // the callers' IFD selector: 0 IFD0 ... 4 IFD1
    std::uint16_t tag = 0;
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

struct StoredLayout {
    // File position of the TIFF header of the block the handle holds; -1
    // when it is not known (no EXIF, or a block libexif found by itself).
    off_t tiffAt = -1;
    std::vector<StoredValue> values;
    // The main XMP packet (the APP1 payload behind its namespace).
    bool hasXmp = false;
    std::vector<std::uint8_t> xmp;
};

// Every entry of IFD0, EXIF, Interoperability, GPS and IFD1 whose value lies
// wholly inside the TIFF data (size bytes from its header). Entries that
// point outside, IFDs out of bounds and loops between IFDs are passed over;
// nothing is read outside the data.
std::vector<StoredValue> mapTiffValues(const std::uint8_t *tiff, std::size_t size);

// The value of selector/tag in the layout, or null.
const StoredValue *findStoredValue(const StoredLayout &layout, int selector, int tag) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_EXIF_STORED_LAYOUT_H
