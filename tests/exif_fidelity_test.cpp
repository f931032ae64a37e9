// A rewrite changes only what it was asked to change. Every corpus photo is
// rewritten through a modify handle, with no tag set and with Orientation
// and ISO set, and exiftool's full listing before and after is compared:
// only the tags set, IFD1 and its thumbnail, the segments that a rewrite
// drops by design (APP0, a second COM) and the offsets that move with the
// new block may differ, and entries that libexif's model cannot hold may be
// lost. Maker-note tags are compared like every other.
#include <gtest/gtest.h>

#include <libexif/exif-loader.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "exif_handle.h"
#include "exiftool.h"
#include "fake_jni.h"
#include "jpeg_fixture.h"
#include "test_files.h"
#include "tiff_walk.h"

namespace {

const int kSelectorIfd0 = 0, kSelectorExif = 1;
const int kMarkerApp1 = 0xE1;

struct TagSet {
    int selector;
    int tag;
    int value;
    const char *toolKey;  // exiftool's key for the tag
    const char *toolValue;
};

struct Variant {
    const char *name;
    std::vector<TagSet> sets;
};

const std::vector<Variant> &variants() {
    static const std::vector<Variant> v = {
        {"no tag set", {}},
        {"Orientation and ISO set",
         {{kSelectorIfd0, 0x0112, 6, "[IFD0] 0x0112 Orientation", "6"},
          {kSelectorExif, 0x8827, 400, "[ExifIFD] 0x8827 ISO", "400"}}},
    };
    return v;
}

std::string baseName(const std::string &path) { return path.substr(path.find_last_of('/') + 1); }

// Rewrites path in place through a modify handle, setting the given tags.
jint rewrite(FakeJni &jni, const std::string &path, const std::vector<TagSet> &sets) {
    jint handle = modifyExifDataBegin(jni.env(), nullptr, jni.string(path));
    if (handle == 0) return -100;
    for (const TagSet &s : sets) {
        EXPECT_EQ(setExifTagInt(jni.env(), nullptr, handle, s.selector, s.tag, s.value), 0) << s.toolKey;
    }
    return modifyExifDataEnd(jni.env(), nullptr, handle, jni.string(path));
}

bool isExifGroup(const std::string &group) {
    return group == "IFD0" || group == "ExifIFD" || group == "GPS" || group == "InteropIFD";
}

// What legitimately differs after any rewrite: exiftool's own lines, the
// file's name, size and times, the JPEG frame it reports, APP0 (JFIF) and
// the COM segments that a rewrite drops by design, IFD1 with its
// thumbnail, and the offsets that point into the new block.
bool legitimatelyDiffers(const std::string &key) {
    static const std::set<std::string> groups = {"ExifTool", "System", "File", "Composite", "JFIF", "IFD1"};
    static const std::set<std::string> offsets = {"ExifOffset", "GPSInfo", "InteropOffset",
                                                  "ThumbnailOffset", "ThumbnailLength", "ThumbnailImage"};
    return groups.count(groupOf(key)) != 0 || offsets.count(nameOf(key)) != 0;
}

bool beginsWithAny(const std::string &key, const std::vector<std::string> &prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](const std::string &p) { return key.rfind(p + " ", 0) == 0; });
}

// Every difference between two listings that the rules above do not allow,
// as readable lines. Keys starting with a prefix in `set` may change (their
// new values are checked apart); those in `mayBeLost` may be missing after.
std::vector<std::string> unexpectedDifferences(const ToolTags &before, const ToolTags &after,
                                               const std::vector<std::string> &set,
                                               const std::vector<std::string> &mayBeLost,
                                               bool exifMayBeAdded) {
    std::vector<std::string> out;
    for (const auto &[key, value] : before) {
        if (legitimatelyDiffers(key) || beginsWithAny(key, set)) continue;
        auto it = after.find(key);
        if (it == after.end()) {
            if (!beginsWithAny(key, mayBeLost)) out.push_back("lost    " + key + " = " + value);
        } else if (it->second != value) {
            out.push_back("changed " + key + ": " + value + " -> " + it->second);
        }
    }
    for (const auto &[key, value] : after) {
        if (legitimatelyDiffers(key) || beginsWithAny(key, set) || before.count(key) != 0) continue;
        if (exifMayBeAdded && isExifGroup(groupOf(key))) continue;
        out.push_back("added   " + key + " = " + value);
    }
    return out;
}

