/*
 * Checks what WriteJpegFile puts out: the bytes of the file, the result and the log lines. A test
 * first fills the process-wide section table, mostly through the reader by way of hold, and the
 * writer then sends SOI, a new APP1 made from the given EXIF data, the kept sections and the image
 * data. Failures are provoked at every stage: a table or block refused before the file is opened,
 * a path that cannot be opened, a full file system, and a cookie stream that stops after a chosen
 * number of bytes. The table has to be emptied between files because a reset does not release the
 * sections.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "jpeg_fixture.h"
#include "jpeg_writer.h"
#include "log_capture.h"
#include "mounts.h"
#include "section_table.h"
#include "section_table_view.h"

namespace {

// These constants are whole segments: two marker bytes, two length bytes, then the payload. kDqt
// is 2 + 2 + 65 = 69 bytes long.
const Bytes kDqt = segment(0xDB, payload("", 65));
const Bytes kSof0 = segment(0xC0, payload("", 11));
const Bytes kDht = segment(0xC4, payload("", 20));
const Bytes kApp0 = segment(0xE0, payload("JFIF", 14));
// The explicit length 41 is needed because the text has a zero byte in the middle, where a plain C
// string would end.
const Bytes kXmp = segment(0xE1, payload(std::string("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta/>", 41), 41));
// 14 bytes count the zero byte behind the name and the two bytes for chunk 1 of 1; the rest is
// filled up to 90.
const Bytes kIcc = segment(0xE2, payload(std::string("ICC_PROFILE\0\1\1", 14), 90));
const Bytes kApp13 = segment(0xED, payload("Photoshop 3.0", 24));
const Bytes kApp14 = segment(0xEE, payload("Adobe", 12));
const Bytes kCom = segment(0xFE, bytesOf("a comment"));

// The APP1 segment that a file written from exif begins with.
Bytes app1Of(ExifData *exif) { return segment(0xE1, exifBlock(exif)); }

class JpegWriter : public ::testing::Test {
protected:
    TempDir dir;
    // The two blocks carry different Make texts, so a comparison of bytes shows which of them went
    // into the file.
    imglib::ExifDataPtr oldExif = newExifData();
    imglib::ExifDataPtr newExif = newExifData(EXIF_BYTE_ORDER_MOTOROLA);

    void SetUp() override {
        addAscii(oldExif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "OldMake");
        addAscii(oldExif.get(), EXIF_IFD_0, EXIF_TAG_MODEL, "OldModel");
        addAscii(newExif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "NewMake");
        // Makes sure the array exists and is empty, also for tests that add sections by hand
        // without calling hold.
        ResetJpgfile();
    }
    // The table belongs to the process and not to the fixture, so what a test still holds is
    // released here.
    void TearDown() override { DiscardData(); }

    Bytes oldApp1() { return app1Of(oldExif.get()); }

    // Fills the table the way the rewrite does: mode 3, with image data.
    void hold(const Bytes &file) {
        // This only zeroes the count, so a test that calls hold again must call DiscardData first
        // or the old section data is lost.
        ResetJpgfile();
        // A failed ASSERT leaves only this helper, and the calling test goes on.
        ASSERT_EQ(readJpegBytes(file, READ_META | READ_IMAGE_DATA), 1);
    }
};

TEST_F(JpegWriter, WritesSoiNewExifKeptSegmentsAndImageDataByteForByte) {
    Bytes source = jpeg({kApp0, oldApp1(), kDqt, kSof0, kDht, sosSegment(), scanData()});
    hold(source);
    std::string out = dir.file("out.jpg");
    LogCapture log;
    EXPECT_EQ(WriteJpegFile(out.c_str(), newExif.get()), 1);
    EXPECT_TRUE(log.lines().empty());
    // APP0 is gone and the new APP1 stands directly behind SOI.
    Bytes expected = jpeg({app1Of(newExif.get()), kDqt, kSof0, kDht, sosSegment(), scanData()});
    EXPECT_EQ(readFile(out), expected);

    // The table is left as it was: the same file can be written again, even
    // over the very file it was read from.
    EXPECT_EQ(layout(), "E1 DB C0 C4 DA data");
    // The flag has to survive the write as well, since the writer refuses a table without it and
    // the second write below would fail.
    EXPECT_EQ(HaveImageData, 1);
    std::string same = dir.file("same.jpg");
    // The old file has an APP0 segment and one EXIF entry more than the new one, so old bytes
    // would remain at the end if the write did not truncate it.
    writeFile(same, source);
    EXPECT_EQ(WriteJpegFile(same.c_str(), newExif.get()), 1);
    EXPECT_EQ(readFile(same), expected);
}

// Held APP0 and EXIF APP1 sections never go out again, wherever they stand;
// XMP and every other kept segment go out in their order.
TEST_F(JpegWriter, NoOldExifSurvivesWhereverItStood) {
    // Only the signature and its two zero bytes are real here; plain text follows. The segment
    // must be dropped for its signature, even though it holds no valid EXIF block.
    Bytes oldExif2 = segment(0xE1, concat({bytesOf("Exif"), Bytes{0, 0}, bytesOf("second old block")}));
    struct Case {
        const char *what;
        std::vector<Bytes> source;    // segments between SOI and SOS
        std::vector<Bytes> expected;  // segments behind the new APP1
    } cases[] = {
        {"XMP before EXIF", {kApp0, kXmp, oldApp1(), kDqt}, {kXmp, kDqt}},
        {"ICC profile before EXIF", {kApp0, kIcc, oldApp1(), kDqt}, {kIcc, kDqt}},
        {"EXIF first, no APP0", {oldApp1(), kDqt, kSof0}, {kDqt, kSof0}},
        {"two EXIF segments", {oldApp1(), kCom, oldExif2, kDqt}, {kCom, kDqt}},
        {"no EXIF at all", {kDqt, kSof0, kDht}, {kDqt, kSof0, kDht}},
        {"metadata kept in file order",
         {kCom, kApp13, kXmp, kIcc, oldApp1(), kApp14, kDqt},
         {kCom, kApp13, kXmp, kIcc, kApp14, kDqt}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The segments come from a vector in the case, so the file is joined piece by piece: SOI,
        // the segments, then SOS with the scan data.
        Bytes source{0xFF, 0xD8};
        for (const Bytes &s : c.source) source.insert(source.end(), s.begin(), s.end());
        source = concat({source, sosSegment(), scanData()});
        Bytes expected = jpeg({app1Of(newExif.get())});
        for (const Bytes &s : c.expected) expected.insert(expected.end(), s.begin(), s.end());
        expected = concat({expected, sosSegment(), scanData()});

        hold(source);
        std::string out = dir.file("out.jpg");
        EXPECT_EQ(WriteJpegFile(out.c_str(), newExif.get()), 1);
        EXPECT_EQ(readFile(out), expected);
        // The next round calls hold again, whose reset would forget these sections without freeing
        // them.
        DiscardData();
    }
}

// The same for a table built by hand: APP0 and APP1 are left out by their
// type at any index, XMP goes out as APP1.
TEST_F(JpegWriter, LeavesOutApp0AndApp1AtAnyIndex) {
    // Section data in the table begins with the length field. The two marker bytes are cut off
    // because the type passed to holdSection stands for them.
    Bytes app0Data(kApp0.begin() + 2, kApp0.end());
    Bytes old = oldApp1();
    Bytes app1Data(old.begin() + 2, old.end());
    holdSection(0xE0, app0Data);
    holdSection(0xDB, Bytes(kDqt.begin() + 2, kDqt.end()));
    holdSection(0xE1, app1Data);
    holdSection(0xE0, app0Data);
    // In the table XMP has a type of its own, which is how the writer can keep it while it leaves
    // out 0xE1. In the file both have the marker FF E1.
    holdSection(XMP_MARKER, Bytes(kXmp.begin() + 2, kXmp.end()));
    Bytes sos = sosSegment();
    holdSection(0xDA, Bytes(sos.begin() + 2, sos.end()));
    // Image data is no segment: it has no length field and goes out without a marker in front.
    holdSection(IMAGE_DATA_MARKER, scanData());
    // No reader ran here to set the flag, and without it the writer would refuse the table.
    HaveImageData = 1;
    std::string out = dir.file("out.jpg");
    EXPECT_EQ(WriteJpegFile(out.c_str(), newExif.get()), 1);
    EXPECT_EQ(readFile(out), jpeg({app1Of(newExif.get()), kDqt, kXmp, sosSegment(), scanData()}));
}

// The APP1 length counts itself: N + 2, high byte first. A block that does
// not fit 16 bits is refused before anything is opened.
TEST_F(JpegWriter, App1LengthFieldAndTheLargestBlock) {
    Bytes source = jpeg({kDqt, sosSegment(), scanData()});
    // The high and low bytes are those of size + 2: 998 gives 1000 = 0x03E8 and 65532 gives 65534
    // = 0xFFFE. 65534 would give 65536, one more than 16 bits can hold.
    struct Case {
        unsigned size;
        bool fits;
        unsigned char high, low;
    } cases[] = {{998, true, 0x03, 0xE8}, {65532, true, 0xFF, 0xFE}, {65534, false, 0, 0}, {70000, false, 0, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE("block of " + std::to_string(c.size) + " bytes");
        imglib::ExifDataPtr exif = exifDataOfSize(c.size);
        Bytes block = exifBlock(exif.get());
        // The cases lie close to the limit, so a block of a slightly different size would test the
        // wrong side of it.
        ASSERT_EQ(block.size(), c.size);
        hold(source);
        std::string out = dir.file("out" + std::to_string(c.size) + ".jpg");
        LogCapture log;
        int result = WriteJpegFile(out.c_str(), exif.get());
        if (c.fits) {
            EXPECT_EQ(result, 1);
            EXPECT_TRUE(log.lines().empty());
            Bytes written = readFile(out);
            // Guards the two index reads below: bytes 0 and 1 are SOI, 2 and 3 the APP1 marker, 4
            // and 5 the length.
            ASSERT_GT(written.size(), 6u);
            EXPECT_EQ(written[4], c.high);
            EXPECT_EQ(written[5], c.low);
            EXPECT_EQ(written, concat({Bytes{0xFF, 0xD8, 0xFF, 0xE1, c.high, c.low}, block, kDqt, sosSegment(),
                                       scanData()}));
        } else {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(log.lines(), std::vector<LogLine>{imglibLine(
                                       6, "EXIF data too large for APP1: " + std::to_string(c.size) + " bytes")});
            EXPECT_FALSE(fileExists(out));
            // Nor is an existing file at the path opened and truncated.
            writeFile(out, Bytes{1, 2, 3});
            EXPECT_EQ(WriteJpegFile(out.c_str(), exif.get()), 0);
            EXPECT_EQ(readFile(out), (Bytes{1, 2, 3}));
        }
        DiscardData();
    }
}

TEST_F(JpegWriter, AnEmptySerialisationWritesSixBytesAndFails) {
    hold(jpeg({kDqt, sosSegment(), scanData()}));
    std::string out = dir.file("out.jpg");
    LogCapture log;
    // libexif serialises no data at all to a block of size 0.
    EXPECT_EQ(WriteJpegFile(out.c_str(), nullptr), 0);
    EXPECT_EQ(log.lines(), std::vector<LogLine>{imglibLine(6, "Error writing to file " + out + "\n")});
    // SOI, the APP1 marker and a length of 0 + 2, which counts only itself. The writer leaves this
    // partial file in place, so a caller that must keep a photo whole cannot write straight over
    // it.
    EXPECT_EQ(readFile(out), (Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x02}));
}

TEST_F(JpegWriter, RefusesATableWithoutImageDataAndLeavesTheFileAlone) {
    Bytes source = jpeg({oldApp1(), kDqt, sosSegment(), scanData()});
    std::string out = dir.file("out.jpg");
    writeFile(out, source);
    // -1 is no read mode; it stands for not reading at all, which leaves the table empty after the
    // reset.
    for (int mode : {-1, READ_META}) {
        SCOPED_TRACE(mode < 0 ? "empty table" : "read without image data");
        ResetJpgfile();
        if (mode >= 0) {
            ASSERT_EQ(readJpegBytes(source, mode), 1);
        }
        LogCapture log;
        EXPECT_EQ(WriteJpegFile(out.c_str(), newExif.get()), 0);
        EXPECT_EQ(log.lines(), std::vector<LogLine>{imglibLine(6, "Can't write back - didn't read all")});
        // The contents are unchanged, so the refusal comes before the file is opened and
        // truncated.
        EXPECT_EQ(readFile(out), source);
        DiscardData();
    }
}

TEST_F(JpegWriter, UnopenablePathIsReported) {
    hold(jpeg({kDqt, sosSegment(), scanData()}));
    std::string missing = dir.file("no/such/dir/out.jpg");
    LogCapture log;
    EXPECT_EQ(WriteJpegFile(missing.c_str(), newExif.get()), 0);
    EXPECT_EQ(log.lines(), std::vector<LogLine>{imglibLine(6, "Could not open file for write: " + missing)});
    // The writer does not create missing folders on the way to the file.
    EXPECT_FALSE(fileExists(dir.file("no")));
    // A folder is not a regular file, and says so.
    log.clear();
    EXPECT_EQ(WriteJpegFile(dir.path().c_str(), newExif.get()), 0);
    // Two lines: the first gives the reason, the second is the same line that a missing folder
    // causes above.
    EXPECT_EQ(log.lines(), (std::vector<LogLine>{imglibLine(6, "Not a regular file: " + dir.path()),
                                                 imglibLine(6, "Could not open file for write: " + dir.path())}));
}

// A file system with no room left takes every byte into the stream's
// buffer and fails each write to the file: a small file fails when it is
// closed, a section larger than the buffer fails as it is written.
TEST_F(JpegWriter, AFullDeviceFailsTheWrite) {
    FullFileSystem fs;
    if (!fs.mounted()) GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    std::string fullPath = fs.file("out.jpg");
    // The pointer stays valid because fullPath lives to the end of the test and is not changed.
    const char *full = fullPath.c_str();
    {
        // The whole file fits into the stream's buffer, so no single section write fails and the
        // error line is the one for the close.
        hold(jpeg({kDqt, sosSegment(), scanData()}));
        LogCapture log;
        EXPECT_EQ(WriteJpegFile(full, newExif.get()), 0);
        EXPECT_EQ(log.lines(), std::vector<LogLine>{imglibLine(6, "Error writing to file " + fullPath + "\n")});
        DiscardData();
    }
    // 60000 payload bytes and the length field make the 60002 bytes the log line expects. The
    // segment comes first in the file, hence section 0.
    Bytes bigIcc = segment(0xE2, payload("ICC_PROFILE", 60000));
    // 100000 bytes and the two of the EOI marker make 100002, with no length field to add. DQT is
    // section 0 and SOS section 1, so the image data is section 2.
    Bytes bigScan = concat({payload("", 100000), Bytes{0xFF, 0xD9}});
    struct Case {
        const char *what;
        Bytes file;
        std::string line;
    } cases[] = {
        {"a large middle section", jpeg({bigIcc, kDqt, sosSegment(), scanData()}),
         "write section 0 failed expect 60002 actual "},
        {"large image data", jpeg({kDqt, sosSegment(), bigScan}), "write section 2 failed expect 100002 actual "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        hold(c.file);
        LogCapture log;
        EXPECT_EQ(WriteJpegFile(full, newExif.get()), 0);
        std::vector<LogLine> lines = log.lines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].priority, 3);
        EXPECT_EQ(lines[0].tag, "IMGLIB");
        // rfind with position 0 tests for a prefix. The number behind "actual" is left out because
        // it depends on how much the buffer passed on before the failure.
        EXPECT_EQ(lines[0].text.rfind(c.line, 0), 0u) << lines[0].text;
        DiscardData();
    }
}

// An output stream that takes a given number of bytes and then fails every
// write, and whose close can be made to fail. Unbuffered, so each failure
// shows at the call that caused it.
struct Sink {
    // The state is static because the stream is opened with a null cookie, so the callbacks get no
    // object to work on. A test must set all three before each run.
    static std::size_t limit;
    static bool closeFails;
    static Bytes written;

    static ssize_t write(void *, const char *buf, size_t size) {
        // Both values are unsigned, so written must never be longer than limit: it is cleared
        // whenever a new limit is set.
        std::size_t room = limit - written.size();
        std::size_t n = size < room ? size : room;
        written.insert(written.end(), buf, buf + n);
        // A write that crosses the limit is cut short, and once no room is left the result is 0,
        // which is how a cookie write function reports an error. With limit 3, three bytes are
        // stored and the fourth fails.
        if (n == 0) errno = ENOSPC;
        return static_cast<ssize_t>(n);
    }
    // A failing close callback makes fclose report an error even though every byte was taken.
    static int close(void *) { return closeFails ? -1 : 0; }
    static std::FILE *open(const char *) {
        // The callbacks that are not set stay null; the writer needs only write and close.
        cookie_io_functions_t io{};
        io.write = &Sink::write;
        io.close = &Sink::close;
        std::FILE *f = fopencookie(nullptr, "wb", io);
        // The buffering has to be chosen before the first write to the stream. With a buffer, a
        // failure would show only at a later flush and the cases could not name the step that
        // failed.
        if (f != nullptr) setvbuf(f, nullptr, _IONBF, 0);
        return f;
    }
};
std::size_t Sink::limit = 0;
bool Sink::closeFails = false;
Bytes Sink::written;

TEST_F(JpegWriter, EachFailingWriteIsCaughtWhereItHappens) {
    Bytes source = jpeg({kApp0, oldApp1(), kDqt, kSof0, sosSegment(), scanData()});
    hold(source);
    // Fixes the section numbers in the expected log lines: DQT is 1, SOF0 2, SOS 3 and the image
    // data 4. The old EXIF section is number 0 and is counted although it is not written.
    ASSERT_EQ(layout(), "E1 DB C0 DA data");
    const Bytes app1 = app1Of(newExif.get());
    const Bytes expected = jpeg({app1, kDqt, kSof0, sosSegment(), scanData()});
    // SOI, the APP1 marker and the length field take two bytes each, so the block starts at offset
    // 6.
    const std::size_t block = 6;                      // first byte of the EXIF block
    // SOI comes before the APP1 segment, hence the 2. Each later offset adds the size of the
    // segment before it.
    const std::size_t dqt = 2 + app1.size();          // the DQT marker
    const std::size_t sof0 = dqt + kDqt.size();       // the SOF0 marker
    const std::size_t sos = sof0 + kSof0.size();      // the SOS marker
    const std::size_t image = sos + sosSegment().size();
    const std::string head = "Error writing to file sink.jpg";
    // The message has two forms: markers and length bytes report it without a newline, the EXIF
    // block and the close with one.
    const std::string tail = head + "\n";
    // The size leaves out the two marker bytes, which are written separately. With the limit at
    // dqt + 12 the marker and 10 of the 67 data bytes go out, giving "write section 1 failed
    // expect 67 actual 10".
    auto section = [](int index, std::size_t size, std::size_t actual) {
        return imglibLine(3, "write section " + std::to_string(index) + " failed expect " + std::to_string(size) +
                                 " actual " + std::to_string(actual));
    };
    struct Case {
        const char *what;
        // The number of bytes the stream takes before it fails, so also the offset of the first
        // byte that is lost.
        std::size_t limit;
        // The stream is closed after a failed write too, and a failing close adds its own line.
        // That is why two cases expect two lines, while the last case, with room for everything,
        // expects only the one from the close.
        bool closeFails;
        std::vector<LogLine> lines;
    } cases[] = {
        {"SOI and APP1 marker", 0, false, {imglibLine(6, head)}},
        {"SOI and APP1 marker, half written", 3, false, {imglibLine(6, head)}},
        {"SOI and APP1 marker, then the close fails too", 2, true, {imglibLine(6, head), imglibLine(6, tail)}},
        {"first length byte", 4, false, {imglibLine(6, head)}},
        {"second length byte", 5, false, {imglibLine(6, head)}},
        {"EXIF block", block, false, {imglibLine(6, tail)}},
        {"EXIF block, all but its last byte", dqt - 1, false, {imglibLine(6, tail)}},
        {"EXIF block, then the close fails too", block + 3, true, {imglibLine(6, tail), imglibLine(6, tail)}},
        {"a middle section's marker", dqt, false, {imglibLine(6, head)}},
        {"a middle section's marker code", dqt + 1, false, {imglibLine(6, head)}},
        {"DQT data", dqt + 2 + 10, false, {section(1, kDqt.size() - 2, 10)}},
        {"SOF0 data, nothing of it", sof0 + 2, false, {section(2, kSof0.size() - 2, 0)}},
        {"SOS data", sos + 2 + 7, false, {section(3, sosSegment().size() - 2, 7)}},
        {"image data", image + 3, false, {section(4, scanData().size(), 3)}},
        {"the final close", expected.size(), true, {imglibLine(6, tail)}},
    };
    // Writes through the cookie stream instead of a file.
    struct SinkOutput : imglib::OutputFile {
        // The writer opens its output through this method, so the real writing code runs against
        // the sink and no file named sink.jpg is made.
        std::FILE *open(const char *path) override { return Sink::open(path); }
    } sink;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Sink::limit = c.limit;
        Sink::closeFails = c.closeFails;
        // Has to happen along with the new limit, or the room computed in Sink::write would start
        // from the bytes of the previous case.
        Sink::written.clear();
        LogCapture log;
        EXPECT_EQ(imglib::writeJpegFileWith("sink.jpg", newExif.get(), sink), 0);
        EXPECT_EQ(log.lines(), c.lines);
        // Nothing is written after the failing write.
        EXPECT_EQ(Sink::written, Bytes(expected.begin(), expected.begin() + static_cast<long>(c.limit)));
    }
    // Counter-check: with exactly enough room and a close that works, the same stream gives a full
    // file and no log line, so the failures above come from the limit and the close alone.
    Sink::limit = expected.size();
    Sink::closeFails = false;
    Sink::written.clear();
    LogCapture log;
    EXPECT_EQ(imglib::writeJpegFileWith("sink.jpg", newExif.get(), sink), 1);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(Sink::written, expected);
}

}  // namespace
