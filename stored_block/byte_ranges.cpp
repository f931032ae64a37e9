/*
 * Implements set arithmetic on byte ranges, with subtracted as the base: intersected, coveredBy
 * and overlaps are all expressed through it. It walks both lists once in ascending order, so they
 * must be normalized first.
 */
#include "byte_ranges.h"

#include <algorithm>

namespace imglib {

RangeList normalized(RangeList ranges) {
    ranges.erase(std::remove_if(ranges.begin(), ranges.end(),
                                [](const TiffRange &r) { return r.length == 0; }),
                 ranges.end());
    std::sort(ranges.begin(), ranges.end(),
              [](const TiffRange &a, const TiffRange &b) { return a.offset < b.offset; });
    RangeList out;
    for (const TiffRange &r : ranges) {
        if (!out.empty() && r.offset <= out.back().end()) {
            // The maximum matters when the later range lies inside the earlier one: [10,30)
            // followed by [12,15) must still end at 30.
            std::uint64_t end = std::max(out.back().end(), r.end());
            out.back().length = static_cast<std::uint32_t>(end - out.back().offset);
        } else {
            out.push_back(r);
        }
    }
    return out;
}

RangeList subtracted(const RangeList &a, const RangeList &b) {
    RangeList out;
    std::size_t j = 0;
    for (const TiffRange &r : a) {
        std::uint64_t pos = r.offset;
        const std::uint64_t end = r.end();
        while (j < b.size() && b[j].end() <= pos) ++j;
        // A separate cursor is needed because one range of b can cut several of a. With a =
        // [0,10), [20,30) and b = [5,25), the second range needs b's range again to give [25,30).
        std::size_t k = j;
        while (pos < end) {
            if (k >= b.size() || b[k].offset >= end) {
                out.push_back({static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(end - pos)});
                break;
            }
            if (b[k].offset > pos) {
                out.push_back({static_cast<std::uint32_t>(pos),
                               static_cast<std::uint32_t>(b[k].offset - pos)});
            }
            pos = std::max<std::uint64_t>(pos, b[k].end());
            ++k;
        }
    }
    return out;
}

RangeList intersected(const RangeList &a, const RangeList &b) {
    return subtracted(a, subtracted(a, b));
}

bool coveredBy(const TiffRange &r, const RangeList &set) {
    if (r.length == 0) return true;
    return subtracted({r}, set).empty();
}

bool overlaps(const TiffRange &r, const RangeList &set) {
    if (r.length == 0) return false;
    // A range cut at an edge comes back shorter, one cut in the middle as two pieces, one fully
    // covered as none.
    return subtracted({r}, set).size() != 1 || subtracted({r}, set)[0].length != r.length;
}

RangeList clipped(const RangeList &ranges, std::uint32_t limit) {
    RangeList out;
    for (const TiffRange &r : ranges) {
        if (r.offset >= limit) continue;
        std::uint64_t end = std::min<std::uint64_t>(r.end(), limit);
        // Keeps input order and joins nothing, so callers needing a normalized list must normalize
        // the result.
        out.push_back({r.offset, static_cast<std::uint32_t>(end - r.offset)});
    }
    return out;
}

}  // namespace imglib
