// Commits that edit the block as the photo stores it, through each API,
// judged from outside by exiftool: every corpus photo through four edits in
// a row (nothing set; Orientation and ISO; a GPS position added; removed
// again), by path and through a descriptor, changes only what was set or
// removed, keeps the thumbnail byte for byte and gains no exiftool warning;
// the natives do the same under their own segment rules. Then the layouts
// around the block (APP0, COMs, foreign APP1s, an MPF index with a second
// image behind EOI), a photo without EXIF, and a long run of edits that
// must not grow the file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <libexif/exif-data.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"
#include "exif_handle.h"
#include "photo_opens.h"
#include "commit_codes.h"
#include "entry_store.h"
#include "exiftool.h"
#include "fake_jni.h"
#include "exif_native_natives.h"
#include "jpeg_fixture.h"
#include "test_files.h"

namespace {

constexpr int kIfd0 = 0, kExif = 1, kGps = 3;

Bytes rationals(std::initializer_list<std::pair<uint32_t, uint32_t>> values) {
    Bytes out;
    for (auto [n, d] : values) {
        for (uint32_t v : {n, d}) {
            for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(v >> s));
        }
    }
    return out;
}

// One edit as ExifEditor makes it, through ExifNative's whole entries.
struct Step {
    const char *name;
    std::function<void(jint)> apply;
    std::vector<std::string> changed;  // exiftool names that may change, be added or go
};

std::vector<Step> editorSteps() {
    return {
        {"(a) nothing set", [](jint) {}, {}},
        {"(b) Orientation and ISO",
         [](jint h) {
             EXPECT_EQ(imglib::storeEntry(h, kIfd0, 0x0112, EXIF_FORMAT_SHORT, 1, Bytes{0, 6}.data(), 2), 0);
             EXPECT_EQ(imglib::storeEntry(h, kExif, 0x8827, EXIF_FORMAT_SHORT, 1, Bytes{1, 0x90}.data(), 2), 0);
         },
         {"Orientation", "ISO"}},
        {"(c) a GPS position added",
         [](jint h) {
             Bytes lat = rationals({{48, 1}, {51, 1}, {2999, 100}});
             Bytes lon = rationals({{2, 1}, {17, 1}, {4020, 100}});
             EXPECT_EQ(imglib::storeEntry(h, kGps, 1, EXIF_FORMAT_ASCII, 2, Bytes{'N', 0}.data(), 2), 0);
             EXPECT_EQ(imglib::storeEntry(h, kGps, 2, EXIF_FORMAT_RATIONAL, 3, lat.data(), lat.size()), 0);
             EXPECT_EQ(imglib::storeEntry(h, kGps, 3, EXIF_FORMAT_ASCII, 2, Bytes{'E', 0}.data(), 2), 0);
             EXPECT_EQ(imglib::storeEntry(h, kGps, 4, EXIF_FORMAT_RATIONAL, 3, lon.data(), lon.size()), 0);
         },
         {"GPSVersionID", "GPSLatitudeRef", "GPSLatitude", "GPSLongitudeRef", "GPSLongitude", "GPSInfo"}},
        {"(d) the GPS position removed",
         [](jint h) {
             for (int tag : {1, 2, 3, 4}) EXPECT_EQ(imglib::removeEntryOf(h, kGps, tag), 0);
         },
         // Only the position goes: the GPS IFD stays with its version, as
         // a camera may have stored it.
         {"GPSLatitudeRef", "GPSLatitude", "GPSLongitudeRef", "GPSLongitude"}},
    };
}

// What differs after any commit whatever was asked: exiftool's own lines,
// the file's name, size and times, and what exiftool derives from them.
bool alwaysMayDiffer(const std::string &key) {
    static const std::set<std::string> groups = {"ExifTool", "System", "File", "Composite"};
    return groups.count(groupOf(key)) != 0;
}

