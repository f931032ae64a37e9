// Every state a power cut can leave of a commit, for each kind of commit:
// the patch inside one sector (Orientation alone); the patch across
// sectors through the journal; and the whole photo through the journal,
// when its block outgrows its room (a long ImageDescription added: the
// photo grows) and when it sheds that description again (the photo
// shrinks), in a small photo and in one of a few hundred KiB. Each by path
// (a photo with a second name in another folder, which keeps the rewrite
// in the photo's own file) and by descriptor. The photo is root's, 0644.
//
// After each state, whatever opens the photo next must give the old or the
// new photo byte for byte: a read by path, by its other name or by
// descriptor, an edit by path or by descriptor, each of which may write
// the photo and must leave neither mark nor journal behind; and a read by
// path or by descriptor as another user, who may read the photo but not
// write it nor read the journal. Only that user may instead fail, and only
// where the photo may be a mix (its journal sealed), with the reason
// logged as an error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.h"
#include "descriptor_rewrite.h"
#include "exif_handle.h"
#include "photo_opens.h"
#include "fake_jni.h"
#include "jpeg_layer.h"
#include "journal_mark.h"
#include "log_capture.h"
#include "photo_descriptor.h"
#include "photo_folders.h"
#include "placed_value.h"
#include "power_cut_states.h"

namespace {

enum class Via { Path, Descriptor };
enum class Change { Orientation, AcrossSectors, Grows, Shrinks };

struct Edit {
    const char *name;
    Via via;
    Change change;
    std::size_t imageBytes = 0;  // Grows and Shrinks: the image data behind SOS
};

void PrintTo(const Edit &e, std::ostream *os) { *os << e.name; }

constexpr int kMake = 0x010F;
constexpr int kImageDescription = 0x010E;
// Far more than the block's room (the photos are written without any), so
// that adding it makes the whole photo anew.
constexpr std::size_t kLongDescription = 3000;
constexpr int kErrorPriority = 6;

// The commit's two photos, and the IFD0 tag whose value tells them apart.
struct Commit {
    imglib::ExifDataPtr after;
    Bytes oldFile;
    Bytes newFile;
    int tag = kMake;
    std::string oldValue;  // "" where the photo lacks the tag
    std::string newValue;
};

imglib::ExifDataPtr cameraExif(std::size_t descriptionLength) {
    imglib::ExifDataPtr exif = newExifData(EXIF_BYTE_ORDER_MOTOROLA);
    if (descriptionLength > 0) {
        addAscii(exif.get(), EXIF_IFD_0, EXIF_TAG_IMAGE_DESCRIPTION, std::string(descriptionLength, 'd'));
    }
    addAscii(exif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "camera");
    return exif;
}

// The photo as the library writes it: the EXIF APP1 first, no room after it.
Bytes photoOf(ExifData *exif, std::size_t imageBytes) {
    return concat({jpeg({segment(0xE1, exifBlock(exif))}), segment(0xDB, payload("", 65)),
                   segment(0xC0, payload("", 11)), segment(0xC4, payload("", 20)), sosSegment(),
                   payload("", imageBytes), scanData()});
}

Commit commitOf(const Edit &e) {
    Commit c;
    if (e.change == Change::Orientation || e.change == Change::AcrossSectors) {
        // Across: 8 changed bytes over the boundary at 512, a range that one
        // sector could hold if it did not straddle two.
        const bool across = e.change == Change::AcrossSectors;
        PlacedValue p = across ? placedMake(506, 8) : orientationChange(506, 8, 1, 6);
        c.after = std::move(p.after);
        c.oldFile = std::move(p.oldFile);
        c.newFile = std::move(p.newFile);
        c.oldValue = "aaaaaaaa";
        c.newValue = across ? "bbbbbbbb" : "aaaaaaaa";
        return c;
    }
    const bool grows = e.change == Change::Grows;
    imglib::ExifDataPtr before = cameraExif(grows ? 0 : kLongDescription);
    c.after = cameraExif(grows ? kLongDescription : 0);
    c.oldFile = photoOf(before.get(), e.imageBytes);
    c.newFile = photoOf(c.after.get(), e.imageBytes);
    c.tag = kImageDescription;
    return c;
}

// The tag's value through a read handle; "" when the photo lacks it.
std::string valueOf(FakeJni &jni, jint handle, int tag) {
    jstring value = getExifTagString(jni.env(), nullptr, handle, 0, tag);
    const std::string *text = value != nullptr ? jni.text(value) : nullptr;
    return text != nullptr ? *text : std::string();
}

// What a read by path gives for the tag of this photo ("" when it lacks
// it): a read hands over a long text cut to its buffer.
std::string valueReadFrom(const Bytes &photo, int tag) {
    TempDir scratch;
    const std::string file = scratch.file("photo.jpg");
    writeFile(file, photo);
    FakeJni jni;
    jint h = readExifDataBegin(jni.env(), nullptr, jni.string(file));
    if (h == 0) throw std::runtime_error("the photo cannot be read");
    std::string value = valueOf(jni, h, tag);
    readExifDataEnd(jni.env(), nullptr, h);
    return value;
}

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

class PowerCut : public PhotoFoldersTest<Edit> {
protected:
    std::string second = otherFolder + "/second.jpg";
    Commit c = commitOf(GetParam());

