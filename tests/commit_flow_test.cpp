// The commit flow with plans of the test's own making (a planner put in
// place of the stored block's for the test): what each kind of plan does
// to the photo, the order of the switch's writes and syncs, and that a
// switch keeps the photo's own file, needs no journal, no new file and no
// write permission on the folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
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

// The plan that the planner in place gives, whatever it is asked; and
// what the test does each time it is asked, between the commit's read of
// the photo and its write.
BlockPlan givenPlan;
std::function<void()> whenPlanned;
BlockPlan plannedEdit(const std::uint8_t *, std::size_t, off_t, const imglib::BlockEdits &,
                      const imglib::ImageFacts &) {
    if (whenPlanned) whenPlanned();
    return givenPlan;
}
BlockPlan plannedNew(const imglib::BlockEdits &, const imglib::ImageFacts &, off_t) {
    if (whenPlanned) whenPlanned();
    return givenPlan;
}
const imglib::BlockPlanner kGivenPlanner{&plannedEdit, &plannedNew};

// A switch through the room: two prepared writes in the room, the TIFF
// header's IFD0 offset switched, a range of the old version zeroed (the
// prepared trailer keeps listing it, as the planner's switches do) and,
// when asked, the trailer's list cleared.
// A plan that changes one byte of the block in place.
BlockPlan oneBytePlan(const Bytes &payload) {
    BlockPlan plan;
    plan.kind = BlockPlan::Kind::SameLength;
    plan.newPayload = payload;
    plan.newPayload[40] ^= 0x5A;
    return plan;
}

// A plan that grows the block by 300 bytes: a whole rewrite.
BlockPlan grownPlan(const Bytes &payload) {
    BlockPlan plan;
    plan.kind = BlockPlan::Kind::Grown;
    plan.newPayload = payload;
    plan.newPayload.resize(payload.size() + 300, 0);
    return plan;
}

