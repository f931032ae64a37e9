// The rule that makes an edit in place safe against a power cut: changed
// bytes that lie inside one 512-byte sector go out as one pwrite followed
// by fdatasync (a device writes a sector whole), and changed bytes on both
// sides of a sector boundary never go out as one write into the photo
// whose only guard is the sync after it (the device may write one sector
// and not the other): they go through a journal synced first, or into a
// new file renamed over the photo. Seen in the calls the hooks record, for
// changes placed on either side of each boundary, by path (one name, two
// names) and by descriptor.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "descriptor_rewrite.h"
#include "jpeg_layer.h"
#include "log_capture.h"
#include "photo_descriptor.h"
#include "photo_folders.h"
#include "placed_value.h"
#include "power_cut_states.h"

namespace {

using libc_hooks::Call;
using power_cut::FileId;
using power_cut::RecordedCall;

enum class Target { PathOneName, PathTwoNames, Descriptor };

const char *nameOf(Target t) {
    switch (t) {
    case Target::PathOneName: return "path, one name";
    case Target::PathTwoNames: return "path, two names";
    case Target::Descriptor: return "descriptor";
    }
    return "?";
}

void PrintTo(Target t, std::ostream *os) { *os << nameOf(t); }

FileId idOf(const std::string &path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return FileId{st.st_dev, st.st_ino};
}

struct Case {
    long long at;     // first changed byte of the file
    std::size_t length;
    bool crosses;     // whether [at, at + length) lies in two sectors
};

// Each boundary (512, 1024, 1536) with changes ending on its last byte, starting
// on its first, and straddling it by a little and by a lot.
const Case kCases[] = {
    {504, 8, false},  {506, 8, true},   {510, 6, true},  {512, 8, false}, {500, 12, false},
    {1016, 8, false}, {1018, 8, true},  {1022, 6, true}, {1024, 8, false}, {600, 500, true},
    {1024, 500, false}, {1040, 500, true},
};

class SectorBoundary : public PhotoFoldersTest<Target> {
protected:
    // Puts the photo, commits `after` through the target, and returns what
    // was recorded; *result is the commit's result (1: done).
    std::vector<RecordedCall> commit(const PlacedValue &p, int *result, FileId *photo) {
        for (const std::string &f : {path, otherFolder + "/second.jpg"}) (void)unlink(f.c_str());
        writeFile(path, p.oldFile);
        if (GetParam() == Target::PathTwoNames) {
            EXPECT_EQ(link(path.c_str(), (otherFolder + "/second.jpg").c_str()), 0);
        }
        *photo = idOf(path);
        power_cut::Recording rec({photoFolder, otherFolder, journals});
        LogCapture log;
        if (GetParam() == Target::Descriptor) {
            int fd = open(path.c_str(), O_RDWR);
            imglib::PhotoDescriptor d;
            EXPECT_TRUE(d.adopt(fd));
            {
                power_cut::Recorder recorder(rec);
                *result = imglib::rewriteThroughDescriptor(d, journals, p.after.get());
            }
            close(fd);
        } else {
            power_cut::Recorder recorder(rec);
            *result = ModifyExif(path.c_str(), nullptr, p.after.get());
        }
        return rec.calls();
    }
};

TEST_P(SectorBoundary, ChangesInsideASectorAreOneSyncedWriteAndAcrossOneNeverAre) {
    for (const Case &c : kCases) {
        SCOPED_TRACE(std::string(nameOf(GetParam())) + ": bytes " + std::to_string(c.at) + "+" +
                     std::to_string(c.length));
        ASSERT_EQ(c.crosses, c.at / 512 != (c.at + static_cast<long long>(c.length) - 1) / 512);
        PlacedValue p = placedMake(c.at, c.length);
        int result = 0;
        FileId photo;
        std::vector<RecordedCall> calls = commit(p, &result, &photo);
        ASSERT_EQ(result, 1);
        EXPECT_TRUE(readFile(path) == p.newFile) << "the photo is the new one";

        std::vector<const RecordedCall *> photoWrites;
        for (const RecordedCall &r : calls) {
            if (r.id == photo && (r.call == Call::Pwrite || r.call == Call::Write)) photoWrites.push_back(&r);
        }
        if (!c.crosses) {
            // One pwrite of the changed bytes inside their sector, then
            // fdatasync, and nothing else changed anywhere.
            std::vector<std::string> expected{"pwrite photo.jpg " + std::to_string(c.at) + "+" +
                                                  std::to_string(c.length),
                                              "fdatasync photo.jpg"};
            std::vector<std::string> seen;
            for (const RecordedCall &r : calls) {
                if (r.call != Call::Unlink) seen.push_back(power_cut::Recording::describeCall(r));
            }
            EXPECT_EQ(seen, expected);
            continue;
        }
        // Across a boundary: every write into the photo's own file comes
        // after another file (the journal) was written and fsynced.
        bool journalSynced = false;
        for (const RecordedCall &r : calls) {
            if (r.id == photo && (r.call == Call::Pwrite || r.call == Call::Write)) {
                EXPECT_TRUE(journalSynced) << "a write into the photo guarded only by the sync after it: "
                                           << power_cut::Recording::describeCall(r);
            }
            if (!(r.id == photo) && !r.onFolder && r.call == Call::Fsync) journalSynced = true;
        }
        if (GetParam() == Target::PathOneName) {
            EXPECT_TRUE(photoWrites.empty()) << "a photo of one name is replaced by a new file";
            EXPECT_NE(idOf(path).ino, photo.ino);
        } else {
            EXPECT_FALSE(photoWrites.empty()) << "a photo of two names or a descriptor keeps its file";
            EXPECT_EQ(idOf(path).ino, photo.ino);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, SectorBoundary,
                         ::testing::Values(Target::PathOneName, Target::PathTwoNames, Target::Descriptor),
                         [](const ::testing::TestParamInfo<Target> &param) {
                             switch (param.param) {
                             case Target::PathOneName: return std::string("PathOneName");
                             case Target::PathTwoNames: return std::string("PathTwoNames");
                             case Target::Descriptor: return std::string("Descriptor");
                             }
                             return std::string("?");
                         });

}  // namespace
