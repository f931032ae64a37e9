// The commit flow with plans of the test's own making (a planner put in
// place of the stored block's for the test): what each kind of plan does
// to the photo, the order of the switch's writes and syncs, and that a
// switch keeps the photo's own file, needs no journal, no new file and no
// write permission on the folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "block_planner.h"
#include "child_process.h"
#include "commit_flow.h"
#include "failure_reason.h"
#include "jpeg_fixture.h"
#include "libc_hooks.h"
#include "log_capture.h"
#include "photo_descriptor.h"
#include "test_files.h"

namespace {

using imglib::BlockPlan;

constexpr std::size_t kRoom = 1024;  // zero bytes at the end of the APP1

// A photo whose APP1 payload ends with room: SOI APP0 APP1 DQT SOF0 DHT SOS.
Bytes photoWithRoom(Bytes *payloadOut = nullptr) {
    imglib::ExifDataPtr exif = newExifData(EXIF_BYTE_ORDER_INTEL);
    addAscii(exif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "Quorvel");
    addEntry(exif.get(), EXIF_IFD_0, EXIF_TAG_ORIENTATION);
    Bytes block = exifBlock(exif.get());
    block.resize(block.size() + kRoom, 0);
    if (payloadOut != nullptr) *payloadOut = block;
    Bytes dqt(65, 1);
    dqt[0] = 0;
    Bytes sof = {8, 0, 16, 0, 16, 1, 1, 0x11, 0};
    Bytes dht(20, 0);
    dht[0] = 0;
    return jpeg({segment(0xE0, concat({bytesOf(std::string("JFIF\0", 5)), Bytes{1, 1, 0, 0, 1, 0, 1, 0, 0}})),
                 segment(0xE1, block), segment(0xDB, dqt), segment(0xC0, sof), segment(0xC4, dht), sosSegment(),
                 scanData()});
}

// Where the APP1's payload begins in photoWithRoom.
std::size_t payloadAt(const Bytes &photo) {
    std::size_t at = 2;
    while (photo[at + 1] != 0xE1) at += 2 + (photo[at + 2] << 8 | photo[at + 3]);
    return at + 4;
}

// The plan that the planner in place gives, whatever it is asked.
BlockPlan givenPlan;
BlockPlan plannedEdit(const std::uint8_t *, std::size_t, off_t, const imglib::BlockEdits &,
                      const imglib::ImageFacts &) {
    return givenPlan;
}
BlockPlan plannedNew(const imglib::BlockEdits &, const imglib::ImageFacts &, off_t) { return givenPlan; }
const imglib::BlockPlanner kGivenPlanner{&plannedEdit, &plannedNew};

// A switch through the room: two prepared writes in the room, the TIFF
// header's IFD0 offset switched, a range of the old version zeroed and the
// trailer's list cleared.
BlockPlan switchPlan(const Bytes &payload) {
    BlockPlan plan;
    plan.kind = BlockPlan::Kind::SameLength;
    const std::size_t room = payload.size() - kRoom;
    plan.prepare.push_back({room + 8, Bytes(40, 0xA1)});
    plan.prepare.push_back({payload.size() - 16, Bytes(16, 0xB2)});
    plan.switchField = {10, Bytes{static_cast<unsigned char>((room + 8 - 6) & 0xFF),
                                  static_cast<unsigned char>((room + 8 - 6) >> 8), 0, 0}};
    plan.zeroAfter.push_back({20, 4});
    plan.trailerCleared = {payload.size() - 16, Bytes(16, 0xC3)};
    plan.newPayload = payload;
    for (const auto &w : plan.prepare) std::copy(w.bytes.begin(), w.bytes.end(), plan.newPayload.begin() + w.offset);
    std::copy(plan.switchField.bytes.begin(), plan.switchField.bytes.end(), plan.newPayload.begin() + 10);
    std::fill(plan.newPayload.begin() + 20, plan.newPayload.begin() + 24, 0);
    std::copy(plan.trailerCleared.bytes.begin(), plan.trailerCleared.bytes.end(),
              plan.newPayload.begin() + plan.trailerCleared.offset);
    return plan;
}

// The photo with its APP1 payload replaced by one of the same length.
Bytes withPayload(Bytes photo, const Bytes &payload) {
    std::copy(payload.begin(), payload.end(), photo.begin() + static_cast<std::ptrdiff_t>(payloadAt(photo)));
    return photo;
}

imglib::CommitRequest editRequest(ExifData *model, const imglib::BlockEdits &edits) {
    imglib::CommitRequest request;
    request.model = model;
    request.edits = &edits;
    request.editsOrder = EXIF_BYTE_ORDER_INTEL;
    request.rules = imglib::SegmentRules::KeepEverything;
    return request;
}

struct Written {
    libc_hooks::Call call;
    long long offset;
    unsigned long length;
    std::uintptr_t buffer;
};

class CommitFlow : public ::testing::Test {
protected:
    void SetUp() override {
        photo = photoWithRoom(&payload);
        path = dir.file("photo.jpg");
        writeFile(path, photo);
        edits.record(imglib::EntryEdit{imglib::BlockIfd::Ifd0, 0x0112, false, 3, 1, {6, 0}});
        model = newExifData(EXIF_BYTE_ORDER_INTEL);
    }

