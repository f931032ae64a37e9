/*
 * Parses a TIFF block into a flat list of entries grouped by IFD, and reports which bytes the
 * block refers to. build checks the header, reads IFD0, then follows its pointers and its next
 * link through readIfd, which refuses an IFD that leaves the block or overlaps one already read.
 * Lookups and range queries then work on that list and read values from the caller's buffer. A
 * structure that cannot be followed beyond IFD0 does not fail the build; it is counted as
 * dangling.
 */
#include "tiff_index.h"

#include <algorithm>

namespace imglib {

namespace {
// A TIFF block of an APP1 is below 64 KiB; a larger one is read the same,
// but no IFD can claim more entries than fit.
constexpr std::uint32_t kHeaderSize = 8;

// The tag numbers count as pointers only in the IFD where they belong; elsewhere the same number
// is an ordinary entry.
bool isPointerTag(BlockIfd ifd, std::uint16_t tag) {
    switch (ifd) {
    case BlockIfd::Ifd0: return tag == kTagExifPointer || tag == kTagGpsPointer;
    case BlockIfd::Exif: return tag == kTagInteropPointer;
    default: return false;
    }
}
}  // namespace

unsigned tiffTypeSize(unsigned type) noexcept {
    // Type 0 and types above 12 have size 0, which makes readIfd treat such an entry as held in
    // its own field.
    static const unsigned sizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
    return type < 13 ? sizes[type] : 0;
}

std::uint16_t readU16(const std::uint8_t *p, bool be) noexcept {
    return be ? static_cast<std::uint16_t>(p[0] << 8 | p[1])
              : static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}
std::uint32_t readU32(const std::uint8_t *p, bool be) noexcept {
    return be ? (std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3])
              : (std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0]);
}
void writeU16(std::uint8_t *p, std::uint16_t v, bool be) noexcept {
    if (be) { p[0] = std::uint8_t(v >> 8); p[1] = std::uint8_t(v); }
    else { p[1] = std::uint8_t(v >> 8); p[0] = std::uint8_t(v); }
}
void writeU32(std::uint8_t *p, std::uint32_t v, bool be) noexcept {
    for (int i = 0; i < 4; ++i) {
        std::uint8_t b = std::uint8_t(v >> (8 * (be ? 3 - i : i)));
        p[i] = b;
    }
}

TiffRange IndexedEntry::valueRange(std::uint32_t blockSize) const noexcept {
    if (valueOffset >= blockSize) return {valueOffset, 0};
    std::uint64_t len = outOfLine ? byteLength : std::min<std::uint64_t>(byteLength, 4);
    // A value held in the entry owns the whole 4-byte field, so a single SHORT yields 4 bytes, not
    // 2. An out-of-line value is cut at the block's end: 40 bytes at offset 990 of a 1000-byte
    // block yield 10.
    if (!outOfLine && len < 4) len = 4;
    std::uint64_t end = std::min<std::uint64_t>(std::uint64_t(valueOffset) + len, blockSize);
    return {valueOffset, static_cast<std::uint32_t>(end - valueOffset)};
}

std::uint16_t TiffIndex::get16(std::uint32_t at) const noexcept {
    // A read past the end gives 0, which looks the same as a stored 0, so code that must tell them
    // apart checks the bounds first. The 64-bit sum keeps offsets near the 32-bit limit from
    // wrapping.
    return std::uint64_t(at) + 2 <= size_ ? readU16(data_ + at, bigEndian_) : 0;
}
std::uint32_t TiffIndex::get32(std::uint32_t at) const noexcept {
    return std::uint64_t(at) + 4 <= size_ ? readU32(data_ + at, bigEndian_) : 0;
}

bool TiffIndex::overlapsIndexed(std::uint32_t offset, std::uint64_t length) const noexcept {
    for (const IndexedIfd &d : ifds_) {
        if (!d.present) continue;
        std::uint64_t a = d.offset, b = a + d.byteLength();
        // Half-open comparison: IFDs that merely touch are accepted. An IFD linking back to itself
        // or to an earlier one is refused here, so links cannot loop.
        if (offset < b && a < offset + length) return true;
    }
    return false;
}

