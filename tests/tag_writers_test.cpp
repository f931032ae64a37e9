/*
 * Checks how the int and string tag writers change EXIF data behind a handle, in both byte orders.
 * The fixture keeps the handle and its ExifData side by side: tests add raw entries, write through
 * the JNI functions, and then inspect the entry's bytes, format and count directly. Refused writes
 * are checked for three things: the return value, the log line, and that no entry was changed or
 * left behind. The last test carries values through a modify handle into a file and reads them
 * back with libexif.
 */
#include <gtest/gtest.h>

#include <libexif/exif-utils.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "exif_handle.h"
#include "fake_jni.h"
#include "held_exif.h"
#include "jpeg_fixture.h"
#include "log_capture.h"

namespace {

const int kSelectorIfd0 = 0, kSelectorExif = 1, kSelectorGps = 3;
const int kPrivateTag = 0x9999;

std::string orderName(const ::testing::TestParamInfo<ExifByteOrder> &p) {
    return p.param == EXIF_BYTE_ORDER_INTEL ? "Intel" : "Motorola";
}

// Sums over all IFDs, so an entry left in the wrong IFD is noticed too.
std::size_t entryCount(ExifData *data) {
    std::size_t n = 0;
    for (ExifContent *c : data->ifd) n += c->count;
    return n;
}

class TagWriters : public ::testing::TestWithParam<ExifByteOrder> {
protected:
    FakeJni jni;
    LogCapture log;
    ExifByteOrder order = GetParam();
    // The handle exists from the start, and tests add entries to the data behind it through
    // data().
    HeldExif held{newExifData(GetParam())};

    ExifData *data() { return held.data(); }
    // Null when the IFD has no such tag, which is how tests show that an entry was not added or
    // was taken out again.
    ExifEntry *entry(ExifIfd ifd, int tag) {
        return exif_content_get_entry(data()->ifd[ifd], static_cast<ExifTag>(tag));
    }
    jint setInt(int selector, int tag, jint value) {
        return setExifTagInt(jni.env(), nullptr, held.handle(), selector, tag, value);
    }
    jint setText(int selector, int tag, const std::string &text) {
        return setExifTagString(jni.env(), nullptr, held.handle(), selector, tag, jni.string(text));
    }

