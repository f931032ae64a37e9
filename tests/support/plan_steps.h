// Carries out a block plan on a payload the way a commit does, step by step,
// so tests can see every state a commit passes through.
#ifndef IMAGELIB_TESTS_PLAN_STEPS_H
#define IMAGELIB_TESTS_PLAN_STEPS_H

#include <set>
#include <string>

#include "block_plan.h"
#include "exiftool.h"
#include "test_files.h"
#include "tiff_index.h"

// Where the TIFF header starts in an APP1 payload: after "Exif\0\0".
constexpr std::size_t kTiff = 6;

// The index of the payload's TIFF block; a block that does not index fails
// the calling test.
imglib::TiffIndex indexOf(const Bytes &payload);

// The stored payload with prepare's writes.
Bytes afterPrepare(const Bytes &stored, const imglib::BlockPlan &plan);
// ...then the switched field.
Bytes afterSwitch(const Bytes &stored, const imglib::BlockPlan &plan);
// ...then the zeroing and the cleared trailer: the payload as the commit
// leaves it (for a plan that is no switch, newPayload).
Bytes afterCommit(const Bytes &stored, const imglib::BlockPlan &plan);

// Plans edits of payload at file offset kFixturePayloadOffset.
imglib::BlockPlan plan(const Bytes &payload, const imglib::BlockEdits &edits);

const char *kindName(imglib::BlockPlan::Kind kind);

// The names of the tags that differ between two exiftool listings, leaving
// out the file's own, exiftool's and the composite ones.
std::set<std::string> differingNames(const ToolTags &a, const ToolTags &b);

// The offset of needle in hay, or std::string::npos.
std::size_t findBytes(const Bytes &hay, const Bytes &needle);

#endif
