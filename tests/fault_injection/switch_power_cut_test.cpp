// Every state a power cut can leave of a real in-place switch, for a switch
// at every level of the table of changes: IFD0 (the header's IFD0 offset),
// the EXIF IFD (ExifIFDPointer), the GPS IFD (GPSInfo; the whole GPS IFD
// removed switches IFD0, the header), Interoperability
// (its pointer in the EXIF IFD), IFD1 and a removed thumbnail (IFD0's next
// link), two IFDs (the header), one out-of-line value (its entry's offset
// field), and a field across a sector boundary (one level higher).
//
// Each photo gets room from a first edit that grows its block (a whole
// rewrite); the second edit is the switch recorded. The first edit moves
// IFD0 into the room, except for one IFD0 case where it grows the EXIF IFD,
// so that the IFD0 the switch leaves is the camera's own, outside the room. The recorded calls must
// show the switch itself (no journal, no rename, one 4-byte pwrite of the
// expected field between two syncs), or the test would check some other
// commit. After every state, each way of opening the photo must see the old
// or the new tags with every byte outside the EXIF APP1 as it was, and the
// next edit (Orientation) must commit, leave no byte the old version alone
// referenced unzeroed where the switch had become durable (nor a removed
// position's rationals anywhere in the APP1), and add no exiftool warning.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "byte_ranges.h"
#include "exif_handle.h"
#include "photo_opens.h"
#include "commit_codes.h"
#include "exif_native_natives.h"
#include "handle_results.h"
#include "entry_reads.h"
#include "entry_store.h"
#include "exiftool.h"
#include "fake_jni.h"
#include "jpeg_fixture.h"
#include "log_capture.h"
#include "photo_folders.h"
#include "power_cut_states.h"
#include "tiff_builder.h"
#include "tiff_index.h"

namespace {

using imglib::BlockIfd;
using imglib::TiffIndex;

constexpr jint kIfd0 = 0, kExif = 1, kInterop = 2, kGps = 3, kIfd1 = 4;
constexpr jint kThumbnailKey = -1;  // the thumbnail's bytes, beside the entries
constexpr std::size_t kTiffInPayload = 6;

// What a reader gives: every entry in getEntry's layout, and the thumbnail.
using Tags = std::map<jint, Bytes>;

Tags tagsOf(jint handle) {
    Tags tags;
    std::vector<jint> list;
    if (!imglib::listEntryTags(handle, &list)) return tags;
    for (jint key : list) {
        Bytes bytes;
        if (imglib::readEntryBytes(handle, key >> 16, key & 0xFFFF, &bytes)) tags[key] = bytes;
    }
    Bytes thumbnail;
    if (imglib::readThumbnail(handle, &thumbnail)) tags[kThumbnailKey] = thumbnail;
    return tags;
}

// The tags read by path; empty (with *ok false) when the read fails.
Tags readTags(const std::string &path, bool *ok) {
    FakeJni jni;
    jint h = Java_com_quorvel_imagelib_ExifNative_openReader(jni.env(), nullptr, jni.string(path));
    *ok = h != 0;
    if (h == 0) return {};
    Tags tags = tagsOf(h);
    readExifDataEnd(jni.env(), nullptr, h);
    return tags;
}

Tags readTagsByDescriptor(const std::string &path, const std::string &journals, bool *ok) {
    *ok = false;
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return {};
    jint h = imglib::openOnDescriptor(fd, journals, imglib::OpenFor::Reading).handle;
    close(fd);
    if (h == 0) return {};
    *ok = true;
    Tags tags = tagsOf(h);
    FakeJni jni;
    readExifDataEnd(jni.env(), nullptr, h);
    return tags;
}

Bytes beShort(unsigned v) { return Bytes{static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)}; }

// One edit as ExifEditor makes it, on an open handle.
using Apply = std::function<void(jint)>;