    // Runs after each test of the fixture, so characters taken from a jstring have to be given
    // back on the refusing paths as well.
    void TearDown() override { EXPECT_EQ(jni.charsHandedOut(), jni.charsHandedBack()); }
};

INSTANTIATE_TEST_SUITE_P(ByteOrders, TagWriters,
                         ::testing::Values(EXIF_BYTE_ORDER_INTEL, EXIF_BYTE_ORDER_MOTOROLA), orderName);

// a is a copy, so the callers' bytes stay as they are.
Bytes join(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Values too wide for the format lose their high bits without an error: 0x12345 into a SHORT
// stores 0x2345, and 0x1FE into a BYTE stores 0xFE. With several components the first alone
// changes, so {7, 8, 9} becomes {258, 8, 9}.
TEST_P(TagWriters, IntegersGoOverTheFirstComponentInTheDatasByteOrder) {
    struct Case {
        const char *what;
        ExifFormat format;
        unsigned long components;
        Bytes before;
        jint value;
        Bytes after;
    } cases[] = {
        {"258 into SHORT", EXIF_FORMAT_SHORT, 1, Bytes{0, 0}, 258, inOrder(order, {0x01, 0x02})},
        {"SHORT of three", EXIF_FORMAT_SHORT, 3, shortBytes(order, {7, 8, 9}), 258,
         join(inOrder(order, {0x01, 0x02}), shortBytes(order, {8, 9}))},
        {"more than 16 bits", EXIF_FORMAT_SHORT, 1, Bytes{0, 0}, 0x12345, inOrder(order, {0x23, 0x45})},
        {"-1 into SHORT", EXIF_FORMAT_SHORT, 1, Bytes{0, 0}, -1, Bytes{0xFF, 0xFF}},
        {"-2 into SSHORT", EXIF_FORMAT_SSHORT, 1, Bytes{0, 0}, -2, inOrder(order, {0xFF, 0xFE})},
        {"LONG", EXIF_FORMAT_LONG, 1, Bytes(4, 0), 0x01020304, inOrder(order, {1, 2, 3, 4})},
        {"LONG of two", EXIF_FORMAT_LONG, 2, longBytes(order, {5, 6}), -1,
         join(Bytes(4, 0xFF), longBytes(order, {6}))},
        {"SLONG", EXIF_FORMAT_SLONG, 1, Bytes(4, 0), INT_MIN, inOrder(order, {0x80, 0, 0, 0})},
        {"BYTE takes the low 8 bits", EXIF_FORMAT_BYTE, 1, Bytes{0}, 0x1FE, Bytes{0xFE}},
        {"BYTE of four", EXIF_FORMAT_BYTE, 4, Bytes{2, 2, 0, 0}, 3, Bytes{3, 2, 0, 0}},
        {"SBYTE", EXIF_FORMAT_SBYTE, 1, Bytes{0}, -1, Bytes{0xFF}},
    };
    int tag = 0x9000;
    for (const Case &c : cases) {
        // Each case takes a new tag, the first being 0x9001, so that the write cannot land in an
        // earlier case's entry.
        ExifEntry *e = addRawEntry(data(), EXIF_IFD_EXIF, ++tag, c.format, c.components, c.before);
        EXPECT_EQ(setInt(kSelectorExif, tag, c.value), 0) << c.what;
        EXPECT_EQ(dataOf(e), c.after) << c.what;
        // A store replaces bytes only; it must not turn the entry into another format or component
        // count.
        EXPECT_EQ(e->format, c.format) << c.what;
        EXPECT_EQ(e->components, c.components) << c.what;
    }
    EXPECT_TRUE(log.lines().empty());
}

// An entry that exists but cannot hold the value stays as it was. The filler bytes 0x11 differ
// from the 0x77 bytes being written, so even a partial store into data that is too short would
// show.
TEST_P(TagWriters, IntegerStoreRefusesOtherFormatsAndDataTooShortForOneValue) {
    struct Case {
        const char *what;
        ExifFormat format;
        unsigned long components;
        Bytes data;
    } cases[] = {
        {"ASCII", EXIF_FORMAT_ASCII, 3, bytesOf(std::string("ab") + '\0')},
        {"RATIONAL", EXIF_FORMAT_RATIONAL, 1, rationalBytes(order, {{1, 2}})},
        {"SRATIONAL", EXIF_FORMAT_SRATIONAL, 1, rationalBytes(order, {{1, 2}})},
        {"UNDEFINED", EXIF_FORMAT_UNDEFINED, 4, bytesOf("0220")},
        {"FLOAT", EXIF_FORMAT_FLOAT, 1, Bytes(4, 0x11)},
        {"DOUBLE", EXIF_FORMAT_DOUBLE, 1, Bytes(8, 0x11)},
        {"SHORT of one byte", EXIF_FORMAT_SHORT, 1, Bytes{0x11}},
        {"SSHORT of no components", EXIF_FORMAT_SSHORT, 0, Bytes{0x11, 0x11}},
        {"LONG of two bytes", EXIF_FORMAT_LONG, 1, Bytes{0x11, 0x11}},
        {"BYTE without data", EXIF_FORMAT_BYTE, 1, Bytes{}},
    };
    int tag = 0x9000;
    for (const Case &c : cases) {
        ExifEntry *e = addRawEntry(data(), EXIF_IFD_EXIF, ++tag, c.format, c.components, c.data);
        log.clear();
        EXPECT_EQ(setInt(kSelectorExif, tag, 0x7777), -1) << c.what;
        EXPECT_EQ(log.lines(), std::vector<LogLine>{imglibLine(6, "NG - Tag is not in int type")}) << c.what;
        EXPECT_EQ(dataOf(e), c.data) << c.what;
    }
}

// The new entry's format and size come from libexif's defaults for the tag, and the value is then
// stored as into any other entry. Orientation starts as a SHORT, so 6 becomes the bytes 0 6, most
// significant first.
TEST_P(TagWriters, AnAbsentTagIsAddedAndInitialisedByLibexifBeforeTheStore) {
    EXPECT_EQ(setInt(kSelectorIfd0, EXIF_TAG_ORIENTATION, 6), 0);
    ExifEntry *orientation = entry(EXIF_IFD_0, EXIF_TAG_ORIENTATION);
    ASSERT_NE(orientation, nullptr);
    EXPECT_EQ(orientation->format, EXIF_FORMAT_SHORT);
    EXPECT_EQ(dataOf(orientation), inOrder(order, {0, 6}));

    // 70000 comes back whole only if the new entry holds 32 bits; a 16-bit one would give 4464.
    EXPECT_EQ(setInt(kSelectorExif, EXIF_TAG_PIXEL_X_DIMENSION, 70000), 0);
    EXPECT_EQ(getExifTagInt(jni.env(), nullptr, held.handle(), kSelectorExif, EXIF_TAG_PIXEL_X_DIMENSION),
              70000);
    EXPECT_TRUE(log.lines().empty());

    // libexif knows no format for this tag: the store fails, and the entry
    // added for it is taken out again, so a refused write leaves no trace.
    EXPECT_EQ(setInt(kSelectorIfd0, 0x1234, 1), -1);
    EXPECT_EQ(log.lines(), std::vector<LogLine>{imglibLine(6, "NG - Tag is not in int type")});
    EXPECT_EQ(entry(EXIF_IFD_0, 0x1234), nullptr);
    EXPECT_EQ(entryCount(data()), 2u) << "Orientation and PixelXDimension only";
}

// libexif does not add a second entry with a tag that the IFD already holds. An entry added while
// its tag field is still 0 would clash with GPSVersionID, so the writer has to set the tag first.
TEST_P(TagWriters, AGpsTagIsAddedBesideAnExistingGpsVersionId) {
    // GPSVersionID is tag 0, the tag field of a fresh libexif entry.
    addEntry(data(), EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_VERSION_ID));
    EXPECT_EQ(setInt(kSelectorGps, EXIF_TAG_GPS_ALTITUDE_REF, 1), 0);
    ExifEntry *altitudeRef = entry(EXIF_IFD_GPS, EXIF_TAG_GPS_ALTITUDE_REF);
    ASSERT_NE(altitudeRef, nullptr);
    // The parent shows that the IFD really took the entry in, and did not just leave it allocated.
    EXPECT_EQ(altitudeRef->parent, data()->ifd[EXIF_IFD_GPS]);
    EXPECT_EQ(dataOf(altitudeRef), Bytes{1});
    EXPECT_EQ(data()->ifd[EXIF_IFD_GPS]->count, 2u);
    EXPECT_TRUE(log.lines().empty());
}

// The selector is checked before the tag. With selector 5, tag -1 fails like any other tag; with a
// valid selector the text writer refuses the number itself, which is a warning and a return of 0,
// not -1. The int writer gives -1 in all these cases. The last case, 0x10112, would become
// Orientation if it were cut to 16 bits.
TEST_P(TagWriters, SelectorsOutsideTheFiveIfdsAndNonTagNumbersGetNoEntry) {
    struct {
        int selector;
        int tag;
        bool tagRefused;  // the text writer refuses the tag number itself
    } cases[] = {{5, EXIF_TAG_ORIENTATION, false},
                 {-1, EXIF_TAG_ORIENTATION, false},
                 {INT_MIN, EXIF_TAG_ORIENTATION, false},
                 {5, -1, false},
                 {kSelectorIfd0, -1, true},
                 {kSelectorGps, INT_MIN, true},
                 {kSelectorIfd0, EXIF_TAG_ORIENTATION + 0x10000, true}};
    for (const auto &c : cases) {
        log.clear();
        EXPECT_EQ(setInt(c.selector, c.tag, 1), -1);
        EXPECT_EQ(setText(c.selector, c.tag, "N"), c.tagRefused ? 0 : -1);
        LogLine textLine = c.tagRefused ? imglibLine(5, "Tag is not supported")
                                        : imglibLine(6, "entry init is NULL");
        EXPECT_EQ(log.lines(),
                  (std::vector<LogLine>{imglibLine(6, "entry init is NULL"), textLine}))
            << c.selector << " " << c.tag;
    }
    // Checked once after all cases, so an entry left by any of them fails here.
    EXPECT_EQ(entryCount(data()), 0u);
}

// The text is copied without a terminator and the rest of the data stays. "ab" over "xyz" leaves
// "abz", and an empty text changes nothing. A text as long as the data is accepted, though it
// overwrites the closing zero byte. The format is not looked at, so even a RATIONAL takes the
// characters.
TEST_P(TagWriters, TextBytesGoOverTheStartOfTheDataAndKeepTheOldTail) {
    struct Case {
        const char *what;
        ExifFormat format;
        Bytes before;
        std::string text;
        Bytes after;
    } cases[] = {
        {"shorter text", EXIF_FORMAT_ASCII, bytesOf(std::string("xyz") + '\0'), "ab",
         bytesOf(std::string("abz") + '\0')},
        {"one character over two bytes", EXIF_FORMAT_ASCII, bytesOf(std::string("S") + '\0'), "N",
         bytesOf(std::string("N") + '\0')},
        {"empty text", EXIF_FORMAT_ASCII, bytesOf(std::string("xyz") + '\0'), "",
         bytesOf(std::string("xyz") + '\0')},
        {"text filling the data", EXIF_FORMAT_ASCII, bytesOf(std::string("xyz") + '\0'), "abcd",
         bytesOf("abcd")},
        {"whatever the format", EXIF_FORMAT_RATIONAL, Bytes(8, 0), "1/2",
         Bytes{'1', '/', '2', 0, 0, 0, 0, 0}},
    };
    // Counts up from 0 because the text writer stores nothing for tags above 6. The five cases use
    // tags 0 to 4, which leaves room for two more.
    int tag = 0;
    for (const Case &c : cases) {
        ExifEntry *e = addRawEntry(data(), EXIF_IFD_0, tag, c.format, c.before.size(), c.before);
        EXPECT_EQ(setText(kSelectorIfd0, tag, c.text), 0) << c.what;
        EXPECT_EQ(dataOf(e), c.after) << c.what;
        ++tag;
    }
    EXPECT_TRUE(log.lines().empty());
}

// Four characters do not fit in three bytes. The text is refused whole and not cut to "abc".
TEST_P(TagWriters, TextTooLongForTheDataIsRefusedAndNothingStored) {
    Bytes before = bytesOf(std::string("ab") + '\0');
    ExifEntry *e = addRawEntry(data(), EXIF_IFD_GPS, EXIF_TAG_GPS_LATITUDE_REF, EXIF_FORMAT_ASCII, 3, before);
    EXPECT_EQ(setText(kSelectorGps, EXIF_TAG_GPS_LATITUDE_REF, "abcd"), -1);
    EXPECT_EQ(log.lines(), std::vector<LogLine>{imglibLine(6, "NG - Text too long for tag.")});
    EXPECT_EQ(dataOf(e), before);
}

TEST_P(TagWriters, TextToAnAbsentTagGoesOverWhatLibexifGaveTheNewEntry) {
    // libexif starts GPSVersionID as the bytes 2 2 0 0.
    EXPECT_EQ(setText(kSelectorGps, EXIF_TAG_GPS_VERSION_ID, "\x03\x01"), 0);
    ExifEntry *version = entry(EXIF_IFD_GPS, EXIF_TAG_GPS_VERSION_ID);
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(dataOf(version), (Bytes{3, 1, 0, 0}));
    EXPECT_TRUE(log.lines().empty());

    // GPSLatitudeRef starts without data, so no text fits; the refused
    // write takes the entry it added out again.
    EXPECT_EQ(setText(kSelectorGps, EXIF_TAG_GPS_LATITUDE_REF, "N"), -1);
    EXPECT_EQ(log.lines(), std::vector<LogLine>{imglibLine(6, "NG - Text too long for tag.")});
    EXPECT_EQ(entry(EXIF_IFD_GPS, EXIF_TAG_GPS_LATITUDE_REF), nullptr);
    // The one entry left is the GPSVersionID written above.
    EXPECT_EQ(entryCount(data()), 1u);
}

// Tag 7 is the first number above the limit. The call still returns 0, so a caller sees only from
// the log that nothing was stored. The limit holds for an entry that exists, as in GPS, and for an
// absent one, as with Make in IFD0.
TEST_P(TagWriters, TextToATagAboveSixIsNotStoredAndAddsNoEntry) {
    Bytes before = bytesOf(std::string("xyz") + '\0');
    ExifEntry *seven = addRawEntry(data(), EXIF_IFD_GPS, 7, EXIF_FORMAT_ASCII, 4, before);
    EXPECT_EQ(setText(kSelectorGps, 7, "ab"), 0);
    EXPECT_EQ(dataOf(seven), before);

    EXPECT_EQ(setText(kSelectorIfd0, EXIF_TAG_MAKE, "Quorvel"), 0);
    EXPECT_EQ(entry(EXIF_IFD_0, EXIF_TAG_MAKE), nullptr);
    EXPECT_EQ(entryCount(data()), 1u) << "only the GPS tag 7 set up above";
    // The log is not cleared between the two writes, so each must have left exactly one line.
    EXPECT_EQ(log.lines(), std::vector<LogLine>(2, imglibLine(5, "Tag is not supported")));
}

// The tag itself is one that the writer would add, so an entry count of 0 shows that the value is
// checked before any entry is made.
TEST_P(TagWriters, ANullValueOrOneWithoutCharactersAddsAndStoresNothing) {
    for (jstring value : {jstring{nullptr}, jni.stringWithoutChars()}) {
        log.clear();
        EXPECT_EQ(setExifTagString(jni.env(), nullptr, held.handle(), kSelectorGps,
                                   EXIF_TAG_GPS_VERSION_ID, value),
                  -1);
        EXPECT_EQ(log.lines(), std::vector<LogLine>{imglibLine(6, "NG - value is null.")});
    }
    EXPECT_EQ(entryCount(data()), 0u);
}

TEST(TagWritersHandles, InvalidHandlesAndHandlesWithoutExifDataGiveMinusThree) {
    FakeJni jni;
    jint stale = staleHandle();
    LogCapture log;
    for (jint bad : {jint{0}, stale, jint{-1}}) {
        EXPECT_EQ(setExifTagInt(jni.env(), nullptr, bad, kSelectorIfd0, EXIF_TAG_ORIENTATION, 1), -3);
        EXPECT_EQ(setExifTagString(jni.env(), nullptr, bad, kSelectorGps, 1, jni.string("N")), -3);
    }
    // Three bad handles times two writers make six lines.
    EXPECT_EQ(log.lines(), std::vector<LogLine>(6, imglibLine(6, "NG - Invalid handle.")));

    log.clear();
    jint empty = readExifDataBegin(jni.env(), nullptr, jni.string(""));
    ASSERT_NE(empty, 0);
    // Writers give -3 for a handle without data as well, where the number readers give -1; only
    // the message tells this case from an invalid handle.
    EXPECT_EQ(setExifTagInt(jni.env(), nullptr, empty, kSelectorIfd0, EXIF_TAG_ORIENTATION, 1), -3);
    EXPECT_EQ(setExifTagString(jni.env(), nullptr, empty, kSelectorGps, 1, jni.string("N")), -3);
    EXPECT_EQ(log.lines(), std::vector<LogLine>(2, imglibLine(6, "NG - ExifData not initialized.")));
    EXPECT_EQ(readExifDataEnd(jni.env(), nullptr, empty), 0);
    // This test does not use the fixture, so it makes the TearDown check itself.
    EXPECT_EQ(jni.charsHandedOut(), jni.charsHandedBack());
}

// Neither tag is in the photo at first, so both writes add entries, and modifyExifDataEnd has to
// save those along with the ones read from the file.
TEST(TagWritersFile, StoredValuesReachTheFileThroughTheModifyHandle) {
    FakeJni jni;
    TempDir dir;
    for (ExifByteOrder order : {EXIF_BYTE_ORDER_INTEL, EXIF_BYTE_ORDER_MOTOROLA}) {
        imglib::ExifDataPtr exif = newExifData(order);
        addAscii(exif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "Quorvel");
        std::string path = dir.file("photo.jpg");
        writeFile(path, jpegWithExif(exif.get()));

        jint h = modifyExifDataBegin(jni.env(), nullptr, jni.string(path));
        ASSERT_NE(h, 0);
        EXPECT_EQ(setExifTagInt(jni.env(), nullptr, h, kSelectorIfd0, EXIF_TAG_ORIENTATION, 8), 0);
        EXPECT_EQ(setExifTagInt(jni.env(), nullptr, h, kSelectorExif, EXIF_TAG_ISO_SPEED_RATINGS, 400), 0);
        EXPECT_EQ(modifyExifDataEnd(jni.env(), nullptr, h, jni.string(path)), 0);

        // Read back with libexif directly, so a mistake shared by the library's own writers and
        // readers cannot hide.
        imglib::ExifDataPtr back(exif_data_new_from_file(path.c_str()));
        ASSERT_NE(back, nullptr);
        // The file's byte order must survive the rewrite, and the two values below are decoded
        // with it.
        EXPECT_EQ(exif_data_get_byte_order(back.get()), order);
        ExifEntry *o = exif_content_get_entry(back->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
        ExifEntry *iso = exif_content_get_entry(back->ifd[EXIF_IFD_EXIF], EXIF_TAG_ISO_SPEED_RATINGS);
        ASSERT_NE(o, nullptr);
        ASSERT_NE(iso, nullptr);
        EXPECT_EQ(exif_get_short(o->data, order), 8);
        EXPECT_EQ(exif_get_short(iso->data, order), 400);
    }
}

}  // namespace
