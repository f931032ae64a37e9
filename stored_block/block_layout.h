// Where the parts of an edited block go: which IFDs are copied into the room
// and which one 4-byte field switches the block to them, then the copies and
// new values written into free bytes of the room.
//
// The copies follow the path from each changed IFD up to the field switched:
//   IFD0 only                  IFD0 copied          the header's IFD0 offset
//   the EXIF (GPS) IFD only    that IFD             its pointer's value in IFD0
//   Interoperability only      that IFD             its pointer's value in the EXIF IFD
//   IFD1 only, thumbnail gone  IFD1, or nothing     IFD0's next-IFD link
//   two or more IFDs           each, and every IFD up to IFD0   the header's IFD0 offset
//   one out-of-line value      the new value        that entry's offset field
// A field that straddles a 512-byte sector of the file cannot be written
// atomically: the switch goes one level higher, and where even the header's
// field straddles one there is no switch.
#ifndef IMAGELIB_STORED_BLOCK_BLOCK_LAYOUT_H
#define IMAGELIB_STORED_BLOCK_BLOCK_LAYOUT_H

#include <sys/types.h>

#include <cstdint>
#include <vector>

#include "block_model.h"
#include "byte_ranges.h"
#include "tiff_index.h"

namespace imglib {

constexpr std::uint32_t kHeaderField = 4;  // the header's IFD0 offset

struct SwitchDecision {
    bool relocate[kBlockIfdCount] = {false, false, false, false, false};
    std::uint32_t field = kHeaderField;  // TIFF offset of the field switched
    // The IFD whose new offset the field takes; -1 when it takes the new
    // offset of one value (valueIfd/valueEntry).
    int fieldFor = static_cast<int>(BlockIfd::Ifd0);
    int valueIfd = -1;
    std::size_t valueEntry = 0;
    bool headerStraddles = false;  // no field can switch the block atomically
};

// True when the 4-byte field at TIFF offset field crosses a 512-byte sector
// of the file (the TIFF header at file offset payloadFileOffset + 6).
bool straddlesSector(std::uint32_t field, off_t payloadFileOffset) noexcept;

// The copies and the field for model's changes; with sectors false the
// straddle rule is left out (a whole rewrite needs no atomic field).
SwitchDecision decideSwitch(const BlockModel &model, const TiffIndex &index, bool sectors,
                            off_t payloadFileOffset);

// The bytes the new parts need in the room, each rounded to a word.
std::uint64_t bytesNeeded(const BlockModel &model, const SwitchDecision &d);

struct LaidOut {
    RangeList written;             // TIFF ranges of the new parts
    std::uint32_t fieldValue = 0;  // what the switched field now holds
};

// Writes the new parts into free ranges (TIFF offsets) of payload (a copy of
// the stored payload, possibly longer), and the new value of the switched
// field. oldTiff is the stored TIFF data the kept entries are copied from.
// False when the parts do not fit the free ranges.
bool layOut(const TiffIndex &index, const std::uint8_t *oldTiff, const BlockModel &model,
            bool bigEndian, const SwitchDecision &d, RangeList freeRanges,
            std::vector<std::uint8_t> *payload, LaidOut *out);

}  // namespace imglib

#endif  // IMAGELIB_STORED_BLOCK_BLOCK_LAYOUT_H