    // The pwrite and fdatasync calls that the commit makes, in order.
    std::vector<Written> commitWatching(const std::function<int()> &commit, int *result) {
        std::vector<Written> calls;
        libc_hooks::Scoped hook([&](const libc_hooks::Event &e) {
            if (!e.after && (e.call == libc_hooks::Call::Pwrite || e.call == libc_hooks::Call::Fdatasync)) {
                calls.push_back({e.call, e.offset, e.length, reinterpret_cast<std::uintptr_t>(e.buffer)});
            }
            return 0;
        });
        *result = commit();
        return calls;
    }

    TempDir dir;
    Bytes photo;
    Bytes payload;
    std::string path;
    imglib::BlockEdits edits;
    imglib::ExifDataPtr model;
};

TEST_F(CommitFlow, EachKindOfPlanWritesWhatItSays) {
    struct Case {
        const char *what;
        BlockPlan plan;
        int result;
        Bytes after;
        imglib::FailureReason reason;
    };
    BlockPlan unchanged;
    unchanged.kind = BlockPlan::Kind::Unchanged;
    BlockPlan tooLarge;
    tooLarge.kind = BlockPlan::Kind::TooLarge;
    BlockPlan oneByte;
    oneByte.kind = BlockPlan::Kind::SameLength;
    oneByte.newPayload = payload;
    oneByte.newPayload[40] ^= 0x5A;
    BlockPlan grown;
    grown.kind = BlockPlan::Kind::Grown;
    grown.newPayload = payload;
    grown.newPayload.resize(payload.size() + 300, 0);
    std::vector<FileSegment> segments;
    Bytes imageData;
    segments = splitJpeg(photo, &imageData);
    Bytes grownPhoto = jpeg({segment(0xE0, Bytes(segments[0].data.begin() + 2, segments[0].data.end())),
                             segment(0xE1, grown.newPayload),
                             segment(0xDB, Bytes(segments[2].data.begin() + 2, segments[2].data.end())),
                             segment(0xC0, Bytes(segments[3].data.begin() + 2, segments[3].data.end())),
                             segment(0xC4, Bytes(segments[4].data.begin() + 2, segments[4].data.end())),
                             sosSegment(), imageData});
    const Case cases[] = {
        {"unchanged: nothing written", unchanged, 1, photo, imglib::FailureReason::None},
        {"too large: refused, the photo as it was", tooLarge, 0, photo, imglib::FailureReason::ExifTooLarge},
        {"same length: the changed byte", oneByte, 1, withPayload(photo, oneByte.newPayload),
         imglib::FailureReason::None},
        {"grown: the whole photo anew, every other segment kept in place", grown, 1, grownPhoto,
         imglib::FailureReason::None},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path, photo);
        givenPlan = c.plan;
        imglib::ScopedBlockPlanner planner(kGivenPlanner);
        imglib::clearFailure();
        int result = -1;
        std::vector<Written> calls =
            commitWatching([&] { return imglib::commitAtPath(path.c_str(), editRequest(model.get(), edits)); }, &result);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(readFile(path), c.after);
        EXPECT_EQ(imglib::lastFailure(), c.reason);
        if (c.plan.kind == BlockPlan::Kind::Unchanged || c.plan.kind == BlockPlan::Kind::TooLarge) {
            EXPECT_TRUE(calls.empty()) << "nothing is written";
        }
        if (&c == &cases[2]) {
            ASSERT_EQ(calls.size(), 2u);
            EXPECT_EQ(calls[0].offset, static_cast<long long>(payloadAt(photo) + 40));
            EXPECT_EQ(calls[0].length, 1u);
        }
        EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"photo.jpg"});
    }
}