bool TiffIndex::readIfd(BlockIfd which, std::uint32_t offset, std::uint32_t parentField) {
    if (offset < kHeaderSize || std::uint64_t(offset) + 2 > size_) return false;
    std::uint16_t count = get16(offset);
    // Entry count, 12 bytes per entry and the next link: 3 entries take 2 + 36 + 4 = 42 bytes. The
    // tests on this length come before any member changes, so a refused IFD leaves the index
    // untouched.
    std::uint64_t length = 2 + 12ull * count + 4;
    if (offset + length > size_ || overlapsIndexed(offset, length)) return false;
    IndexedIfd &d = ifds_[static_cast<int>(which)];
    d.present = true;
    d.offset = offset;
    d.count = count;
    // An IFD's entries are found by this start and its count, so they must all be appended before
    // another IFD is read.
    d.firstEntry = static_cast<std::uint32_t>(entries_.size());
    d.nextLinkOffset = offset + 2 + 12u * count;
    d.next = get32(d.nextLinkOffset);
    d.parentField = parentField;
    for (std::uint32_t i = 0; i < count; ++i) {
        IndexedEntry e;
        e.entryOffset = offset + 2 + 12 * i;
        e.fieldOffset = e.entryOffset + 8;
        e.tag = get16(e.entryOffset);
        e.type = get16(e.entryOffset + 2);
        e.count = get32(e.entryOffset + 4);
        e.pointer = isPointerTag(which, e.tag);
        unsigned unit = tiffTypeSize(e.type);
        e.byteLength = std::uint64_t(unit) * e.count;
        // Pointers, unknown types and values of up to 4 bytes stay in the field. That field is
        // within the block because the whole IFD was checked above.
        if (e.pointer || unit == 0 || e.byteLength <= 4) {
            e.outOfLine = false;
            e.valueOffset = e.fieldOffset;
            e.inBounds = true;
        } else {
            e.outOfLine = true;
            e.valueOffset = get32(e.fieldOffset);
            // An entry whose value runs past the block is kept and marked, rather than making the
            // IFD unreadable.
            e.inBounds = std::uint64_t(e.valueOffset) + e.byteLength <= size_;
        }
        entries_.push_back(e);
    }
    return true;
}

void TiffIndex::followPointer(BlockIfd from, std::uint16_t tag, BlockIfd to) {
    const IndexedEntry *e = find(from, tag);
    if (!e) return;
    std::uint32_t target = get32(e->fieldOffset);
    // A pointer of count 0 names no IFD (some cameras store a GPS pointer so,
    // its field holding another IFD's offset); one that would overlap an IFD
    // already indexed is no IFD of its own either.
    if (e->count == 0 || target == 0) return;
    // Reading the IFD appends entries and may move their storage, so e must not be used after this
    // call.
    readIfd(to, target, e->fieldOffset);
}

bool TiffIndex::build(const std::uint8_t *tiff, std::size_t size) {
    *this = TiffIndex();
    if (!tiff || size < kHeaderSize) return false;
    if (!fitsTiffOffsets(size)) return false;
    // The buffer is kept by pointer, not copied, so it must outlive the index and any lookup made
    // through it.
    data_ = tiff;
    size_ = static_cast<std::uint32_t>(size);
    if (tiff[0] == 'M' && tiff[1] == 'M') bigEndian_ = true;
    else if (tiff[0] == 'I' && tiff[1] == 'I') bigEndian_ = false;
    else return false;
    if (get16(2) != 42) return false;
    std::size_t estimate = 0;
    std::uint32_t ifd0 = get32(4);
    if (std::uint64_t(ifd0) + 2 <= size_) estimate = get16(ifd0);
    // An entry takes 12 bytes, which bounds the reservation whatever count is claimed: a 1200-byte
    // block reserves at most 101 entries.
    entries_.reserve(std::min<std::size_t>(estimate + 64, size_ / 12 + 1));
    if (!readIfd(BlockIfd::Ifd0, ifd0, 4)) {
        *this = TiffIndex();
        return false;
    }
    // Exif has to be read before Interop, whose pointer lies in it. Where two IFDs would overlap,
    // the one read earlier wins.
    followPointer(BlockIfd::Ifd0, kTagExifPointer, BlockIfd::Exif);
    followPointer(BlockIfd::Ifd0, kTagGpsPointer, BlockIfd::Gps);
    followPointer(BlockIfd::Exif, kTagInteropPointer, BlockIfd::Interop);
    const IndexedIfd &d0 = ifds_[0];
    if (d0.next != 0 && !readIfd(BlockIfd::Ifd1, d0.next, d0.nextLinkOffset)) ++dangling_;
    // Every pointer entry of non-zero count that leads to no indexed IFD
    // (a second pointer of the same tag among them).
    for (const IndexedEntry &e : entries_) {
        if (!e.pointer || e.count == 0 || get32(e.fieldOffset) == 0) continue;
        bool leads = false;
        // Compares the pointer's own field rather than its target, so a second pointer to the same
        // place still counts as dangling.
        for (const IndexedIfd &d : ifds_) leads = leads || (d.present && d.parentField == e.fieldOffset);
        if (!leads) ++dangling_;
    }
    valid_ = true;
    return true;
}

