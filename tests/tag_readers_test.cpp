/*
 * Checks what the four tag readers return and log for entries of every kind, and how getIfd maps
 * selectors. Most tests build libexif data in memory, hand it to a HeldExif for a handle and call
 * the readers through a fake JNI environment. They run once for each byte order, and the expected
 * values are the same in both. Results and captured log lines are checked together, because a
 * failure value can equal a stored one and then only the log tells them apart. The last tests
 * cover bad handles, a handle without data and a photo read from disk.
 */
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "exif_handle.h"
#include "ifd_selector.h"
#include "fake_jni.h"
#include "held_exif.h"
#include "jpeg_fixture.h"
#include "log_capture.h"

namespace {

// The caller's numbering, which differs from libexif's own: there 1 is IFD1 and 2 is the EXIF IFD.
// Passing a selector on without getIfd would read the wrong IFD.
const int kSelectorIfd0 = 0, kSelectorExif = 1, kSelectorInterop = 2, kSelectorGps = 3,
          kSelectorIfd1 = 4;
// kPrivateTag serves wherever the tag itself does not matter; tests store it in several IFDs and
// in many formats.
const int kExposureTime = 0x829A, kExposureBias = 0x9204, kShutterSpeed = 0x9201,
          kDescription = 0x010E, kOrientation = 0x0112, kPrivateTag = 0x9999;

// What the four readers give for one tag, with the lines they logged.
struct Reads {
    const std::string *text;  // null for a null jstring
    jint integer;
    float single;
    double dbl;
};

// The state shared by the parameterised tests. Entries go into exif first, and the first read
// through held() turns it into a handle.
class TagReaders : public ::testing::TestWithParam<ExifByteOrder> {
protected:
    FakeJni jni;
    LogCapture log;
    // Calls GetParam() because order is declared below and is not yet set when this member is
    // initialised.
    imglib::ExifDataPtr exif = newExifData(GetParam());
    ExifByteOrder order = GetParam();

    // The handle is made once the test has added its entries.
    HeldExif &held() {
        // Moves exif away on the first call, so entries must be added before any read. Later calls
        // return the same handle.
        if (!held_) held_ = std::make_unique<HeldExif>(std::move(exif));
        return *held_;
    }