// The switch through the photo's own descriptor: the prepared writes, a
// sync, the one field from a page of the library's own, a sync, the
// zeroing, a sync, the trailer, a sync. Nothing else is written, and the bytes
// that change outside the room are the field and the zeroed range.
TEST_F(CommitFlow, ASwitchWritesPreparesSwitchesAndClearsInThatOrder) {
    for (bool byDescriptor : {false, true}) {
        SCOPED_TRACE(byDescriptor ? "through a descriptor" : "by path");
        writeFile(path, photo);
        givenPlan = switchPlan(payload);
        imglib::ScopedBlockPlanner planner(kGivenPlanner);
        struct stat before {};
        ASSERT_EQ(stat(path.c_str(), &before), 0);
        int fd = open(path.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        imglib::PhotoDescriptor descriptor;
        ASSERT_TRUE(descriptor.adopt(fd));
        int result = 0;
        std::vector<Written> calls = commitWatching(
            [&] {
                return byDescriptor ? imglib::commitThroughDescriptor(descriptor, dir.path(),
                                                                      editRequest(model.get(), edits))
                                    : imglib::commitAtPath(path.c_str(), editRequest(model.get(), edits));
            },
            &result);
        close(fd);
        EXPECT_EQ(result, 1);
        EXPECT_EQ(readFile(path), withPayload(photo, givenPlan.newPayload));
        const long long at = static_cast<long long>(payloadAt(photo));
        using C = libc_hooks::Call;
        ASSERT_EQ(calls.size(), 9u);
        EXPECT_EQ(calls[0].call, C::Pwrite);
        EXPECT_EQ(calls[0].offset, at + static_cast<long long>(givenPlan.prepare[0].offset));
        EXPECT_EQ(calls[1].call, C::Pwrite);
        EXPECT_EQ(calls[2].call, C::Fdatasync);
        EXPECT_EQ(calls[3].call, C::Pwrite);
        EXPECT_EQ(calls[3].offset, at + 10);
        EXPECT_EQ(calls[3].length, 4u);
        long page = sysconf(_SC_PAGESIZE);
        EXPECT_EQ(calls[3].buffer % static_cast<std::uintptr_t>(page), static_cast<std::uintptr_t>((at + 10) % 512))
            << "the field is written from a page of the library's own, at its place in its sector";
        EXPECT_EQ(calls[4].call, C::Fdatasync);
        EXPECT_EQ(calls[5].call, C::Pwrite);
        EXPECT_EQ(calls[5].offset, at + 20);
        // The zeros are durable before the trailer's list of them is cleared.
        EXPECT_EQ(calls[6].call, C::Fdatasync);
        EXPECT_EQ(calls[7].call, C::Pwrite);
        EXPECT_EQ(calls[7].offset, at + static_cast<long long>(givenPlan.trailerCleared.offset));
        EXPECT_EQ(calls[8].call, C::Fdatasync);
        struct stat after {};
        ASSERT_EQ(stat(path.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"photo.jpg"}) << "no journal, no new file";
    }
}

// A failed write before the switch is durable leaves the photo byte for
// byte; a failed sync of the switched field puts the field back too.
TEST_F(CommitFlow, ASwitchThatFailsBeforeItIsDurableLeavesThePhoto) {
    for (int failing : {1, 3, 4}) {  // a prepared write, the sync after them, the field's write
        SCOPED_TRACE(failing);
        writeFile(path, photo);
        givenPlan = switchPlan(payload);
        imglib::ScopedBlockPlanner planner(kGivenPlanner);
        int seen = 0;
        libc_hooks::Scoped hook([&](const libc_hooks::Event &e) {
            if (e.after || (e.call != libc_hooks::Call::Pwrite && e.call != libc_hooks::Call::Fdatasync)) return 0;
            return ++seen == failing ? EIO : 0;
        });
        LogCapture log;
        EXPECT_EQ(imglib::commitAtPath(path.c_str(), editRequest(model.get(), edits)), 0);
        EXPECT_EQ(readFile(path), photo);
        ASSERT_FALSE(log.lines().empty());
        EXPECT_EQ(log.lines().back(),
                  imglibLine(6, "Could not write the new EXIF block into " + path + ": Input/output error"));
    }
}

// A photo with a second hard link, in a folder that the committing user
// may not write: the switch goes into its own file, the other name sees
// it, and nothing is made beside it.
TEST_F(CommitFlow, ASwitchNeedsNoWritableFolderAndEveryLinkSeesIt) {
    chmod(dir.path().c_str(), 0755);
    chmod(path.c_str(), 0666);
    std::string other = dir.file("other-name.jpg");
    ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
    givenPlan = switchPlan(payload);
    imglib::ScopedBlockPlanner planner(kGivenPlanner);
    ChildOutcome outcome = inChild(becomeNobody, [&] {
        return imglib::commitAtPath(path.c_str(), editRequest(model.get(), edits));
    });
    ASSERT_TRUE(outcome.ran) << "could not run as nobody";
    EXPECT_EQ(outcome.result, 1);
    EXPECT_EQ(readFile(other), withPayload(photo, givenPlan.newPayload));
    EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"other-name.jpg", "photo.jpg"}));
}

}  // namespace