// An absent IFD gives null for both begin and end, so the loop in find does not run.
const IndexedEntry *TiffIndex::begin(BlockIfd which) const noexcept {
    const IndexedIfd &d = ifd(which);
    return d.present ? entries_.data() + d.firstEntry : nullptr;
}
const IndexedEntry *TiffIndex::end(BlockIfd which) const noexcept {
    const IndexedIfd &d = ifd(which);
    return d.present ? entries_.data() + d.firstEntry + d.count : nullptr;
}
const IndexedEntry *TiffIndex::find(BlockIfd which, std::uint16_t tag) const noexcept {
    for (const IndexedEntry *e = begin(which); e != end(which); ++e) {
        if (e->tag == tag) return e;
    }
    return nullptr;
}

TiffRange TiffIndex::makerNote() const noexcept {
    const IndexedEntry *e = find(BlockIfd::Exif, kTagMakerNote);
    if (!e || !e->outOfLine) return {};
    return e->valueRange(size_);
}

namespace {
// The values of a SHORT or LONG array entry, at most what the block holds.
std::vector<std::uint32_t> numbersOf(const TiffIndex &index, const IndexedEntry &e) {
    std::vector<std::uint32_t> out;
    // The bounds test also limits count to what the block can hold, so the reservation and the
    // offsets below stay small.
    if ((e.type != 3 && e.type != 4) || !e.inBounds) return out;
    unsigned unit = e.type == 3 ? 2 : 4;
    out.reserve(e.count);
    for (std::uint32_t i = 0; i < e.count; ++i) {
        std::uint32_t at = e.valueOffset + i * unit;
        out.push_back(unit == 2 ? index.get16(at) : index.get32(at));
    }
    return out;
}
}  // namespace

// Clipping comes before joining, so that joined lengths fit 32 bits.
RangeList TiffIndex::references() const { return normalized(clipped(rawReferences(), size_)); }

// Uses the unclipped ranges, so the result can exceed the block: a 40-byte value at offset 990 of
// a 1000-byte block gives 1030.
std::uint64_t TiffIndex::claimedEnd() const {
    std::uint64_t end = valid_ ? size_ : 0;
    for (const TiffRange &r : rawReferences()) end = std::max(end, r.end());
    return end;
}

RangeList TiffIndex::rawReferences() const {
    RangeList refs;
    if (!valid_) return refs;
    refs.reserve(entries_.size() + kBlockIfdCount + 4);
    refs.push_back({0, kHeaderSize});
    for (int i = 0; i < kBlockIfdCount; ++i) {
        const IndexedIfd &d = ifds_[i];
        if (d.present) refs.push_back({d.offset, d.byteLength()});
    }
    for (const IndexedEntry &e : entries_) {
        if (e.outOfLine) {
            // Without the cap, 0x20000000 values of 8 bytes would make 2^32 bytes, which becomes 0
            // in 32 bits and would drop the range.
            std::uint64_t length = std::min<std::uint64_t>(e.byteLength, 0xFFFFFFFFu);
            refs.push_back({e.valueOffset, static_cast<std::uint32_t>(length)});
        }
    }
    const RangeList images = imageData();
    refs.insert(refs.end(), images.begin(), images.end());
    return refs;
}

RangeList TiffIndex::imageData() const {
    RangeList images;
    if (!valid_) return images;
    const IndexedEntry *thumb = find(BlockIfd::Ifd1, kTagThumbnailOffset);
    const IndexedEntry *thumbLength = find(BlockIfd::Ifd1, kTagThumbnailLength);
    if (thumb && thumbLength) {
        std::uint32_t at = get32(thumb->fieldOffset);
        // A SHORT fills the first two bytes of the field; read as a LONG in big-endian order,
        // 0x1234 would become 0x12340000.
        std::uint32_t length = thumbLength->type == 3 ? get16(thumbLength->fieldOffset)
                                                      : get32(thumbLength->fieldOffset);
        images.push_back({at, length});
    }
    const IndexedEntry *strips = find(BlockIfd::Ifd1, kTagStripOffsets);
    const IndexedEntry *stripLengths = find(BlockIfd::Ifd1, kTagStripByteCounts);
    if (strips && stripLengths) {
        std::vector<std::uint32_t> at = numbersOf(*this, *strips);
        std::vector<std::uint32_t> len = numbersOf(*this, *stripLengths);
        // Offsets and lengths are paired by position, and surplus ones in the longer array are
        // ignored.
        for (std::size_t i = 0; i < at.size() && i < len.size(); ++i) images.push_back({at[i], len[i]});
    }
    return images;
}

}  // namespace imglib
