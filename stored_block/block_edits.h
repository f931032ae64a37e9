// What a caller asked to change in a photo's EXIF block, as the calls made
// it (set, remove, drop the thumbnail), never as a comparison of libexif's
// model with the stored bytes: the model differs from them (entries of
// count 0, a maker note read in the wrong byte order), and a commit must
// change only what was asked.
#ifndef IMAGELIB_STORED_BLOCK_BLOCK_EDITS_H
#define IMAGELIB_STORED_BLOCK_BLOCK_EDITS_H

#include <cstdint>
#include <vector>

namespace imglib {

// The IFDs by the callers' selector numbers.
enum class BlockIfd : int { Ifd0 = 0, Exif = 1, Interop = 2, Gps = 3, Ifd1 = 4 };

// One entry set to a new value, or taken out.
struct EntryEdit {
    BlockIfd ifd = BlockIfd::Ifd0;
    std::uint16_t tag = 0;
    bool remove = false;
    std::uint16_t format = 0;      // the TIFF type, 1-12
    std::uint32_t components = 0;  // count
    // components x the format's size, in the byte order of the block the
    // edit goes into (libexif's entry data of a loaded block is so).
    std::vector<std::uint8_t> data;
};

struct BlockEdits {
    // In call order; a later edit of the same IFD and tag replaces an
    // earlier one.
    std::vector<EntryEdit> entries;
    // IFD1 with its thumbnail (JPEGInterchangeFormat or strips) left out.
    bool removeThumbnail = false;

    bool empty() const noexcept { return entries.empty() && !removeThumbnail; }
    // Records an edit, replacing an earlier one of the same IFD and tag.
    void record(EntryEdit edit);
};

}  // namespace imglib

#endif  // IMAGELIB_STORED_BLOCK_BLOCK_EDITS_H
