#include "new_block.h"

#include <libexif/exif-format.h>

#include <utility>

#include "block_planner.h"
#include "entry_bytes.h"
#include "failure_reason.h"
#include "imglib_log.h"

namespace imglib {
namespace {

// The byte order of a stored payload ("Exif\0\0" and the TIFF header),
// or of the new block that the planner lays out.
ExifByteOrder orderOf(const PhotoHead &head) {
    if (!head.hasExif) return kNewBlockBigEndian ? EXIF_BYTE_ORDER_MOTOROLA : EXIF_BYTE_ORDER_INTEL;
    if (head.oldBlock.size() >= 8 && head.oldBlock[6] == 'I' && head.oldBlock[7] == 'I') {
        return EXIF_BYTE_ORDER_INTEL;
    }
    return EXIF_BYTE_ORDER_MOTOROLA;
}

// The edits with their data in the order of the block they go into: the
// photo stores now what another program may have written since the open.
BlockEdits editsFor(const PhotoHead &head, const CommitRequest &request) {
    BlockEdits edits = *request.edits;
    const ExifByteOrder to = orderOf(head);
    if (to != request.editsOrder) {
        for (EntryEdit &e : edits.entries) {
            if (e.remove || e.data.empty()) continue;
            // Only whole components are turned; an edit of any other length
            // is the planner's to refuse, never a read past its data.
            const std::uint64_t unit = exif_format_get_size(static_cast<ExifFormat>(e.format));
            if (unit == 0 || unit * e.components != e.data.size()) continue;
            std::vector<std::uint8_t> from = e.data;
            convertComponents(from.data(), request.editsOrder, e.data.data(), to,
                              static_cast<ExifFormat>(e.format), e.components);
        }
    }
    if (!head.hasExif) edits.removeThumbnail = false;  // there is none to remove
    return edits;
}

NewBlock fromModel(const PhotoHead &head, const CommitRequest &request) {
    NewBlock chosen;
    serializeExif(request.model, &chosen.block);
    chosen.block.rules = request.rules;
    chosen.way = head.writtenAsIs && chosen.block.size == head.oldBlock.size() ? NewBlock::Way::Patch
                                                                               : NewBlock::Way::Whole;
    return chosen;
}

NewBlock fromPlan(BlockPlan &&plan, const PhotoHead &head, const CommitRequest &request) {
    NewBlock chosen;
    copyIntoBlock(plan.newPayload.data(), plan.newPayload.size(), &chosen.block);
    chosen.block.rules = request.rules;
    if (chosen.block.size == 0 && !plan.newPayload.empty()) {
        noteFailure(FailureReason::IoError);  // no memory for the block
        return chosen;
    }
    if (plan.kind == BlockPlan::Kind::Grown) {
        chosen.way = NewBlock::Way::Whole;
    } else if (plan.isSwitch() && head.writtenAsIs) {
        chosen.way = NewBlock::Way::Switch;
    } else {
        chosen.way = NewBlock::Way::Patch;
    }
    chosen.plan = std::move(plan);
    return chosen;
}

// An entry that no APP1 can hold: the commit fails as too large, whatever
// the rest of the block.
bool editTooLarge(const BlockEdits &edits) {
    for (const EntryEdit &e : edits.entries) {
        if (!e.remove && e.data.size() > kMaxApp1Payload) return true;
    }
    return false;
}

NewBlock tooLarge(const char *name) {
    noteFailure(FailureReason::ExifTooLarge);
    IMGLIB_LOGE("EXIF data too large for APP1: the stored block of %s and the new entries exceed one segment", name);
    return NewBlock{};
}

}  // namespace

NewBlock chooseNewBlock(const PhotoHead &head, const CommitRequest &request, const char *name) {
    if (request.edits == nullptr || !head.readable) {
        return fromModel(head, request);
    }
    if (editTooLarge(*request.edits)) return tooLarge(name);
    const BlockEdits edits = editsFor(head, request);
    const ImageFacts image{head.width, head.height, head.components};
    const BlockPlanner &planner = blockPlanner();
    BlockPlan plan = head.hasExif ? planner.edit(head.oldBlock.data(), head.oldBlock.size(), head.blockOffset,
                                                 edits, image)
                                  : planner.fresh(edits, image, head.newBlockOffset);
    switch (plan.kind) {
    case BlockPlan::Kind::Unchanged: {
        NewBlock nothing;
        nothing.way = NewBlock::Way::Nothing;
        return nothing;
    }
    case BlockPlan::Kind::SameLength:
    case BlockPlan::Kind::Grown:
        return fromPlan(std::move(plan), head, request);
    case BlockPlan::Kind::TooLarge:
        return tooLarge(name);
    case BlockPlan::Kind::Unreadable:
        break;
    }
    IMGLIB_LOGD("The EXIF block of %s cannot be walked as stored: libexif's model is written", name);
    return fromModel(head, request);
}

NewBlock wholeRewriteOf(NewBlock &&chosen, const PhotoHead &head, const CommitRequest &request) {
    if (chosen.way == NewBlock::Way::Fail) return std::move(chosen);
    if (chosen.way == NewBlock::Way::Nothing) {
        if (!head.hasExif) {
            // No EXIF and nothing set in it: the photo gets none, only
            // the packet (an empty block would lack IFD0's required tags).
            chosen.block = ExifBlock();
            chosen.block.rules = request.rules;
            chosen.block.absent = true;
            chosen.way = NewBlock::Way::Whole;
            return std::move(chosen);
        }
        copyIntoBlock(head.oldBlock.data(), head.oldBlock.size(), &chosen.block);
        chosen.block.rules = request.rules;
        if (chosen.block.size == 0 && !head.oldBlock.empty()) {
            noteFailure(FailureReason::IoError);  // no memory for the block
            chosen.way = NewBlock::Way::Fail;
            return std::move(chosen);
        }
    }
    chosen.way = NewBlock::Way::Whole;
    return std::move(chosen);
}

}  // namespace imglib
