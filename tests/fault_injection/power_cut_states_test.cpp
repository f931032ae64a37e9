// Every state a power cut can leave of a commit, for the commits that exist
// today: the patch inside one sector (Orientation alone) and the patch
// across sectors through the journal, by path (a photo with a second name
// in another folder) and by descriptor. After each state, whatever opens
// the photo next (a read by path, by its other name or by descriptor, an
// edit by path or by descriptor) must succeed, and the photo must then be
// byte for byte the old or the new one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "descriptor_handles.h"
#include "descriptor_rewrite.h"
#include "exif_handle.h"
#include "fake_jni.h"
#include "jpeg_sections.h"
#include "log_capture.h"
#include "photo_descriptor.h"
#include "photo_folders.h"
#include "placed_value.h"
#include "power_cut_states.h"

namespace {

enum class Via { Path, Descriptor };

struct Edit {
    const char *name;
    Via via;
    bool acrossSectors;
};

void PrintTo(const Edit &e, std::ostream *os) { *os << e.name; }

class PowerCut : public PhotoFoldersTest<Edit> {
protected:
    std::string second = otherFolder + "/second.jpg";

    PlacedValue fixture() const {
        // Across: 8 changed bytes over the boundary at 512, a range that one
        // sector could hold if it did not straddle two.
        return GetParam().acrossSectors ? placedMake(506, 8) : orientationChange(506, 8, 1, 6);
    }

    int commit(const PlacedValue &p) {
        if (GetParam().via == Via::Path) return ModifyExif(path.c_str(), nullptr, p.after.get());
        int fd = open(path.c_str(), O_RDWR);
        imglib::PhotoDescriptor d;
        int result = d.adopt(fd) ? imglib::rewriteThroughDescriptor(d, journals, p.after.get()) : -1;
        close(fd);
        return result;
    }

    // The opens after the cut; each must succeed, a read giving the old or
    // the new Make.
    std::vector<power_cut::NamedWay> ways() {
        const std::string oldMake = "aaaaaaaa";
        const std::string newMake = GetParam().acrossSectors ? "bbbbbbbb" : "aaaaaaaa";
        auto readByPath = [oldMake, newMake](const std::string &name) {
            return [name, oldMake, newMake]() -> std::string {
                FakeJni jni;
                jint h = readExifDataBegin(jni.env(), nullptr, jni.string(name));
                if (h == 0) return "the read failed";
                jstring make = getExifTagString(jni.env(), nullptr, h, 0, 0x010F);
                const std::string *text = make != nullptr ? jni.text(make) : nullptr;
                readExifDataEnd(jni.env(), nullptr, h);
                if (text == nullptr || (*text != oldMake && *text != newMake)) return "the read gave another Make";
                return "";
            };
        };
        auto byDescriptor = [this](bool edit) {
            return [this, edit]() -> std::string {
                int fd = open(path.c_str(), O_RDWR);
                if (fd < 0) return "cannot open the photo";
                FakeJni jni;
                jint h = edit ? imglib::openDescriptorEditor(fd, journals) : imglib::openDescriptorReader(fd, journals);
                if (h != 0) {
                    if (edit) {
                        modifyExifDataEnd(jni.env(), nullptr, h, nullptr);
                    } else {
                        readExifDataEnd(jni.env(), nullptr, h);
                    }
                }
                close(fd);
                return h != 0 ? "" : edit ? "the descriptor edit failed to open" : "the descriptor read failed";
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
        };
    }
};

TEST_P(PowerCut, EveryStateOpensAsTheOldOrTheNewPhoto) {
    const PlacedValue p = fixture();
    writeFile(path, p.oldFile);
    ASSERT_EQ(link(path.c_str(), second.c_str()), 0);

    power_cut::Recording rec({photoFolder, otherFolder, journals});
    {
        LogCapture quiet;
        power_cut::Recorder recorder(rec);
        ASSERT_EQ(commit(p), 1);
    }
    ASSERT_TRUE(readFile(path) == p.newFile) << "the commit wrote the new photo";
    const std::vector<std::string> calls = rec.describe();
    if (!GetParam().acrossSectors) {
        // The patch: the only change is one write in one sector (the low
        // byte of Orientation's value, in its IFD0 entry), then its sync.
        std::vector<std::string> changes;
        for (const std::string &c : calls) {
            if (c.rfind("unlink", 0) != 0) changes.push_back(c);
        }
        EXPECT_EQ(changes, (std::vector<std::string>{"pwrite photo.jpg 55+1", "fdatasync photo.jpg"}));
    } else {
        EXPECT_GT(calls.size(), 6u) << ::testing::PrintToString(calls);
        // Through the journal, in the watched journals' folder (by path too,
        // as the process's journal folder), and the folder left empty.
        auto made = [&](const std::string &prefix, const std::string &suffix) {
            return std::any_of(calls.begin(), calls.end(), [&](const std::string &c) {
                return c.rfind(prefix, 0) == 0 && c.size() >= suffix.size() &&
                       c.compare(c.size() - suffix.size(), suffix.size(), suffix) == 0;
            });
        };
        EXPECT_TRUE(made("fsync ", ".imgjournal") && made("fsync journals/", "") && made("unlink ", ".imgjournal"))
            << ::testing::PrintToString(calls);
        EXPECT_EQ(directoryEntries(journals), std::vector<std::string>{});
    }

    LogCapture quiet;
    power_cut::Outcome out = power_cut::checkEveryState(rec, ways(), [&](const std::string &) -> std::string {
        Bytes now = readFile(path);
        if (now != p.oldFile && now != p.newFile) return "the photo is neither the old nor the new one";
        if (readFile(second) != now) return "the other name shows other bytes";
        return "";
    });
    EXPECT_EQ(out.failures, std::vector<std::string>{}) << ::testing::PrintToString(calls);
    EXPECT_GT(out.states, 1);
    std::printf("%s: %zu calls, %d cuts, %d states, %d opens%s\n", GetParam().name, calls.size(), out.cuts,
                out.states, out.checks, out.selected ? " (some sectors a selection)" : "");
}

INSTANTIATE_TEST_SUITE_P(Commits, PowerCut,
                         ::testing::Values(Edit{"OrientationByPath", Via::Path, false},
                                           Edit{"OrientationByDescriptor", Via::Descriptor, false},
                                           Edit{"AcrossSectorsByPath", Via::Path, true},
                                           Edit{"AcrossSectorsByDescriptor", Via::Descriptor, true}),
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
