// Every photo of the corpus through the four edits, its EXIF payload planned
// and spliced back where the APP1 stood: exiftool reads what it read before
// but for what was set or removed, with no warning the original lacks.
#include <gtest/gtest.h>

#include <cstring>
#include <iostream>
#include <set>

#include "block_plan.h"
#include "exiftool.h"
#include "plan_steps.h"
#include "tiff_builder.h"
#include "tiff_index.h"

using imglib::BlockEdits;
using imglib::BlockPlan;

namespace {

// The first EXIF APP1 of a JPEG file: where its payload starts and how long
// it is; false when there is none.
bool findExifApp1(const Bytes &file, std::size_t *at, std::size_t *length) {
    // The scan starts past the two-byte SOI marker and steps from segment to segment by their
    // lengths. Where nothing is found, at and length keep the caller's values.
    std::size_t i = 2;
    while (i + 4 <= file.size() && file[i] == 0xFF) {
        int marker = file[i + 1];
        // An FF after an FF is a fill byte: moving on by one lets the second FF stand as the start
        // of the real marker.
        if (marker == 0xFF) { ++i; continue; }
        // Image data follows SOS (DA) and the file ends at EOI (D9), so there are no more segment
        // lengths to follow.
        if (marker == 0xDA || marker == 0xD9) return false;
        // The length is big-endian and counts its own two bytes but not the marker, so it is at
        // least 2 and the segment ends at i + 2 + len.
        std::size_t len = std::size_t(file[i + 2]) << 8 | file[i + 3];
        if (len < 2 || i + 2 + len > file.size()) return false;
        // XMP uses the APP1 marker too, so the signature decides. The least len, 8, is the two
        // length bytes and the six of the signature. With i = 2 and len = 1000 the payload starts
        // at 6 and has 998 bytes, signature included.
        if (marker == 0xE1 && len >= 8 && std::memcmp(&file[i + 4], "Exif\0\0", 6) == 0) {
            *at = i + 4;
            *length = len - 2;
            return true;
        }
        i += 2 + len;
    }
    return false;
}

// The head is copied up to at - 2, just after the APP1 marker, so that a new length field takes
// the old one's place. The field counts itself: a payload of 1000 bytes gives 1002, stored as 03
// EA. Two bytes hold no more than 65535, so the payload may have at most 65533.
Bytes splice(const Bytes &file, std::size_t at, std::size_t length, const Bytes &payload) {
    Bytes out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(at - 2));
    out.push_back(static_cast<unsigned char>((payload.size() + 2) >> 8));
    out.push_back(static_cast<unsigned char>(payload.size() + 2));
    out.insert(out.end(), payload.begin(), payload.end());
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(at + length), file.end());
    return out;
}

TEST(BlockCorpus, FourEditsChangeOnlyWhatWasAsked) {
    REQUIRE_CORPUS();
    if (!haveExiftool()) GTEST_SKIP() << "exiftool is not installed";
    const std::set<std::string> gpsNames = {"GPSVersionID", "GPSLatitudeRef", "GPSLatitude",
                                            "GPSLongitudeRef", "GPSLongitude"};
    TempDir dir;
    int planned = 0;
    for (const std::string &photo : corpusPhotos()) {
        SCOPED_TRACE(photo);
        const Bytes file = readFile(photo);
        std::size_t at = 0, length = 0;
        if (!findExifApp1(file, &at, &length)) continue;
        const Bytes stored(file.begin() + static_cast<std::ptrdiff_t>(at),
                           file.begin() + static_cast<std::ptrdiff_t>(at + length));
        imglib::TiffIndex index;
        if (!index.build(stored.data() + 6, stored.size() - 6)) {
            std::cout << "[ corpus ] " << photo << ": TIFF structure unreadable, left to the old path\n";
            continue;
        }
        const bool be = index.bigEndian();
        imglib::ImageFacts facts;
        // Each plan gets the same file offset, since splicing leaves the payload's start where it
        // was.
        auto planAt = [&](const Bytes &payload, const BlockEdits &edits) {
            return imglib::planBlockEdit(payload.data(), payload.size(), static_cast<off_t>(at), edits, facts);
        };
        EXPECT_EQ(planAt(stored, BlockEdits()).kind, BlockPlan::Kind::Unchanged);
        BlockPlan b = planAt(stored, orientationAndIso(be));
        BlockPlan c = planAt(stored, addGpsPosition(be));
        ASSERT_TRUE(b.kind == BlockPlan::Kind::SameLength || b.kind == BlockPlan::Kind::Grown) << kindName(b.kind);
        ASSERT_TRUE(c.kind == BlockPlan::Kind::SameLength || c.kind == BlockPlan::Kind::Grown) << kindName(c.kind);
        const Bytes afterC = afterCommit(stored, c);
        // The removal is planned on the payload with GPS added, while the two plans above both
        // start from the stored one.
        BlockPlan d = planAt(afterC, removeGpsPosition());
        ASSERT_TRUE(d.kind == BlockPlan::Kind::SameLength || d.kind == BlockPlan::Kind::Grown) << kindName(d.kind);
        const Bytes afterD = afterCommit(afterC, d);
        std::cout << "[ corpus ] " << photo << ": payload " << stored.size() << " bytes, "
                  << kindName(b.kind) << "/" << kindName(c.kind) << "/" << kindName(d.kind)
                  << ", after adding GPS " << afterC.size() << " bytes"
                  << (stored.size() + 4096 > imglib::kMaxApp1Payload ? " (within 4 KiB of one APP1)" : "") << "\n";
        const std::string base = dir.file(std::to_string(planned));
        std::vector<std::string> files = {base + "a.jpg", base + "b.jpg", base + "c.jpg", base + "d.jpg"};
        writeFile(files[0], file);
        writeFile(files[1], splice(file, at, length, afterCommit(stored, b)));
        writeFile(files[2], splice(file, at, length, afterC));
        writeFile(files[3], splice(file, at, length, afterD));
        std::vector<ToolTags> tags = exiftoolTags(files);
        std::vector<std::vector<std::string>> warnings = exiftoolWarnings(files);
        // An allowed name need not differ, as a photo may already hold the value that was set; a
        // difference in any other name fails.
        for (const std::string &name : differingNames(tags[0], tags[1])) {
            EXPECT_TRUE(name == "Orientation" || name == "ISO") << name << " changed by Orientation and ISO";
        }
        for (const std::string &name : differingNames(tags[0], tags[2])) {
            EXPECT_TRUE(gpsNames.count(name)) << name << " changed by adding GPS";
        }
        // The comparison is with the original, not with the file that had GPS added: a photo with
        // a position of its own loses it here.
        for (const std::string &name : differingNames(tags[0], tags[3])) {
            EXPECT_TRUE(gpsNames.count(name)) << name << " changed by removing GPS";
        }
        const std::set<std::string> before(warnings[0].begin(), warnings[0].end());
        for (std::size_t i = 1; i < 4; ++i) {
            for (const std::string &w : warnings[i]) EXPECT_TRUE(before.count(w)) << "edit " << i << ": new warning " << w;
        }
        // The count gives each photo's files their own prefix and, at the end, shows that at least
        // one photo went through all the checks.
        ++planned;
    }
    EXPECT_GT(planned, 0);
}

}  // namespace