std::string joined(const std::vector<std::string> &lines) {
    std::string out;
    for (const std::string &l : lines) out += "\n  " + l;
    return out;
}

class Fidelity : public ::testing::Test {
protected:
    FakeJni jni;
    TempDir dir;

    void SetUp() override {
        if (!haveExiftool()) GTEST_SKIP() << "exiftool is not installed";
    }

    // Copies of the photos, each rewritten in place with the variant's tags.
    std::vector<std::string> rewrittenCopies(const std::vector<std::string> &photos,
                                             const Variant &variant) {
        std::vector<std::string> copies;
        for (const std::string &p : photos) {
            copies.push_back(copyFile(p, dir.file(std::string(variant.sets.empty() ? "a-" : "b-") + baseName(p))));
            EXPECT_EQ(rewrite(jni, copies.back(), variant.sets), 0) << p;
        }
        return copies;
    }

    // Rewrites copies of photos with each variant and compares listings.
    void expectOnlyWhatWasAsked(const std::vector<std::string> &photos) {
        ASSERT_FALSE(photos.empty());
        std::vector<ToolTags> before = exiftoolTags(photos);
        for (const Variant &variant : variants()) {
            SCOPED_TRACE(variant.name);
            std::vector<ToolTags> after = exiftoolTags(rewrittenCopies(photos, variant));
            for (std::size_t i = 0; i < photos.size(); ++i) {
                SCOPED_TRACE(photos[i]);
                Bytes tiff = exifTiffOf(readFile(photos[i]));
                std::vector<std::string> lost, set;
                for (const TiffEntry &e : unholdableEntries(tiffEntries(tiff))) lost.push_back(toolKeyPrefix(e));
                for (const TagSet &s : variant.sets) {
                    set.push_back(std::string(s.toolKey).substr(0, std::string(s.toolKey).rfind(' ')));
                    auto it = after[i].find(s.toolKey);
                    EXPECT_TRUE(it != after[i].end() && it->second == s.toolValue) << s.toolKey;
                }
                std::vector<std::string> diff =
                    unexpectedDifferences(before[i], after[i], set, lost, tiff.empty());
                EXPECT_TRUE(diff.empty()) << joined(diff);
                for (const auto &tag : after[i]) {
                    EXPECT_NE(groupOf(tag.first), "IFD1") << "IFD1 is left out with the thumbnail";
                }
            }
        }
    }
};

TEST_F(Fidelity, EveryCorpusPhotoKeepsEveryTagItWasNotAskedToChange) {
    REQUIRE_CORPUS();
    expectOnlyWhatWasAsked(corpusPhotos());
}

// The photo with one more segment of the given marker right after SOI.
Bytes withSegmentFirst(const Bytes &photo, int marker) {
    Bytes out(photo.begin(), photo.begin() + 2);
    Bytes seg = segment(marker, payload("", 16));
    out.insert(out.end(), seg.begin(), seg.end());
    out.insert(out.end(), photo.begin() + 2, photo.end());
    return out;
}

bool libexifLoaderFindsExif(const Bytes &file) {
    ExifLoader *loader = exif_loader_new();
    exif_loader_write(loader, const_cast<unsigned char *>(file.data()), static_cast<unsigned>(file.size()));
    const unsigned char *block = nullptr;
    unsigned int size = 0;
    exif_loader_get_buf(loader, &block, &size);
    exif_loader_unref(loader);
    return size > 0;
}