std::vector<std::string> differences(const ToolTags &before, const ToolTags &after,
                                     const std::vector<std::string> &changed,
                                     const std::function<bool(const std::string &)> &alsoAllowed) {
    auto allowed = [&](const std::string &key) {
        return alwaysMayDiffer(key) || alsoAllowed(key) ||
               std::find(changed.begin(), changed.end(), ::nameOf(key)) != changed.end();
    };
    std::vector<std::string> out;
    for (const auto &[key, value] : before) {
        if (allowed(key)) continue;
        auto it = after.find(key);
        if (it == after.end()) {
            out.push_back("lost    " + key + " = " + value);
        } else if (it->second != value) {
            out.push_back("changed " + key + ": " + value + " -> " + it->second);
        }
    }
    for (const auto &[key, value] : after) {
        if (!allowed(key) && before.count(key) == 0) out.push_back("added   " + key + " = " + value);
    }
    return out;
}

std::string joined(const std::vector<std::string> &lines) {
    std::string out;
    for (const std::string &l : lines) out += "\n  " + l;
    return out;
}

// Warnings of after that before lacks.
std::vector<std::string> newWarnings(const std::vector<std::string> &before, const std::vector<std::string> &after) {
    std::vector<std::string> out;
    for (const std::string &w : after) {
        if (std::find(before.begin(), before.end(), w) == before.end()) out.push_back(w);
    }
    return out;
}

enum class Way { EditorByPath, EditorByDescriptor, Natives };
const char *wayName(Way w) {
    return w == Way::EditorByPath ? "ExifEditor by path"
           : w == Way::EditorByDescriptor ? "ExifEditor through a descriptor"
                                          : "ImageLib's natives";
}

class EditAsStored : public ::testing::Test {
protected:
    // One commit of path through way, the step applied to the handle. The
    // commit's result: 0 when the photo holds the new block.
    jint commit(Way way, const std::string &path, const std::function<void(jint)> &apply) {
        if (way == Way::Natives) {
            jint h = modifyExifDataBegin(jni.env(), nullptr, jni.string(path));
            if (h == 0) return -100;
            apply(h);
            return modifyExifDataEnd(jni.env(), nullptr, h, jni.string(path));
        }
        if (way == Way::EditorByPath) {
            jint h = Java_com_quorvel_imagelib_ExifNative_openEditor(jni.env(), nullptr, jni.string(path));
            if (h == 0) return -100;
            apply(h);
            return Java_com_quorvel_imagelib_ExifNative_commit(jni.env(), nullptr, h, jni.string(path));
        }
        int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return -100;
        jint h = imglib::openOnDescriptor(fd, journals.path(), imglib::OpenFor::Editing).handle;
        close(fd);
        if (h == 0) return -100;
        apply(h);
        return commitToOriginEnding(h, journals.path());
    }

    FakeJni jni;
    TempDir dir;
    TempDir journals;
};