    // What the way just run saw, for the judge.
    bool refused_ = false;        // the other user's open failed as it may
    bool read_ = false;           // a read gave readValue_
    std::string readValue_;
    int refusals_ = 0;            // across all states

    void SetUp() override {
        PhotoFoldersTest<Edit>::SetUp();
        // The other user reaches the photo; the journals' folder stays closed.
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        if (c.tag == kImageDescription) {
            c.oldValue = valueReadFrom(c.oldFile, c.tag);
            c.newValue = valueReadFrom(c.newFile, c.tag);
            ASSERT_NE(c.oldValue, c.newValue);
        }
    }

    int commit() {
        if (GetParam().via == Via::Path) return ModifyExif(path.c_str(), nullptr, c.after.get());
        int fd = open(path.c_str(), O_RDWR);
        imglib::PhotoDescriptor d;
        int result = d.adopt(fd) ? imglib::rewriteThroughDescriptor(d, journals, c.after.get()) : -1;
        close(fd);
        return result;
    }

    std::string readGave(const std::string &value) {
        if (value != c.oldValue && value != c.newValue) return "the read gave another value of the tag";
        read_ = true;
        readValue_ = value;
        return "";
    }

    imglib::MarkState markState(bool *marked) const {
        imglib::PendingMark mark;
        int fd = open(path.c_str(), O_RDONLY);
        *marked = fd >= 0 && imglib::readPendingMark(fd, &mark) == imglib::MarkFound::Readable;
        if (fd >= 0) close(fd);
        return mark.state;
    }

    // A read as the user nobody: the old or the new value, or a failure
    // with its reason logged as an error where the photo's journal is sealed.
    power_cut::Way readAsAnotherUser(bool byDescriptor) {
        return [this, byDescriptor]() -> std::string {
            ChildOutcome out = inChild(becomeNobody, [&]() -> int {
                FakeJni jni;
                int fd = -1;
                jint h = 0;
                if (byDescriptor) {
                    fd = open(path.c_str(), O_RDONLY);
                    if (fd < 0) return -1;
                    h = imglib::openOnDescriptor(fd, journals, imglib::OpenFor::Reading).handle;
                } else {
                    h = readExifDataBegin(jni.env(), nullptr, jni.string(path));
                }
                int result = 0;
                if (h != 0) {
                    std::string v = valueOf(jni, h, c.tag);
                    result = v == c.oldValue ? 1 : v == c.newValue ? 2 : 3;
                    readExifDataEnd(jni.env(), nullptr, h);
                }
                if (fd >= 0) close(fd);
                return result;
            });
            if (!out.ran) return "the other user's open did not run";
            if (out.result == -1) return "the other user cannot open the photo";
            if (out.result == 1) return readGave(c.oldValue);
            if (out.result == 2) return readGave(c.newValue);
            if (out.result != 0) return "the read gave another value of the tag";
            bool marked = false;
            if (markState(&marked) != imglib::MarkState::Sealed || !marked) {
                return "the other user's read failed where the photo is no mix";
            }
            const bool logged = std::any_of(out.lines.begin(), out.lines.end(), [](const LogLine &l) {
                return l.priority == kErrorPriority && l.tag == "IMGLIB" &&
                       contains(l.text, " holds an interrupted rewrite by ");
            });
            if (!logged) return "the other user's read failed without its reason: " + ::testing::PrintToString(out.lines);
            refused_ = true;
            ++refusals_;
            return "";
        };
    }

