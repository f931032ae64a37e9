// Maker notes of every layout through the four edits: the note's bytes stay
// identical at the same TIFF offset, and exiftool reads the same tags but
// for what was edited, with no warning the original lacks.
#include <gtest/gtest.h>

#include <set>

#include "block_plan.h"
#include "exiftool.h"
#include "plan_steps.h"
#include "tiff_builder.h"
#include "tiff_index.h"

using imglib::BlockEdits;
using imglib::BlockPlan;
using imglib::TiffIndex;

namespace {

// One parameter of the suite: where the note's offsets lead and the byte order of the block around
// it.
struct NoteCase {
    NoteLayout layout;
    bool bigEndian;
};

// The suffix tells the two byte orders of one layout apart, since googletest needs a unique name
// for each instance, of letters, digits and underscores.
std::string caseName(const testing::TestParamInfo<NoteCase> &info) {
    return layoutName(info.param.layout) + (info.param.bigEndian ? "_MM" : "_II");
}

// Finds the note through a fresh index of the payload. A payload that does not index gives empty
// bytes and leaves at as it was, which the callers see as a mismatch with a note known not to be
// empty.
Bytes noteBytes(const Bytes &payload, std::uint32_t *at) {
    TiffIndex index;
    if (!index.build(payload.data() + 6, payload.size() - 6)) return {};
    imglib::TiffRange r = index.makerNote();
    *at = r.offset;
    // The range counts from the TIFF header, six bytes into the payload: a note at offset 500
    // starts at payload byte 506.
    return Bytes(payload.begin() + 6 + r.offset, payload.begin() + 6 + r.offset + r.length);
}

class BlockNotes : public testing::TestWithParam<NoteCase> {};

TEST_P(BlockNotes, EditsKeepTheNoteAndOnlyChangeWhatWasAsked) {
    const NoteCase c = GetParam();
    FixtureSpec fixture;
    fixture.bigEndian = c.bigEndian;
    fixture.note = c.layout;
    const Bytes original = buildPayload(fixture);
    std::uint32_t noteAt = 0;
    const Bytes note = noteBytes(original, &noteAt);
    // With an empty note the comparisons after each step could pass without proving anything.
    ASSERT_FALSE(note.empty());

    // (a) nothing set
    EXPECT_EQ(plan(original, BlockEdits()).kind, BlockPlan::Kind::Unchanged);

    struct Step {
        const char *name;
        BlockEdits edits;
        // True where the step edits the result of the step before it, false where it starts from
        // the original.
        bool fromPrevious;
        // The exact set of names that must differ from the step's starting point, so a missing
        // change fails as well as an extra one.
        std::set<std::string> allowed;
    };
    // The order matters: the removal works on what the addition left. GPSVersionID is not among
    // its names because removing the position leaves the version in place.
    std::vector<Step> steps = {
        {"orientation+iso", orientationAndIso(c.bigEndian), false, {"Orientation", "ISO"}},
        {"add gps", addGpsPosition(c.bigEndian), false,
         {"GPSVersionID", "GPSLatitudeRef", "GPSLatitude", "GPSLongitudeRef", "GPSLongitude"}},
        {"remove gps", removeGpsPosition(), true,
         {"GPSLatitudeRef", "GPSLatitude", "GPSLongitudeRef", "GPSLongitude"}},
    };
    TempDir dir;
    std::vector<std::string> files = {dir.file("original.jpg")};
    writeFile(files[0], jpegAroundPayload(original));
    Bytes previous = original;
    std::vector<Bytes> results;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        // This may refer to previous itself, so previous is assigned only after the last use of
        // from in the loop.
        const Bytes &from = s.fromPrevious ? previous : original;
        BlockPlan p = plan(from, s.edits);
        ASSERT_TRUE(p.kind == BlockPlan::Kind::SameLength || p.kind == BlockPlan::Kind::Grown)
            << kindName(p.kind);
        const Bytes after = afterCommit(from, p);
        // The plan's writes applied to the old payload and the payload the plan carries must agree
        // byte for byte.
        ASSERT_EQ(after, p.newPayload);
        std::uint32_t at = 0;
        EXPECT_EQ(noteBytes(after, &at), note);
        EXPECT_EQ(at, noteAt);
        previous = after;
        results.push_back(after);
        files.push_back(dir.file(std::string("step") + std::to_string(files.size()) + ".jpg"));
        writeFile(files.back(), jpegAroundPayload(after));
    }
    // The skip stands after the byte comparisons, which need no exiftool and so run everywhere.
    if (!haveExiftool()) GTEST_SKIP() << "exiftool is not installed";
    std::vector<ToolTags> tags = exiftoolTags(files);
    std::vector<std::vector<std::string>> warnings = exiftoolWarnings(files);
    std::set<std::string> before(warnings[0].begin(), warnings[0].end());
    // exiftool reads the note's own tags: a layout it could not parse would
    // show nothing of the note either way.
    std::size_t noteTags = 0;
    // A tag in none of the block's or the file's usual groups is counted as the note's own.
    for (const auto &kv : tags[0]) {
        std::string g = groupOf(kv.first);
        if (g != "IFD0" && g != "IFD1" && g != "ExifIFD" && g != "InteropIFD" && g != "GPS" &&
            g != "System" && g != "ExifTool" && g != "File" && g != "Composite") {
            ++noteTags;
        }
    }
    EXPECT_GE(noteTags, 3u) << "exiftool read no tags of the note";
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i].name);
        // The original is file 0, so step i starts from tags[i] when it follows another step and
        // its own result is tags[i + 1]. For the removal, i = 2, that compares tags[2] with
        // tags[3].
        const ToolTags &from = steps[i].fromPrevious ? tags[i] : tags[0];
        // Exactly what was edited changed.
        EXPECT_EQ(differingNames(from, tags[i + 1]), steps[i].allowed);
        for (const std::string &w : warnings[i + 1]) {
            EXPECT_TRUE(before.count(w)) << "new warning: " << w;
        }
    }
    // The removal leaves the original's tags and the GPS IFD that the
    // position's addition made, with its version: only what was asked goes.
    EXPECT_EQ(differingNames(tags[0], tags[3]), std::set<std::string>{"GPSVersionID"});
}

// Six layouts, each in both byte orders, make twelve instances.
INSTANTIATE_TEST_SUITE_P(
    Layouts, BlockNotes,
    testing::Values(NoteCase{NoteLayout::NoteRelative, false}, NoteCase{NoteLayout::NoteRelative, true},
                    NoteCase{NoteLayout::TiffRelative, false}, NoteCase{NoteLayout::TiffRelative, true},
                    NoteCase{NoteLayout::OtherOrder, false}, NoteCase{NoteLayout::OtherOrder, true},
                    NoteCase{NoteLayout::SubIfds, false}, NoteCase{NoteLayout::SubIfds, true},
                    NoteCase{NoteLayout::PreviewAfter, false}, NoteCase{NoteLayout::PreviewAfter, true},
                    NoteCase{NoteLayout::Shifted, false}, NoteCase{NoteLayout::Shifted, true}),
    caseName);

}  // namespace