// Every corpus photo, each way, through the four edits in a row: each
// commit changes only what it was asked to, in exiftool's full listing;
// through ExifEditor the thumbnail stays byte for byte; no commit adds an
// exiftool warning.
TEST_F(EditAsStored, EveryCorpusPhotoChangesOnlyWhatWasAsked) {
    REQUIRE_CORPUS();
    if (!haveExiftool()) GTEST_SKIP() << "exiftool is not installed";
    const std::vector<Step> steps = editorSteps();
    int committed = 0;
    for (const std::string &photo : corpusPhotos()) {
        for (Way way : {Way::EditorByPath, Way::EditorByDescriptor, Way::Natives}) {
            SCOPED_TRACE(photo + ", " + wayName(way));
            std::string path = copyFile(photo, dir.file("photo.jpg"));
            std::vector<std::string> states = {dir.file("state0.jpg")};
            copyFile(path, states[0]);
            std::vector<const Step *> done;
            // The natives change only integers: (a) and (b).
            const std::size_t count = way == Way::Natives ? 2 : steps.size();
            bool refused = false;
            for (std::size_t i = 0; i < count && !refused; ++i) {
                const Step &s = steps[i];
                Bytes before = readFile(path);
                jint result = commit(way, path, [&](jint h) {
                    if (way == Way::Natives && i == 1) {
                        EXPECT_EQ(setExifTagInt(jni.env(), nullptr, h, kIfd0, 0x0112, 6), 0);
                        EXPECT_EQ(setExifTagInt(jni.env(), nullptr, h, kExif, 0x8827, 400), 0);
                    } else {
                        s.apply(h);
                    }
                });
                if (result != 0) {
                    // A photo the library cannot rewrite is left as it was.
                    EXPECT_EQ(readFile(path), before) << s.name;
                    refused = true;
                    break;
                }
                ++committed;
                states.push_back(dir.file("state" + std::to_string(i + 1) + ".jpg"));
                copyFile(path, states.back());
                done.push_back(&s);
            }
            std::vector<ToolTags> tags = exiftoolTags(states);
            std::vector<std::vector<std::string>> warnings = exiftoolWarnings(states);
            const std::string thumbnail = exiftoolBinary("ThumbnailImage", states[0]);
            for (std::size_t i = 0; i < done.size(); ++i) {
                SCOPED_TRACE(done[i]->name);
                auto natives = [&](const std::string &key) {
                    // The natives write no thumbnail, drop APP0 and every COM
                    // but the first, and move the block in front.
                    static const std::set<std::string> dropped = {"IFD1", "JFIF", "File"};
                    return way == Way::Natives && (dropped.count(groupOf(key)) != 0 || ::nameOf(key) == "Comment");
                };
                // A new GPS IFD comes with its version and its pointer; a new
                // block (a photo without EXIF) with the tags its IFDs require.
                bool hadExif = false;
                for (const auto &kv : tags[i]) hadExif = hadExif || groupOf(kv.first) == "IFD0";
                auto gpsCreated = [&](const std::string &key) {
                    if (!hadExif && (groupOf(key) == "IFD0" || groupOf(key) == "ExifIFD")) return true;
                    return done[i] == &steps[2] && groupOf(key) == "GPS";
                };
                std::vector<std::string> d = differences(tags[i], tags[i + 1], done[i]->changed,
                                                         [&](const std::string &k) { return natives(k) || gpsCreated(k); });
                EXPECT_TRUE(d.empty()) << joined(d);
                std::vector<std::string> added = newWarnings(warnings[0], warnings[i + 1]);
                EXPECT_TRUE(added.empty()) << joined(added);
                if (way != Way::Natives) {
                    EXPECT_EQ(exiftoolBinary("ThumbnailImage", states[i + 1]), thumbnail) << "the thumbnail stays";
                }
                if (done[i] == &steps[1]) {
                    EXPECT_EQ(tags[i + 1]["[IFD0] 0x0112 Orientation"], "6");
                    EXPECT_EQ(tags[i + 1]["[ExifIFD] 0x8827 ISO"], "400");
                }
            }
            for (const std::string &s : states) unlink(s.c_str());
            unlink(path.c_str());
        }
    }
    EXPECT_GT(committed, 0);
}

// SOI APP0(JFIF) COM APP1(EXIF, thumbnail) APP1(foreign) APP1(XMP) COM DQT SOF0 DHT SOS.
Bytes layeredPhoto(Bytes *exifPayload = nullptr) {
    imglib::ExifDataPtr exif = newExifData(EXIF_BYTE_ORDER_INTEL);
    addAscii(exif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "Quorvel");
    addEntry(exif.get(), EXIF_IFD_0, EXIF_TAG_ORIENTATION);
    static const unsigned char thumb[] = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x03, 0x00, 0xFF, 0xD9};
    exif->data = static_cast<unsigned char *>(malloc(sizeof thumb));
    std::memcpy(exif->data, thumb, sizeof thumb);
    exif->size = sizeof thumb;
    Bytes block = exifBlock(exif.get());
    if (exifPayload != nullptr) *exifPayload = block;
    Bytes jfif = concat({bytesOf(std::string("JFIF\0", 5)), Bytes{1, 2, 1, 1, 0x2C, 2, 0x58, 0, 0}});
    Bytes sof = {8, 0, 16, 0, 16, 1, 1, 0x11, 0};
    return jpeg({segment(0xE0, jfif), segment(0xFE, bytesOf("first comment")), segment(0xE1, block),
                 segment(0xE1, bytesOf(std::string("FOREIGN\0data", 12))),
                 segment(0xE1, bytesOf(std::string("http://ns.adobe.com/xap/1.0/\0<x/>", 34))),
                 segment(0xFE, bytesOf("second comment")), segment(0xDB, Bytes(65, 1)), segment(0xC0, sof),
                 segment(0xC4, Bytes(20, 0)), sosSegment(), scanData()});
}