void setAscii(jint h, jint ifd, jint tag, const std::string &text) {
    Bytes b(text.begin(), text.end());
    b.push_back(0);
    EXPECT_EQ(imglib::storeEntry(h, ifd, tag, EXIF_FORMAT_ASCII, static_cast<jint>(b.size()), b.data(), b.size()),
              imglib::kStored);
}

// The commit of an edit: by path through ExifEditor's calls, or through a
// descriptor. 0 when the photo holds the new block.
jint commitByPath(const std::string &path, const Apply &apply) {
    FakeJni jni;
    jint h = Java_com_quorvel_imagelib_ExifNative_openEditor(jni.env(), nullptr, jni.string(path));
    if (h == 0) return -100;
    apply(h);
    return Java_com_quorvel_imagelib_ExifNative_commit(jni.env(), nullptr, h, jni.string(path));
}

jint commitByDescriptor(const std::string &path, const std::string &journals, const Apply &apply) {
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return -100;
    jint h = imglib::openOnDescriptor(fd, journals, imglib::OpenFor::Editing).handle;
    close(fd);
    if (h == 0) return -100;
    apply(h);
    return commitToOriginEnding(h, journals);
}

const Apply kNothing = [](jint) {};
const Apply kOrientation8 = [](jint h) {
    Bytes v = beShort(8);
    EXPECT_EQ(imglib::storeEntry(h, kIfd0, 0x0112, EXIF_FORMAT_SHORT, 1, v.data(), v.size()), imglib::kStored);
};

std::uint32_t fieldOf(const TiffIndex &i, BlockIfd ifd, std::uint16_t tag) {
    const imglib::IndexedEntry *e = i.find(ifd, tag);
    return e != nullptr ? e->fieldOffset : 0;
}

struct SwitchCase {
    const char *name;
    Apply edit;
    // The TIFF offset of the field the switch must write, from the index of
    // the block before it.
    std::function<std::uint32_t(const TiffIndex &)> field;
    // Put the ExifIFDPointer's field across a sector boundary of the file.
    bool exifPointerAcross = false;
    // The first edit, which grows the block and so reserves room (null: a
    // 600-character ImageDescription, which moves IFD0 into the new room).
    Apply grow = nullptr;
};

const Apply kGrowIfd0 = [](jint h) { setAscii(h, kIfd0, 0x010E, std::string(600, 'd')); };
// Grows the EXIF IFD alone, so that IFD0 stays the camera's, outside the room.
const Apply kGrowExif = [](jint h) { setAscii(h, kExif, 0xA430, "An Owner"); };

const std::string kId32 = "0123456789abcdef0123456789abcdef";

const SwitchCase kCases[] = {
    {"Ifd0Only", [](jint h) { setAscii(h, kIfd0, 0x013B, "An Artist"); },
     [](const TiffIndex &) { return 4u; }},
    {"CameraIfd0Only", [](jint h) { setAscii(h, kIfd0, 0x013B, "An Artist"); },
     [](const TiffIndex &) { return 4u; }, false, kGrowExif},
    {"ExifOnly", [](jint h) { setAscii(h, kExif, 0xA420, kId32); },
     [](const TiffIndex &i) { return fieldOf(i, BlockIfd::Ifd0, 0x8769); }},
    {"GpsPositionRemoved",
     [](jint h) {
         for (jint tag : {1, 2, 3, 4}) EXPECT_EQ(imglib::removeEntryOf(h, kGps, tag), imglib::kStored);
     },
     [](const TiffIndex &i) { return fieldOf(i, BlockIfd::Ifd0, 0x8825); }},
    {"GpsIfdRemoved",
     [](jint h) {
         for (jint tag = 0; tag <= 0x1F; ++tag) EXPECT_EQ(imglib::removeEntryOf(h, kGps, tag), imglib::kStored);
     },
     [](const TiffIndex &) { return 4u; }},
    {"InteropOnly", [](jint h) { setAscii(h, kInterop, 0x1000, "Exif JPEG Ver. 2.32"); },
     [](const TiffIndex &i) { return fieldOf(i, BlockIfd::Exif, 0xA005); }},
    {"Ifd1Only",
     [](jint h) {
         Bytes v = beShort(1);
         EXPECT_EQ(imglib::storeEntry(h, kIfd1, 0x0213, EXIF_FORMAT_SHORT, 1, v.data(), v.size()), imglib::kStored);
     },
     [](const TiffIndex &i) { return i.ifd(BlockIfd::Ifd0).nextLinkOffset; }},
    {"ThumbnailRemoved", [](jint h) { EXPECT_EQ(imglib::removeThumbnailOf(h), imglib::kStored); },
     [](const TiffIndex &i) { return i.ifd(BlockIfd::Ifd0).nextLinkOffset; }},
    {"TwoIfds",
     [](jint h) {
         setAscii(h, kExif, 0xA420, kId32);
         setAscii(h, kGps, 0x0012, "WGS-84");
     },
     [](const TiffIndex &) { return 4u; }},
    {"OneValue", [](jint h) { setAscii(h, kIfd0, 0x010E, std::string(600, 'e')); },
     [](const TiffIndex &i) { return fieldOf(i, BlockIfd::Ifd0, 0x010E); }},
    {"ExifPointerAcrossASector", [](jint h) { setAscii(h, kExif, 0xA420, kId32); },
     [](const TiffIndex &) { return 4u; }, true},
};

