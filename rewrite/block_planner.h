// Which planner a commit asks for the stored block's new version (internal
// to the library): the stored block's own (stored_block/block_plan.h). A
// test may put another in its place for as long as it runs, to drive the
// commit flow through every kind of plan with plans it made itself.
#ifndef IMAGELIB_REWRITE_BLOCK_PLANNER_H
#define IMAGELIB_REWRITE_BLOCK_PLANNER_H

#include "block_plan.h"

namespace imglib {

struct BlockPlanner {
    BlockPlan (*edit)(const std::uint8_t *payload, std::size_t size, off_t payloadFileOffset,
                      const BlockEdits &edits, const ImageFacts &image);
    BlockPlan (*fresh)(const BlockEdits &edits, const ImageFacts &image, off_t payloadFileOffset);
};

// The planner in use.
const BlockPlanner &blockPlanner() noexcept;

// Puts planner in place of the stored block's own until the returned
// object goes (tests only; not for use while commits run on other threads).
class ScopedBlockPlanner {
public:
    explicit ScopedBlockPlanner(const BlockPlanner &planner) noexcept;
    ~ScopedBlockPlanner();
    ScopedBlockPlanner(const ScopedBlockPlanner &) = delete;
    ScopedBlockPlanner &operator=(const ScopedBlockPlanner &) = delete;

private:
    const BlockPlanner *previous_;
};

}  // namespace imglib

#endif  // IMAGELIB_REWRITE_BLOCK_PLANNER_H