    std::vector<power_cut::NamedWay> ways() {
        auto readByPath = [this](const std::string &name) {
            return [this, name]() -> std::string {
                FakeJni jni;
                jint h = readExifDataBegin(jni.env(), nullptr, jni.string(name));
                if (h == 0) return "the read failed";
                std::string value = valueOf(jni, h, c.tag);
                readExifDataEnd(jni.env(), nullptr, h);
                return readGave(value);
            };
        };
        auto byDescriptor = [this](bool edit) {
            return [this, edit]() -> std::string {
                int fd = open(path.c_str(), O_RDWR);
                if (fd < 0) return "cannot open the photo";
                FakeJni jni;
                jint h = edit ? imglib::openOnDescriptor(fd, journals, imglib::OpenFor::Editing).handle : imglib::openOnDescriptor(fd, journals, imglib::OpenFor::Reading).handle;
                std::string wrong;
                if (h == 0) {
                    wrong = edit ? "the descriptor edit failed to open" : "the descriptor read failed";
                } else if (edit) {
                    modifyExifDataEnd(jni.env(), nullptr, h, nullptr);
                } else {
                    wrong = readGave(valueOf(jni, h, c.tag));
                    readExifDataEnd(jni.env(), nullptr, h);
                }
                close(fd);
                return wrong;
            };
        };
        return {
            {"read by path", readByPath(path)},
            {"read by the other name", readByPath(second)},
            {"read by descriptor", byDescriptor(false)},
            {"edit by path",
             [this]() -> std::string {
                 FakeJni jni;
                 jint h = modifyExifDataBegin(jni.env(), nullptr, jni.string(path));
                 if (h == 0) return "the edit failed to open";
                 modifyExifDataEnd(jni.env(), nullptr, h, nullptr);
                 return "";
             }},
            {"edit by descriptor", byDescriptor(true)},
            {kOtherUserByPath, readAsAnotherUser(false)},
            {kOtherUserByDescriptor, readAsAnotherUser(true)},
        };
    }

    static constexpr const char *kOtherUserByPath = "read by path as another user";
    static constexpr const char *kOtherUserByDescriptor = "read by descriptor as another user";

    // After each way: the photo whole, under both names, as the read saw
    // it; after a way that may write, nothing of the rewrite left.
    std::string judge(const std::string &way) {
        const bool refused = refused_, read = read_;
        const std::string value = readValue_;
        refused_ = read_ = false;
        readValue_.clear();
        if (refused) return "";  // the photo may be a mix, and says so
        Bytes now = readFile(path);
        if (now != c.oldFile && now != c.newFile) return "the photo is neither the old nor the new one";
        if (readFile(second) != now) return "the other name shows other bytes";
        if (read && value != (now == c.newFile ? c.newValue : c.oldValue)) {
            return "the read gave the other photo's value";
        }
        if (way == kOtherUserByPath || way == kOtherUserByDescriptor) return "";
        bool marked = false;
        (void)markState(&marked);
        if (marked || getxattr(path.c_str(), imglib::kJournalMarkName, nullptr, 0) >= 0) {
            return "the photo still carries a mark";
        }
        if (!directoryEntries(journals).empty()) return "a journal is left: " + directoryEntries(journals).front();
        if (directoryEntries(photoFolder) != std::vector<std::string>{"photo.jpg"}) {
            return "the photo's folder holds more: " + ::testing::PrintToString(directoryEntries(photoFolder));
        }
        return "";
    }
};

// Whether some recorded call begins with prefix and holds part.
bool made(const std::vector<std::string> &calls, const std::string &prefix, const std::string &part) {
    return std::any_of(calls.begin(), calls.end(),
                       [&](const std::string &line) { return line.rfind(prefix, 0) == 0 && contains(line, part); });
}

std::size_t countOf(const std::vector<std::string> &calls, const std::string &line) {
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), line));
}

