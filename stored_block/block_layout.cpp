/*
 * Decides which IFDs of an edited block get a fresh copy and which one 4-byte field leads to them,
 * then writes the copies into free bytes. decideSwitch runs first, and its SwitchDecision steers
 * both bytesNeeded, which sizes the room, and layOut, which fills it, so they must see the same
 * model. layOut reserves offsets for all parts before it writes one, because a parent's pointer
 * needs the offset of a child placed after it. A false result leaves the payload untouched.
 */
#include "block_layout.h"

#include <cstring>

namespace imglib {

namespace {

constexpr std::size_t kTiffStart = 6;

std::uint32_t even(std::uint64_t n) { return static_cast<std::uint32_t>((n + 1) & ~1ull); }

std::uint32_t ifdBytes(const ModelIfd &d) { return 2u + 12u * static_cast<std::uint32_t>(d.entries.size()) + 4u; }

// A kept entry still points at its old value, a pointer entry holds only an offset, and up to 4
// bytes fit inside the entry itself, so none of these needs room.
bool needsValueBytes(const ModelEntry &e) { return !e.stored && e.child < 0 && e.data.size() > 4; }

// The one entry that changed, when it is an out-of-line value replaced by
// one of its type and count in an IFD that changes nothing else.
bool valueOnlyChange(const BlockModel &m, int *ifd, std::size_t *entry) {
    if (m.changedEntries != 1 || !m.sameShape) return false;
    for (int k = 0; k < kBlockIfdCount; ++k) {
        const ModelIfd &d = m.ifds[k];
        // Dropping IFD1 neither counts in changedEntries nor clears sameShape, so it has to be
        // ruled out here.
        if (d.created || d.dropped) return false;
        for (std::size_t i = 0; i < d.entries.size(); ++i) {
            const ModelEntry &e = d.entries[i];
            if (!e.stored && e.replaces && e.replaces->outOfLine) {
                *ifd = k;
                *entry = i;
                return true;
            }
        }
    }
    return false;
}

std::uint32_t parentFieldOf(const TiffIndex &index, BlockIfd k) {
    if (k == BlockIfd::Ifd0) return kHeaderField;
    if (k == BlockIfd::Ifd1) return index.ifd(BlockIfd::Ifd0).nextLinkOffset;
    return index.ifd(k).parentField;
}

bool allocate(RangeList *freeRanges, std::uint32_t length, std::uint32_t *at) {
    for (std::size_t i = 0; i < freeRanges->size(); ++i) {
        TiffRange &r = (*freeRanges)[i];
        // Parts start at even offsets. A free range from 5 to 14 yields start 6 and holds at most
        // 8 bytes; the skipped byte stays free.
        std::uint64_t start = (std::uint64_t(r.offset) + 1) & ~1ull;
        if (start + length > r.end()) continue;
        *at = static_cast<std::uint32_t>(start);
        RangeList taken{{*at, length}};
        *freeRanges = subtracted(*freeRanges, taken);
        return true;
    }
    return false;
}

}  // namespace

bool straddlesSector(std::uint32_t field, off_t payloadFileOffset) noexcept {
    std::uint64_t at = std::uint64_t(payloadFileOffset) + kTiffStart + field;
    // Four bytes from position 508 end at 511 and stay inside the sector; from 509 on they run
    // into the next one.
    return at % 512 > 508;
}

SwitchDecision decideSwitch(const BlockModel &m, const TiffIndex &index, bool sectors,
                            off_t payloadFileOffset) {
    SwitchDecision d;
    int changed[kBlockIfdCount];
    int n = 0;
    for (int k = 0; k < kBlockIfdCount; ++k) {
        const ModelIfd &x = m.ifds[k];
        if (x.dirty || x.created || x.dropped) changed[n++] = k;
    }
    int valueIfd = -1;
    std::size_t valueEntry = 0;
    if (index.valid() && valueOnlyChange(m, &valueIfd, &valueEntry)) {
        const IndexedEntry *s = m.ifds[valueIfd].entries[valueEntry].replaces;
        // If the entry's offset field straddles a sector, the change falls through and its whole
        // IFD is copied instead.
        if (!sectors || !straddlesSector(s->fieldOffset, payloadFileOffset)) {
            d.valueIfd = valueIfd;
            d.valueEntry = valueEntry;
            d.field = s->fieldOffset;
            d.fieldFor = -1;
            return d;
        }
    }
    for (int i = 0; i < n; ++i) {
        // A dropped IFD gets no copy but stays in changed, so it can still select the field: with
        // only IFD1 dropped, IFD0's link is switched to 0.
        if (m.ifds[changed[i]].present) d.relocate[changed[i]] = true;
    }
    BlockIfd top;
    // One field can switch several changes only if it lies above them all, so their ancestors are
    // copied as well. Interoperability plus GPS, for example, copies those two, the EXIF IFD and
    // IFD0.
    if (n >= 2 || !index.valid()) {
        for (int i = 0; i < n; ++i) {
            for (BlockIfd a = static_cast<BlockIfd>(changed[i]); a != BlockIfd::Ifd0; a = parentOf(a)) {
                d.relocate[static_cast<int>(parentOf(a))] = true;
            }
        }
        d.relocate[0] = true;
        top = BlockIfd::Ifd0;
    } else {
        top = static_cast<BlockIfd>(n == 1 ? changed[0] : 0);
    }
    d.fieldFor = static_cast<int>(top);
    d.field = parentFieldOf(index, top);
    // Copying the parent moves the pointer to the child into new bytes, which leaves the parent's
    // own field to be switched. The climb ends at IFD0, whose field in the header has nothing
    // above it.
    while (sectors && straddlesSector(d.field, payloadFileOffset)) {
        if (top == BlockIfd::Ifd0) {
            d.headerStraddles = true;
            break;
        }
        top = parentOf(top);
        d.relocate[static_cast<int>(top)] = true;
        d.fieldFor = static_cast<int>(top);
        d.field = parentFieldOf(index, top);
    }
    return d;
}

std::uint64_t bytesNeeded(const BlockModel &m, const SwitchDecision &d) {
    std::uint64_t total = 0;
    for (int k = 0; k < kBlockIfdCount; ++k) {
        if (!d.relocate[k] || !m.ifds[k].present) continue;
        // The 2 extra bytes cover what alignment may skip, so the sum is an upper bound; 0 means
        // no new part at all. An IFD of three entries counts 42 + 2 = 44.
        total += even(ifdBytes(m.ifds[k])) + 2;
        for (const ModelEntry &e : m.ifds[k].entries) {
            if (needsValueBytes(e)) total += even(e.data.size()) + 2;
        }
    }
    if (d.valueIfd >= 0) total += even(m.ifds[d.valueIfd].entries[d.valueEntry].data.size()) + 2;
    return total;
}

bool layOut(const TiffIndex &index, const std::uint8_t *oldTiff, const BlockModel &m, bool be,
            const SwitchDecision &d, RangeList freeRanges, std::vector<std::uint8_t> *payload,
            LaidOut *out) {
    std::uint8_t *tiff = payload->data() + kTiffStart;
    std::uint32_t at[kBlockIfdCount] = {0, 0, 0, 0, 0};
    std::vector<std::uint32_t> valueAt[kBlockIfdCount];
    RangeList written;
    auto take = [&](std::uint32_t length, std::uint32_t *where) {
        if (!allocate(&freeRanges, length, where)) return false;
        written.push_back({*where, length});
        return true;
    };
    for (int k = 0; k < kBlockIfdCount; ++k) {
        const ModelIfd &x = m.ifds[k];
        if (!d.relocate[k] || !x.present) continue;
        if (!take(ifdBytes(x), &at[k])) return false;
        valueAt[k].assign(x.entries.size(), 0);
        for (std::size_t i = 0; i < x.entries.size(); ++i) {
            const ModelEntry &e = x.entries[i];
            if (needsValueBytes(e) && !take(static_cast<std::uint32_t>(e.data.size()), &valueAt[k][i])) {
                return false;
            }
        }
    }
    auto finalOffset = [&](int k) -> std::uint32_t {
        const ModelIfd &x = m.ifds[k];
        if (!x.present) return 0;
        if (d.relocate[k]) return at[k];
        return index.ifd(static_cast<BlockIfd>(k)).offset;
    };
    for (int k = 0; k < kBlockIfdCount; ++k) {
        const ModelIfd &x = m.ifds[k];
        if (!d.relocate[k] || !x.present) continue;
        std::uint8_t *p = tiff + at[k];
        writeU16(p, static_cast<std::uint16_t>(x.entries.size()), be);
        for (std::size_t i = 0; i < x.entries.size(); ++i) {
            const ModelEntry &e = x.entries[i];
            std::uint8_t *q = p + 2 + 12 * i;
            if (e.stored) {
                // An out-of-line value keeps its place, so the copied offset still leads to it.
                std::memcpy(q, oldTiff + e.stored->entryOffset, 12);
            } else {
                writeU16(q, e.tag, be);
                writeU16(q + 2, e.type, be);
                writeU32(q + 4, e.count, be);
                std::memset(q + 8, 0, 4);
                if (needsValueBytes(e)) {
                    writeU32(q + 8, valueAt[k][i], be);
                    std::memcpy(tiff + valueAt[k][i], e.data.data(), e.data.size());
                } else if (e.child < 0 && !e.data.empty()) {
                    std::memcpy(q + 8, e.data.data(), e.data.size());
                }
            }
            // Applies to kept pointers too: the 12 copied bytes hold the child's old offset, which
            // is wrong once the child is relocated.
            if (e.child >= 0) writeU32(q + 8, finalOffset(e.child), be);
        }
        std::uint32_t next = 0;
        const bool stored = index.valid() && index.ifd(static_cast<BlockIfd>(k)).present;
        if (k == static_cast<int>(BlockIfd::Ifd0)) {
            const ModelIfd &ifd1 = m[BlockIfd::Ifd1];
            next = ifd1.present ? finalOffset(static_cast<int>(BlockIfd::Ifd1))
                   : ifd1.dropped || !stored ? 0
                                             : index.ifd(BlockIfd::Ifd0).next;
        } else if (stored) {
            next = index.ifd(static_cast<BlockIfd>(k)).next;
        }
        writeU32(p + 2 + 12 * x.entries.size(), next, be);
    }
    if (d.valueIfd >= 0) {
        const ModelEntry &e = m.ifds[d.valueIfd].entries[d.valueEntry];
        std::uint32_t where = 0;
        if (!take(static_cast<std::uint32_t>(e.data.size()), &where)) return false;
        std::memcpy(tiff + where, e.data.data(), e.data.size());
        out->fieldValue = where;
    } else {
        out->fieldValue = finalOffset(d.fieldFor);
    }
    // The field lies in the header or in an IFD that stays where it is, so this is the one write
    // outside the ranges listed in written.
    writeU32(tiff + d.field, out->fieldValue, be);
    out->written = normalized(written);
    return true;
}

}  // namespace imglib