enum class Via { Path, Descriptor };

struct Param {
    int index;
    Via via;
};

// The payload's offset in a file whose segments run SOI, COM, APP1, ...
std::size_t app1PayloadAt(const Bytes &file) {
    std::size_t at = 2;
    while (at + 4 <= file.size() && file[at + 1] != 0xE1) at += 2 + (file[at + 2] << 8 | file[at + 3]);
    return at + 4;
}
std::size_t app1End(const Bytes &file) {
    std::size_t at = app1PayloadAt(file);
    return at - 2 + (file[at - 2] << 8 | file[at - 1]);
}

// A camera photo (GPS IFD, thumbnail, maker note) after an edit that grew
// its block and so reserved room, with a COM of comLength bytes before the
// APP1 to place the block in the file.
Bytes photoWithRoom(const std::string &path, std::size_t comLength, const Apply &grow) {
    FixtureSpec fixture;
    fixture.gps = true;
    fixture.note = NoteLayout::TiffRelative;
    Bytes plain = jpegAroundPayload(buildPayload(fixture));
    Bytes file = concat({Bytes(plain.begin(), plain.begin() + 2), segment(0xFE, payload("placed", comLength)),
                         Bytes(plain.begin() + 2, plain.end())});
    writeFile(path, file);
    LogCapture quiet;
    EXPECT_EQ(commitByPath(path, grow), 0);
    return readFile(path);
}

// The same photo with its COM grown by delta bytes: the block moves in the
// file, its own bytes stay as they are.
Bytes withComGrown(const Bytes &file, std::size_t delta) {
    const std::size_t comLength = (file[4] << 8 | file[5]) - 2;
    Bytes com(file.begin() + 6, file.begin() + 6 + static_cast<long>(comLength));
    com.resize(comLength + delta, 'x');
    return concat({Bytes(file.begin(), file.begin() + 2), segment(0xFE, com),
                   Bytes(file.begin() + 6 + static_cast<long>(comLength), file.end())});
}

TiffIndex indexOf(const Bytes &file) {
    const std::size_t at = app1PayloadAt(file) + kTiffInPayload;
    TiffIndex index;
    EXPECT_TRUE(index.build(file.data() + at, app1End(file) - at));
    return index;
}

class SwitchPowerCut : public PhotoFoldersTest<Param> {
protected:
    std::string second = otherFolder + "/second.jpg";
    std::string scratch = dir.file("scratch.jpg");

    const SwitchCase &theCase() const { return kCases[GetParam().index]; }

    jint commit(const Apply &apply) {
        return GetParam().via == Via::Path ? commitByPath(path, apply) : commitByDescriptor(path, journals, apply);
    }