TEST_P(PowerCut, EveryStateOpensAsTheOldOrTheNewPhoto) {
    const Change change = GetParam().change;
    if (change == Change::Grows) {
        ASSERT_GT(c.newFile.size(), c.oldFile.size());
    }
    if (change == Change::Shrinks) {
        ASSERT_LT(c.newFile.size(), c.oldFile.size());
    }
    writeFile(path, c.oldFile);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    ASSERT_EQ(link(path.c_str(), second.c_str()), 0);

    power_cut::Recording rec({photoFolder, otherFolder, journals});
    {
        LogCapture quiet;
        power_cut::Recorder recorder(rec);
        ASSERT_EQ(commit(), 1);
    }
    ASSERT_TRUE(readFile(path) == c.newFile) << "the commit wrote the new photo";
    const std::vector<std::string> calls = rec.describe();
    if (change == Change::Orientation) {
        // The patch: the only change is one write in one sector (the low
        // byte of Orientation's value, in its IFD0 entry), then its sync.
        std::vector<std::string> changes;
        for (const std::string &line : calls) {
            if (line.rfind("unlink", 0) != 0) changes.push_back(line);
        }
        EXPECT_EQ(changes, (std::vector<std::string>{"pwrite photo.jpg 55+1", "fdatasync photo.jpg"}));
    } else {
        EXPECT_GT(calls.size(), 6u) << ::testing::PrintToString(calls);
        // Through the journal, in the watched journals' folder (by path too,
        // as the process's journal folder), and the folder left empty.
        EXPECT_TRUE(made(calls, "write ", ".imgjournal") || made(calls, "pwrite ", ".imgjournal"))
            << ::testing::PrintToString(calls);
        EXPECT_TRUE(made(calls, "fsync ", ".imgjournal") && made(calls, "fsync journals/", "") &&
                    made(calls, "unlink ", ".imgjournal"))
            << ::testing::PrintToString(calls);
        // The photo marked begun, sealed and copied, then unmarked.
        EXPECT_EQ(countOf(calls, std::string("fsetxattr photo.jpg ") + imglib::kJournalMarkName), 3u)
            << ::testing::PrintToString(calls);
        EXPECT_EQ(countOf(calls, std::string("fremovexattr photo.jpg ") + imglib::kJournalMarkName), 1u)
            << ::testing::PrintToString(calls);
        EXPECT_EQ(directoryEntries(journals), std::vector<std::string>{});
    }
    if (change == Change::Grows || change == Change::Shrinks) {
        // The whole photo copied into its own file (no new name took its
        // place), a shorter one cut to its new length.
        EXPECT_TRUE(made(calls, "pwrite photo.jpg 0+", "")) << ::testing::PrintToString(calls);
        EXPECT_FALSE(made(calls, "rename ", "")) << ::testing::PrintToString(calls);
        if (change == Change::Shrinks) {
            EXPECT_TRUE(made(calls, "ftruncate photo.jpg " + std::to_string(c.newFile.size()), ""))
                << ::testing::PrintToString(calls);
        }
    }

    LogCapture quiet;
    power_cut::Outcome out =
        power_cut::checkEveryState(rec, ways(), [this](const std::string &way) { return judge(way); });
    EXPECT_EQ(out.failures, std::vector<std::string>{}) << ::testing::PrintToString(calls);
    EXPECT_GT(out.states, 1);
    // Through the journal, the states with it sealed are among them: there
    // the other user's reads are refused.
    EXPECT_EQ(refusals_ > 0, change != Change::Orientation);
    std::printf("%s: %zu calls, %d cuts, %d states, %d opens (%d refused to the other user)%s\n", GetParam().name,
                calls.size(), out.cuts, out.states, out.checks, refusals_,
                out.selected ? " (some sectors a selection)" : "");
}

