#include "stored_exif.h"

#include <cstring>
#include <new>

namespace imglib {
namespace {

constexpr std::uint8_t kExifHeader[StoredExif::kExifHeaderSize] = {'E', 'x', 'i', 'f', 0, 0};
// libexif reads at most this much TIFF data, and less than 12 bytes not at all.
constexpr std::size_t kLibexifMaxTiff = 0xFFFE;
constexpr std::size_t kLibexifMinTiff = 12;
// libexif refuses an IFD reached through too costly a chain of large IFDs;
// chains whose IFDs have at most this many entries each never come near.
constexpr std::uint16_t kPlainIfdEntries = 500;

// The tags libexif makes no entry of, in any IFD: it follows or reads them.
bool isStructureTag(std::uint32_t tag) {
    return tag == kTagExifPointer || tag == kTagGpsPointer || tag == kTagInteropPointer ||
           tag == kTagThumbnailOffset || tag == kTagThumbnailLength;
}

int structureBit(std::uint16_t tag) {
    switch (tag) {
    case kTagExifPointer: return 0;
    case kTagGpsPointer: return 1;
    case kTagInteropPointer: return 2;
    case kTagThumbnailOffset: return 3;
    default: return 4;
    }
}

// Whether a structure tag stands where both readers read it the same way.
bool belongsIn(BlockIfd ifd, std::uint16_t tag) {
    switch (ifd) {
    case BlockIfd::Ifd0: return tag == kTagExifPointer || tag == kTagGpsPointer;
    case BlockIfd::Exif: return tag == kTagInteropPointer;
    case BlockIfd::Ifd1: return tag == kTagThumbnailOffset || tag == kTagThumbnailLength;
    default: return false;
    }
}

}  // namespace

std::unique_ptr<StoredExif> StoredExif::adopt(ByteBlock &app1) noexcept {
    if (app1.size() < kExifHeaderSize + kLibexifMinTiff || app1.size() - kExifHeaderSize > kLibexifMaxTiff ||
        std::memcmp(app1.data(), kExifHeader, kExifHeaderSize) != 0) {
        return nullptr;
    }
    std::unique_ptr<StoredExif> stored(new (std::nothrow) StoredExif(std::move(app1)));
    if (!stored) return nullptr;
    bool lazy = false;
    try {
        lazy = stored->index_.build(stored->tiff(), stored->app1_.size() - kExifHeaderSize) &&
               stored->readsLikeLibexif();
    } catch (...) {
        lazy = false;
    }
    if (!lazy) {
        app1 = std::move(stored->app1_);
        return nullptr;
    }
    return stored;
}

bool StoredExif::readsLikeLibexif() const noexcept {
    const std::uint32_t size = index_.size();
    const IndexedIfd &ifd0 = index_.ifd(BlockIfd::Ifd0);
    if (std::uint64_t(ifd0.offset) + 8 > size) return false;
    for (int i = 0; i < kBlockIfdCount; ++i) {
        const BlockIfd which = static_cast<BlockIfd>(i);
        int seen = 0;  // one bit per structure tag
        for (const IndexedEntry *e = index_.begin(which); e != index_.end(which); ++e) {
            if (!isStructureTag(e->tag)) continue;
            if (!belongsIn(which, e->tag)) return false;
            // At most one of each: which one libexif takes is its own affair.
            const int bit = 1 << structureBit(e->tag);
            if ((seen & bit) != 0) return false;
            seen |= bit;
            if (!e->pointer) continue;
            // libexif follows the field whatever the entry's type and count.
            const std::uint32_t target = index_.get32(e->fieldOffset);
            if (target >= size) continue;  // past the block: neither reader takes it
            bool followed = false;
            for (int k = 0; k < kBlockIfdCount; ++k) {
                const IndexedIfd &d = index_.ifd(static_cast<BlockIfd>(k));
                followed = followed || (d.present && d.parentField == e->fieldOffset);
            }
            if (!followed) return false;
        }
    }
    if (index_.ifd(BlockIfd::Interop).present &&
        (ifd0.count > kPlainIfdEntries || index_.ifd(BlockIfd::Exif).count > kPlainIfdEntries)) {
        return false;
    }
    // IFD1: read whole, or nowhere in the block.
    return ifd0.next == 0 || ifd0.next >= size || index_.ifd(BlockIfd::Ifd1).present;
}

bool StoredExif::holds(const IndexedEntry &e) const noexcept {
    return !isStructureTag(e.tag) && tiffTypeSize(e.type) != 0 && e.count != 0 && e.inBounds;
}

const IndexedEntry *StoredExif::entry(int selector, int tag) const noexcept {
    if (selector < 0 || selector >= kBlockIfdCount || tag < 0 || tag > 0xFFFF) return nullptr;
    const BlockIfd which = static_cast<BlockIfd>(selector);
    for (const IndexedEntry *e = index_.begin(which); e != index_.end(which); ++e) {
        if (e->tag == tag && holds(*e)) return e;
    }
    return nullptr;
}

void StoredExif::listTags(std::vector<std::int32_t> *out) const {
    out->clear();
    for (int selector = 0; selector < kBlockIfdCount; ++selector) {
        const BlockIfd which = static_cast<BlockIfd>(selector);
        for (const IndexedEntry *e = index_.begin(which); e != index_.end(which); ++e) {
            if (holds(*e) && entry(selector, e->tag) == e) out->push_back((selector << 16) | e->tag);
        }
    }
}

}  // namespace imglib