std::vector<int> markersOf(const Bytes &file) {
    Bytes data;
    std::vector<int> out;
    for (const FileSegment &s : splitJpeg(file, &data)) out.push_back(s.marker);
    return out;
}

// Through ExifEditor every segment stays, in its order, the EXIF APP1
// where it stood and only it changed; through the natives the APP1 goes
// first and APP0, the foreign APP1 and the second COM go. Both for an edit
// inside the block and for one that grows it.
TEST_F(EditAsStored, EachApiKeepsItsSegments) {
    const Bytes original = layeredPhoto();
    Bytes longText(200, 'd');
    longText.back() = 0;
    for (bool grows : {false, true}) {
        for (Way way : {Way::EditorByPath, Way::EditorByDescriptor, Way::Natives}) {
            SCOPED_TRACE(std::string(wayName(way)) + (grows ? ", grown" : ", in place"));
            std::string path = dir.file("layered.jpg");
            writeFile(path, original);
            ASSERT_EQ(commit(way, path,
                             [&](jint h) {
                                 EXPECT_EQ(setExifTagInt(jni.env(), nullptr, h, kIfd0, 0x0112, 6), 0);
                                 if (grows) {
                                     EXPECT_EQ(imglib::storeEntry(h, kIfd0, 0x010E, EXIF_FORMAT_ASCII, 200,
                                                                  longText.data(), longText.size()),
                                               0);
                                 }
                             }),
                      0);
            Bytes after = readFile(path);
            Bytes beforeData, afterData;
            std::vector<FileSegment> a = splitJpeg(original, &beforeData), b = splitJpeg(after, &afterData);
            EXPECT_EQ(afterData, beforeData);
            if (way == Way::Natives) {
                EXPECT_EQ(markersOf(after), (std::vector<int>{0xE1, 0xFE, 0xE1, 0xDB, 0xC0, 0xC4, 0xDA}));
                continue;
            }
            ASSERT_EQ(a.size(), b.size());
            for (std::size_t i = 0; i < a.size(); ++i) {
                EXPECT_EQ(b[i].marker, a[i].marker) << i;
                if (i != 2) {
                    EXPECT_EQ(b[i].data, a[i].data) << "segment " << i << " is kept byte for byte";
                }
            }
            imglib::ExifDataPtr exif(exif_data_new_from_file(path.c_str()));
            ASSERT_TRUE(exif);
            EXPECT_EQ(std::string(reinterpret_cast<const char *>(exif->data), exif->size),
                      std::string("\xFF\xD8\xFF\xDB\x00\x03\x00\xFF\xD9", 9))
                << "the thumbnail is kept";
        }
    }
}

// removeThumbnail takes IFD1 and the thumbnail out; the photo's other
// bytes of the block stay readable.
TEST_F(EditAsStored, RemoveThumbnailTakesOutIfd1) {
    for (Way way : {Way::EditorByPath, Way::EditorByDescriptor}) {
        SCOPED_TRACE(wayName(way));
        std::string path = dir.file("thumb.jpg");
        writeFile(path, layeredPhoto());
        ASSERT_EQ(commit(way, path, [&](jint h) {
                      EXPECT_EQ(Java_com_quorvel_imagelib_ExifNative_removeThumbnail(jni.env(), nullptr, h), 0);
                  }),
                  0);
        imglib::ExifDataPtr exif(exif_data_new_from_file(path.c_str()));
        ASSERT_TRUE(exif);
        EXPECT_EQ(exif->size, 0u);
        EXPECT_EQ(exif->ifd[EXIF_IFD_1]->count, 0u);
        ExifEntry *make = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_MAKE);
        ASSERT_NE(make, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(make->data)), "Quorvel");
    }
}