    // The tags of a photo after an edit applied to a copy of it.
    Tags tagsAfter(const Bytes &photo, const Apply &apply) {
        writeFile(scratch, photo);
        LogCapture quiet;
        EXPECT_EQ(commitByPath(scratch, apply), 0);
        bool ok = false;
        Tags tags = readTags(scratch, &ok);
        EXPECT_TRUE(ok);
        unlink(scratch.c_str());
        return tags;
    }
};

// The recorded calls are a switch: the photo's own file alone written, no
// rename, and exactly one 4-byte pwrite at the expected field with an
// fdatasync right before and right after it.
std::string switchShapeProblem(const power_cut::Recording &rec, long long fieldAt) {
    const std::vector<power_cut::RecordedCall> &calls = rec.calls();
    using C = libc_hooks::Call;
    int fieldWrites = 0;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const power_cut::RecordedCall &c = calls[i];
        if (c.call == C::Rename) return "a rename: " + power_cut::Recording::describeCall(c);
        bool changes = c.call == C::Pwrite || c.call == C::Write || c.call == C::Ftruncate || c.call == C::Fallocate;
        if (changes && c.file.rfind("photo.jpg") == std::string::npos) {
            return "a write to another file: " + power_cut::Recording::describeCall(c);
        }
        if (c.call != C::Pwrite || c.offset != fieldAt) continue;
        ++fieldWrites;
        if (c.bytes.size() != 4) return "the field's write is not 4 bytes";
        if (i == 0 || calls[i - 1].call != C::Fdatasync) return "no fdatasync right before the field's write";
        if (i + 1 == calls.size() || calls[i + 1].call != C::Fdatasync) return "no fdatasync right after it";
    }
    return fieldWrites == 1 ? "" : "the field at " + std::to_string(fieldAt) + " is written " +
                                       std::to_string(fieldWrites) + " times";
}