constexpr std::size_t kSmallImage = 5000;     // the photo some 8 KiB

INSTANTIATE_TEST_SUITE_P(
    Commits, PowerCut,
    ::testing::Values(Edit{"OrientationByPath", Via::Path, Change::Orientation},
                      Edit{"OrientationByDescriptor", Via::Descriptor, Change::Orientation},
                      Edit{"AcrossSectorsByPath", Via::Path, Change::AcrossSectors},
                      Edit{"AcrossSectorsByDescriptor", Via::Descriptor, Change::AcrossSectors},
                      Edit{"SmallGrowsByPath", Via::Path, Change::Grows, kSmallImage},
                      Edit{"SmallGrowsByDescriptor", Via::Descriptor, Change::Grows, kSmallImage},
                      Edit{"SmallShrinksByPath", Via::Path, Change::Shrinks, kSmallImage},
                      Edit{"SmallShrinksByDescriptor", Via::Descriptor, Change::Shrinks, kSmallImage}),
    [](const ::testing::TestParamInfo<Edit> &param) { return std::string(param.param.name); });

// ---- the harness itself, on sequences written here ---------------------------

class PowerCutStates : public ::testing::Test {
protected:
    TempDir dir;
    std::string folder = dir.file("files");
    std::string file = folder + "/file";

    void SetUp() override { ASSERT_EQ(mkdir(folder.c_str(), 0755), 0); }

    static void put(int fd, long long at, const Bytes &bytes) {
        ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
    }

    // Every distinct content the file is left with, over all states.
    std::vector<Bytes> contents(const power_cut::Recording &rec, power_cut::Outcome *out) {
        std::vector<Bytes> seen;
        *out = power_cut::checkEveryState(rec, {{"read", [] { return std::string(); }}},
                                          [&](const std::string &) {
                                              seen.push_back(readFile(file));
                                              return std::string();
                                          });
        return seen;
    }
};