// The markers that a JPEG file may hold before its EXIF APP1 and that keep
// the linked libexif's loader from finding the block. They depend on its
// version, so they are found by trying each.
std::vector<int> markersHidingExifFromLibexif(const Bytes &photo) {
    std::vector<int> out;
    for (int marker = 0xC0; marker <= 0xFE; ++marker) {
        bool noSegment = (marker >= 0xD0 && marker <= 0xDA) || marker == kMarkerApp1;  // RSTn, SOI, EOI, SOS
        if (!noSegment && !libexifLoaderFindsExif(withSegmentFirst(photo, marker))) out.push_back(marker);
    }
    return out;
}

TEST_F(Fidelity, MarkersThatHideExifFromLibexifHideNothingFromTheLibrary) {
    REQUIRE_CORPUS();
    const std::string source = corpusDir() + "/Canon_40D.jpg";
    Bytes photo = readFile(source);
    std::vector<int> hiding = markersHidingExifFromLibexif(photo);
    if (hiding.empty()) GTEST_SKIP() << "the linked libexif finds EXIF behind every marker";
    std::string found;
    std::vector<std::string> fixtures;
    for (int marker : hiding) {
        char name[16];
        std::snprintf(name, sizeof name, "%02X", static_cast<unsigned>(marker));
        found += std::string(found.empty() ? "" : " ") + name;
        fixtures.push_back(dir.file(std::string("marker-") + name + ".jpg"));
        writeFile(fixtures.back(), withSegmentFirst(photo, marker));

        jint handle = readExifDataBegin(jni.env(), nullptr, jni.string(fixtures.back()));
        ASSERT_NE(handle, 0) << name;
        const std::string *make = jni.text(getExifTagString(jni.env(), nullptr, handle, kSelectorIfd0, 0x010F));
        EXPECT_TRUE(make != nullptr && *make == "Canon") << name;
        readExifDataEnd(jni.env(), nullptr, handle);
    }
    RecordProperty("markers_hiding_exif_from_libexif", found);
    std::printf("markers that hide EXIF from the linked libexif's loader: %s\n", found.c_str());
    expectOnlyWhatWasAsked(fixtures);
}

TEST_F(Fidelity, ARewriteAddsNoExiftoolWarning) {
    REQUIRE_CORPUS();
    std::vector<std::string> photos = corpusPhotos();
    std::vector<std::vector<std::string>> before = exiftoolWarnings(photos);
    for (const Variant &variant : variants()) {
        SCOPED_TRACE(variant.name);
        std::vector<std::vector<std::string>> after = exiftoolWarnings(rewrittenCopies(photos, variant));
        for (std::size_t i = 0; i < photos.size(); ++i) {
            // A photo without EXIF data gets a block that holds only what was
            // set (an empty IFD0 when nothing was), which exiftool rightly
            // finds incomplete: no fault of the rewrite's.
            if (exifTiffOf(readFile(photos[i])).empty()) continue;
            std::vector<std::string> added;
            for (const std::string &w : after[i]) {
                if (std::find(before[i].begin(), before[i].end(), w) == before[i].end()) added.push_back(w);
            }
            EXPECT_TRUE(added.empty()) << photos[i] << joined(added);
        }
    }
}

// The first edit may drop what the library never writes (the thumbnail,
// IFD1); an edit of a photo the library wrote changes no length: the new
// block has the size of the old one, and so has the file.
TEST_F(Fidelity, ASecondEditChangesNoLength) {
    REQUIRE_CORPUS();
    std::vector<std::string> photos = corpusPhotos();
    for (const std::string &p : photos) {
        SCOPED_TRACE(p);
        std::string path = copyFile(p, dir.file(baseName(p)));
        ASSERT_EQ(rewrite(jni, path, {{kSelectorIfd0, 0x0112, 6, "", ""}, {kSelectorExif, 0x8827, 400, "", ""}}), 0);
        Bytes first = readFile(path);
        ASSERT_EQ(rewrite(jni, path, {{kSelectorIfd0, 0x0112, 3, "", ""}, {kSelectorExif, 0x8827, 200, "", ""}}), 0);
        Bytes second = readFile(path);
        EXPECT_EQ(exifTiffOf(second).size(), exifTiffOf(first).size());
        EXPECT_EQ(second.size(), first.size());
    }
}

}  // namespace
