// Real camera photos rewritten in place: the compressed image is carried
// over byte for byte and decodes to the same pixels; the segments in front
// of it are the new EXIF block and what the rewrite keeps.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "jpeg_fixture.h"
#include "jpeg_layer.h"
#include "test_files.h"

namespace {

// Tries each PATH entry in turn and stops at the first one where access() reports the tool as
// executable. With PATH unset it looks in /usr/bin and /bin. The corpus test compares pixels only
// when this finds djpeg.
bool onPath(const std::string &tool) {
    const char *path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // The last entry has no colon behind it, so end becomes the size and start then passes it. For
    // "/a:/b" start goes 0, 3, 6, and 6 > 5 ends the loop.
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/" + tool;
        if (access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

// Makes one shell word of a path, since std::system hands the command to a shell. A quote inside
// closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
std::string quoted(const std::string &s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The decoded pixels of a JPEG file, as djpeg writes them (PPM or PGM).
Bytes pixelsOf(const std::string &jpegPath, const std::string &outPath) {
    std::string command = "djpeg -outfile " + quoted(outPath) + " " + quoted(jpegPath) + " 2>/dev/null";
    // Empty bytes stand for a failed decode. The test rejects them before the rewrite, so a
    // failure afterwards shows up as a pixel difference.
    if (std::system(command.c_str()) != 0) return {};
    return readFile(outPath);
}

// A segment's data starts with its two length bytes, so the text is compared from offset 2. The
// size check comes first and keeps std::equal inside the data.
bool beginsWith(const Bytes &data, const std::string &text) {
    return data.size() >= 2 + text.size() && std::equal(text.begin(), text.end(), data.begin() + 2);
}

// The segments that a rewrite keeps, in their order: everything but APP0,
// APP1 other than XMP, and every COM after the first.
std::vector<FileSegment> keptSegments(const std::vector<FileSegment> &source) {
    std::vector<FileSegment> out;
    bool comment = false;
    for (const FileSegment &s : source) {
        if (s.marker == 0xE0) continue;
        // The old EXIF block is dropped here too; the test puts the new one in front of the
        // result.
        if (s.marker == 0xE1 && !beginsWith(s.data, "http:")) continue;
        if (s.marker == 0xFE) {
            if (comment) continue;
            comment = true;
        }
        out.push_back(s);
    }
    return out;
}

std::string markersOf(const std::vector<FileSegment> &segments) {
    std::string out;
    for (const FileSegment &s : segments) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%s%02X", out.empty() ? "" : " ", static_cast<unsigned>(s.marker));
        out += hex;
    }
    return out;
}

TEST(CorpusRewrite, EveryPhotoKeepsItsImageDataAndPixels) {
    REQUIRE_CORPUS();
    std::vector<std::string> photos = corpusPhotos();
    ASSERT_FALSE(photos.empty());
    const bool haveDjpeg = onPath("djpeg");
    TempDir dir;
    int rewritten = 0;
    for (const std::string &source : photos) {
        SCOPED_TRACE(source);
        imglib::ExifDataPtr exif(exif_data_new_from_file(source.c_str()));
        if (!exif) continue;  // no EXIF data that libexif can load
        // Set before the block is serialised and before the rewrite, so both work from the same
        // maker note setting.
        exif_data_set_option(exif.get(), EXIF_DATA_OPTION_DONT_CHANGE_MAKER_NOTE);
        std::string name = source.substr(source.find_last_of('/') + 1);
        std::string path = copyFile(source, dir.file(name));
        Bytes before = readFile(path);
        Bytes imageBefore;
        std::vector<FileSegment> segmentsBefore = splitJpeg(before, &imageBefore);
        Bytes pixelsBefore;
        if (haveDjpeg) {
            // Decoded now because the rewrite replaces the content at this path.
            pixelsBefore = pixelsOf(path, dir.file(name + ".before.pnm"));
            ASSERT_FALSE(pixelsBefore.empty()) << "djpeg cannot decode the original";
        }
        Bytes block = exifBlock(exif.get());

        ASSERT_EQ(ModifyExif(path.c_str(), nullptr, exif.get()), 1);
        ++rewritten;
        EXPECT_FALSE(fileExists(path + ".t"));

        Bytes after = readFile(path);
        Bytes imageAfter;
        std::vector<FileSegment> segmentsAfter;
        ASSERT_NO_THROW(segmentsAfter = splitJpeg(after, &imageAfter));
        EXPECT_TRUE(imageAfter == imageBefore) << "the bytes behind SOS changed";

        std::vector<FileSegment> expected = keptSegments(segmentsBefore);
        // The JPEG length is big-endian and counts its own two bytes: a block of 1000 bytes gives
        // 1002, stored as 03 EA.
        Bytes app1{static_cast<unsigned char>((block.size() + 2) >> 8),
                   static_cast<unsigned char>((block.size() + 2) & 0xFF)};
        app1.insert(app1.end(), block.begin(), block.end());
        expected.insert(expected.begin(), FileSegment{0xE1, app1});
        // Fatal on a mismatch, because the loop below indexes both lists by the expected count.
        ASSERT_EQ(markersOf(segmentsAfter), markersOf(expected));
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_TRUE(segmentsAfter[i].data == expected[i].data) << "segment " << i;
        }

        imglib::ExifDataPtr reread(exif_data_new_from_file(path.c_str()));
        EXPECT_TRUE(reread != nullptr) << "libexif cannot load the rewritten file";
        if (haveDjpeg) {
            EXPECT_TRUE(pixelsOf(path, dir.file(name + ".after.pnm")) == pixelsBefore) << "the pixels changed";
        }
    }
    // Photos without loadable EXIF data are skipped, so a corpus of nothing else must not pass.
    EXPECT_GT(rewritten, 0);
    // Skipping comes last, so the byte and segment checks have run even without djpeg.
    if (!haveDjpeg) GTEST_SKIP() << "djpeg is not installed: pixels not compared";
}

}  // namespace
