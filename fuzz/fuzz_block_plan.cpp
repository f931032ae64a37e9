// The stored block's engine over arbitrary payloads: edits chosen by the
// input's first bytes planned over the rest (an APP1 payload), at a file
// offset the input chooses too. Checked besides the sanitizers: a plan's new
// payload indexes again, fits one APP1, keeps the stored length where it
// says so and has room that checks; a switch carried out step by step gives
// the new payload, and after its prepare the stored block is whole; the
// same edits over the new payload change nothing.
#include <cstring>

#include "block_plan.h"
#include "block_room.h"
#include "fuzz_common.h"
#include "tiff_index.h"

using imglib::BlockEdits;
using imglib::BlockIfd;
using imglib::BlockPlan;
using imglib::EntryEdit;

namespace {

EntryEdit edit(BlockIfd ifd, std::uint16_t tag, std::uint16_t format, Bytes data) {
    EntryEdit e;
    e.ifd = ifd;
    e.tag = tag;
    e.format = format;
    unsigned unit = imglib::tiffTypeSize(format);
    e.components = static_cast<std::uint32_t>(data.size() / (unit ? unit : 1));
    e.data = std::move(data);
    return e;
}

EntryEdit removal(BlockIfd ifd, std::uint16_t tag) {
    EntryEdit e;
    e.ifd = ifd;
    e.tag = tag;
    e.remove = true;
    return e;
}

BlockEdits editsOf(std::uint8_t choice, std::uint8_t arg, bool be) {
    BlockEdits edits;
    auto u16 = [be](std::uint16_t v) {
        Bytes b(2);
        imglib::writeU16(b.data(), v, be);
        return b;
    };
    auto rationals = [be](std::initializer_list<std::uint32_t> v) {
        Bytes b(4 * v.size());
        std::size_t i = 0;
        for (std::uint32_t x : v) imglib::writeU32(b.data() + 4 * i++, x, be);
        return b;
    };
    if (choice & 1) edits.record(edit(BlockIfd::Ifd0, 0x0112, 3, u16(1 + arg % 8)));
    if (choice & 2) edits.record(edit(BlockIfd::Exif, 0x8827, 3, u16(arg * 10u)));
    if (choice & 4) {
        edits.record(edit(BlockIfd::Gps, 0x0001, 2, Bytes{'N', 0}));
        edits.record(edit(BlockIfd::Gps, 0x0002, 5, rationals({48, 1, 51, 1, arg, 100})));
        edits.record(edit(BlockIfd::Gps, 0x0003, 2, Bytes{'E', 0}));
        edits.record(edit(BlockIfd::Gps, 0x0004, 5, rationals({2, 1, 21, 1, 600, 100})));
    }
    if (choice & 8) {
        for (std::uint16_t tag = 1; tag <= 4; ++tag) edits.record(removal(BlockIfd::Gps, tag));
    }
    if (choice & 16) edits.removeThumbnail = true;
    if (choice & 32) {
        Bytes text(1 + arg * 3u, 'a' + arg % 26);
        text.back() = 0;
        edits.record(edit(BlockIfd::Ifd0, 0x010E, 2, text));
    }
    if (choice & 64) edits.record(removal(static_cast<BlockIfd>(arg % 5), 0x0100u + arg));
    if (choice & 128) edits.record(edit(BlockIfd::Interop, 0x0001, 2, Bytes{'R', '9', '8', 0}));
    return edits;
}

bool isSameLength(BlockPlan::Kind k) { return k == BlockPlan::Kind::SameLength; }

void apply(Bytes *b, const imglib::PayloadWrite &w) {
    FUZZ_CHECK(w.offset + w.bytes.size() <= b->size(), "write at %zu of %zu bytes past the payload",
               w.offset, w.bytes.size());
    std::memcpy(b->data() + w.offset, w.bytes.data(), w.bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    quietLog();
    if (size < 3) return 0;
    const std::uint8_t choice = data[0], arg = data[1];
    const off_t fileOffset = data[2] * 2;
    const Bytes stored(data + 3, data + size);
    imglib::TiffIndex index;
    const bool indexed = stored.size() > 6 && index.build(stored.data() + 6, stored.size() - 6);
    const bool be = indexed && index.bigEndian();
    const BlockEdits edits = editsOf(choice, arg, be);
    imglib::ImageFacts facts;
    facts.width = 640;
    facts.height = 480;
    BlockPlan p = imglib::planBlockEdit(stored.data(), stored.size(), fileOffset, edits, facts);
    if (p.kind != BlockPlan::Kind::SameLength && p.kind != BlockPlan::Kind::Grown) {
        FUZZ_CHECK(p.newPayload.empty(), "a plan of kind %d has a payload", static_cast<int>(p.kind));
        return 0;
    }
    FUZZ_CHECK(p.newPayload.size() <= imglib::kMaxApp1Payload, "payload of %zu bytes", p.newPayload.size());
    if (isSameLength(p.kind)) {
        FUZZ_CHECK(p.newPayload.size() == stored.size(), "same length plan of %zu bytes for %zu",
                   p.newPayload.size(), stored.size());
    }
    imglib::TiffIndex after;
    FUZZ_CHECK(after.build(p.newPayload.data() + 6, p.newPayload.size() - 6), "new payload does not index");
    if (p.isSwitch()) {
        Bytes state = stored;
        for (const imglib::PayloadWrite &w : p.prepare) apply(&state, w);
        for (const imglib::TiffRange &r : index.references()) {
            FUZZ_CHECK(std::memcmp(state.data() + 6 + r.offset, stored.data() + 6 + r.offset, r.length) == 0,
                       "prepare changed a referenced range at %u", r.offset);
        }
        apply(&state, p.switchField);
        for (const imglib::PayloadRange &r : p.zeroAfter) {
            FUZZ_CHECK(r.offset + r.length <= state.size(), "zeroing past the payload");
            std::memset(state.data() + r.offset, 0, r.length);
        }
        apply(&state, p.trailerCleared);
        FUZZ_CHECK(state == p.newPayload, "the switch's steps do not give the new payload");
    }
    // Room checks after a switch or a rewrite, unless a stored entry claims
    // bytes past the end of the block that no room can stay clear of.
    const bool claimsPastEnd = index.claimedEnd() + 6 >= imglib::kMaxApp1Payload;
    if ((!p.prepare.empty() || p.kind == BlockPlan::Kind::Grown) && !claimsPastEnd) {
        FUZZ_CHECK(imglib::inspectRoom(p.newPayload.data(), p.newPayload.size(), after).valid,
                   "the new payload's room does not check");
    }
    BlockPlan again = imglib::planBlockEdit(p.newPayload.data(), p.newPayload.size(), fileOffset, edits, facts);
    FUZZ_CHECK(again.kind == BlockPlan::Kind::Unchanged, "the same edits again are of kind %d",
               static_cast<int>(again.kind));
    return 0;
}
