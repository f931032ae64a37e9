#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "exif_handle.h"
#include "handle_record.h"
#include "handle_registry.h"
#include "log_capture.h"

namespace {

// A live record with a handle; the test ends it.
struct IssuedRecord {
    EXIF_HANDLE *record = imglib::newHandleRecord();
    jint handle = imglib::issueHandle(record);
};

TEST(CheckSign, GivesOneOnlyForALiveRecordWithBothWords) {
    EXPECT_EQ(checkSign(nullptr), 0);

    IssuedRecord live;
    ASSERT_NE(live.handle, 0);
    EXPECT_EQ(checkSign(live.record), 1);

    EXIF_HANDLE *r = live.record;
    r->signTail = 0x12345678;
    EXPECT_EQ(checkSign(r), 0) << "head right, tail wrong";
    r->signTail = EXIF_HANDLE_SIGN_TAIL;
    r->signHead = 0;
    EXPECT_EQ(checkSign(r), 0) << "head wrong";
    r->signHead = EXIF_HANDLE_SIGN_TAIL;
    r->signTail = EXIF_HANDLE_SIGN_HEAD;
    EXPECT_EQ(checkSign(r), 0) << "constants swapped";
    r->signHead = EXIF_HANDLE_SIGN_HEAD;
    r->signTail = EXIF_HANDLE_SIGN_TAIL;
    EXPECT_EQ(checkSign(r), 1);

    // Both words in place, but no record that this library made: refused.
    EXIF_HANDLE lookalike{EXIF_HANDLE_SIGN_HEAD, nullptr, nullptr, EXIF_HANDLE_SIGN_TAIL};
    EXPECT_EQ(checkSign(&lookalike), 0);

    // Released: refused without reading the freed memory (ASan would say).
    releaseResource(nullptr, r);
    EXPECT_EQ(checkSign(r), 0);
}

TEST(CheckSign, ConstantsAreDistinctAndNonZero) {
    EXPECT_NE(EXIF_HANDLE_SIGN_HEAD, 0u);
    EXPECT_NE(EXIF_HANDLE_SIGN_TAIL, 0u);
    EXPECT_NE(EXIF_HANDLE_SIGN_HEAD, EXIF_HANDLE_SIGN_TAIL);
}

TEST(ReleaseResource, IgnoresAnythingButALiveRecord) {
    LogCapture log;
    releaseResource(nullptr, nullptr);

    // A lookalike with both words: freeing its stack array would crash.
    char path[] = "kept";
    EXIF_HANDLE lookalike{EXIF_HANDLE_SIGN_HEAD, path, nullptr, EXIF_HANDLE_SIGN_TAIL};
    releaseResource(nullptr, &lookalike);
    EXPECT_EQ(lookalike.signHead, EXIF_HANDLE_SIGN_HEAD);
    EXPECT_EQ(lookalike.filePath, path);

    // A live record whose words were broken is not freed either.
    IssuedRecord broken;
    broken.record->signTail = 0;
    releaseResource(nullptr, broken.record);
    EXPECT_EQ(imglib::lookupHandle(broken.handle), broken.record);
    broken.record->signTail = EXIF_HANDLE_SIGN_TAIL;

    // A second release of one record: its memory is gone, and not read.
    releaseResource(nullptr, broken.record);
    releaseResource(nullptr, broken.record);
    EXPECT_TRUE(log.lines().empty());
}

TEST(ReleaseResource, FreesALiveRecordWithAndWithoutItsPartsAndItsHandleGoesStale) {
    EXIF_HANDLE *bare = imglib::newHandleRecord();
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(checkSign(bare), 1) << "live before it has a handle";
    EXPECT_EQ(bare->filePath, nullptr);
    EXPECT_EQ(bare->exifData, nullptr);
    releaseResource(nullptr, bare);  // only the record; leak checkers see the rest

    IssuedRecord full;
    full.record->filePath = new char[5]{'a', '.', 'j', 'p', 0};
    full.record->exifData = exif_data_new();
    releaseResource(nullptr, full.record);
    EXPECT_EQ(imglib::lookupHandle(full.handle), nullptr);
    EXPECT_EQ(handleToRecord(full.handle), nullptr);
}

TEST(HandleRegistry, IssuesDistinctNonZeroValuesThatAreNotAddressesAndForgetsEndedOnes) {
    std::size_t before = imglib::liveHandleCount();
    IssuedRecord a, b;
    EXPECT_NE(a.handle, 0);
    EXPECT_NE(b.handle, 0);
    EXPECT_NE(a.handle, b.handle);
    EXPECT_EQ(imglib::liveHandleCount(), before + 2);
    EXPECT_EQ(handleToRecord(a.handle), a.record);
    EXPECT_EQ(handleToRecord(b.handle), b.record);
    // On every target, 32-bit ones included.
    EXPECT_NE(static_cast<uintptr_t>(static_cast<uint32_t>(a.handle)),
              reinterpret_cast<uintptr_t>(a.record));
    EXPECT_EQ(imglib::registerHandle(a.record), 0) << "one handle per record";

    EXPECT_EQ(readExifDataEnd(nullptr, nullptr, a.handle), 0);
    EXPECT_EQ(handleToRecord(a.handle), nullptr) << "an ended handle is stale";
    EXPECT_EQ(handleToRecord(b.handle), b.record);
    EXPECT_EQ(handleToRecord(0), nullptr);

    // A new record must not take the ended handle's value.
    IssuedRecord c;
    EXPECT_NE(c.handle, a.handle);
    EXPECT_EQ(readExifDataEnd(nullptr, nullptr, b.handle), 0);
    EXPECT_EQ(readExifDataEnd(nullptr, nullptr, c.handle), 0);
    EXPECT_EQ(imglib::liveHandleCount(), before);
}

// A stale handle must not come to name a newer record, however many
// handles follow it and however many stay open meanwhile. On 32-bit ARM an
// address handle came round again after a few thousand.
TEST(HandleRegistry, AStaleHandleStaysRefusedAfterAHundredThousandFurtherHandles) {
    const int kLive = 1000;
    const int kFurther = 100000;
    auto started = std::chrono::steady_clock::now();

    IssuedRecord gone;
    const jint stale = gone.handle;
    ASSERT_EQ(readExifDataEnd(nullptr, nullptr, stale), 0);

    std::vector<jint> live;
    for (int i = 0; i < kLive; ++i) {
        IssuedRecord r;
        ASSERT_NE(r.handle, stale);
        live.push_back(r.handle);
    }
    int reused = 0;
    for (int i = 0; i < kFurther; ++i) {
        IssuedRecord r;
        ASSERT_NE(r.handle, 0);
        if (r.handle == stale) ++reused;
        readExifDataEnd(nullptr, nullptr, r.handle);
        if (i % 10000 == 0) {
            ASSERT_EQ(handleToRecord(stale), nullptr) << "after " << i;
        }
    }
    EXPECT_EQ(reused, 0);

    LogCapture log;
    EXPECT_EQ(handleToRecord(stale), nullptr);
    EXPECT_EQ(getExifTagInt(nullptr, nullptr, stale, 0, 0x0112), -3);
    EXPECT_EQ(readExifDataEnd(nullptr, nullptr, stale), -3);
    EXPECT_EQ(log.lines(), std::vector<LogLine>(2, imglibLine(6, "NG - Invalid handle.")));
    for (jint h : live) ASSERT_EQ(readExifDataEnd(nullptr, nullptr, h), 0);

    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started).count();
    std::printf("%d further handles with %d live: %lld ms\n", kFurther, kLive,
                static_cast<long long>(ms));
}

TEST(HandleRegistry, CallsAndEndsOnAnInvalidHandleLogTheMessage) {
    LogCapture log;
    {
        imglib::HeldRecord none(0);
        EXPECT_FALSE(none);
        imglib::HeldRecord forged(0x7FFFFFF0);
        EXPECT_FALSE(forged);
    }
    EXPECT_FALSE(imglib::endHandleOrLog(0));
    EXPECT_EQ(log.lines(), std::vector<LogLine>(3, imglibLine(6, "NG - Invalid handle.")));
}

}  // namespace
