/*
 * Replays a block plan on copies of a payload held in memory, each stage built on the one before,
 * so a test can stop between two writes and look at the bytes. The stored payload itself is left
 * as it was. The other helpers index and plan fixture payloads and compare exiftool listings.
 */
#include "plan_steps.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tiff_builder.h"

using imglib::BlockPlan;

namespace {
// Overwrites in place and never grows the payload: offset plus length must lie within b, since
// std::copy checks nothing.
void apply(Bytes *b, const imglib::PayloadWrite &w) {
    std::copy(w.bytes.begin(), w.bytes.end(), b->begin() + static_cast<std::ptrdiff_t>(w.offset));
}
}  // namespace

Bytes afterPrepare(const Bytes &stored, const BlockPlan &p) {
    Bytes b = stored;
    for (const imglib::PayloadWrite &w : p.prepare) apply(&b, w);
    return b;
}

Bytes afterSwitch(const Bytes &stored, const BlockPlan &p) {
    Bytes b = afterPrepare(stored, p);
    apply(&b, p.switchField);
    return b;
}

Bytes afterCommit(const Bytes &stored, const BlockPlan &p) {
    // Without a switch the whole payload is replaced, so none of the staged writes apply.
    if (!p.isSwitch()) return p.newPayload;
    Bytes b = afterSwitch(stored, p);
    for (const imglib::PayloadRange &r : p.zeroAfter) {
        std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(r.offset), r.length, 0);
    }
    apply(&b, p.trailerCleared);
    return b;
}

imglib::TiffIndex indexOf(const Bytes &payload) {
    imglib::TiffIndex index;
    // EXPECT, because ASSERT needs a function returning void; the caller gets the index even after
    // a failure.
    EXPECT_TRUE(index.build(payload.data() + kTiff, payload.size() - kTiff));
    return index;
}

BlockPlan plan(const Bytes &payload, const imglib::BlockEdits &edits) {
    imglib::ImageFacts facts;
    facts.width = facts.height = 16;
    return imglib::planBlockEdit(payload.data(), payload.size(), kFixturePayloadOffset, edits, facts);
}

const char *kindName(BlockPlan::Kind kind) {
    switch (kind) {
    case BlockPlan::Kind::Unchanged: return "Unchanged";
    case BlockPlan::Kind::SameLength: return "SameLength";
    case BlockPlan::Kind::Grown: return "Grown";
    case BlockPlan::Kind::TooLarge: return "TooLarge";
    case BlockPlan::Kind::Unreadable: return "Unreadable";
    }
    return "?";
}

std::size_t findBytes(const Bytes &hay, const Bytes &needle) {
    auto it = std::search(hay.begin(), hay.end(), needle.begin(), needle.end());
    return it == hay.end() ? std::string::npos : static_cast<std::size_t>(it - hay.begin());
}

std::set<std::string> differingNames(const ToolTags &a, const ToolTags &b) {
    std::set<std::string> out;
    auto skip = [](const std::string &key) {
        std::string g = groupOf(key);
        return g == "System" || g == "ExifTool" || g == "Composite" || g == "File";
    };
    for (const auto &[k, v] : a) {
        if (skip(k)) continue;
        auto it = b.find(k);
        if (it == b.end() || it->second != v) out.insert(nameOf(k));
    }
    // The first pass finds changed and missing tags; this one adds those that only b has.
    for (const auto &[k, v] : b) {
        if (!skip(k) && a.find(k) == a.end()) out.insert(nameOf(k));
    }
    return out;
}