BlockPlan switchPlan(const Bytes &payload, bool clearsTheList = false) {
    BlockPlan plan;
    plan.kind = BlockPlan::Kind::SameLength;
    const std::size_t room = payload.size() - kRoom;
    plan.prepare.push_back({room + 8, Bytes(40, 0xA1)});
    plan.prepare.push_back({payload.size() - 16, Bytes(16, 0xB2)});
    plan.switchField = {10, Bytes{static_cast<unsigned char>((room + 8 - 6) & 0xFF),
                                  static_cast<unsigned char>((room + 8 - 6) >> 8), 0, 0}};
    plan.zeroAfter.push_back({20, 4});
    if (clearsTheList) plan.trailerCleared = {payload.size() - 16, Bytes(16, 0xC3)};
    plan.newPayload = payload;
    for (const auto &w : plan.prepare) std::copy(w.bytes.begin(), w.bytes.end(), plan.newPayload.begin() + w.offset);
    std::copy(plan.switchField.bytes.begin(), plan.switchField.bytes.end(), plan.newPayload.begin() + 10);
    std::fill(plan.newPayload.begin() + 20, plan.newPayload.begin() + 24, 0);
    std::copy(plan.trailerCleared.bytes.begin(), plan.trailerCleared.bytes.end(),
              plan.newPayload.begin() + static_cast<std::ptrdiff_t>(plan.trailerCleared.offset));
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
    BlockPlan oneByte = oneBytePlan(payload);
    BlockPlan grown = grownPlan(payload);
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
// zeroing, with no third sync (the durable trailer lists the zeroed range,
// so a cut before the zeros reach the disk leaves it to the next edit). A
// plan that clears the list gets its zeros synced before the cleared
// trailer, which could otherwise reach the disk first and forget them.
// Nothing else is written, and the bytes that change outside the room are
// the field and the zeroed range.
TEST_F(CommitFlow, ASwitchWritesPreparesSwitchesAndZeroesInThatOrder) {
    using C = libc_hooks::Call;
    for (bool clearsTheList : {false, true}) {
        for (bool byDescriptor : {false, true}) {
            SCOPED_TRACE(std::string(byDescriptor ? "through a descriptor" : "by path") +
                         (clearsTheList ? ", the list cleared" : ""));
            writeFile(path, photo);
            givenPlan = switchPlan(payload, clearsTheList);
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
            ASSERT_EQ(calls.size(), clearsTheList ? 8u : 6u);
            EXPECT_EQ(calls[0].call, C::Pwrite);
            EXPECT_EQ(calls[0].offset, at + static_cast<long long>(givenPlan.prepare[0].offset));
            EXPECT_EQ(calls[1].call, C::Pwrite);
            EXPECT_EQ(calls[2].call, C::Fdatasync);
            EXPECT_EQ(calls[3].call, C::Pwrite);
            EXPECT_EQ(calls[3].offset, at + 10);
            EXPECT_EQ(calls[3].length, 4u);
            long page = sysconf(_SC_PAGESIZE);
            EXPECT_EQ(calls[3].buffer % static_cast<std::uintptr_t>(page),
                      static_cast<std::uintptr_t>((at + 10) % 512))
                << "the field is written from a page of the library's own, at its place in its sector";
            EXPECT_EQ(calls[4].call, C::Fdatasync);
            EXPECT_EQ(calls[5].call, C::Pwrite);
            EXPECT_EQ(calls[5].offset, at + 20);
            if (clearsTheList) {
                EXPECT_EQ(calls[6].call, C::Fdatasync) << "the zeros are durable before the list is cleared";
                EXPECT_EQ(calls[7].call, C::Pwrite);
                EXPECT_EQ(calls[7].offset, at + static_cast<long long>(givenPlan.trailerCleared.offset));
            }
            struct stat after {};
            ASSERT_EQ(stat(path.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
            EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"photo.jpg"})
                << "no journal, no new file";
        }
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

// When the field's sync fails and putting the old field back fails too,
// the field leads into the room: the room stays, so the photo reads as the
// new version rather than as a block pointing at zeros.
TEST_F(CommitFlow, ASwitchWhoseFieldCannotBePutBackKeepsItsRoom) {
    writeFile(path, photo);
    givenPlan = switchPlan(payload);
    imglib::ScopedBlockPlanner planner(kGivenPlanner);
    int seen = 0;
    libc_hooks::Scoped hook([&](const libc_hooks::Event &e) {
        if (e.after || (e.call != libc_hooks::Call::Pwrite && e.call != libc_hooks::Call::Fdatasync)) return 0;
        ++seen;
        return seen == 5 || seen == 6 ? EIO : 0;  // the field's sync, then the old field's write
    });
    LogCapture log;
    EXPECT_EQ(imglib::commitAtPath(path.c_str(), editRequest(model.get(), edits)), 0);
    Bytes switched = payload;
    for (const imglib::PayloadWrite &w : givenPlan.prepare) {
        std::copy(w.bytes.begin(), w.bytes.end(), switched.begin() + static_cast<std::ptrdiff_t>(w.offset));
    }
    std::copy(givenPlan.switchField.bytes.begin(), givenPlan.switchField.bytes.end(),
              switched.begin() + static_cast<std::ptrdiff_t>(givenPlan.switchField.offset));
    EXPECT_EQ(readFile(path), withPayload(photo, switched));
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

// Another program's rewrite of the photo in place, as exiv2 makes it: no
// lock, the file truncated and written again in 4 KiB writes. Its
// modification time is set to one of its own (a second apart for each
// rewrite), so that the change shows whatever the file system's clock.
void rewriteInPlaceAsAnotherProgram(const std::string &path, const Bytes &bytes, int nth) {
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (std::size_t at = 0; at < bytes.size(); at += 4096) {
        std::size_t n = std::min<std::size_t>(4096, bytes.size() - at);
        ASSERT_EQ(write(fd, bytes.data() + at, n), static_cast<ssize_t>(n));
    }
    struct timespec times[2] = {{1600000000 + nth, 0}, {1600000000 + nth, 0}};
    EXPECT_EQ(futimens(fd, times), 0);
    close(fd);
}

enum class Via { Path, Descriptor };

// A photo that another program rewrites in place while a commit is on it.
// Its versions keep the photo's EXIF block, so that the test's plans fit
// each of them, behind a comment that moves the block (a write planned on
// the photo as it was would land beside it); one ends without EOI, one
// with data behind it, as photos that are edited all the same.
class ChangedWhileCommitted : public CommitFlow {
protected:
    void SetUp() override {
        CommitFlow::SetUp();
        Bytes commented = concat({Bytes(photo.begin(), photo.begin() + 2),
                                  segment(0xFE, bytesOf(std::string("edited by another program"))),
                                  Bytes(photo.begin() + 2, photo.end())});
        Bytes otherScan = commented;
        otherScan[otherScan.size() - 4] ^= 0x11;  // inside the image data
        versions = {{"data behind EOI", concat({commented, bytesOf(std::string("a trailer of another program"))})},
                    {"no EOI", Bytes(commented.begin(), commented.end() - 2)},
                    {"other image data", otherScan}};
    }
    void TearDown() override { whenPlanned = nullptr; }

    // When the other program writes: after the commit's last read of the
    // photo and before its write, for each way the commit writes.
    enum class When {
        Planned,      // the head was read, the plan is asked for
        NewFileSync,  // the new file beside the photo is written whole
        ReadToEnd,    // the whole photo was read into the table: a read reached its end
        EachRead,     // after every read of the photo (each pread)
    };

    static long long sizeOf(const std::string &file) {
        struct stat st {};
        return stat(file.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
    }

    // The commit of the given plan while the other program rewrites the
    // photo at `when` of each pass over it, with writes[0], writes[1], ... in
    // turn, `changes` times in all (cycling through writes); what it wrote
    // last goes to *last.
    int commitWhileChanged(Via via, When when, const std::vector<Bytes> &writes, int changes, Bytes *last,
                           std::vector<LogLine> *lines) {
        int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        imglib::PhotoDescriptor descriptor;
        if (via == Via::Descriptor) {
            EXPECT_TRUE(descriptor.adopt(fd));
        }
        committedName = via == Via::Path ? path : descriptor.name();
        int made = 0;
        int result = 0;
        {
            auto change = [&] {
                if (made == changes) return;
                *last = writes[static_cast<std::size_t>(made) % writes.size()];
                rewriteInPlaceAsAnotherProgram(path, *last, made);
                ++made;
            };
            if (when == When::Planned) whenPlanned = change;
            imglib::ScopedBlockPlanner planner(kGivenPlanner);
            libc_hooks::Scoped hook([&](const libc_hooks::Event &e) {
                if ((when == When::NewFileSync && e.call == libc_hooks::Call::Fsync && !e.after) ||
                    (when == When::ReadToEnd && e.call == libc_hooks::Call::Pread && e.after && e.result >= 0 &&
                     e.offset + e.result == sizeOf(path)) ||
                    (when == When::EachRead && e.call == libc_hooks::Call::Pread && e.after)) {
                    change();
                }
                return 0;
            });
            imglib::clearFailure();
            LogCapture log;
            result = via == Via::Path ? imglib::commitAtPath(path.c_str(), editRequest(model.get(), edits))
                                      : imglib::commitThroughDescriptor(descriptor, journals.path(),
                                                                        editRequest(model.get(), edits));
            *lines = log.lines();
            whenPlanned = nullptr;
        }
        close(fd);
        EXPECT_GT(made, 0) << "the other program never wrote";
        return result;
    }

    // The same commit on a photo of these bytes that nobody changes.
    Bytes committedUntouched(Via via, const Bytes &bytes) {
        TempDir elsewhere;
        std::string copy = elsewhere.file("photo.jpg");
        writeFile(copy, bytes);
        imglib::ScopedBlockPlanner planner(kGivenPlanner);
        int fd = open(copy.c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        imglib::PhotoDescriptor descriptor;
        int result = 0;
        if (via == Via::Path) {
            result = imglib::commitAtPath(copy.c_str(), editRequest(model.get(), edits));
        } else {
            EXPECT_TRUE(descriptor.adopt(fd));
            result = imglib::commitThroughDescriptor(descriptor, elsewhere.path(), editRequest(model.get(), edits));
        }
        close(fd);
        EXPECT_EQ(result, 1) << "the other program's photo can be edited";
        return readFile(copy);
    }

    struct Way {
        const char *what;
        Via via;
        When when;
        BlockPlan plan;
    };
    // Every way a commit writes, by path and through a descriptor.
    std::vector<Way> ways() const {
        BlockPlan oneByte = oneBytePlan(payload);
        BlockPlan grown = grownPlan(payload);
        return {{"a switch through the room, by path", Via::Path, When::Planned, switchPlan(payload)},
                {"a switch through the room, through a descriptor", Via::Descriptor, When::Planned,
                 switchPlan(payload)},
                {"a patch inside one sector, by path", Via::Path, When::Planned, oneByte},
                {"a patch inside one sector, through a descriptor", Via::Descriptor, When::Planned, oneByte},
                {"a new file renamed over the photo", Via::Path, When::NewFileSync, grown},
                {"the whole photo anew through the journal", Via::Descriptor, When::ReadToEnd, grown}};
    }

    std::vector<std::pair<const char *, Bytes>> versions;
    TempDir journals;
    // How the log names the photo of the last commitWhileChanged.
    std::string committedName;
};

// Another program rewrites the photo once, between the commit's read and
// its write: the commit reads the photo again and edits what the other
// program wrote, as it would had it come after it.
TEST_F(ChangedWhileCommitted, AChangeOnceIsReadAgainAndEditedAsTheOtherProgramLeftIt) {
    for (const Way &way : ways()) {
        for (const auto &version : versions) {
            SCOPED_TRACE(std::string(way.what) + "; the other program's photo: " + version.first);
            givenPlan = way.plan;
            const Bytes expected = committedUntouched(way.via, version.second);
            writeFile(path, photo);
            Bytes last;
            std::vector<LogLine> lines;
            EXPECT_EQ(commitWhileChanged(way.via, way.when, {version.second}, 1, &last, &lines), 1);
            EXPECT_EQ(imglib::lastFailure(), imglib::FailureReason::None);
            EXPECT_EQ(readFile(path), expected);
            for (const LogLine &l : lines) EXPECT_LT(l.priority, 5) << l;
            EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"photo.jpg"});
            EXPECT_EQ(directoryEntries(journals.path()), std::vector<std::string>{});
        }
    }
}

// Another program that keeps rewriting the photo: after the third read the
// commit gives up, says so, and writes nothing; the photo is byte for byte
// what the other program wrote last.
TEST_F(ChangedWhileCommitted, AChangeThatKeepsHappeningIsRefusedAndLeftToTheOtherProgram) {
    std::vector<Bytes> writes;
    for (const auto &version : versions) writes.push_back(version.second);
    for (const Way &way : ways()) {
        SCOPED_TRACE(way.what);
        givenPlan = way.plan;
        writeFile(path, photo);
        Bytes last;
        std::vector<LogLine> lines;
        EXPECT_EQ(commitWhileChanged(way.via, way.when, writes, std::numeric_limits<int>::max(), &last, &lines), 0);
        EXPECT_EQ(imglib::lastFailure(), imglib::FailureReason::ChangedSinceOpened);
        std::vector<LogLine> warnings;
        for (const LogLine &l : lines) {
            if (l.priority >= 5) warnings.push_back(l);
        }
        EXPECT_EQ(warnings, std::vector<LogLine>{imglibLine(6, committedName + " changed while it was edited")});
        EXPECT_EQ(readFile(path), last);
        EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"photo.jpg"});
        EXPECT_EQ(directoryEntries(journals.path()), std::vector<std::string>{});
    }
}

// Another program caught halfway through its rewrites, again and again:
// reads of a photo cut short fail as no JPEG, but what a pass found of
// bytes that were not the photo's any more is no cause of the outcome; the
// refusal says what happened.
TEST_F(ChangedWhileCommitted, AReadOfAPhotoHalfWrittenIsNoCauseOfTheRefusal) {
    const Bytes &whole = versions[0].second;
    const std::vector<Bytes> writes = {Bytes(whole.begin(), whole.begin() + 100), whole};
    for (const Way &way : ways()) {
        if (way.plan.kind != BlockPlan::Kind::Grown) continue;
        SCOPED_TRACE(way.what);
        givenPlan = way.plan;
        writeFile(path, photo);
        Bytes last;
        std::vector<LogLine> lines;
        EXPECT_EQ(commitWhileChanged(way.via, When::EachRead, writes, std::numeric_limits<int>::max(), &last, &lines),
                  0);
        EXPECT_EQ(imglib::lastFailure(), imglib::FailureReason::ChangedSinceOpened);
        EXPECT_TRUE(std::find(lines.begin(), lines.end(),
                              imglibLine(3, "Cannot parse JPEG sections for file: " + committedName)) != lines.end())
            << "a pass read the photo cut short";
        // The reader says what it met in the passes that were let go; the
        // last word is the refusal.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), imglibLine(6, committedName + " changed while it was edited"));
        EXPECT_EQ(readFile(path), last);
        EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"photo.jpg"});
    }
}

}  // namespace