TEST_P(SwitchPowerCut, EveryStateOpensAsTheOldOrTheNewPhotoAndTakesTheNextEdit) {
    const SwitchCase &c = theCase();
    Bytes oldFile = photoWithRoom(path, 40, c.grow ? c.grow : kGrowIfd0);
    ASSERT_GT(oldFile.size(), 4096u) << "the first edit reserved room";
    TiffIndex oldIndex = indexOf(oldFile);
    std::uint32_t field = c.field(oldIndex);
    ASSERT_NE(field, 0u);
    if (c.exifPointerAcross) {
        const std::size_t pointerAt = app1PayloadAt(oldFile) + kTiffInPayload + fieldOf(oldIndex, BlockIfd::Ifd0, 0x8769);
        oldFile = withComGrown(oldFile, (510 + 512 - pointerAt % 512) % 512);
        oldIndex = indexOf(oldFile);  // an index reads the bytes it was built on
        const std::size_t moved = app1PayloadAt(oldFile) + kTiffInPayload + fieldOf(oldIndex, BlockIfd::Ifd0, 0x8769);
        ASSERT_EQ(moved % 512, 510u) << "the ExifIFDPointer's field lies across a sector";
        writeFile(path, oldFile);
    }
    const std::size_t payloadAt = app1PayloadAt(oldFile);
    const long long fieldAt = static_cast<long long>(payloadAt + kTiffInPayload + field);
    ASSERT_EQ(fieldAt / 512, (fieldAt + 3) / 512) << "the expected field lies in one sector";
    ASSERT_EQ(link(path.c_str(), second.c_str()), 0);

    // The photo's tags before and after the switch, and after the next edit
    // on each.
    bool ok = false;
    const Tags oldTags = readTags(path, &ok);
    ASSERT_TRUE(ok);
    const Tags oldThenNext = tagsAfter(oldFile, kOrientation8);

    power_cut::Recording rec({photoFolder, otherFolder, journals});
    {
        LogCapture quiet;
        power_cut::Recorder recorder(rec);
        ASSERT_EQ(commit(c.edit), 0);
    }
    const Bytes newFile = readFile(path);
    const std::vector<std::string> calls = rec.describe();
    ASSERT_EQ(newFile.size(), oldFile.size()) << "the edit went into the room";
    // Not fatal: the states below show what a commit of another shape leaves.
    EXPECT_EQ(switchShapeProblem(rec, fieldAt), "") << ::testing::PrintToString(calls);
    EXPECT_EQ(directoryEntries(journals), std::vector<std::string>{});
    const Tags newTags = readTags(path, &ok);
    ASSERT_TRUE(ok);
    ASSERT_NE(newTags, oldTags) << "the edit changed the tags";
    const Tags newThenNext = tagsAfter(newFile, kOrientation8);
    const TiffIndex newIndex = indexOf(newFile);
    // What the old version alone referenced: zero once the switch is durable
    // and an edit has run after the cut.
    const imglib::RangeList gone = imglib::subtracted(oldIndex.references(), newIndex.references());
    ASSERT_FALSE(gone.empty());
    const std::size_t tiffAt = payloadAt + kTiffInPayload;
    // A removed position: its rationals (the block is little-endian) occur
    // nowhere in the APP1 once an edit has run after the cut.
    const bool removesPosition = oldIndex.find(BlockIfd::Gps, 2) != nullptr && newIndex.find(BlockIfd::Gps, 2) == nullptr;
    std::vector<Bytes> removedValues;
    // The camera's position in the fixture's GPS IFD (tiff_builder).
    const std::vector<std::uint32_t> cameraLatitude = {33, 1, 52, 1, 1234, 100};
    const std::vector<std::uint32_t> cameraLongitude = {151, 1, 12, 1, 3456, 100};
    for (const std::vector<std::uint32_t> *numbers : {&cameraLatitude, &cameraLongitude}) {
        Bytes le;
        for (std::uint32_t v : *numbers) {
            for (int k = 0; k < 4; ++k) le.push_back(static_cast<unsigned char>(v >> (8 * k)));
        }
        removedValues.push_back(le);
    }
    for (const Bytes &values : removedValues) {
        if (!removesPosition) break;
        ASSERT_NE(std::search(oldFile.begin(), oldFile.end(), values.begin(), values.end()), oldFile.end())
            << "the old photo holds the position's rationals";
    }
    if (std::string(c.name) == "GpsIfdRemoved") {
        EXPECT_FALSE(newIndex.ifd(BlockIfd::Gps).present) << "the GPS IFD is gone";
    }
    const std::size_t appEnd = app1End(oldFile);

    auto outsideApp1Kept = [&](const Bytes &now) -> std::string {
        if (now.size() != oldFile.size()) return "the photo's size changed";
        if (!std::equal(oldFile.begin(), oldFile.begin() + static_cast<long>(payloadAt), now.begin()) ||
            !std::equal(oldFile.begin() + static_cast<long>(appEnd), oldFile.end(),
                        now.begin() + static_cast<long>(appEnd))) {
            return "bytes outside the EXIF APP1 changed";
        }
        return "";
    };
    auto oldOrNew = [&](const Tags &t) { return t == oldTags || t == newTags; };
    auto readWay = [&](const std::string &name) {
        return [&, name]() -> std::string {
            bool read = false;
            Tags t = readTags(name, &read);
            if (!read) return "the read failed";
            return oldOrNew(t) ? "" : "the read gave tags of neither photo";
        };
    };

    std::map<Bytes, std::string> afterNextEdit;  // each distinct photo the next edit left, with its state
    std::string lastWay;
    const std::vector<power_cut::NamedWay> ways = {
        {"read by path", readWay(path)},
        {"read by the second link", readWay(second)},
        {"read by descriptor",
         [&]() -> std::string {
             bool read = false;
             Tags t = readTagsByDescriptor(path, journals, &read);
             if (!read) return "the read failed";
             return oldOrNew(t) ? "" : "the read gave tags of neither photo";
         }},
        {"edit by path", [&]() -> std::string { return commitByPath(path, kNothing) == 0 ? "" : "the edit failed"; }},
        {"edit by descriptor",
         [&]() -> std::string {
             return commitByDescriptor(path, journals, kNothing) == 0 ? "" : "the edit failed";
         }},
        {"next edit sets Orientation",
         [&]() -> std::string { return commitByPath(path, kOrientation8) == 0 ? "" : "the Orientation edit failed"; }},
    };
    LogCapture quiet;
    power_cut::Outcome out = power_cut::checkEveryState(rec, ways, [&](const std::string &way) -> std::string {
        const Bytes now = readFile(path);
        if (readFile(second) != now) return "the second link shows other bytes";
        std::string kept = outsideApp1Kept(now);
        if (!kept.empty()) return kept;
        bool read = false;
        Tags t = readTags(path, &read);
        if (!read) return "the photo cannot be read after the way";
        if (way != "next edit sets Orientation") return oldOrNew(t) ? "" : "the photo holds tags of neither photo";
        if (t != oldThenNext && t != newThenNext) return "the next edit left tags of neither photo";
        if (t == newThenNext && removesPosition) {
            const std::size_t end = app1End(now);
            for (const Bytes &values : removedValues) {
                if (std::search(now.begin() + static_cast<long>(payloadAt), now.begin() + static_cast<long>(end),
                                values.begin(), values.end()) != now.begin() + static_cast<long>(end)) {
                    return std::string("the removed position's rationals are still in the APP1");
                }
            }
        }
        if (t == newThenNext) {
            // The next edit may reuse room the old version held; what it
            // does not reference must be zero.
            const imglib::RangeList left = imglib::subtracted(gone, indexOf(now).references());
            for (const imglib::TiffRange &r : left) {
                for (std::uint64_t i = r.offset; i < r.end(); ++i) {
                    if (now[tiffAt + i] != 0) {
                        return "byte " + std::to_string(i) + " that only the old version referenced is not zero";
                    }
                }
            }
        }
        afterNextEdit.emplace(now, t == newThenNext ? "new" : "old");
        return "";
    });
    EXPECT_EQ(out.failures, std::vector<std::string>{}) << ::testing::PrintToString(calls);
    EXPECT_GT(out.states, 2);
    std::printf("%s: %zu calls, %d cuts, %d states, %d opens%s, %zu photos after the next edit\n", c.name,
                calls.size(), out.cuts, out.states, out.checks, out.selected ? " (some sectors a selection)" : "",
                afterNextEdit.size());

    // exiftool over every photo the next edit left, in one run: no warning
    // the photo before the switch lacked.
    if (!haveExiftool()) GTEST_SKIP() << "exiftool is not installed: the warnings after the next edit are not checked";
    std::vector<std::string> files = {dir.file("before.jpg")};
    writeFile(files[0], oldFile);
    for (const auto &[bytes, which] : afterNextEdit) {
        files.push_back(dir.file("after-" + std::to_string(files.size()) + "-" + which + ".jpg"));
        writeFile(files.back(), bytes);
    }
    std::vector<std::vector<std::string>> warnings = exiftoolWarnings(files);
    ASSERT_EQ(warnings.size(), files.size());
    for (std::size_t i = 1; i < files.size(); ++i) {
        for (const std::string &w : warnings[i]) {
            EXPECT_NE(std::find(warnings[0].begin(), warnings[0].end(), w), warnings[0].end())
                << files[i] << ": a new exiftool warning: " << w;
        }
    }
}

std::vector<Param> allParams() {
    std::vector<Param> out;
    for (int i = 0; i < static_cast<int>(std::size(kCases)); ++i) {
        out.push_back({i, Via::Path});
        out.push_back({i, Via::Descriptor});
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Table, SwitchPowerCut, ::testing::ValuesIn(allParams()),
                         [](const ::testing::TestParamInfo<Param> &p) {
                             return std::string(kCases[p.param.index].name) +
                                    (p.param.via == Via::Path ? "_ByPath" : "_ByDescriptor");
                         });

}  // namespace
