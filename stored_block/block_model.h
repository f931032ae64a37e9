// The edited block as entries per IFD, before any byte is placed: the stored
// entries (kept as their 12 bytes), the edits applied to them, the IFDs an
// edit creates (with the tags `exiftool -validate` requires of them) or
// empties, and which IFDs change. Only the calls' edits change anything: a
// set equal to the stored entry (type, count and bytes) is no change.
#ifndef IMAGELIB_STORED_BLOCK_BLOCK_MODEL_H
#define IMAGELIB_STORED_BLOCK_BLOCK_MODEL_H

#include <cstdint>
#include <vector>

#include "block_edits.h"
#include "block_plan.h"
#include "tiff_index.h"

namespace imglib {

struct ModelEntry {
    std::uint16_t tag = 0;
    const IndexedEntry *stored = nullptr;  // kept: its 12 bytes as stored
    // A new or edited entry (stored == nullptr):
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    std::vector<std::uint8_t> data;
    // The IFD a pointer entry leads to, -1 for other entries.
    int child = -1;
    // A stored entry whose value was replaced by one of the same type and
    // count (it may be written in place).
    const IndexedEntry *replaces = nullptr;
};

struct ModelIfd {
    bool present = false;  // in the edited block
    bool stored = false;   // in the stored block (indexed)
    bool dirty = false;    // its entries change (beyond a child's pointer value)
    bool created = false;
    bool dropped = false;  // stored, left out of the edited block
    std::vector<ModelEntry> entries;
};

struct BlockModel {
    ModelIfd ifds[kBlockIfdCount];
    int changedEntries = 0;          // sets and removes that change something
    bool sameShape = true;           // every change replaces a value by one of its type and count
    bool any() const noexcept;
    ModelIfd &operator[](BlockIfd k) noexcept { return ifds[static_cast<int>(k)]; }
    const ModelIfd &operator[](BlockIfd k) const noexcept { return ifds[static_cast<int>(k)]; }
};

// The IFD that holds the pointer to k (Ifd0 for Ifd0 itself).
BlockIfd parentOf(BlockIfd k) noexcept;

// Applies edits to the stored block's entries; the data of new entries in
// the block's byte order. index may be an empty index (a new block).
BlockModel buildModel(const TiffIndex &index, const std::uint8_t *tiff, bool bigEndian,
                      const BlockEdits &edits, const ImageFacts &image);

// Adds the entries a new IFD0 must carry (a block made by the library).
void addNewBlockIfd0Tags(BlockModel *model, bool bigEndian);

}  // namespace imglib

#endif  // IMAGELIB_STORED_BLOCK_BLOCK_MODEL_H
