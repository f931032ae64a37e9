// The map of a TIFF block's values: a walk of its IFDs with every offset
// checked against the block's end.
#include "stored_layout.h"

#include <set>

namespace imglib {
namespace {

constexpr std::uint16_t kExifPointer = 0x8769;
constexpr std::uint16_t kGpsPointer = 0x8825;
constexpr std::uint16_t kInteropPointer = 0xA005;
constexpr std::size_t kEntrySize = 12;

// The callers' numbering, not libexif's; it goes into StoredValue::selector, which findStoredValue
// compares.
enum Selector { Ifd0 = 0, Exif = 1, Interop = 2, Gps = 3, Ifd1 = 4 };

// Walks one block once: run sets the byte order before the first number is read, then walkIfd and
// entry gather values in out_.
class TiffWalk {
public:
    TiffWalk(const std::uint8_t *tiff, std::size_t size) : tiff_(tiff), size_(size) {}

    std::vector<StoredValue> run() {
        // The header takes 8 bytes: order mark, the number 42 and IFD0's offset.
        if (size_ < 8) return out_;
        if (tiff_[0] == 'I' && tiff_[1] == 'I') {
            intel_ = true;
        } else if (!(tiff_[0] == 'M' && tiff_[1] == 'M')) {
            return out_;
        }
        if (u16(2) != 42) return out_;
        std::uint32_t next = walkIfd(u32(4), Ifd0);
        // IFD1 is the end of the chain: the offset that its own walk returns is dropped.
        if (next != 0) walkIfd(next, Ifd1);
        return out_;
    }

private:
    // Neither reader checks bounds; callers make sure that the 2 or 4 bytes are inside the block.
    std::uint16_t u16(std::size_t at) const {
        return intel_ ? static_cast<std::uint16_t>(tiff_[at] | (tiff_[at + 1] << 8))
                      : static_cast<std::uint16_t>((tiff_[at] << 8) | tiff_[at + 1]);
    }
    std::uint32_t u32(std::size_t at) const {
        std::uint32_t a = tiff_[at], b = tiff_[at + 1], c = tiff_[at + 2], d = tiff_[at + 3];
        return intel_ ? (a | (b << 8) | (c << 16) | (d << 24)) : ((a << 24) | (b << 16) | (c << 8) | d);
    }

    static std::uint32_t componentBytes(std::uint16_t format) {
        switch (format) {
            case 1: case 2: case 6: case 7: return 1;
            case 3: case 8: return 2;
            case 4: case 9: case 11: return 4;
            case 5: case 10: case 12: return 8;
            default: return 0;
        }
    }

    // Records the IFD's entries and follows its sub-IFD pointers; gives the
    // offset of the next IFD (0 when none, or when this one is unusable).
    std::uint32_t walkIfd(std::uint32_t at, Selector selector) {
        // Offsets below 8 point into the header, and 0 means no IFD. size_ is at least 8 here, so
        // the subtraction cannot wrap. Each offset is walked once per block, which ends loops.
        if (at < 8 || at > size_ - 2 || !visited_.insert(at).second) return 0;
        std::size_t count = u16(at);
        std::size_t entries = static_cast<std::size_t>(at) + 2;
        // Dividing avoids an overflowing product. With 100 bytes and the IFD at 8, 90 are left, so
        // 7 entries fit and a count of 8 drops the whole IFD. Past this check, entry can read its
        // 12 bytes unchecked.
        if (count > (size_ - entries) / kEntrySize) return 0;
        for (std::size_t i = 0; i < count; ++i) {
            entry(entries + i * kEntrySize, selector);
        }
        std::size_t nextAt = entries + count * kEntrySize;
        return nextAt + 4 <= size_ ? u32(nextAt) : 0;
    }

    void entry(std::size_t at, Selector selector) {
        std::uint16_t tag = u16(at);
        std::uint16_t format = u16(at + 2);
        std::uint32_t components = u32(at + 4);
        // A pointer counts only in its parent IFD and is followed, not recorded; elsewhere the
        // same tag is an ordinary value.
        if (selector == Ifd0 && tag == kExifPointer) return (void)walkIfd(u32(at + 8), Exif);
        if (selector == Ifd0 && tag == kGpsPointer) return (void)walkIfd(u32(at + 8), Gps);
        if (selector == Exif && tag == kInteropPointer) return (void)walkIfd(u32(at + 8), Interop);
        std::uint32_t unit = componentBytes(format);
        // 0x20000000 components of 8 bytes would wrap to length 0; the limit for that unit is
        // 0x1FFFFFFF.
        if (unit == 0 || components > 0xFFFFFFFFu / unit) return;
        std::uint32_t length = components * unit;
        // Up to 4 bytes stand in the entry itself, as two SHORTs do; one RATIONAL (8 bytes) stands
        // at the offset given there. The sum below is in 64 bits, so a huge offset cannot wrap
        // past the check.
        std::uint64_t offset = length <= 4 ? at + 8 : u32(at + 8);
        if (offset + length > size_) return;
        StoredValue value;
        value.selector = selector;
        value.tag = tag;
        value.offset = static_cast<std::uint32_t>(offset);
        value.length = length;
        out_.push_back(value);
    }

    const std::uint8_t *tiff_;
    std::size_t size_;
    bool intel_ = false;
    std::set<std::uint32_t> visited_;
    std::vector<StoredValue> out_;
};

}  // namespace

std::vector<StoredValue> mapTiffValues(const std::uint8_t *tiff, std::size_t size) {
    return TiffWalk(tiff, size).run();
}

// The first match wins when an IFD repeats a tag. The pointer goes into layout.values and is good
// only until that vector changes.
const StoredValue *findStoredValue(const StoredLayout &layout, int selector, int tag) noexcept {
    for (const StoredValue &v : layout.values) {
        if (v.selector == selector && v.tag == tag) return &v;
    }
    return nullptr;
}

}  // namespace imglib
