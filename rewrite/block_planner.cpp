/*
 * Keeps the planner in use behind one atomic pointer, which a scoped object swaps and later
 * restores.
 */
#include "block_planner.h"

#include <atomic>

namespace imglib {
namespace {

const BlockPlanner kStoredBlockPlanner{&planBlockEdit, &planNewBlock};
std::atomic<const BlockPlanner *> current{&kStoredBlockPlanner};

}  // namespace

const BlockPlanner &blockPlanner() noexcept { return *current.load(); }

ScopedBlockPlanner::ScopedBlockPlanner(const BlockPlanner &planner) noexcept
    : previous_(current.exchange(&planner)) {}

// Nested replacements must end in reverse order, or a stale pointer comes back.
ScopedBlockPlanner::~ScopedBlockPlanner() { current.store(previous_); }

}  // namespace imglib
