#include <gtest/gtest.h>

#include "exif_handle.h"
#include "handle_record.h"
#include "handle_registry.h"
#include "log_capture.h"

namespace {

TEST(CheckSign, RefusesNullAndEachBrokenWord) {
    EXPECT_EQ(checkSign(nullptr), 0);

    EXIF_HANDLE record{EXIF_HANDLE_SIGN_HEAD, nullptr, nullptr, EXIF_HANDLE_SIGN_TAIL};
    EXPECT_EQ(checkSign(&record), 1);

    record.signTail = 0x12345678;
    EXPECT_EQ(checkSign(&record), 0) << "head right, tail wrong";
    record.signTail = EXIF_HANDLE_SIGN_TAIL;
    record.signHead = 0;
    EXPECT_EQ(checkSign(&record), 0) << "head wrong";
    record.signHead = EXIF_HANDLE_SIGN_TAIL;
    record.signTail = EXIF_HANDLE_SIGN_HEAD;
    EXPECT_EQ(checkSign(&record), 0) << "constants swapped";
}

TEST(CheckSign, ConstantsAreDistinctAndNonZero) {
    EXPECT_NE(EXIF_HANDLE_SIGN_HEAD, 0u);
    EXPECT_NE(EXIF_HANDLE_SIGN_TAIL, 0u);
    EXPECT_NE(EXIF_HANDLE_SIGN_HEAD, EXIF_HANDLE_SIGN_TAIL);
}

TEST(ReleaseResource, IgnoresNullAndRecordsThatFailTheCheck) {
    LogCapture log;
    releaseResource(nullptr, nullptr);
    char path[] = "kept";
    EXIF_HANDLE record{EXIF_HANDLE_SIGN_HEAD, path, nullptr, 0};
    releaseResource(nullptr, &record);  // would crash on delete[] of a stack array
    EXPECT_EQ(record.signHead, EXIF_HANDLE_SIGN_HEAD);
    EXPECT_EQ(record.filePath, path);
    EXPECT_TRUE(log.lines().empty());
}

TEST(ReleaseResource, FreesALiveRecordWithAndWithoutItsParts) {
    EXIF_HANDLE *bare = imglib::newHandleRecord();
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(checkSign(bare), 1);
    EXPECT_EQ(bare->filePath, nullptr);
    EXPECT_EQ(bare->exifData, nullptr);
    releaseResource(nullptr, bare);  // only the record; leak checkers see the rest

    EXIF_HANDLE *full = imglib::newHandleRecord();
    ASSERT_NE(full, nullptr);
    full->filePath = new char[5]{'a', '.', 'j', 'p', 0};
    full->exifData = exif_data_new();
    releaseResource(nullptr, full);
}

TEST(HandleRegistry, IssuesDistinctNonZeroValuesAndForgetsEndedOnes) {
    EXIF_HANDLE *a = imglib::newHandleRecord();
    EXIF_HANDLE *b = imglib::newHandleRecord();
    std::size_t before = imglib::liveHandleCount();
    jint ha = imglib::issueHandle(nullptr, a);
    jint hb = imglib::issueHandle(nullptr, b);
    EXPECT_NE(ha, 0);
    EXPECT_NE(hb, 0);
    EXPECT_NE(ha, hb);
    EXPECT_EQ(imglib::liveHandleCount(), before + 2);
    EXPECT_EQ(imglib::lookupHandle(ha), a);
    EXPECT_EQ(imglib::lookupHandle(hb), b);
    if (sizeof(void *) == sizeof(jint)) {
        EXPECT_EQ(ha, static_cast<jint>(reinterpret_cast<intptr_t>(a)));
    } else {
        EXPECT_NE(static_cast<intptr_t>(ha), reinterpret_cast<intptr_t>(a));
    }

    releaseResource(nullptr, a);
    EXPECT_EQ(imglib::lookupHandle(ha), nullptr) << "an ended handle is stale";
    EXPECT_EQ(imglib::lookupHandle(hb), b);
    EXPECT_EQ(imglib::lookupHandle(0), nullptr);

    // A new record must not take the ended handle's value.
    EXIF_HANDLE *c = imglib::newHandleRecord();
    jint hc = imglib::issueHandle(nullptr, c);
    EXPECT_NE(hc, ha);
    releaseResource(nullptr, b);
    releaseResource(nullptr, c);
    EXPECT_EQ(imglib::liveHandleCount(), before);
}

TEST(HandleRegistry, LiveRecordOrLogRefusesUnknownValuesWithTheMessage) {
    LogCapture log;
    EXPECT_EQ(imglib::liveRecordOrLog(0), nullptr);
    EXPECT_EQ(imglib::liveRecordOrLog(0x7FFFFFF0), nullptr);
    EXPECT_EQ(log.lines(), (std::vector<LogLine>{imglibLine(6, "NG - Invalid handle."),
                                                 imglibLine(6, "NG - Invalid handle.")}));
}

}  // namespace