// An MPF index (APP2) before the EXIF APP1, its second image behind the
// first one's EOI. A commit that grows the APP1 (or, through the natives,
// moves it in front of the index) moves the second image away from the
// index: its MP entry's offset follows, and the first image's stays 0.
Bytes mpfIndex(bool little, uint32_t secondSize, uint32_t secondOffset) {
    auto u16 = [&](uint32_t v) {
        return little ? Bytes{uint8_t(v), uint8_t(v >> 8)} : Bytes{uint8_t(v >> 8), uint8_t(v)};
    };
    auto u32 = [&](uint32_t v) {
        return little ? Bytes{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}
                      : Bytes{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    };
    // TIFF header, IFD at 8 with three entries (version, count, entries), next 0, then the entries.
    const uint32_t entriesAt = 8 + 2 + 3 * 12 + 4;
    Bytes tiff = concat({little ? bytesOf("II*") : bytesOf("MM"), little ? Bytes{0} : Bytes{0, 0x2A}, u32(8),
                         u16(3), u16(0xB000), u16(7), u32(4), bytesOf("0100"), u16(0xB001), u16(4), u32(1), u32(2),
                         u16(0xB002), u16(7), u32(32), u32(entriesAt), u32(0),
                         // first image: attribute, size, offset 0, dependents
                         u32(0x20030000), u32(0), u32(0), u16(0), u16(0),
                         // second image
                         u32(0x00020002), u32(secondSize), u32(secondOffset), u16(0), u16(0)});
    return concat({bytesOf(std::string("MPF\0", 4)), tiff});
}

TEST_F(EditAsStored, MpfOffsetsStillFindTheSecondImage) {
    const Bytes second = jpeg({segment(0xDB, Bytes(65, 2)), sosSegment(), scanData()});
    Bytes longText(300, 'm');
    longText.back() = 0;
    for (bool little : {true, false}) {
        for (Way way : {Way::EditorByPath, Way::EditorByDescriptor, Way::Natives}) {
            SCOPED_TRACE(std::string(wayName(way)) + (little ? ", II" : ", MM"));
            imglib::ExifDataPtr exif = newExifData(EXIF_BYTE_ORDER_INTEL);
            addAscii(exif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "Quorvel");
            Bytes block = exifBlock(exif.get());
            auto build = [&](uint32_t offset) {
                return concat({jpeg({segment(0xE2, mpfIndex(little, uint32_t(second.size()), offset)),
                                     segment(0xE1, block), segment(0xDB, Bytes(65, 1)), sosSegment(), scanData()}),
                               second});
            };
            Bytes probe = build(0);
            const std::size_t mpfHeader = 2 + 4 + 4;  // SOI, APP2 head, "MPF\0"
            Bytes photo = build(uint32_t(probe.size() - second.size() - mpfHeader));
            std::string path = dir.file("mpf.jpg");
            writeFile(path, photo);
            // Grown twice: past the room that the first growth reserves.
            for (std::size_t length : {std::size_t(300), std::size_t(9000)}) {
            SCOPED_TRACE(length);
            Bytes before = readFile(path);
            longText.assign(length, 'm');
            longText.back() = 0;
            ASSERT_EQ(commit(way, path,
                             [&](jint h) {
                                 EXPECT_EQ(imglib::storeEntry(h, kIfd0, 0x010E, EXIF_FORMAT_ASCII,
                                                              static_cast<jint>(length), longText.data(),
                                                              longText.size()),
                                           0);
                             }),
                      0);
            Bytes after = readFile(path);
            ASSERT_GT(after.size(), before.size());
            // Find the APP2 and its second entry's offset.
            std::size_t at = 2;
            while (after[at + 1] != 0xE2) at += 2 + (after[at + 2] << 8 | after[at + 3]);
            const std::size_t base = at + 4 + 4;
            const std::size_t entry2 = base + 8 + 2 + 3 * 12 + 4 + 16;
            auto u32at = [&](std::size_t p) {
                return little ? uint32_t(after[p]) | uint32_t(after[p + 1]) << 8 | uint32_t(after[p + 2]) << 16 |
                                    uint32_t(after[p + 3]) << 24
                              : uint32_t(after[p]) << 24 | uint32_t(after[p + 1]) << 16 |
                                    uint32_t(after[p + 2]) << 8 | uint32_t(after[p + 3]);
            };
            EXPECT_EQ(u32at(entry2 - 16 + 8), 0u) << "the first image's offset stays 0";
            const std::size_t found = base + u32at(entry2 + 8);
            ASSERT_LE(found + second.size(), after.size());
            EXPECT_EQ(Bytes(after.begin() + std::ptrdiff_t(found), after.begin() + std::ptrdiff_t(found + second.size())),
                      second);
            if (haveExiftool()) {
                std::string extracted = exiftoolBinary("MPImage2", path);
                EXPECT_EQ(Bytes(extracted.begin(), extracted.end()), second) << "exiftool -MPImage2 finds it";
            }
            }
        }
    }
}

// A JPEG without EXIF: a commit with nothing set leaves it byte for byte,
// each way; ISO set makes a block that exiftool validates without a
// warning of a missing required tag.
TEST_F(EditAsStored, APhotoWithoutExif) {
    Bytes jfif = concat({bytesOf(std::string("JFIF\0", 5)), Bytes{1, 2, 1, 1, 0x2C, 1, 0x2C, 0, 0}});
    Bytes sof = {8, 0, 16, 0, 24, 3, 1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1};
    const Bytes plain = jpeg({segment(0xE0, jfif), segment(0xDB, Bytes(65, 1)), segment(0xC0, sof),
                              segment(0xC4, Bytes(20, 0)), sosSegment(), scanData()});
    for (Way way : {Way::EditorByPath, Way::EditorByDescriptor, Way::Natives}) {
        SCOPED_TRACE(wayName(way));
        std::string path = dir.file("plain.jpg");
        writeFile(path, plain);
        ASSERT_EQ(commit(way, path, [](jint) {}), 0);
        EXPECT_EQ(readFile(path), plain) << "nothing set, nothing written";
        ASSERT_EQ(commit(way, path,
                         [&](jint h) { EXPECT_EQ(setExifTagInt(jni.env(), nullptr, h, kExif, 0x8827, 200), 0); }),
                  0);
        Bytes after = readFile(path);
        EXPECT_EQ(imageDataOf(after), imageDataOf(plain));
        if (way != Way::Natives) {
            EXPECT_EQ(markersOf(after), (std::vector<int>{0xE0, 0xE1, 0xDB, 0xC0, 0xC4, 0xDA}))
                << "the new APP1 right behind the JFIF APP0";
        }
        if (!haveExiftool()) continue;
        ToolTags tags = exiftoolTags({path}).at(0);
        EXPECT_EQ(tags["[ExifIFD] 0x8827 ISO"], "200");
        std::vector<std::string> warnings = exiftoolWarnings({path}).at(0);
        for (const std::string &w : warnings) EXPECT_EQ(w.find("Missing required"), std::string::npos) << w;
    }
}

// 1,000 commits in a row on one file, adding a GPS position, removing it
// and setting Orientation in turn: at most one whole rewrite (the first,
// which makes room), the file's size fixed from the second edit on.
TEST_F(EditAsStored, AThousandEditsDoNotGrowTheFile) {
    imglib::ExifDataPtr exif = newExifData(EXIF_BYTE_ORDER_INTEL);
    addAscii(exif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "Quorvel");
    addEntry(exif.get(), EXIF_IFD_0, EXIF_TAG_ORIENTATION);
    const Bytes photo = jpegWithExif(exif.get());
    std::string path = dir.file("many.jpg");
    writeFile(path, photo);
    const std::vector<Step> steps = editorSteps();
    int wholeRewrites = 0;
    off_t sizeAfterSecond = -1;
    for (int i = 0; i < 1000; ++i) {
        ino_t inode = 0;
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        inode = st.st_ino;
        off_t sizeBefore = st.st_size;
        const int kind = i % 3;
        ASSERT_EQ(commit(Way::EditorByPath, path,
                         [&](jint h) {
                             if (kind == 0) steps[2].apply(h);
                             else if (kind == 1) steps[3].apply(h);
                             else EXPECT_EQ(setExifTagInt(jni.env(), nullptr, h, kIfd0, 0x0112, 1 + i % 8), 0);
                         }),
                  0)
            << i;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        if (st.st_ino != inode || st.st_size != sizeBefore) ++wholeRewrites;
        if (i == 1) sizeAfterSecond = st.st_size;
        if (i > 1) {
            ASSERT_EQ(st.st_size, sizeAfterSecond) << "edit " << i;
        }
    }
    EXPECT_LE(wholeRewrites, 1);
    EXPECT_EQ(imageDataOf(readFile(path)), imageDataOf(photo));
}

// A photo that an earlier edit gave room, with a second hard link, in a
// folder the committing user may not write: adding a GPS position and
// removing it go into its own file by a switch, the other name sees each,
// nothing is made beside it, and the removed position's values are gone
// from the APP1.
TEST_F(EditAsStored, ASwitchNeedsNoWritableFolderAndEveryLinkSeesIt) {
    std::string path = copyFile(corpusDir() + "/Canon_40D.jpg", dir.file("photo.jpg"));
    if (!fileExists(path)) GTEST_SKIP() << "no corpus";
    const std::vector<Step> steps = editorSteps();
    // As root: the first position grows the block and makes room.
    ASSERT_EQ(commit(Way::EditorByPath, path, steps[2].apply), 0);
    ASSERT_EQ(commit(Way::EditorByPath, path, steps[3].apply), 0);
    std::string other = dir.file("other-name.jpg");
    ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
    chmod(dir.path().c_str(), 0755);
    chmod(path.c_str(), 0666);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    const Bytes latitude = rationals({{48, 1}, {51, 1}, {2999, 100}});
    for (int s = 2; s <= 3; ++s) {
        SCOPED_TRACE(steps[s].name);
        ChildOutcome outcome = inChild(becomeNobody, [&] {
            FakeJni j;
            jint h = Java_com_quorvel_imagelib_ExifNative_openEditor(j.env(), nullptr, j.string(path));
            if (h == 0) return -100;
            steps[s].apply(h);
            return static_cast<int>(Java_com_quorvel_imagelib_ExifNative_commit(j.env(), nullptr, h, j.string(path)));
        });
        ASSERT_TRUE(outcome.ran) << "could not run as nobody";
        EXPECT_EQ(outcome.result, 0);
        struct stat after {};
        ASSERT_EQ(stat(other.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_size, before.st_size) << "the edit went into the room";
        EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"other-name.jpg", "photo.jpg"}));
        Bytes file = readFile(other);
        bool holds = std::search(file.begin(), file.end(), latitude.begin(), latitude.end()) != file.end();
        // The block is little-endian: the rationals are stored reversed.
        Bytes stored;
        for (std::size_t i = 0; i < latitude.size(); i += 4) {
            stored.insert(stored.end(), {latitude[i + 3], latitude[i + 2], latitude[i + 1], latitude[i]});
        }
        holds = holds || std::search(file.begin(), file.end(), stored.begin(), stored.end()) != file.end();
        EXPECT_EQ(holds, s == 2) << (s == 2 ? "the position is there" : "the removed position is gone");
    }
}

}  // namespace
