/*
 * Turns a stored block and a list of edits into entries per IFD, with flags that tell the planner
 * what changed and how. buildModel first wraps the indexed entries, then runs the edits in order
 * through validEdit, structuralTag and applyEdit, then removes the thumbnail and last the IFDs
 * left empty. Creating or dropping an EXIF, GPS or Interoperability IFD also edits its parent's
 * pointer entry, so a change can spread upward. Entries keep raw pointers into the index, which
 * therefore has to outlive the model.
 */
#include "block_model.h"

#include <algorithm>
#include <cstring>

#include "imglib_log.h"

namespace imglib {

namespace {

constexpr std::uint16_t kShort = 3, kLong = 4, kRational = 5, kUndefined = 7, kByte = 1, kAscii = 2;

bool BlockModelAnyIfd(const ModelIfd &d) { return d.dirty || d.created || d.dropped; }

// Leaves stored null, which marks the entry as new, so that its type, count and data are used;
// data must already be in the block's byte order.
ModelEntry newEntry(std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                    std::vector<std::uint8_t> data) {
    ModelEntry e;
    e.tag = tag;
    e.type = type;
    e.count = count;
    e.data = std::move(data);
    return e;
}

ModelEntry shortEntry(std::uint16_t tag, std::uint16_t v, bool be) {
    std::vector<std::uint8_t> d(2);
    writeU16(d.data(), v, be);
    return newEntry(tag, kShort, 1, d);
}
ModelEntry longEntry(std::uint16_t tag, std::uint32_t v, bool be) {
    std::vector<std::uint8_t> d(4);
    writeU32(d.data(), v, be);
    return newEntry(tag, kLong, 1, d);
}
ModelEntry rationalEntry(std::uint16_t tag, std::uint32_t n, std::uint32_t dn, bool be) {
    std::vector<std::uint8_t> d(8);
    writeU32(d.data(), n, be);
    writeU32(d.data() + 4, dn, be);
    return newEntry(tag, kRational, 1, d);
}
// n counts the bytes as they go into the block: "R98" with 4 takes its terminating zero along,
// "0232" with 4 does not.
ModelEntry bytesEntry(std::uint16_t tag, std::uint16_t type, const char *bytes, std::uint32_t n) {
    return newEntry(tag, type, n, std::vector<std::uint8_t>(bytes, bytes + n));
}

// Edits that would break the structure the library keeps: pointers to IFDs
// and to the thumbnail or strips are the library's to write.
bool structuralTag(BlockIfd ifd, std::uint16_t tag) {
    if (tag == kTagExifPointer || tag == kTagGpsPointer || tag == kTagInteropPointer) return true;
    return ifd == BlockIfd::Ifd1 && (tag == kTagThumbnailOffset || tag == kTagThumbnailLength ||
                                     tag == kTagStripOffsets || tag == kTagStripByteCounts);
}

bool storedBytesEqual(const IndexedEntry &s, const std::uint8_t *tiff, std::uint32_t size,
                      const EntryEdit &e) {
    if (s.type != e.format || s.count != e.components || s.byteLength != e.data.size()) return false;
    // The 64-bit sum cannot wrap. A value outside the block counts as different, so a set of that
    // tag goes ahead.
    if (!s.inBounds || std::uint64_t(s.valueOffset) + s.byteLength > size) return false;
    return e.data.empty() || std::memcmp(tiff + s.valueOffset, e.data.data(), e.data.size()) == 0;
}

std::vector<ModelEntry>::iterator findEntry(ModelIfd &d, std::uint16_t tag) {
    return std::find_if(d.entries.begin(), d.entries.end(),
                        [tag](const ModelEntry &m) { return m.tag == tag; });
}

// Inserts before the first entry of a greater tag, so a sorted IFD stays so.
void insertSorted(ModelIfd &d, ModelEntry e) {
    // For tags 1, 3, 3, 7 a new 3 goes in front of 7, behind its equals; without a greater tag it
    // goes to the end.
    auto at = std::find_if(d.entries.begin(), d.entries.end(),
                           [&e](const ModelEntry &m) { return m.tag > e.tag; });
    d.entries.insert(at, std::move(e));
}

void addIfMissing(ModelIfd &d, ModelEntry e) {
    if (findEntry(d, e.tag) == d.entries.end()) insertSorted(d, std::move(e));
}

void addRequiredTags(BlockModel &m, BlockIfd k, bool be, const ImageFacts &image) {
    ModelIfd &d = m[k];
    switch (k) {
    case BlockIfd::Exif: {
        addIfMissing(d, bytesEntry(0x9000, kUndefined, "0232", 4));
        const char ycc[4] = {1, 2, 3, 0}, grey[4] = {1, 0, 0, 0};
        addIfMissing(d, bytesEntry(0x9101, kUndefined, image.components == 1 ? grey : ycc, 4));
        addIfMissing(d, bytesEntry(0xA000, kUndefined, "0100", 4));
        addIfMissing(d, shortEntry(0xA001, 1, be));
        if (image.width > 0 && image.height > 0) {
            addIfMissing(d, longEntry(0xA002, image.width, be));
            addIfMissing(d, longEntry(0xA003, image.height, be));
        }
        break;
    }
    case BlockIfd::Gps: {
        const char version[4] = {2, 3, 0, 0};
        addIfMissing(d, bytesEntry(0x0000, kByte, version, 4));
        break;
    }
    case BlockIfd::Interop:
        addIfMissing(d, bytesEntry(0x0001, kAscii, "R98", 4));
        break;
    default:
        break;
    }
}

std::uint16_t pointerTagOf(BlockIfd child) {
    switch (child) {
    case BlockIfd::Exif: return kTagExifPointer;
    case BlockIfd::Gps: return kTagGpsPointer;
    case BlockIfd::Interop: return kTagInteropPointer;
    default: return 0;
    }
}

void createIfd(BlockModel &m, BlockIfd k, bool be, const ImageFacts &image) {
    ModelIfd &d = m[k];
    if (d.present) return;
    // The Interoperability pointer lives in the EXIF IFD, so that one has to exist first; if it is
    // made here, it brings its own pointer and required tags.
    if (k == BlockIfd::Interop) createIfd(m, BlockIfd::Exif, be, image);
    d.present = true;
    d.created = true;
    d.dropped = false;
    d.dirty = true;
    if (k == BlockIfd::Ifd1 || k == BlockIfd::Ifd0) return;
    // The parent's pointer: a stored one that led nowhere is replaced.
    ModelIfd &parent = m[parentOf(k)];
    std::uint16_t tag = pointerTagOf(k);
    auto old = findEntry(parent, tag);
    if (old != parent.entries.end()) parent.entries.erase(old);
    // The 0 is only a placeholder: child tells layOut to write the IFD's final offset into this
    // entry.
    ModelEntry p = longEntry(tag, 0, be);
    p.child = static_cast<int>(k);
    insertSorted(parent, std::move(p));
    parent.dirty = true;
    addRequiredTags(m, k, be, image);
}

void dropIfd(BlockModel &m, BlockIfd k) {
    ModelIfd &d = m[k];
    if (!d.present) return;
    d.present = false;
    // Only an IFD the stored block had is reported as dropped; one made by these edits has no old
    // bytes to leave out.
    d.dropped = d.stored;
    d.created = false;
    d.entries.clear();
    if (k == BlockIfd::Ifd1 || k == BlockIfd::Ifd0) return;
    ModelIfd &parent = m[parentOf(k)];
    auto p = findEntry(parent, pointerTagOf(k));
    if (p != parent.entries.end()) {
        parent.entries.erase(p);
        parent.dirty = true;
    }
}

bool validEdit(const EntryEdit &e) {
    if (static_cast<int>(e.ifd) < 0 || static_cast<int>(e.ifd) >= kBlockIfdCount) return false;
    if (e.remove) return true;
    unsigned unit = tiffTypeSize(e.format);
    // A type size of 0 is refused. Two values of an 8-byte type, for example, need exactly 16
    // bytes of data.
    return unit != 0 && std::uint64_t(unit) * e.components == e.data.size() &&
           e.data.size() <= 65533;
}

// A removal of an absent tag and a set equal to the stored entry return without touching any flag.
// Other edits raise changedEntries and mark the IFD dirty, and sameShape survives only where a
// value takes the slot of a stored one of its type and count.
void applyEdit(BlockModel &m, const TiffIndex &index, const std::uint8_t *tiff, bool be,
               const EntryEdit &e, const ImageFacts &image) {
    ModelIfd &d = m[e.ifd];
    auto found = findEntry(d, e.tag);
    // An IFD may hold a tag twice: a removal takes every copy, a set keeps
    // one.
    auto dropCopies = [&d, &e](std::vector<ModelEntry>::iterator from) {
        auto rest = std::remove_if(from, d.entries.end(), [&e](const ModelEntry &x) { return x.tag == e.tag; });
        d.entries.erase(rest, d.entries.end());
    };
    if (e.remove) {
        if (found == d.entries.end()) return;
        dropCopies(found);
        d.dirty = true;
        m.sameShape = false;
        ++m.changedEntries;
        return;
    }
    if (found != d.entries.end() && found->stored &&
        storedBytesEqual(*found->stored, tiff, index.size(), e)) {
        return;
    }
    ModelEntry n = newEntry(e.tag, e.format, e.components, e.data);
    ++m.changedEntries;
    if (found != d.entries.end()) {
        // After an earlier set of the same tag the entry is no longer stored, but replaces can
        // still name its original slot, so a second set can reuse it.
        const IndexedEntry *s = found->stored ? found->stored : found->replaces;
        if (s && s->type == e.format && s->count == e.components && s->inBounds) n.replaces = s;
        else m.sameShape = false;
        *found = std::move(n);
        const std::size_t at = static_cast<std::size_t>(found - d.entries.begin());
        if (std::any_of(d.entries.begin() + static_cast<std::ptrdiff_t>(at) + 1, d.entries.end(),
                        [&e](const ModelEntry &x) { return x.tag == e.tag; })) {
            // Taking out a duplicate shortens the IFD, so the stored one can no longer be patched
            // in place.
            m.sameShape = false;
            dropCopies(d.entries.begin() + static_cast<std::ptrdiff_t>(at) + 1);
        }
        d.dirty = true;
        return;
    }
    // One more entry takes 12 more bytes, which the stored IFD has no place for. createIfd does
    // nothing when the IFD is already present.
    m.sameShape = false;
    createIfd(m, e.ifd, be, image);
    // A new IFD comes with its required tags: the caller's own value of one
    // of them takes its place rather than standing beside it.
    auto required = findEntry(d, e.tag);
    if (required != d.entries.end()) {
        *required = std::move(n);
    } else {
        insertSorted(d, std::move(n));
    }
    d.dirty = true;
}

}  // namespace

bool BlockModel::any() const noexcept {
    for (const ModelIfd &d : ifds) {
        if (BlockModelAnyIfd(d)) return true;
    }
    return false;
}

// IFD0 is its own parent, so a walk upward has to stop there itself or it never ends.
BlockIfd parentOf(BlockIfd k) noexcept {
    return k == BlockIfd::Interop ? BlockIfd::Exif : BlockIfd::Ifd0;
}

BlockModel buildModel(const TiffIndex &index, const std::uint8_t *tiff, bool be,
                      const BlockEdits &edits, const ImageFacts &image) {
    BlockModel m;
    for (int i = 0; i < kBlockIfdCount; ++i) {
        BlockIfd k = static_cast<BlockIfd>(i);
        ModelIfd &d = m.ifds[i];
        if (!index.valid() || !index.ifd(k).present) continue;
        d.present = d.stored = true;
        for (const IndexedEntry *s = index.begin(k); s != index.end(k); ++s) {
            ModelEntry e;
            e.tag = s->tag;
            e.stored = s;
            if (s->pointer) {
                BlockIfd child = s->tag == kTagExifPointer  ? BlockIfd::Exif
                                 : s->tag == kTagGpsPointer ? BlockIfd::Gps
                                                            : BlockIfd::Interop;
                // A child belongs to the one pointer entry it was indexed through; other pointer
                // entries keep child at -1.
                if (index.ifd(child).present && index.ifd(child).parentField == s->fieldOffset) {
                    e.child = static_cast<int>(child);
                }
            }
            d.entries.push_back(e);
        }
    }
    // Later steps rely on IFD0 being there, since pointers are inserted into it. This makes any()
    // true even without edits, so planNewBlock tests changedEntries instead.
    if (!m[BlockIfd::Ifd0].present) {
        m[BlockIfd::Ifd0].present = true;
        m[BlockIfd::Ifd0].created = true;
        m[BlockIfd::Ifd0].dirty = true;
    }
    for (const EntryEdit &e : edits.entries) {
        if (!validEdit(e)) {
            IMGLIB_LOGW("edit of tag 0x%04x in IFD %d ignored: its data do not match its type and count",
                        e.tag, static_cast<int>(e.ifd));
            continue;
        }
        if (structuralTag(e.ifd, e.tag)) {
            IMGLIB_LOGW("edit of tag 0x%04x in IFD %d ignored: the library keeps that pointer itself",
                        e.tag, static_cast<int>(e.ifd));
            continue;
        }
        if (edits.removeThumbnail && e.ifd == BlockIfd::Ifd1) continue;
        applyEdit(m, index, tiff, be, e, image);
    }
    // IFD0's link can be non-zero although no IFD1 was indexed; marking IFD1 dropped makes layOut
    // write that link as 0.
    if (edits.removeThumbnail &&
        (m[BlockIfd::Ifd1].present || (index.valid() && index.ifd(BlockIfd::Ifd0).next != 0))) {
        if (m[BlockIfd::Ifd1].present) dropIfd(m, BlockIfd::Ifd1);
        m[BlockIfd::Ifd1].dropped = true;
    }
    // An IFD that the edits left empty goes with its pointer.
    const BlockIfd order[] = {BlockIfd::Interop, BlockIfd::Gps, BlockIfd::Exif, BlockIfd::Ifd1};
    // Interoperability goes before EXIF, because dropping it takes a pointer out of the EXIF IFD,
    // which may then be empty as well. IFD0 is not in the list and stays even when empty.
    for (BlockIfd k : order) {
        ModelIfd &d = m[k];
        if (d.present && d.entries.empty() && (d.dirty || d.created)) {
            bool wasCreated = d.created;
            dropIfd(m, k);
            if (wasCreated) d.dropped = false;
        }
    }
    return m;
}

// The caller's own values win, as addIfMissing skips tags already there. changedEntries stays as
// it was, so these additions do not count as edits.
void addNewBlockIfd0Tags(BlockModel *model, bool be) {
    ModelIfd &d = (*model)[BlockIfd::Ifd0];
    addIfMissing(d, rationalEntry(0x011A, 72, 1, be));
    addIfMissing(d, rationalEntry(0x011B, 72, 1, be));
    addIfMissing(d, shortEntry(0x0128, 2, be));
    addIfMissing(d, shortEntry(0x0213, 1, be));
    d.dirty = true;
}

}  // namespace imglib
