/*
 * Drives the process-wide section table through its whole life: creation by the first reset,
 * growth by half when it is full, emptying, and reuse for the next file. Sections are added by
 * hand with holdSection or by the reader through readJpegBytes, and each growth is checked twice,
 * by the capacity and by the log line with the byte count. The table outlives each test, so tests
 * that need a new array skip themselves when an earlier one has grown it, or free it first.
 * DiscardData has to run before the next reset, because the reset only zeroes the count and the
 * flag.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "jpeg_fixture.h"
#include "log_capture.h"
#include "section_table.h"
#include "section_table_view.h"

namespace {

// The byte count comes from sizeof(Section_t), so the expected line is right whatever the pointer
// size of the build.
LogLine sizeLine(int capacity) {
    return imglibLine(3, "sizeof(Section_t)*SectionsAllocated is " +
                             std::to_string(capacity * static_cast<int>(sizeof(Section_t))));
}

// A file of n DQT segments and then SOS with its scan data.
Bytes fileWithSegments(int n) {
    Bytes out{0xFF, 0xD8};
    // The first payload byte differs per segment, 'a', 'b' and so on. A read in mode READ_META
    // leaves n + 1 sections, and one with image data leaves n + 2.
    for (int i = 0; i < n; ++i) {
        Bytes seg = segment(0xDB, payload(std::string(1, static_cast<char>('a' + i)), 5));
        out.insert(out.end(), seg.begin(), seg.end());
    }
    Bytes tail = concat({sosSegment(), scanData()});
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

TEST(SectionTable, FirstResetCreatesFiveEntriesLaterResetsKeepTheArray) {
    // Creation can be seen only while no array exists, and any earlier test in this process would
    // have made one.
    if (Sections != nullptr) GTEST_SKIP() << "needs a process of its own, as ctest runs it";
    EXPECT_EQ(SectionsAllocated, 0);
    EXPECT_EQ(SectionsUsed, 0);
    EXPECT_EQ(HaveImageData, 0);

    LogCapture log;
    ResetJpgfile();
    ASSERT_NE(Sections, nullptr);
    EXPECT_EQ(SectionsAllocated, 5);
    EXPECT_EQ(SectionsUsed, 0);
    EXPECT_EQ(HaveImageData, 0);

    // A later reset only empties the count and the flag; a grown capacity stays.
    ASSERT_EQ(readJpegBytes(fileWithSegments(11), READ_IMAGE_DATA), 1);
    // 11 DQT, SOS and image data make 13 sections; 5, 7 and 10 entries are too few, 15 is the
    // first capacity that holds them.
    ASSERT_EQ(SectionsAllocated, 15);
    Section_t *array = Sections;
    DiscardData();
    // DiscardData has already cleared the flag, so it is set again by hand to show that the reset
    // clears it too.
    HaveImageData = 1;
    ResetJpgfile();
    EXPECT_EQ(Sections, array);
    EXPECT_EQ(SectionsAllocated, 15);
    EXPECT_EQ(SectionsUsed, 0);
    EXPECT_EQ(HaveImageData, 0);
    // Creating the array logs nothing; growing it does.
    EXPECT_EQ(log.lines(), (std::vector<LogLine>{sizeLine(7), sizeLine(10), sizeLine(15)}));
}

TEST(SectionTable, GrowsByHalfWhenFullAndLogsTheByteCount) {
    ResetJpgfile();
    // The expected steps start from 5 entries, and a capacity grown by an earlier test would never
    // shrink back.
    if (SectionsAllocated != 5) GTEST_SKIP() << "needs a process of its own, as ctest runs it";
    LogCapture log;
    std::vector<int> capacityBeforeEach;
    for (int i = 0; i < 23; ++i) {
        CheckSectionsAllocated();
        // Recorded between the check and the add, so element i is the capacity with i entries in
        // use.
        capacityBeforeEach.push_back(SectionsAllocated);
        // The smallest section data: a length field of 2 that counts only itself.
        holdSection(0xDB, Bytes{0x00, 0x02});
    }
    std::vector<int> expected;
    for (int used = 0; used < 23; ++used) {
        // Each step adds half in whole numbers: 5 + 2 = 7, 7 + 3 = 10, 10 + 5 = 15, 15 + 7 = 22,
        // 22 + 11 = 33. A full table grows at the check, so 5 used entries already show 7.
        expected.push_back(used < 5 ? 5 : used < 7 ? 7 : used < 10 ? 10 : used < 15 ? 15 : used < 22 ? 22 : 33);
    }
    EXPECT_EQ(capacityBeforeEach, expected);
    EXPECT_EQ(log.lines(),
              (std::vector<LogLine>{sizeLine(7), sizeLine(10), sizeLine(15), sizeLine(22), sizeLine(33)}));

    // With a free entry the check logs nothing and changes nothing.
    log.clear();
    Section_t *array = Sections;
    CheckSectionsAllocated();
    EXPECT_EQ(Sections, array);
    EXPECT_EQ(SectionsAllocated, 33);
    EXPECT_EQ(SectionsUsed, 23);
    EXPECT_TRUE(log.lines().empty());

    DiscardData();
    EXPECT_EQ(SectionsUsed, 0);
    EXPECT_EQ(HaveImageData, 0);
    EXPECT_EQ(SectionsAllocated, 33);
    EXPECT_EQ(Sections, array);
}

TEST(SectionTable, CountAboveCapacityIsReportedAndTheTableStillGrows) {
    ResetJpgfile();
    int capacity = SectionsAllocated;
    LogCapture log;
    SectionsUsed = capacity + 1;  // a state no user of the table produces
    CheckSectionsAllocated();
    // One step only, even with the count past the end: capacity 5 with 6 counted grows to 7.
    int grown = capacity + capacity / 2;
    EXPECT_EQ(SectionsAllocated, grown);
    EXPECT_EQ(log.lines(), (std::vector<LogLine>{imglibLine(3, "allocation screwup"), sizeLine(grown)}));
    // The counted entries were never filled, so the count goes back to zero before anything can
    // take them for held sections.
    SectionsUsed = 0;
}

// The reader checks for room before every segment and before the image
// data, so the capacity a file leaves depends on its count of segments and
// on the mode, and a segment that is then dropped counts too.
TEST(SectionTable, ReaderGrowsTheTableOneStepAtATime) {
    struct Case {
        const char *what;
        Bytes file;
        int mode;
        int capacity;
        int resizes;
    } cases[] = {
        {"4 DQT + SOS: five sections fill five entries", fileWithSegments(4), READ_META, 5, 0},
        {"4 DQT + SOS + image data: the sixth grows it", fileWithSegments(4), READ_META | READ_IMAGE_DATA, 7, 1},
        {"5 DQT + SOS", fileWithSegments(5), READ_META, 7, 1},
        {"5 DQT, dropped APP0, SOS: the dropped one grew it",
         jpeg({segment(0xDB, payload("", 3)), segment(0xDB, payload("", 3)), segment(0xDB, payload("", 3)),
               segment(0xDB, payload("", 3)), segment(0xDB, payload("", 3)), segment(0xE0, payload("JFIF", 14)),
               sosSegment(), scanData()}),
         READ_META, 7, 1},
        {"9 DQT + SOS: ten sections fill ten entries", fileWithSegments(9), READ_META, 10, 2},
        {"11 DQT + SOS + image data: 13 sections", fileWithSegments(11), READ_META | READ_IMAGE_DATA, 15, 3},
        {"14 DQT + SOS + image data: 16 sections", fileWithSegments(14), READ_IMAGE_DATA, 22, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh array for each case: give back what an earlier case grew.
        std::free(Sections);
        // Pointer and capacity are cleared together so that the reset creates five entries again
        // instead of keeping a freed array.
        Sections = nullptr;
        SectionsAllocated = 0;
        ResetJpgfile();
        LogCapture log;
        ASSERT_EQ(readJpegBytes(c.file, c.mode), 1);
        EXPECT_EQ(SectionsAllocated, c.capacity);
        std::vector<LogLine> expected;
        int capacity = 5;
        for (int i = 0; i < c.resizes; ++i) {
            // Rebuilds the chain of sizes from 5: two resizes expect the lines for 7 and 10.
            capacity += capacity / 2;
            expected.push_back(sizeLine(capacity));
        }
        EXPECT_EQ(log.lines(), expected);
        // Must come before the next round frees the array, since that frees only the entries and
        // not the data they hold.
        DiscardData();
    }
}

TEST(SectionTable, CapacityCarriesOverToTheNextFile) {
    ResetJpgfile();
    ASSERT_EQ(readJpegBytes(fileWithSegments(10), READ_IMAGE_DATA), 1);  // 12 sections
    ASSERT_EQ(SectionsUsed, 12);
    int capacity = SectionsAllocated;
    // 12 sections do not fit 10 entries. The bound is not exact because an earlier test may have
    // left a larger array.
    EXPECT_GE(capacity, 15);
    DiscardData();
    ResetJpgfile();
    LogCapture log;
    ASSERT_EQ(readJpegBytes(fileWithSegments(12), READ_IMAGE_DATA), 1);  // 14 sections
    EXPECT_EQ(SectionsAllocated, capacity);
    EXPECT_TRUE(log.lines().empty()) << "no resize for a file that fits";
    EXPECT_EQ(layout(), "DB DB DB DB DB DB DB DB DB DB DB DB DA data");
    DiscardData();
}

TEST(SectionTable, DiscardEmptiesTheTableAndClearsTheFlag) {
    ResetJpgfile();
    DiscardData();  // an empty table: nothing to free
    EXPECT_EQ(SectionsUsed, 0);
    EXPECT_EQ(HaveImageData, 0);

    ASSERT_EQ(readJpegBytes(fileWithSegments(3), READ_META | READ_IMAGE_DATA), 1);
    ASSERT_EQ(HaveImageData, 1);
    // 3 DQT, SOS and the image data.
    ASSERT_EQ(SectionsUsed, 5);
    int capacity = SectionsAllocated;
    DiscardData();
    EXPECT_EQ(SectionsUsed, 0);
    EXPECT_EQ(HaveImageData, 0);
    EXPECT_EQ(SectionsAllocated, capacity);
    EXPECT_EQ(layout(), "");
}

}  // namespace
