// Until the stored block's planner is linked in, every edit is planned as
// Unreadable: a commit then writes libexif's model, as it always has. Weak,
// so that the planner's own definitions take over wherever they are linked.
#include "block_plan.h"

namespace imglib {

__attribute__((weak)) BlockPlan planBlockEdit(const std::uint8_t *, std::size_t, off_t, const BlockEdits &,
                                              const ImageFacts &) {
    return BlockPlan{};
}

__attribute__((weak)) BlockPlan planNewBlock(const BlockEdits &edits, const ImageFacts &, off_t) {
    BlockPlan plan;
    if (edits.empty()) plan.kind = BlockPlan::Kind::Unchanged;
    return plan;
}

}  // namespace imglib
