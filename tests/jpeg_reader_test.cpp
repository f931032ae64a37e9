/*
 * Feeds hand-built JPEG byte streams to the section reader and checks its return value, the log
 * lines, the image-data flag and the sections left in the table. The streams come from memory,
 * from a file in the fixture's temporary directory, or from a fake FILE that can misreport its
 * length. The table and HaveImageData are process-wide and a read appends to them, so the order is
 * reset, read, inspect, discard; loops over cases reset again per case because the fixture does so
 * just once per test. The last test reads into a table of its own and takes the process-wide
 * result as its reference.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "jpeg_fixture.h"
#include "log_capture.h"
#include "owners.h"
#include "section_reader.h"
#include "section_table.h"
#include "section_table_view.h"

namespace {

// Takes ints so that literals and computed values can be listed without narrowing errors; the cast
// keeps the low eight bits of each value.
Bytes bytes(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) out.push_back(static_cast<unsigned char>(v));
    return out;
}

// Complete segments: two marker bytes, a two-byte length, then the payload. The table holds a
// segment from its length field on, which is why tests compare with begin() + 2.
const Bytes kDqt = segment(0xDB, payload("", 65));
const Bytes kSof0 = segment(0xC0, payload("", 11));
const Bytes kDht = segment(0xC4, payload("", 20));

class JpegReader : public ::testing::Test {
protected:
    TempDir dir;

    // The table outlives a test, so sections or a set HaveImageData from an earlier test would
    // otherwise show up in this one.
    void SetUp() override { ResetJpgfile(); }
    // Also runs after tests whose loops have already discarded their last case, so it has to cope
    // with a table that is empty by then.
    void TearDown() override { DiscardData(); }

    // With the default name, a second call in the same test overwrites the first file and returns
    // the same path.
    std::string file(const Bytes &content, const std::string &name = "in.jpg") {
        std::string path = dir.file(name);
        writeFile(path, content);
        return path;
    }
};

// Reads that fail, with the one line ReadJpegSections logs (none for a
// missing SOI) and the sections it leaves; ReadJpegFile then adds its own
// line and leaves the table empty.
TEST_F(JpegReader, EveryFailureLogsItsCauseAndReadJpegFileEmptiesTheTable) {
    const Bytes soi = bytes({0xFF, 0xD8});
    // A length counts its own two bytes. So 00 11 announces 17 - 2 = 15 payload bytes, and five
    // present are too few, while lengths 0 and 1 cannot even cover the field and count as an
    // invalid marker. EOI is read with a length as well: at the very end of the file that length
    // is missing and nothing is held for it, but with 00 02 behind it D9 is held and the read
    // stops there, even if an SOS follows.
    struct Case {
        const char *what;
        Bytes file;
        const char *message;  // null: nothing logged
        const char *left;     // layout() after ReadJpegSections
    } cases[] = {
        {"empty file", {}, nullptr, ""},
        {"a single FF", bytes({0xFF}), nullptr, ""},
        {"FF D9 instead of SOI", concat({bytes({0xFF, 0xD9}), kDqt, sosSegment(), scanData()}), nullptr, ""},
        {"fill byte before SOI", concat({bytes({0xFF, 0xFF, 0xD8}), kDqt, sosSegment(), scanData()}), nullptr, ""},
        {"D8 FF", concat({bytes({0xD8, 0xFF}), kDqt, sosSegment(), scanData()}), nullptr, ""},
        {"17 fill bytes before a segment",
         concat({soi, kDqt, segmentAfterFill(17, 0xC0, payload("", 11)), sosSegment(), scanData()}),
         "too many padding bytes", "DB"},
        {"17 fill bytes before SOS",
         concat({soi, kDqt, kSof0, segmentAfterFill(17, 0xDA, Bytes{1, 1, 0, 0, 0x3F, 0}), scanData()}),
         "too many padding bytes", "DB C0"},
        {"ends after SOI", soi, "invalid marker", ""},
        {"ends between two segments", concat({soi, kDqt}), "invalid marker", "DB"},
        {"ends in fill bytes", concat({soi, kDqt, bytes({0xFF, 0xFF})}), "invalid marker", "DB"},
        {"ends after a marker code", concat({soi, kDqt, bytes({0xFF, 0xC0})}), "invalid marker", "DB"},
        {"ends inside a length field", concat({soi, kDqt, bytes({0xFF, 0xC0, 0x00})}), "invalid marker", "DB"},
        {"length 1", concat({soi, kDqt, bytes({0xFF, 0xC0, 0x00, 0x01, 0x08}), sosSegment(), scanData()}),
         "invalid marker", "DB"},
        {"length 0", concat({soi, kDqt, bytes({0xFF, 0xC0, 0x00, 0x00}), sosSegment(), scanData()}),
         "invalid marker", "DB"},
        {"ends inside a payload", concat({soi, kDqt, bytes({0xFF, 0xC0, 0x00, 0x11, 1, 2, 3, 4, 5})}),
         "Premature end of file?", "DB"},
        {"ends inside the SOS payload", concat({soi, kDqt, bytes({0xFF, 0xDA, 0x00, 0x08, 1, 1})}),
         "Premature end of file?", "DB"},
        {"a dropped APP0, then the end", concat({soi, segment(0xE0, payload("JFIF", 14))}), "invalid marker", ""},
        {"EOI ends the file before SOS", concat({soi, kDqt, kSof0, bytes({0xFF, 0xD9})}), "invalid marker",
         "DB C0"},
        {"EOI, then two bytes 00 02", concat({soi, kDqt, bytes({0xFF, 0xD9, 0x00, 0x02})}), "No image in jpeg!",
         "DB D9"},
        {"EOI, then a length and what it announces",
         concat({soi, kDqt, bytes({0xFF, 0xD9, 0x00, 0x05, 0xAA, 0xBB, 0xCC}), sosSegment(), scanData()}),
         "No image in jpeg!", "DB D9"},
        {"EOI, then a length the file does not hold", concat({soi, kDqt, bytes({0xFF, 0xD9, 0x00, 0x09, 0xAA})}),
         "Premature end of file?", "DB"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Shared by both blocks below: the stream read must log just this, the file read the same
        // plus one more line.
        std::vector<LogLine> expected;
        if (c.message != nullptr) expected.push_back(imglibLine(6, c.message));
        {
            // The block ends this LogCapture before the second one starts, so lines from the two
            // reads do not mix.
            ResetJpgfile();
            LogCapture log;
            EXPECT_EQ(readJpegBytes(c.file, READ_META | READ_IMAGE_DATA), 0);
            EXPECT_EQ(withoutTableGrowth(log.lines()), expected);
            // ReadJpegSections keeps what it had read before the failure; emptying the table is
            // left to ReadJpegFile, checked in the next block.
            EXPECT_EQ(layout(), c.left);
            EXPECT_EQ(HaveImageData, 0);
            DiscardData();
        }
        {
            std::string path = file(c.file);
            ResetJpgfile();
            LogCapture log;
            EXPECT_EQ(ReadJpegFile(path.c_str(), READ_META | READ_IMAGE_DATA), 0);
            // Appended last because order counts in the comparison: the cause is logged first,
            // then the file it concerns.
            expected.push_back(imglibLine(3, "Cannot parse JPEG sections for file: " + path));
            EXPECT_EQ(withoutTableGrowth(log.lines()), expected);
            EXPECT_EQ(SectionsUsed, 0);
            EXPECT_EQ(HaveImageData, 0);
        }
    }
}

TEST_F(JpegReader, EoiBeforeSosIsHeldWithWhatItsLengthAnnounced) {
    // READ_META alone is enough here: the read fails on the missing image before image data would
    // matter.
    Bytes file = concat({bytes({0xFF, 0xD8}), kDqt, bytes({0xFF, 0xD9, 0x00, 0x05, 0xAA, 0xBB, 0xCC})});
    ASSERT_EQ(readJpegBytes(file, READ_META), 0);
    std::vector<Held> held = heldSections();
    // ASSERT rather than EXPECT, since held[1] below would be out of range with fewer sections.
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[1].type, 0xD9);
    EXPECT_EQ(held[1].data, bytes({0x00, 0x05, 0xAA, 0xBB, 0xCC}));
    // Two length bytes plus the three bytes AA BB CC, the same 5 that the length field states.
    EXPECT_EQ(held[1].size, 5);
    // Offsets count from the start of the file and point at the length field: SOI takes 2 bytes,
    // then comes the whole DQT segment, then 2 bytes for FF D9.
    EXPECT_EQ(held[1].offset, static_cast<int>(2 + kDqt.size() + 2));
}

TEST_F(JpegReader, MissingFileIsReportedAndTheTableLeftAlone) {
    // Puts something in the table first, so that leaving it alone can be told from emptying it.
    // The length 00 03 covers itself and the single payload byte 07.
    holdSection(0xDB, Bytes{0x00, 0x03, 0x07});
    LogCapture log;
    // Nothing here creates the directory "no", so the open fails before any parsing. That is why
    // the table survives, unlike after a parse failure.
    std::string path = dir.file("no/such.jpg");
    EXPECT_EQ(ReadJpegFile(path.c_str(), READ_META | READ_IMAGE_DATA), 0);
    EXPECT_EQ(log.lines(), std::vector<LogLine>{imglibLine(3, "can't open '" + path + "'")});
    EXPECT_EQ(layout(), "DB");
}

// Up to 16 bytes 0xFF may stand before a marker code, counting its own
// lead-in; none at all is fine too.
TEST_F(JpegReader, SixteenFillBytesAreReadSeventeenAreNot) {
    // 1 is the ordinary case of a single FF before the code, 0 leaves the FF out altogether, and
    // 16 and 17 are the two sides of the limit.
    for (int fill : {0, 1, 2, 15, 16, 17}) {
        SCOPED_TRACE("fill bytes: " + std::to_string(fill));
        Bytes file = concat({bytes({0xFF, 0xD8}), segmentAfterFill(fill, 0xDB, payload("", 65)),
                             segmentAfterFill(fill, 0xC0, payload("", 11)),
                             segmentAfterFill(fill, 0xDA, Bytes{1, 1, 0, 0, 0x3F, 0}), scanData()});
        ResetJpgfile();
        LogCapture log;
        int result = readJpegBytes(file, READ_META | READ_IMAGE_DATA);
        if (fill <= 16) {
            EXPECT_EQ(result, 1);
            EXPECT_TRUE(log.lines().empty());
            std::vector<Held> held = heldSections();
            // The layout is asserted because the lines below index up to held[3].
            ASSERT_EQ(layout(), "DB C0 DA data");
            // The held bytes equal those of an unpadded segment, so fill bytes never become part
            // of a section's data.
            EXPECT_EQ(held[0].data, Bytes(kDqt.begin() + 2, kDqt.end()));
            EXPECT_EQ(held[1].data, Bytes(kSof0.begin() + 2, kSof0.end()));
            EXPECT_EQ(held[3].data, scanData());
            // Fill does move the offset: SOI is 2 bytes, then the fill, then one code byte. With
            // one FF that gives 4, with sixteen 19.
            EXPECT_EQ(held[0].offset, 2 + fill + 1);
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(log.lines(), std::vector<LogLine>{imglibLine(6, "too many padding bytes")});
            // The very first segment already has the 17 fill bytes, so nothing was held before the
            // failure.
            EXPECT_EQ(layout(), "");
        }
        DiscardData();
    }
}

// Length 2: an empty payload, held as its two length bytes, kept or dropped
// by its code like any other segment.
TEST_F(JpegReader, EmptySegmentsAreKeptOrDroppedByTheirCode) {
    Bytes empty{0x00, 0x02};
    Bytes file = concat({bytes({0xFF, 0xD8}), segment(0xE1, {}), segment(0xDB, {}), segment(0xFE, {}),
                         segment(0xED, {}), segment(0xE0, {}), segment(0xE2, {}), sosSegment(), scanData()});
    // The empty E1 is missing from both layouts, as it has no payload that could identify it as
    // EXIF or XMP, and E0 is dropped in either mode. FE and ED depend on READ_META, while DB and
    // E2 stay regardless.
    struct Case {
        int mode;
        const char *layout;
    } cases[] = {{READ_META | READ_IMAGE_DATA, "DB FE ED E2 DA data"}, {READ_IMAGE_DATA, "DB E2 DA data"}};
    for (const Case &c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        ResetJpgfile();
        ASSERT_EQ(readJpegBytes(file, c.mode), 1);
        EXPECT_EQ(layout(), c.layout);
        std::vector<Held> held = heldSections();
        // Skips the last two entries, SOS and the image data, which are not empty. Writing i + 2 <
        // size instead of i < size - 2 avoids unsigned wrap-around if fewer than two sections are
        // held.
        for (std::size_t i = 0; i + 2 < held.size(); ++i) {
            EXPECT_EQ(held[i].data, empty);
            EXPECT_EQ(held[i].size, 2);
        }
        DiscardData();
    }
}

// Every rule of the keep/drop table in one file, read in each mode. Bits
// other than READ_META and READ_IMAGE_DATA change nothing.
TEST_F(JpegReader, SegmentsAreKeptOrDroppedByMarkerPayloadAndMode) {
    // The numbers at the right are the indices used in the kept lists below, so inserting a
    // segment means renumbering both. Strings with embedded NULs are given an explicit length, as
    // they would otherwise be cut at the first NUL. Entries 1 to 7 probe the APP1 prefix check: 1,
    // 2 and 6 pass, while a differing fourth byte, a payload shorter than the prefix or upper case
    // fails.
    const std::vector<Bytes> segments = {
        segment(0xE0, payload("JFIF", 14)),                                          // 0
        segment(0xE1, payload(std::string("Exif\0\0MM", 8), 40)),                    // 1 EXIF
        segment(0xE1, payload(std::string("http://ns.adobe.com/xap/1.0/\0", 29), 60)),  // 2 XMP
        segment(0xE1, payload("Exix", 30)),                                          // 3 4th byte differs
        segment(0xE1, bytesOf("Exi")),                                               // 4 shorter than "Exif"
        segment(0xE1, bytesOf("http")),                                              // 5 shorter than "http:"
        segment(0xE1, bytesOf("ExifZZ")),                                            // 6 "Exif" and more
        segment(0xE1, bytesOf("HTTP://x")),                                          // 7 case matters
        segment(0xED, payload("Photoshop 3.0", 30)),                                 // 8 APP13
        segment(0xFE, bytesOf("first comment")),                                     // 9
        segment(0xFE, bytesOf("second comment")),                                    // 10
        segment(0xE2, payload("ICC_PROFILE", 40)),                                   // 11
        kDqt,                                                                        // 12
        segment(0xEE, payload("Adobe", 12)),                                         // 13 APP14
        kSof0,                                                                       // 14
        kDht,                                                                        // 15
        segment(0xDD, Bytes{0x00, 0x10}),                                            // 16 DRI
        // Markers that stand alone in a JPEG stream are read with a length
        // all the same, and kept like any other code.
        segment(0xD0, Bytes{0x11, 0x22}),                                            // 17 RST0
        segment(0xD8, Bytes{0x33}),                                                  // 18 a second SOI
        segment(0x01, Bytes{}),                                                      // 19 TEM
        sosSegment(),                                                                // 20
    };
    // Image data is not parsed for an end marker: it runs to the end of the file, so the trailing
    // text has to come back as part of it.
    Bytes tail = concat({scanData(), bytesOf("trailing bytes after EOI")});
    Bytes file{0xFF, 0xD8};
    std::vector<int> offsets;
    for (const Bytes &s : segments) {
        // Taken before the segment is appended, so the current size is where its marker starts,
        // and 2 more reaches the length field. The first segment gets 2 + 2 = 4.
        offsets.push_back(static_cast<int>(file.size()) + 2);
        file.insert(file.end(), s.begin(), s.end());
    }
    // Must be taken before the tail is appended: it is where SOS ends and image data begins.
    const int sosEnd = static_cast<int>(file.size());
    file.insert(file.end(), tail.begin(), tail.end());

    // Of the two comments, 9 and 10, just the first is kept, and APP0 at 0 is in neither list.
    // Without READ_META the APP1, APP13 and comment segments go too, so the other list starts at
    // 11.
    const std::vector<int> withMeta = {1, 2, 6, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    const std::vector<int> withoutMeta = {11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    // Modes 4 and 7 carry an extra bit: 4 has to act like 0, and 7 like both flags together.
    struct Case {
        int mode;
        const char *layout;
        const std::vector<int> *kept;
    } cases[] = {
        {0, "E2 DB EE C0 C4 DD D0 D8 01 DA", &withoutMeta},
        {READ_META, "E1 XMP E1 ED FE E2 DB EE C0 C4 DD D0 D8 01 DA", &withMeta},
        {READ_IMAGE_DATA, "E2 DB EE C0 C4 DD D0 D8 01 DA data", &withoutMeta},
        {READ_META | READ_IMAGE_DATA, "E1 XMP E1 ED FE E2 DB EE C0 C4 DD D0 D8 01 DA data", &withMeta},
        {4, "E2 DB EE C0 C4 DD D0 D8 01 DA", &withoutMeta},
        {7, "E1 XMP E1 ED FE E2 DB EE C0 C4 DD D0 D8 01 DA data", &withMeta},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        ResetJpgfile();
        LogCapture log;
        // Starts at a value no finished read leaves, so a position that was not filled in fails
        // the checks below.
        long position = -1;
        ASSERT_EQ(readJpegBytes(file, c.mode, &position), 1);
        EXPECT_TRUE(withoutTableGrowth(log.lines()).empty());
        EXPECT_EQ(layout(), c.layout);
        std::vector<Held> held = heldSections();
        // Guards the indexing in the loop; the exact count differs by mode and is checked in the
        // branches after it.
        ASSERT_GE(held.size(), c.kept->size());
        for (std::size_t i = 0; i < c.kept->size(); ++i) {
            const Bytes &source = segments[static_cast<std::size_t>((*c.kept)[i])];
            EXPECT_EQ(held[i].data, Bytes(source.begin() + 2, source.end())) << "section " << i;
            EXPECT_EQ(held[i].size, static_cast<int>(source.size()) - 2);
            // The length field is big-endian and stays in the data, so it must agree with the
            // size. DRI has a two-byte payload, hence 00 04 and 0 * 256 + 4 = 4.
            EXPECT_EQ(held[i].data[0] * 256 + held[i].data[1], held[i].size);
            EXPECT_EQ(held[i].offset, offsets[static_cast<std::size_t>((*c.kept)[i])]);
        }
        if (c.mode & READ_IMAGE_DATA) {
            ASSERT_EQ(held.size(), c.kept->size() + 1);
            const Held &image = held.back();
            EXPECT_EQ(image.data, tail);
            EXPECT_EQ(image.offset, sosEnd);
            // The image data has no marker or length of its own, so it starts right where the SOS
            // payload ends, with no gap of two as between other sections.
            EXPECT_EQ(image.offset, held[held.size() - 2].offset + held[held.size() - 2].size);
            EXPECT_EQ(image.offset + image.size, static_cast<int>(file.size()));
            EXPECT_EQ(HaveImageData, 1);
            EXPECT_EQ(position, static_cast<long>(file.size()));
        } else {
            EXPECT_EQ(held.size(), c.kept->size());
            EXPECT_EQ(HaveImageData, 0);
            // Without READ_IMAGE_DATA the reader stops after SOS and consumes nothing of the scan
            // data, which a caller could go on to read from here.
            EXPECT_EQ(position, static_cast<long>(sosEnd)) << "the stream stands right behind SOS";
        }
        DiscardData();
    }
}

TEST_F(JpegReader, ReadJpegFileReadsACameraLikeLayout) {
    // Has to live through the loop, because the expected APP1 is built from it again there.
    imglib::ExifDataPtr exif = newExifData();
    addAscii(exif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "Quorvel");
    Bytes source = jpegWithExif(exif.get());
    std::string path = file(source);
    struct Case {
        int mode;
        const char *layout;
        int haveImageData;
    } cases[] = {
        {READ_META | READ_IMAGE_DATA, "E1 DB C0 C4 DA data", 1},
        {READ_IMAGE_DATA, "DB C0 C4 DA data", 1},
        {READ_META, "E1 DB C0 C4 DA", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        ResetJpgfile();
        LogCapture log;
        EXPECT_EQ(ReadJpegFile(path.c_str(), c.mode), 1);
        EXPECT_TRUE(withoutTableGrowth(log.lines()).empty());
        EXPECT_EQ(layout(), c.layout);
        EXPECT_EQ(HaveImageData, c.haveImageData);
        // E1 is the first section only when metadata is kept; otherwise index 0 is the DQT.
        if (c.mode & READ_META) {
            Bytes app1 = segment(0xE1, exifBlock(exif.get()));
            EXPECT_EQ(heldSections()[0].data, Bytes(app1.begin() + 2, app1.end()));
        }
        DiscardData();
    }
    // Three reads through ReadJpegFile must leave the file on disk byte for byte as it was.
    EXPECT_EQ(readFile(path), source);
}

// The reader appends to what the table holds and clears no flag: a read
// starts empty only because ResetJpgfile ran first.
TEST_F(JpegReader, AppendsToTheTableWithoutClearingIt) {
    Bytes file = jpeg({kDqt, sosSegment(), scanData()});
    ASSERT_EQ(readJpegBytes(file, READ_IMAGE_DATA), 1);
    // There is no reset in between on purpose. This second read asks for no image data, so a
    // HaveImageData of 1 below can only be left over from the first.
    ASSERT_EQ(readJpegBytes(file, READ_META), 1);
    EXPECT_EQ(layout(), "DB DA data DB DA");
    EXPECT_EQ(HaveImageData, 1);
}

TEST_F(JpegReader, SosAtTheEndOfTheFileGivesEmptyImageData) {
    Bytes file = jpeg({kDqt, sosSegment()});
    ASSERT_EQ(readJpegBytes(file, READ_IMAGE_DATA), 1);
    EXPECT_EQ(layout(), "DB DA data");
    // Zero bytes of image data are still held as a section and set the flag; an image is missing
    // only when there is no SOS. Its offset is then the file size, one past the last byte.
    EXPECT_EQ(heldSections().back().size, 0);
    EXPECT_EQ(heldSections().back().offset, static_cast<int>(file.size()));
    EXPECT_EQ(HaveImageData, 1);
}

// A stream over bytes in memory that reports a file length of its own and
// can be told to refuse seeking to the end: the image-data read is the one
// step that relies on both.
struct FakeStream {
    Bytes bytes;
    // Used for SEEK_END only. Reads go by the real size of bytes, so the two can disagree.
    long long reportedEnd;
    bool endSeekFails;
    // Has a default, so the aggregate is built from the three values before it and starts reading
    // at the first byte.
    long long pos = 0;

    static ssize_t read(void *cookie, char *buf, size_t size) {
        auto *s = static_cast<FakeStream *>(cookie);
        long long left = static_cast<long long>(s->bytes.size()) - s->pos;
        // A seek may have put pos past the real data, which makes left negative; returning 0
        // reports that as end of file, as at the exact end.
        if (left <= 0) return 0;
        size_t n = size < static_cast<size_t>(left) ? size : static_cast<size_t>(left);
        std::memcpy(buf, s->bytes.data() + s->pos, n);
        s->pos += static_cast<long long>(n);
        return static_cast<ssize_t>(n);
    }
    // Follows the fopencookie contract: the new position goes back through offset, and nonzero
    // means failure. With reportedEnd at size + 100, seeking to the end with offset 0 yields size
    // + 100.
    static int seek(void *cookie, off64_t *offset, int whence) {
        auto *s = static_cast<FakeStream *>(cookie);
        long long base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? s->pos : s->reportedEnd;
        // Refuses before pos is changed, so a failed seek leaves the stream where it was.
        if (whence == SEEK_END && s->endSeekFails) return -1;
        s->pos = base + *offset;
        *offset = s->pos;
        return 0;
    }

    // The stream keeps a pointer to this object, which must therefore outlive the FILE. Write and
    // close stay null, so fclose does not touch the object. fopencookie is a GNU extension.
    std::FILE *open() {
        cookie_io_functions_t io{};
        io.read = &FakeStream::read;
        io.seek = &FakeStream::seek;
        return fopencookie(this, "rb", io);
    }
};

TEST_F(JpegReader, ImageDataFailuresKeepSosLast) {
    Bytes file = jpeg({kDqt, sosSegment(), scanData()});
    const long long size = static_cast<long long>(file.size());
    // An end 100 bytes too far makes the announced rest longer than what can be read. 3LL << 30 is
    // 3221225472, above the int maximum of 2147483647, and the LL keeps the shift itself from
    // overflowing. A refused seek and an oversized rest share one message.
    struct Case {
        const char *what;
        long long reportedEnd;
        bool endSeekFails;
        const char *message;
    } cases[] = {
        {"the file ends before its length", size + 100, false, "could not read the rest of the image"},
        {"no position at the end", size, true, "could not allocate data for entire image"},
        {"more than 2 GiB behind SOS", size + (3LL << 30), false, "could not allocate data for entire image"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeStream fake{file, c.reportedEnd, c.endSeekFails};
        std::FILE *in = fake.open();
        ASSERT_NE(in, nullptr);
        ResetJpgfile();
        LogCapture log;
        EXPECT_EQ(ReadJpegSections(in, READ_META | READ_IMAGE_DATA), 0);
        std::fclose(in);
        EXPECT_EQ(log.lines(), std::vector<LogLine>{imglibLine(6, c.message)});
        // SOS was held before the image data was tried, and the failed attempt must not leave a
        // partial data section behind it.
        EXPECT_EQ(layout(), "DB DA");
        EXPECT_EQ(HaveImageData, 0);
        DiscardData();

        // Without the image data, nothing needs the file's length.
        FakeStream again{file, c.reportedEnd, c.endSeekFails};
        in = again.open();
        ResetJpgfile();
        // The same three kinds of stream now succeed. A fresh FakeStream is used because the first
        // one's position has moved.
        EXPECT_EQ(ReadJpegSections(in, READ_META), 1);
        std::fclose(in);
        EXPECT_EQ(layout(), "DB DA");
        DiscardData();
    }
}

}  // namespace

namespace {

// Copies the bytes out of the table, so the result stays valid whatever happens to the table later
// and can be compared by content.
std::vector<Held> heldIn(const imglib::OwnedSectionTable &table) {
    std::vector<Held> out;
    for (int i = 0; i < table.size(); ++i) {
        const Section_t &s = table.at(i);
        out.push_back(Held{s.Type, Bytes(s.Data, s.Data + s.Size), s.Offset, s.Size});
    }
    return out;
}

// Order matters, and the size check comes first so that indexing b is in range.
bool sameSections(const std::vector<Held> &a, const std::vector<Held> &b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].type != b[i].type || a[i].data != b[i].data || a[i].offset != b[i].offset ||
            a[i].size != b[i].size) {
            return false;
        }
    }
    return true;
}

// A table of the caller's own is filled exactly as the process-wide one,
// grows past its first five sections, leaves the process-wide table alone
// and logs nothing: its caller decides what a failure means.
TEST_F(JpegReader, ACallersOwnTableIsFilledLikeTheSharedOneQuietly) {
    const Bytes soi = bytes({0xFF, 0xD8});
    // Nine sections are kept with READ_META and ten with the image data, enough to make the table
    // grow. The padded file covers the failing path, where one DQT remains.
    const Bytes good = concat({soi, segment(0xE1, payload(std::string("Exif\0\0MM", 8), 40)),
                               segment(0xE2, payload("ICC_PROFILE", 40)), kDqt, kDqt, kSof0, kDht, kDht,
                               segment(0xFE, bytesOf("c")), sosSegment(), scanData()});
    const Bytes padded = concat({soi, kDqt, segmentAfterFill(17, 0xC0, payload("", 11)), sosSegment(), scanData()});
    for (const Bytes *file : {&good, &padded}) {
        for (int mode : {READ_META, READ_META | READ_IMAGE_DATA}) {
            SCOPED_TRACE(std::string(file == &good ? "good" : "17 fill bytes") + ", mode " + std::to_string(mode));
            ResetJpgfile();
            // The process-wide read comes first and serves as the reference. Its result, sections
            // and flag are copied before the second read, so any change to the shared state shows
            // up afterwards.
            int shared = readJpegBytes(*file, mode);
            std::vector<Held> expected = heldSections();
            int sharedHaveImageData = HaveImageData;

            // Starts after the shared read, which may log, so that the empty check below concerns
            // the second read alone.
            LogCapture log;
            std::string path = dir.file("own.jpg");
            writeFile(path, *file);
            imglib::FilePtr in(std::fopen(path.c_str(), "rb"));
            imglib::OwnedSectionTable table;
            // Compares with the shared result rather than a constant, so success and failure go
            // through the same check.
            EXPECT_EQ(imglib::readJpegSectionsInto(table.ref(), in.get(), mode), shared);
            EXPECT_TRUE(sameSections(heldIn(table), expected)) << layout();
            EXPECT_TRUE(log.lines().empty());
            EXPECT_TRUE(sameSections(heldSections(), expected)) << "the shared table is not touched";
            EXPECT_EQ(HaveImageData, sharedHaveImageData);
            DiscardData();
        }
    }
}

}  // namespace
