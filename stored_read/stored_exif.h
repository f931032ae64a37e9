// A photo's stored EXIF block read lazily: the APP1 payload as the file
// holds it and an index of its TIFF structure (stored_block/tiff_index.h),
// each entry decoded only when a caller asks for it (internal to the
// library).
//
// Every answer is the one libexif's model of the same block gives (loaded
// with its load-time fixes off, as the library loads every block): the
// entries libexif would hold, the first of each tag in an IFD, none of
// count 0 or of a type it cannot size, none whose value lies past the
// block, no entry for the sub-IFD pointers and the thumbnail's offset and
// length. Only blocks whose structure both read alike are taken: IFDs that
// the index takes whole, pointers only where they belong, IFD pointers that
// lead to an IFD or past the block. Any other block (IFDs that overlap or
// are cut short, pointers elsewhere, a pointer of count 0) is left to
// libexif, so that its answers stay what they were.
//
// One difference is wanted: where a sub-IFD pointer, or the thumbnail's
// offset or length, leads past the block, libexif gives up the rest of the
// IFD that holds it (the GPS IFD behind a broken EXIF pointer, say); this
// reader still gives every entry the block holds.
#ifndef IMAGELIB_STORED_READ_STORED_EXIF_H
#define IMAGELIB_STORED_READ_STORED_EXIF_H

#include <cstdint>
#include <memory>
#include <vector>

#include "byte_block.h"
#include "tiff_index.h"

namespace imglib {

class StoredExif {
public:
    // The block of an EXIF APP1 payload ("Exif\0\0" and the TIFF data),
    // taken out of app1; null, app1 left as it was, when libexif alone can
    // say what it holds (or memory runs out).
    static std::unique_ptr<StoredExif> adopt(ByteBlock &app1) noexcept;

    StoredExif(const StoredExif &) = delete;
    StoredExif &operator=(const StoredExif &) = delete;

    // The entry of tag in the IFD that selector names (0 IFD0, 1 EXIF,
    // 2 Interoperability, 3 GPS, 4 IFD1) that libexif would hold, or null.
    const IndexedEntry *entry(int selector, int tag) const noexcept;
    // Its value: count components of its type, in the block's byte order.
    const std::uint8_t *valueOf(const IndexedEntry &entry) const noexcept {
        return tiff() + entry.valueOffset;
    }
    std::uint32_t valueSize(const IndexedEntry &entry) const noexcept {
        return static_cast<std::uint32_t>(entry.byteLength);
    }

    // (selector << 16) | tag of every entry libexif would hold, IFD by IFD
    // (IFD0, EXIF, Interoperability, GPS, IFD1), each in stored order.
    // Throws std::bad_alloc.
    void listTags(std::vector<std::int32_t> *out) const;

    bool bigEndian() const noexcept { return index_.bigEndian(); }
    const ByteBlock &app1() const noexcept { return app1_; }
    const std::uint8_t *tiff() const noexcept { return app1_.data() + kExifHeaderSize; }
    std::uint32_t tiffSize() const noexcept { return index_.size(); }

    static constexpr std::size_t kExifHeaderSize = 6;

private:
    explicit StoredExif(ByteBlock app1) noexcept : app1_(std::move(app1)) {}
    bool readsLikeLibexif() const noexcept;
    bool holds(const IndexedEntry &e) const noexcept;

    ByteBlock app1_;
    TiffIndex index_;
};

using StoredExifPtr = std::unique_ptr<StoredExif>;

}  // namespace imglib

#endif  // IMAGELIB_STORED_READ_STORED_EXIF_H