// Three sectors written past the old end, synced, then one more write
// left unsynced: before the sync any subset of the three sectors, at the
// old or the new size, the unwritten part of the new size reading as
// zeros; after it, the synced file and the one unsynced sector or not.
TEST_F(PowerCutStates, WritesSinceTheLastSyncGiveEverySubsetOfTheirSectorsAndEitherSize) {
    const Bytes old(1024, 'o');
    writeFile(file, old);
    power_cut::Recording rec({folder});
    int fd = open(file.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    {
        power_cut::Recorder recorder(rec);
        put(fd, 100, Bytes(1000, 'n'));  // sectors 0, 1 and 2; the file grows to 1100
        ASSERT_EQ(fdatasync(fd), 0);
        put(fd, 0, Bytes(4, 'x'));
    }
    close(fd);
    EXPECT_EQ(rec.describe(), (std::vector<std::string>{"pwrite file 100+1000", "fdatasync file", "pwrite file 0+4"}));
    EXPECT_EQ(rec.calls()[0].bytes, Bytes(1000, 'n'));

    power_cut::Outcome out;
    std::vector<Bytes> seen = contents(rec, &out);
    EXPECT_EQ(out.cuts, 4);
    EXPECT_FALSE(out.selected);
    // 1 old; 8 subsets at the new size and 3 more at the old one (sector 2
    // lies past the old end); the synced file again; its first sector with
    // the unsynced write: 13 distinct states.
    EXPECT_EQ(out.states, 13);
    ASSERT_EQ(seen.size(), 13u);
    Bytes synced = old;
    synced.resize(1100);
    std::fill(synced.begin() + 100, synced.end(), 'n');
    auto has = [&](const Bytes &b) { return std::find(seen.begin(), seen.end(), b) != seen.end(); };
    EXPECT_TRUE(has(old));
    EXPECT_TRUE(has(synced));
    Bytes firstOnly = old;  // sector 0 written, 1 not, the old size
    std::fill(firstOnly.begin() + 100, firstOnly.begin() + 512, 'n');
    EXPECT_TRUE(has(firstOnly));
    Bytes grownUnwritten = firstOnly;  // the new size, sector 2 never written: zeros
    grownUnwritten.resize(1100, 0);
    EXPECT_TRUE(has(grownUnwritten));
    Bytes last = synced;
    std::fill(last.begin(), last.begin() + 4, 'x');
    EXPECT_TRUE(has(last));
    for (const Bytes &b : seen) {
        // Never half a sector: each sector is all old or all new.
        for (std::size_t s = 0; s < b.size(); s += 512) {
            Bytes sector(b.begin() + static_cast<long>(s), b.begin() + static_cast<long>(std::min(b.size(), s + 512)));
            bool allOld = true, allNew = true;
            for (std::size_t i = 0; i < sector.size(); ++i) {
                std::size_t at = s + i;
                allOld = allOld && sector[i] == (at < old.size() ? old[at] : 0);
                allNew = allNew && sector[i] == (at < 4 && b[0] == 'x' ? 'x' : synced[at]);
            }
            EXPECT_TRUE(allOld || allNew) << "sector " << s / 512 << " is half written";
        }
    }
}

// The shape of an in-place switch, in a toy file: a record written into
// free room, synced, then a 4-byte pointer at the start switched to it,
// synced, then the old record zeroed and synced. Every state reads the old
// or the new record; without the first sync a state points at room that
// was never written, and the harness says so.
TEST_F(PowerCutStates, ASwitchWithoutItsFirstSyncIsCaught) {
    const Bytes oldRecord = bytesOf("the old record.."), newRecord = bytesOf("the new record..");
    auto pointer = [](unsigned at) {
        return Bytes{static_cast<unsigned char>(at), static_cast<unsigned char>(at >> 8), 0, 0};
    };
    for (bool syncTheRoom : {true, false}) {
        SCOPED_TRACE(syncTheRoom ? "with every sync" : "without the sync of the room");
        Bytes start(3072, 0);
        std::copy(oldRecord.begin(), oldRecord.end(), start.begin() + 1024);
        Bytes p = pointer(1024);
        std::copy(p.begin(), p.end(), start.begin());
        writeFile(file, start);
        power_cut::Recording rec({folder});
        int fd = open(file.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        {
            power_cut::Recorder recorder(rec);
            put(fd, 2048, newRecord);
            if (syncTheRoom) {
                ASSERT_EQ(fdatasync(fd), 0);
            }
            put(fd, 0, pointer(2048));
            ASSERT_EQ(fdatasync(fd), 0);
            put(fd, 1024, Bytes(oldRecord.size(), 0));
            ASSERT_EQ(fdatasync(fd), 0);
        }
        close(fd);
        power_cut::Outcome out = power_cut::checkEveryState(
            rec, {{"read", [] { return std::string(); }}}, [&](const std::string &) -> std::string {
                Bytes now = readFile(file);
                unsigned at = now[0] | static_cast<unsigned>(now[1]) << 8;
                Bytes record(now.begin() + at, now.begin() + at + 16);
                return record == oldRecord || record == newRecord ? "" : "the pointer leads to no record";
            });
        if (syncTheRoom) {
            EXPECT_EQ(out.failures, std::vector<std::string>{});
        } else {
            ASSERT_EQ(out.failures.size(), 1u);
            EXPECT_EQ(out.failures[0],
                      "read (after #2 pwrite file 0+4; file: sectors {0}): the pointer leads to no record");
        }
    }
}

}  // namespace