    // Passes a null jstring on as a null pointer, so a test can tell a missing text from an empty
    // one.
    const std::string *text(jint selector, jint tag) {
        jstring s = getExifTagString(jni.env(), nullptr, held().handle(), selector, tag);
        return s == nullptr ? nullptr : jni.text(s);
    }
    jint integer(jint selector, jint tag) {
        return getExifTagInt(jni.env(), nullptr, held().handle(), selector, tag);
    }
    // Calls all four readers on the same tag, so one check covers the failure value of each.
    Reads all(jint handle, jint selector, jint tag) {
        jstring s = getExifTagString(jni.env(), nullptr, handle, selector, tag);
        return Reads{s == nullptr ? nullptr : jni.text(s),
                     getExifTagInt(jni.env(), nullptr, handle, selector, tag),
                     getExifTagFloat(jni.env(), nullptr, handle, selector, tag),
                     getExifTagDouble(jni.env(), nullptr, handle, selector, tag)};
    }
    Reads all(jint selector, jint tag) { return all(held().handle(), selector, tag); }

private:
    // Declared last and so destroyed first, while jni and log still exist.
    std::unique_ptr<HeldExif> held_;
};

// Becomes the end of each test's name, which may hold only letters, digits and underscores.
std::string orderName(const ::testing::TestParamInfo<ExifByteOrder> &p) {
    return p.param == EXIF_BYTE_ORDER_INTEL ? "Intel" : "Motorola";
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, TagReaders,
                         ::testing::Values(EXIF_BYTE_ORDER_INTEL, EXIF_BYTE_ORDER_MOTOROLA), orderName);

TEST(IfdSelector, MapsTheCallersNumberingToLibexifsAndAnythingElseToCount) {
    EXPECT_EQ(getIfd(0), EXIF_IFD_0);
    EXPECT_EQ(getIfd(1), EXIF_IFD_EXIF);
    EXPECT_EQ(getIfd(2), EXIF_IFD_INTEROPERABILITY);
    EXPECT_EQ(getIfd(3), EXIF_IFD_GPS);
    EXPECT_EQ(getIfd(4), EXIF_IFD_1);
    // The nearest numbers on both sides of the range and the extremes. EXIF_IFD_COUNT is one past
    // libexif's last IFD, so it names none.
    for (int outside : {5, 6, 100, INT_MAX, -1, -4, INT_MIN}) {
        EXPECT_EQ(getIfd(outside), EXIF_IFD_COUNT) << outside;
    }
}

TEST_P(TagReaders, EachSelectorReadsItsOwnIfdOnly) {
    struct {
        ExifIfd ifd;
        int selector;
        const char *text;
    } ifds[] = {{EXIF_IFD_0, kSelectorIfd0, "in IFD0"},
                {EXIF_IFD_EXIF, kSelectorExif, "in EXIF"},
                {EXIF_IFD_INTEROPERABILITY, kSelectorInterop, "in Interop"},
                {EXIF_IFD_GPS, kSelectorGps, "in GPS"},
                {EXIF_IFD_1, kSelectorIfd1, "in IFD1"}};
    // The same tag goes into all five IFDs with a different text in each, so a reader that looks
    // in the wrong one returns the wrong text instead of nothing.
    for (const auto &i : ifds) addAscii(exif.get(), i.ifd, kPrivateTag, i.text);
    // Orientation only in IFD1: not found through any other selector.
    addRawEntry(exif.get(), EXIF_IFD_1, kOrientation, EXIF_FORMAT_SHORT, 1, shortBytes(order, {6}));

    for (const auto &i : ifds) {
        const std::string *t = text(i.selector, kPrivateTag);
        ASSERT_NE(t, nullptr) << i.text;
        EXPECT_EQ(*t, i.text);
    }
    EXPECT_EQ(integer(kSelectorIfd1, kOrientation), 6);
    for (int selector : {kSelectorIfd0, kSelectorExif, kSelectorInterop, kSelectorGps}) {
        Reads r = all(selector, kOrientation);
        // An absent tag gives null for text and -1 from each numeric reader.
        EXPECT_EQ(r.text, nullptr);
        EXPECT_EQ(r.integer, -1);
        EXPECT_EQ(r.single, -1.0f);
        EXPECT_EQ(r.dbl, -1.0);
    }
    EXPECT_TRUE(log.lines().empty()) << "an absent tag logs nothing";
}

TEST_P(TagReaders, SelectorsOutsideTheFiveIfdsFindNothingAndLogNothing) {
    // Both entries are in IFD0, so a reader that fell back to selector 0 for an unknown number
    // would find them and fail the test.
    addAscii(exif.get(), EXIF_IFD_0, kPrivateTag, "x");
    addRawEntry(exif.get(), EXIF_IFD_0, kOrientation, EXIF_FORMAT_SHORT, 1, shortBytes(order, {1}));
    for (int selector : {5, 6, 255, INT_MAX, -1, INT_MIN}) {
        for (int tag : {kPrivateTag, kOrientation}) {
            Reads r = all(selector, tag);
            EXPECT_EQ(r.text, nullptr) << selector;
            EXPECT_EQ(r.integer, -1) << selector;
            EXPECT_EQ(r.single, -1.0f) << selector;
            EXPECT_EQ(r.dbl, -1.0) << selector;
        }
    }
    EXPECT_TRUE(log.lines().empty());
}

TEST_P(TagReaders, TagNumbersBeyondSixteenBitsNameNoEntry) {
    addRawEntry(exif.get(), EXIF_IFD_0, kOrientation, EXIF_FORMAT_SHORT, 1, shortBytes(order, {1}));
    // The low 16 bits of kOrientation + 0x10000 are 0x0112 again. A reader that cut the number to
    // 16 bits would find the stored Orientation and return 1 instead of -1.
    for (int tag : {kOrientation + 0x10000, -1, INT_MIN, INT_MAX}) {
        EXPECT_EQ(integer(kSelectorIfd0, tag), -1) << tag;
        EXPECT_EQ(text(kSelectorIfd0, tag), nullptr) << tag;
    }
    EXPECT_TRUE(log.lines().empty());
}

// libexif renders an exposure time as "1/160 sec." and an exposure bias as "-0.33 EV". The reader
// drops the suffix that belongs to the tag, whichever IFD holds it, and leaves the same words
// alone in other tags. In the bias rows the bytes are signed: 0xFFFFFFFF over 3 is -1/3, and
// 0x80000000 over 1 is -2147483648.
TEST_P(TagReaders, UnitSuffixesAreCutForTheirOwnTagInAnyIfd) {
    struct Case {
        const char *what;
        ExifIfd ifd;
        int selector;
        int tag;
        ExifFormat format;
        unsigned long components;
        Bytes data;
        const char *expected;
    } cases[] = {
        {"ExposureTime", EXIF_IFD_EXIF, kSelectorExif, kExposureTime, EXIF_FORMAT_RATIONAL, 1,
         rationalBytes(order, {{1, 160}}), "1/160"},
        {"ExposureTime of whole seconds", EXIF_IFD_EXIF, kSelectorExif, kExposureTime,
         EXIF_FORMAT_RATIONAL, 1, rationalBytes(order, {{2, 1}}), "2"},
        {"ExposureTime, longest rendering", EXIF_IFD_EXIF, kSelectorExif, kExposureTime,
         EXIF_FORMAT_RATIONAL, 1, rationalBytes(order, {{1, 4294967295u}}), "1/4294967295"},
        {"ExposureTime in IFD0", EXIF_IFD_0, kSelectorIfd0, kExposureTime, EXIF_FORMAT_RATIONAL, 1,
         rationalBytes(order, {{1, 8}}), "1/8"},
        {"ExposureBiasValue", EXIF_IFD_EXIF, kSelectorExif, kExposureBias, EXIF_FORMAT_SRATIONAL, 1,
         rationalBytes(order, {{0xFFFFFFFFu, 3}}), "-0.33"},
        {"ExposureBiasValue in GPS", EXIF_IFD_GPS, kSelectorGps, kExposureBias,
         EXIF_FORMAT_SRATIONAL, 1, rationalBytes(order, {{0x80000000u, 1}}), "-2147483648.00"},
        // ShutterSpeedValue renders with both suffixes and keeps them.
        {"another tag", EXIF_IFD_EXIF, kSelectorExif, kShutterSpeed, EXIF_FORMAT_SRATIONAL, 1,
         rationalBytes(order, {{0xFFFFFFFFu, 3}}), "-0.33 EV (1 sec.)"},
        {"a text tag holding both", EXIF_IFD_0, kSelectorIfd0, kDescription, EXIF_FORMAT_ASCII, 12,
         bytesOf(std::string("1 sec. 2 EV") + '\0'), "1 sec. 2 EV"},
        // libexif renders an ExposureTime that is not RATIONAL as nothing.
        {"ExposureTime as ASCII", EXIF_IFD_EXIF, kSelectorExif, kExposureTime, EXIF_FORMAT_ASCII, 7,
         bytesOf(std::string("1 sec.") + '\0'), ""},
    };
    for (const Case &c : cases) {
        // Each case gets data and a handle of its own, since several store the same tag in the
        // same IFD.
        imglib::ExifDataPtr one = newExifData(order);
        addRawEntry(one.get(), c.ifd, c.tag, c.format, c.components, c.data);
        HeldExif h(std::move(one));
        jstring s = getExifTagString(jni.env(), nullptr, h.handle(), c.selector, c.tag);
        // Holds for the last case too: nothing to render gives an empty string, not null.
        ASSERT_NE(s, nullptr) << c.what;
        EXPECT_EQ(*jni.text(s), c.expected) << c.what;
    }
    EXPECT_TRUE(log.lines().empty());
}

TEST_P(TagReaders, TextIsCutToItsFirst24Characters) {
    // Thirty characters lose their last six. The second text has exactly 24 and must stay whole,
    // which catches a limit that is off by one.
    addAscii(exif.get(), EXIF_IFD_0, kDescription, "123456789012345678901234567890");
    addAscii(exif.get(), EXIF_IFD_0, kPrivateTag, "exactly 24 characters ok");
    EXPECT_EQ(*text(kSelectorIfd0, kDescription), "123456789012345678901234");
    EXPECT_EQ(*text(kSelectorIfd0, kPrivateTag), "exactly 24 characters ok");
}

// NewStringUTF takes modified UTF-8, so the reader has to convert what a camera stored. A byte
// that is not valid UTF-8 becomes U+FFFD (EF BF BD), and a character beyond U+FFFF becomes two
// surrogates of three bytes each. The last case shows that the cut comes first: 23 letters and the
// lone byte E2 make 24 bytes, and replacing E2 gives 26, so the limit counts stored bytes and not
// those handed to the VM.
TEST_P(TagReaders, TextReachesTheVmAsValidModifiedUtf8) {
    struct {
        int tag;
        std::string stored;
        std::string expected;
    } cases[] = {
        {0x010F, "Caf\xE9 \xC4", "Caf\xEF\xBF\xBD \xEF\xBF\xBD"},              // Latin-1
        {0x0110, "Zo\xC3\xAB \xE6\x97\xA5", "Zo\xC3\xAB \xE6\x97\xA5"},        // valid UTF-8
        {0x0131, "\xF0\x9F\x98\x80!", "\xED\xA0\xBD\xED\xB8\x80!"},            // U+1F600
        // The 24-byte cut falls inside the euro sign's three bytes.
        {0x013B, std::string(23, 'a') + "\xE2\x82\xAC", std::string(23, 'a') + "\xEF\xBF\xBD"},
    };
    for (const auto &c : cases) addAscii(exif.get(), EXIF_IFD_0, c.tag, c.stored);
    for (const auto &c : cases) {
        const std::string *t = text(kSelectorIfd0, c.tag);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(*t, c.expected) << c.tag;
    }
    // Covers every string made in this test, including any that the comparisons above would not
    // show.
    EXPECT_EQ(jni.invalidNewStrings(), 0);
}

// The expected numbers show how each width reaches a jint. Values of one and two bytes are not
// sign-extended, so SSHORT 0xFFFF reads as 65535 and SBYTE 0xFF as 255. Four bytes keep their
// bits, so LONG 0x80000000 reads as INT_MIN and 0xFFFFFFFF as -1.
TEST_P(TagReaders, IntegersComeFromTheFirstComponentInTheDatasByteOrder) {
    struct Case {
        int tag;
        ExifFormat format;
        unsigned long components;
        Bytes data;
        jint expected;
    } cases[] = {
        {0x9000, EXIF_FORMAT_SHORT, 1, inOrder(order, {0x01, 0x02}), 258},
        {0x9001, EXIF_FORMAT_SHORT, 3, shortBytes(order, {7, 8, 9}), 7},
        {0x9002, EXIF_FORMAT_SSHORT, 1, shortBytes(order, {0xFFFF}), 65535},
        {0x9003, EXIF_FORMAT_LONG, 1, inOrder(order, {0x01, 0x02, 0x03, 0x04}), 0x01020304},
        {0x9004, EXIF_FORMAT_LONG, 1, longBytes(order, {0x80000000u}), INT_MIN},
        {0x9005, EXIF_FORMAT_LONG, 2, longBytes(order, {0xFFFFFFFFu, 5}), -1},
        {0x9006, EXIF_FORMAT_SLONG, 1, longBytes(order, {static_cast<uint32_t>(-70000)}), -70000},
        {0x9007, EXIF_FORMAT_BYTE, 1, Bytes{200}, 200},
        {0x9008, EXIF_FORMAT_BYTE, 4, Bytes{2, 2, 0, 0}, 2},
        {0x9009, EXIF_FORMAT_SBYTE, 1, Bytes{0xFF}, 255},
    };
    // A loop of its own, because the first read moves exif into the handle and nothing can be
    // added after that.
    for (const Case &c : cases) addRawEntry(exif.get(), EXIF_IFD_EXIF, c.tag, c.format, c.components, c.data);
    for (const Case &c : cases) EXPECT_EQ(integer(kSelectorExif, c.tag), c.expected) << std::hex << c.tag;
    // One case stores 0xFFFFFFFF, which reads as the same -1 that an absent tag gives.
    EXPECT_TRUE(log.lines().empty()) << "values of -1 log nothing";
}

TEST_P(TagReaders, FloatsAndDoublesComeFromTheFirstComponent) {
    // 2.5f is 0x40200000; -1.25 is 0xBFF4000000000000.
    addRawEntry(exif.get(), EXIF_IFD_EXIF, 0x9000, EXIF_FORMAT_FLOAT, 1, inOrder(order, {0x40, 0x20, 0, 0}));
    // Each double is put in byte order by itself and the two are then joined. Ordering all sixteen
    // bytes at once would swap the values in one of the orders, and the test would read 100.0 as
    // the first.
    Bytes twoDoubles = inOrder(order, {0xBF, 0xF4, 0, 0, 0, 0, 0, 0});
    Bytes second = inOrder(order, {0x40, 0x59, 0, 0, 0, 0, 0, 0});  // 100.0
    twoDoubles.insert(twoDoubles.end(), second.begin(), second.end());
    addRawEntry(exif.get(), EXIF_IFD_EXIF, 0x9001, EXIF_FORMAT_DOUBLE, 2, twoDoubles);
    addRawEntry(exif.get(), EXIF_IFD_EXIF, 0x9002, EXIF_FORMAT_DOUBLE, 1, inOrder(order, {0xBF, 0xF0, 0, 0, 0, 0, 0, 0}));

    EXPECT_EQ(getExifTagFloat(jni.env(), nullptr, held().handle(), kSelectorExif, 0x9000), 2.5f);
    EXPECT_EQ(getExifTagDouble(jni.env(), nullptr, held().handle(), kSelectorExif, 0x9001), -1.25);
    // A stored -1.0 reads like an absent tag; only the silent log differs.
    EXPECT_EQ(getExifTagDouble(jni.env(), nullptr, held().handle(), kSelectorExif, 0x9002), -1.0);
    EXPECT_TRUE(log.lines().empty());
}

// One bit for each reader, so a case can name several: kText | kFloat | kDouble is 13, and all
// four make 15.
enum ReaderBits { kText = 1, kInt = 2, kFloat = 4, kDouble = 8, kAll = 15 };

// One entry to store and the readers that must turn it down.
struct FormatCase {
    const char *what;
    ExifFormat format;
    unsigned long components;
    Bytes data;
    // Only the readers named here are called. One left out is not checked at all, so a missing bit
    // does not claim that the reader succeeds.
    int refusedBy;  // ReaderBits
};

// Every reader that should refuse the entry gives its failure value and
// logs its own message, once.
void expectRefusals(FakeJni &jni, LogCapture &log, ExifByteOrder order, const FormatCase &c) {
    // Adds the case's name to each failure, since all cases share the same checks.
    SCOPED_TRACE(c.what);
    imglib::ExifDataPtr one = newExifData(order);
    addRawEntry(one.get(), EXIF_IFD_EXIF, kPrivateTag, c.format, c.components, c.data);
    HeldExif h(std::move(one));
    // Drops what earlier cases and the set-up logged, so that only the reads below are compared.
    log.clear();
    std::vector<LogLine> expected;
    if (c.refusedBy & kText) {
        EXPECT_EQ(getExifTagString(jni.env(), nullptr, h.handle(), kSelectorExif, kPrivateTag), nullptr);
        // Priority 6 is Android's error level. The expected lines are collected in the order of
        // the calls, which the comparison at the end depends on.
        expected.push_back(imglibLine(6, "NG - Not a String type"));
    }
    if (c.refusedBy & kInt) {
        EXPECT_EQ(getExifTagInt(jni.env(), nullptr, h.handle(), kSelectorExif, kPrivateTag), -1);
        expected.push_back(imglibLine(6, "NG - Not a int type"));
    }
    if (c.refusedBy & kFloat) {
        EXPECT_EQ(getExifTagFloat(jni.env(), nullptr, h.handle(), kSelectorExif, kPrivateTag), -1.0f);
        expected.push_back(imglibLine(6, "NG - Not a FLOAT type"));
    }
    if (c.refusedBy & kDouble) {
        // A refused format gives 0.0 here, while the other numeric readers give -1, and an absent
        // tag gives -1.0 from this reader too.
        EXPECT_EQ(getExifTagDouble(jni.env(), nullptr, h.handle(), kSelectorExif, kPrivateTag), 0.0);
        expected.push_back(imglibLine(6, "NG - Not a DOUBLE type"));
    }
    // Compares the whole list, so a second message for one refusal fails as well as a missing one.
    EXPECT_EQ(log.lines(), expected);
}

// Read the other way round, the table shows what is accepted: text takes ASCII and both rational
// formats, the integer reader takes the whole-number formats, and the float and double readers
// take only their own. UNDEFINED is refused by all four, even when it holds digits as here.
TEST_P(TagReaders, EachReaderRefusesTheFormatsItDoesNotTakeWithItsMessage) {
    const FormatCase cases[] = {
        {"BYTE", EXIF_FORMAT_BYTE, 1, Bytes{1}, kText | kFloat | kDouble},
        {"SHORT", EXIF_FORMAT_SHORT, 1, shortBytes(order, {3}), kText | kFloat | kDouble},
        {"SLONG", EXIF_FORMAT_SLONG, 1, longBytes(order, {3}), kText | kFloat | kDouble},
        {"ASCII", EXIF_FORMAT_ASCII, 3, bytesOf(std::string("ab") + '\0'), kInt | kFloat | kDouble},
        {"RATIONAL", EXIF_FORMAT_RATIONAL, 1, rationalBytes(order, {{1, 2}}), kInt | kFloat | kDouble},
        {"SRATIONAL", EXIF_FORMAT_SRATIONAL, 1, rationalBytes(order, {{1, 2}}), kInt | kFloat | kDouble},
        {"UNDEFINED", EXIF_FORMAT_UNDEFINED, 4, Bytes{'0', '2', '2', '0'}, kAll},
        {"FLOAT", EXIF_FORMAT_FLOAT, 1, Bytes{0, 0, 0, 0}, kText | kInt | kDouble},
        {"DOUBLE", EXIF_FORMAT_DOUBLE, 1, Bytes(8, 0), kText | kInt | kFloat},
    };
    for (const FormatCase &c : cases) expectRefusals(jni, log, order, c);
}

// Each format here has a reader that accepts it when the data is long enough, so the size alone
// causes that refusal. A RATIONAL needs eight bytes and gets four. The SSHORT case has its two
// bytes but a component count of 0, so the count must be checked as well as the size.
TEST_P(TagReaders, DataTooShortForOneValueIsRefusedLikeAWrongFormat) {
    const FormatCase cases[] = {
        {"SHORT of one byte", EXIF_FORMAT_SHORT, 1, Bytes{0x01}, kAll},
        {"SSHORT of no components", EXIF_FORMAT_SSHORT, 0, Bytes{0x01, 0x02}, kAll},
        {"LONG of two bytes", EXIF_FORMAT_LONG, 1, Bytes{0x01, 0x02}, kAll},
        {"BYTE without data", EXIF_FORMAT_BYTE, 1, Bytes{}, kAll},
        {"ASCII without data", EXIF_FORMAT_ASCII, 0, Bytes{}, kAll},
        {"RATIONAL of four bytes", EXIF_FORMAT_RATIONAL, 1, Bytes{0, 0, 0, 1}, kAll},
        {"FLOAT of two bytes", EXIF_FORMAT_FLOAT, 1, Bytes{0x40, 0x20}, kAll},
        {"DOUBLE of four bytes", EXIF_FORMAT_DOUBLE, 1, Bytes{0xBF, 0xF4, 0, 0}, kAll},
    };
    for (const FormatCase &c : cases) expectRefusals(jni, log, order, c);
}

TEST(TagReadersHandles, InvalidHandlesAreRefusedByEveryReader) {
    FakeJni jni;
    // Made before the capture starts, so that nothing logged while making it appears among the
    // expected lines.
    jint stale = staleHandle();
    LogCapture log;
    for (jint bad : {jint{0}, stale, jint{-1}, jint{0x12345678}}) {
        EXPECT_EQ(getExifTagString(jni.env(), nullptr, bad, kSelectorIfd0, kOrientation), nullptr);
        // An invalid handle has a number of its own, -3, so a caller can tell it from the -1 of an
        // absent tag.
        EXPECT_EQ(getExifTagInt(jni.env(), nullptr, bad, kSelectorIfd0, kOrientation), -3);
        EXPECT_EQ(getExifTagFloat(jni.env(), nullptr, bad, kSelectorIfd0, kOrientation), -3.0f);
        EXPECT_EQ(getExifTagDouble(jni.env(), nullptr, bad, kSelectorIfd0, kOrientation), -3.0);
    }
    // Four handles times four readers give 16 lines, all with the same message.
    EXPECT_EQ(log.lines(), std::vector<LogLine>(16, imglibLine(6, "NG - Invalid handle.")));
}

TEST(TagReadersHandles, AHandleWithoutExifDataIsReportedByEveryReader) {
    FakeJni jni;
    LogCapture log;
    jint handle = readExifDataBegin(jni.env(), nullptr, jni.string(""));
    // The handle itself is valid, so the readers get past the check that returns -3 and find that
    // there is no EXIF data behind it.
    ASSERT_NE(handle, 0);
    EXPECT_EQ(getExifTagString(jni.env(), nullptr, handle, kSelectorIfd0, kOrientation), nullptr);
    // The same -1 as for an absent tag, but here a message is logged. The text reader's message
    // ends in null, those of the numeric readers in 0.
    EXPECT_EQ(getExifTagInt(jni.env(), nullptr, handle, kSelectorIfd0, kOrientation), -1);
    EXPECT_EQ(getExifTagFloat(jni.env(), nullptr, handle, kSelectorIfd0, kOrientation), -1.0f);
    EXPECT_EQ(getExifTagDouble(jni.env(), nullptr, handle, kSelectorIfd0, kOrientation), -1.0);
    EXPECT_EQ(log.lines(), (std::vector<LogLine>{imglibLine(6, "NG - exifdata == null"),
                                                 imglibLine(6, "NG - exifdata == 0"),
                                                 imglibLine(6, "NG - exifdata == 0"),
                                                 imglibLine(6, "NG - exifdata == 0")}));
    // A handle without data still has to be ended, and ending it succeeds.
    EXPECT_EQ(readExifDataEnd(jni.env(), nullptr, handle), 0);
}

// The whole path at once: entries are written into a JPEG, the file is opened by its path, and the
// tags are read back from it. The loop covers both byte orders, since this test is not
// parameterised.
TEST(TagReadersFile, ReadsTagsOfAPhotoOpenedFromItsFile) {
    FakeJni jni;
    TempDir dir;
    for (ExifByteOrder order : {EXIF_BYTE_ORDER_INTEL, EXIF_BYTE_ORDER_MOTOROLA}) {
        imglib::ExifDataPtr exif = newExifData(order);
        addAscii(exif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "Quorvel");
        addRawEntry(exif.get(), EXIF_IFD_0, kOrientation, EXIF_FORMAT_SHORT, 1, shortBytes(order, {8}));
        addRawEntry(exif.get(), EXIF_IFD_EXIF, kExposureTime, EXIF_FORMAT_RATIONAL, 1,
                    rationalBytes(order, {{1, 250}}));
        // 70000 does not fit in 16 bits; a reader that kept only the low half would return 4464.
        addRawEntry(exif.get(), EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION, EXIF_FORMAT_LONG, 1,
                    longBytes(order, {70000}));
        std::string path = dir.file("photo.jpg");
        // Both rounds use the same path, so the second replaces the first photo after its handle
        // has been ended.
        writeFile(path, jpegWithExif(exif.get()));

        jint h = readExifDataBegin(jni.env(), nullptr, jni.string(path));
        ASSERT_NE(h, 0);
        EXPECT_EQ(*jni.text(getExifTagString(jni.env(), nullptr, h, kSelectorIfd0, EXIF_TAG_MAKE)), "Quorvel");
        EXPECT_EQ(getExifTagInt(jni.env(), nullptr, h, kSelectorIfd0, kOrientation), 8);
        // The unit is cut from data that came from a file just as it is from data built in memory.
        EXPECT_EQ(*jni.text(getExifTagString(jni.env(), nullptr, h, kSelectorExif, kExposureTime)), "1/250");
        EXPECT_EQ(getExifTagInt(jni.env(), nullptr, h, kSelectorExif, EXIF_TAG_PIXEL_X_DIMENSION), 70000);
        EXPECT_EQ(readExifDataEnd(jni.env(), nullptr, h), 0);
    }
}

}  // namespace
