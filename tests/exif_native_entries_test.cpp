// ExifNative's entry calls through their JNI functions: whole entries as
// big-endian bytes in both byte orders, checked writes that refuse without
// changing anything, the list of entries, the thumbnail, and what a
// committed write puts into the file as exiftool reads it.
#include <gtest/gtest.h>

#include <libexif/exif-content.h>
#include <libexif/exif-utils.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "exif_handle.h"
#include "exif_loading.h"
#include "handle_results.h"
#include "entry_reads.h"
#include "entry_store.h"
#include "tag_names.h"
#include "exiftool.h"
#include "fake_jni.h"
#include "held_exif.h"
#include "exif_native_natives.h"
#include "jpeg_fixture.h"
#include "log_capture.h"
#include "test_files.h"

namespace {

// These selectors are not libexif's own IFD numbers: EXIF is 1 here but EXIF_IFD_EXIF is 2 there,
// and Interoperability is 2 here but 4 there. Calls through Natives take these constants, calls on
// ExifData take the EXIF_IFD_ ones; mixing them up reaches another directory.
const int kIfd0 = 0, kExif = 1, kInterop = 2, kGps = 3, kIfd1 = 4;
const int kAscii = EXIF_FORMAT_ASCII, kShort = EXIF_FORMAT_SHORT, kLong = EXIF_FORMAT_LONG,
          kRational = EXIF_FORMAT_RATIONAL, kSRational = EXIF_FORMAT_SRATIONAL,
          kUndefined = EXIF_FORMAT_UNDEFINED, kByte = EXIF_FORMAT_BYTE;

std::string orderName(const ::testing::TestParamInfo<ExifByteOrder> &p) {
    return p.param == EXIF_BYTE_ORDER_INTEL ? "Intel" : "Motorola";
}

// The NUL counts as a component, so a case using this must give the text's length plus one:
// "Hello" goes with 6 components.
Bytes text(const std::string &s) {
    Bytes b(s.begin(), s.end());
    b.push_back(0);
    return b;
}

// The bytes of a serialised block: what a commit would write.
Bytes blockOf(ExifData *data) { return exifBlock(data); }

// Counted on the structure in memory, so an added entry shows here whatever the serialised block
// makes of it.
std::size_t entryCount(ExifData *data) {
    std::size_t n = 0;
    for (ExifContent *c : data->ifd) n += c->count;
    return n;
}

// The JNI functions, called as the VM calls them.
struct Natives {
    // A reference, so the FakeJni must outlive this struct; the tests declare it first.
    FakeJni &jni;

    // getEntry's array, or null.
    const Bytes *get(jint handle, int ifd, int tag) {
        // A null array is passed on as a null pointer, which keeps "no such entry" apart from an
        // entry that has no components.
        jbyteArray a = Java_com_quorvel_imagelib_ExifNative_getEntry(jni.env(), nullptr, handle, ifd, tag);
        return a != nullptr ? jni.bytes(a) : nullptr;
    }
    // The component count travels apart from the data, so a test can let the two disagree. The
    // tests expect 0 for stored, -1 for refused and -3 for an invalid handle.
    jint set(jint handle, int ifd, int tag, int format, int components, const Bytes &data) {
        return Java_com_quorvel_imagelib_ExifNative_setEntry(jni.env(), nullptr, handle, ifd, tag, format,
                                                            components, jni.byteArray(data));
    }
    jint remove(jint handle, int ifd, int tag) {
        return Java_com_quorvel_imagelib_ExifNative_removeEntry(jni.env(), nullptr, handle, ifd, tag);
    }
    const std::vector<jint> *list(jint handle) {
        jintArray a = Java_com_quorvel_imagelib_ExifNative_listTags(jni.env(), nullptr, handle);
        // Null is kept apart from an empty list: a record without entries gives an empty array, an
        // invalid handle gives null.
        return a != nullptr ? jni.ints(a) : nullptr;
    }
    const Bytes *thumbnail(jint handle) {
        jbyteArray a = Java_com_quorvel_imagelib_ExifNative_getThumbnail(jni.env(), nullptr, handle);
        return a != nullptr ? jni.bytes(a) : nullptr;
    }
    // The tests take 0 as failure here and in openReader, so they check for it before using the
    // handle.
    jint openEditor(const std::string &path) {
        return Java_com_quorvel_imagelib_ExifNative_openEditor(jni.env(), nullptr, jni.string(path));
    }
    jint openReader(const std::string &path) {
        return Java_com_quorvel_imagelib_ExifNative_openReader(jni.env(), nullptr, jni.string(path));
    }
    jint commit(jint handle, const std::string &path) {
        return Java_com_quorvel_imagelib_ExifNative_commit(jni.env(), nullptr, handle, jni.string(path));
    }
    // One call ends handles of several origins: those from openReader, from openEditor and from
    // modifyExifDataBegin.
    jint end(jint handle) { return readExifDataEnd(jni.env(), nullptr, handle); }
};

// getEntry's layout: format, big-endian count, components.
Bytes entryLayout(int format, uint32_t components, const Bytes &bigEndian) {
    // Five bytes go before the components: one for the format and four for the count. Two
    // RATIONALs (format 5) give 05 00 00 00 02 and then 16 bytes of data.
    Bytes out(5 + bigEndian.size());
    out[0] = static_cast<unsigned char>(format);
    // The shifts run 24, 16, 8, 0, so the highest byte comes first: 258 components are written as
    // 00 00 01 02.
    for (int i = 0; i < 4; ++i) out[1 + i] = static_cast<unsigned char>(components >> (24 - 8 * i));
    for (std::size_t i = 0; i < bigEndian.size(); ++i) out[5 + i] = bigEndian[i];
    return out;
}

// Big-endian words of a width turned into the order: what the entry's data
// must hold in the file.
Bytes wordsInOrder(ExifByteOrder order, unsigned width, const Bytes &bigEndian) {
    Bytes out;
    // The size must be a multiple of the width, since the last slice would otherwise run past the
    // end of the data. For SHORTs the step is 2, so 12 34 FF FE is taken as 12 34 and FF FE, and
    // Intel data must hold 34 12 FE FF.
    for (std::size_t i = 0; i < bigEndian.size(); i += width) {
        Bytes word(bigEndian.begin() + static_cast<long>(i), bigEndian.begin() + static_cast<long>(i + width));
        // Single bytes have no order, so texts, BYTEs and UNDEFINED data are passed on unchanged.
        Bytes ordered = width == 1 ? word : inOrder(order, word);
        out.insert(out.end(), ordered.begin(), ordered.end());
    }
    return out;
}

// Width is not always the size of a component. A rational is two 4-byte numbers that are swapped
// one by one, so 2 RATIONALs have width 4 and 16 bytes of data, while a DOUBLE is swapped as one
// word of 8.
struct FormatCase {
    const char *what;
    int format;
    int components;
    unsigned width;  // of the words that are reordered
    Bytes bigEndian;
};

// One case of every format, each with words whose halves differ so that a
// missing or doubled swap shows.
const std::vector<FormatCase> &everyFormat() {
    // The position of a case also picks its tag through privateTag, so a test that writes and
    // later reads the cases must walk them in the same order. The second DOUBLE has eight
    // different bytes, so swapping it as two halves of 4 would show.
    static const std::vector<FormatCase> cases = {
        {"BYTE", EXIF_FORMAT_BYTE, 3, 1, {0x01, 0x02, 0xFF}},
        {"ASCII", EXIF_FORMAT_ASCII, 6, 1, text("Hello")},
        {"SHORT", EXIF_FORMAT_SHORT, 2, 2, {0x12, 0x34, 0xFF, 0xFE}},
        {"LONG", EXIF_FORMAT_LONG, 2, 4, {0x12, 0x34, 0x56, 0x78, 0xFF, 0xFF, 0xFF, 0xFE}},
        {"RATIONAL", EXIF_FORMAT_RATIONAL, 2, 4,
         {0, 0, 0, 1, 0, 0, 0, 3, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0x01, 0x02}},
        {"SBYTE", EXIF_FORMAT_SBYTE, 2, 1, {0x80, 0x7F}},
        {"UNDEFINED", EXIF_FORMAT_UNDEFINED, 4, 1, {0x00, 0x01, 0x02, 0x03}},
        {"SSHORT", EXIF_FORMAT_SSHORT, 1, 2, {0x80, 0x01}},
        {"SLONG", EXIF_FORMAT_SLONG, 1, 4, {0x80, 0x00, 0x00, 0x01}},
        {"SRATIONAL", EXIF_FORMAT_SRATIONAL, 1, 4, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 3}},
        {"FLOAT", EXIF_FORMAT_FLOAT, 1, 4, {0x3F, 0xC0, 0x00, 0x01}},
        {"DOUBLE", EXIF_FORMAT_DOUBLE, 2, 8,
         {0x3F, 0xF8, 0, 0, 0, 0, 0, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}},
    };
    return cases;
}

// Tags that libexif gives no format in IFD0, one per format case.
int privateTag(std::size_t i) { return 0xFE00 + static_cast<int>(i); }

// Tests of this fixture run once per byte order, with a fresh FakeJni, temporary directory and
// order for each run.
class ExifNativeEntries : public ::testing::TestWithParam<ExifByteOrder> {
protected:
    FakeJni jni;
    // Must stay below jni: members are initialised in the order of declaration, and this one binds
    // a reference to it.
    Natives natives{jni};
    TempDir dir;
    ExifByteOrder order = GetParam();

    // Make, Orientation 1, XResolution 72/1, DateTimeOriginal and ExifVersion.
    imglib::ExifDataPtr sampleExif() {
        imglib::ExifDataPtr exif = newExifData(order);
        addAscii(exif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "Quorvel");
        addEntry(exif.get(), EXIF_IFD_0, EXIF_TAG_ORIENTATION);
        // The bytes are built in the same order as the data because a raw entry brings its bytes
        // ready made; 72/1 built in the other order would read as a different fraction.
        addRawEntry(exif.get(), EXIF_IFD_0, EXIF_TAG_X_RESOLUTION, EXIF_FORMAT_RATIONAL, 1,
                    rationalBytes(order, {{72, 1}}));
        addAscii(exif.get(), EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, "2024:01:02 03:04:05");
        addEntry(exif.get(), EXIF_IFD_EXIF, EXIF_TAG_EXIF_VERSION);
        return exif;
    }
    std::string samplePhoto(const std::string &name) {
        // The structure is released on return. Tests that start from this photo have nothing but
        // the file, so they go through the open calls like an app.
        imglib::ExifDataPtr exif = sampleExif();
        std::string path = dir.file(name);
        writeFile(path, jpegWithExif(exif.get()));
        return path;
    }
};

INSTANTIATE_TEST_SUITE_P(ByteOrders, ExifNativeEntries,
                         ::testing::Values(EXIF_BYTE_ORDER_INTEL, EXIF_BYTE_ORDER_MOTOROLA), orderName);

TEST(ExifNativeFormats, PrivateTagsHaveNoFormatOfLibexifs) {
    // The round trips below rest on this: a tag with a known format has writes of other kinds
    // refused, so one tag range can take all twelve formats just because libexif has no opinion on
    // it. The tags run from 0xFE00 to 0xFE0B.
    for (std::size_t i = 0; i < everyFormat().size(); ++i) {
        EXPECT_EQ(imglib::defaultFormatIn(EXIF_IFD_0, privateTag(i)), 0) << std::hex << privateTag(i);
    }
}

// Each format is stored in the data's byte order, read back big-endian, and
// survives the block being written and loaded again; nothing is logged.
TEST_P(ExifNativeEntries, EveryFormatRoundTripsInTheDatasByteOrder) {
    // Declared before the writes so that it also catches what they log; the check on it comes
    // last, after the reload.
    LogCapture log;
    HeldExif held(newExifData(order));
    const std::vector<FormatCase> &cases = everyFormat();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const FormatCase &c = cases[i];
        SCOPED_TRACE(c.what);
        ASSERT_EQ(natives.set(held.handle(), kIfd0, privateTag(i), c.format, c.components, c.bigEndian), 0);
        // Looked up through libexif and not through getEntry, since a swap left out in both
        // setEntry and getEntry would cancel out and go unseen.
        ExifEntry *e = exif_content_get_entry(held.data()->ifd[EXIF_IFD_0], static_cast<ExifTag>(privateTag(i)));
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->format, c.format);
        EXPECT_EQ(e->components, static_cast<unsigned long>(c.components));
        // This is where the two parameter runs differ: the SLONG 80 00 00 01 must stand as 01 00
        // 00 80 in Intel data and unchanged in Motorola data.
        EXPECT_EQ(dataOf(e), wordsInOrder(order, c.width, c.bigEndian));
        const Bytes *got = natives.get(held.handle(), kIfd0, privateTag(i));
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(*got, entryLayout(c.format, static_cast<uint32_t>(c.components), c.bigEndian));
    }
    // Written and loaded again, as a commit and the next open do.
    Bytes block = blockOf(held.data());
    HeldExif reloaded(imglib::loadExifBlock(block.data(), static_cast<unsigned>(block.size())));
    // Needs its own check because getEntry answers big-endian for both orders, so the value checks
    // below would pass even if the block had changed its order.
    ASSERT_EQ(reloaded.order(), order);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const FormatCase &c = cases[i];
        SCOPED_TRACE(std::string(c.what) + " reloaded");
        const Bytes *got = natives.get(reloaded.handle(), kIfd0, privateTag(i));
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(*got, entryLayout(c.format, static_cast<uint32_t>(c.components), c.bigEndian));
    }
    // The message is evaluated when the check has failed, so front() is not called on an empty
    // list.
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

// Through a committed photo: a camera's Intel one (Canon_40D) and a
// Motorola one built here, each format written, committed and read back
// from the file.
TEST_P(ExifNativeEntries, EveryFormatRoundTripsThroughACommittedPhoto) {
    std::string photo;
    // The Intel run uses a real camera's file and needs the corpus, while the Motorola run builds
    // its photo and works without it.
    if (order == EXIF_BYTE_ORDER_INTEL) {
        REQUIRE_CORPUS();
        // A copy, because the commit below writes to the path it is given and the corpus must stay
        // as it is for other tests.
        photo = copyFile(corpusDir() + "/Canon_40D.jpg", dir.file("canon.jpg"));
    } else {
        photo = samplePhoto("motorola.jpg");
    }
    jint editor = natives.openEditor(photo);
    ASSERT_NE(editor, 0);
    // Guards the premise: with a photo of the other order, the run would pass without testing the
    // order it is named for.
    ASSERT_EQ(exif_data_get_byte_order(handleToRecord(editor)->exifData), order);
    const std::vector<FormatCase> &cases = everyFormat();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const FormatCase &c = cases[i];
        // The EXIF IFD this time, where the test in memory uses IFD 0, so the entries also have to
        // come through the sub-directory that IFD 0 points to.
        ASSERT_EQ(natives.set(editor, kExif, privateTag(i), c.format, c.components, c.bigEndian), 0) << c.what;
    }
    ASSERT_EQ(natives.commit(editor, photo), 0);
    jint reader = natives.openReader(photo);
    ASSERT_NE(reader, 0);
    // A commit has to keep the photo's order and not turn it into one of its own choice.
    EXPECT_EQ(exif_data_get_byte_order(handleToRecord(reader)->exifData), order);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const FormatCase &c = cases[i];
        SCOPED_TRACE(c.what);
        const Bytes *got = natives.get(reader, kExif, privateTag(i));
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(*got, entryLayout(c.format, static_cast<uint32_t>(c.components), c.bigEndian));
    }
    natives.end(reader);
}

// Every entry of every corpus photo (Intel and Motorola ones among them)
// read and stored back unchanged leaves the written block byte for byte
// as it was: the big-endian form loses nothing of any real entry.
TEST(ExifNativeCorpus, EveryEntryStoredBackAsReadChangesNoByte) {
    REQUIRE_CORPUS();
    FakeJni jni;
    Natives natives{jni};
    // Collects the orders met on the way, so that a corpus of one order can't pass as proof for
    // both.
    std::set<ExifByteOrder> orders;
    for (const std::string &photo : corpusPhotos()) {
        SCOPED_TRACE(photo);
        jint handle = natives.openEditor(photo);
        ASSERT_NE(handle, 0);
        ExifData *data = handleToRecord(handle)->exifData;
        // A photo without entries doesn't count: it would add its order to the set although
        // nothing was converted in that order.
        if (entryCount(data) > 0) orders.insert(exif_data_get_byte_order(data));
        Bytes before = blockOf(data);
        // Copied out of the fake VM, as the loop makes further arrays there while it walks the
        // list.
        const std::vector<jint> tags = *natives.list(handle);
        for (jint packed : tags) {
            // The IFD selector is in the upper 16 bits and the tag in the lower: 0x00019003 is
            // selector 1 (EXIF) and tag 0x9003.
            int ifd = packed >> 16, tag = packed & 0xFFFF;
            Bytes got = *natives.get(handle, ifd, tag);
            // Undoes entryLayout's count. The casts come before the shifts because a byte promoted
            // to int could be shifted into the sign bit by 24.
            uint32_t count = (uint32_t(got[1]) << 24) | (uint32_t(got[2]) << 16) | (uint32_t(got[3]) << 8) | got[4];
            Bytes components(got.begin() + 5, got.end());
            jint stored = natives.set(handle, ifd, tag, got[0], static_cast<int>(count), components);
            // A text without its NUL is the one thing a write refuses.
            bool unterminated = got[0] == kAscii && (components.empty() || components.back() != 0);
            // A refused write leaves its entry as it was, so the comparison of the whole block
            // below holds for both outcomes.
            EXPECT_EQ(stored, unterminated ? -1 : 0) << "IFD " << ifd << " tag 0x" << std::hex << tag;
        }
        // Compared once per photo, after its whole list has been stored back, so a change that one
        // entry causes in another would show too.
        EXPECT_EQ(blockOf(data), before);
        natives.end(handle);
    }
    EXPECT_EQ(orders.size(), 2u) << "the corpus should hold photos of both byte orders";
}

// The integers of every corpus photo as getEntry gives them, big-endian
// whatever the photo's order, are the values exiftool reads there.
TEST(ExifNativeCorpus, SingleIntegersAreWhatExiftoolReads) {
    REQUIRE_CORPUS();
    if (!haveExiftool()) GTEST_SKIP() << "exiftool is not installed";
    // Indexed by the IFD selector, so the order must be that of kIfd0 to kIfd1, with GPS at 3.
    const char *groups[] = {"IFD0", "ExifIFD", "InteropIFD", "GPS", "IFD1"};
    FakeJni jni;
    Natives natives{jni};
    std::vector<std::string> photos = corpusPhotos();
    // One call for the whole corpus; its results are matched to the photos by position.
    std::vector<ToolTags> tool = exiftoolTags(photos);
    // Counts the values really compared, because the loop below skips a lot and would otherwise
    // pass having checked nothing.
    int compared = 0;
    for (std::size_t p = 0; p < photos.size(); ++p) {
        SCOPED_TRACE(photos[p]);
        // "[IFD0] 0x0112": the value, for keys that do not repeat.
        std::map<std::string, std::string> byId;
        for (const auto &kv : tool[p]) {
            // Cuts the name off the key. In "[IFD0] 0x0112 Orientation" the bracket is at 5, the
            // search starts at 7, where the number begins, and finds the space at 13, which leaves
            // "[IFD0] 0x0112".
            std::string prefix = kv.first.substr(0, kv.first.find(' ', kv.first.find(']') + 2));
            // The count must be taken before byId[prefix] creates the key, or each key would look
            // repeated; C++17 evaluates the right side of an assignment first. Repeated keys are
            // marked, not dropped, as it is unclear which of their values getEntry's belongs to.
            byId[prefix] = byId.count(prefix) ? std::string("(repeated)") : kv.second;
        }
        jint handle = natives.openReader(photos[p]);
        if (handle == 0) continue;  // no EXIF, no JPEG: nothing to compare
        for (jint packed : *natives.list(handle)) {
            int ifd = packed >> 16, tag = packed & 0xFFFF;
            Bytes got = *natives.get(handle, ifd, tag);
            // Bytes 1 to 4 are the count, so this keeps entries whose count is exactly 1: the
            // first three bytes zero and the last one 1.
            if ((got[0] != kShort && got[0] != kLong) || got[4] != 1 || got[1] || got[2] || got[3]) continue;
            // Offsets, which exiftool counts from the file's start.
            if (tag == EXIF_TAG_STRIP_OFFSETS || tag == EXIF_TAG_JPEG_INTERCHANGE_FORMAT) continue;
            uint32_t value = 0;
            // Works for both widths, since the bytes come highest first: 00 06 gives 6, and 00 01
            // 00 00 gives 65536.
            for (std::size_t i = 5; i < got.size(); ++i) value = (value << 8) | got[i];
            char id[32];
            // Must be spelled like the keys above, with four lower-case hex digits: selector 0 and
            // tag 0x010F become "[IFD0] 0x010f".
            std::snprintf(id, sizeof id, "[%s] 0x%04x", groups[ifd], static_cast<unsigned>(tag));
            auto found = byId.find(id);
            if (found == byId.end() || found->second == "(repeated)") continue;
            // Compared as text, so the tool's values have to be plain decimal numbers and not
            // names such as a described orientation.
            EXPECT_EQ(found->second, std::to_string(value)) << id;
            ++compared;
        }
        natives.end(handle);
    }
    EXPECT_GT(compared, 100);
}

// A refused write returns -1 and leaves every byte of the data as it was,
// with no entry added; the checks see the tag's kind through libexif.
TEST_P(ExifNativeEntries, RefusedWritesChangeNothing) {
    HeldExif held(sampleExif());
    // The value 6 differs from the sample's Orientation of 1, so a write that got through would
    // change the block.
    const Bytes shortOne = {0x00, 0x06};
    // Format, count and data agree in the pointer cases, which are refused for their tag: the
    // offsets are the writer's to set. The tag 0x10112 has 0x0112, Orientation, in its lower 16
    // bits, so cutting it down without a check would overwrite a real entry. The "absent" cases
    // have no entry in the sample, so it is the tag that decides there, not an existing format.
    struct Case {
        const char *what;
        int ifd, tag, format, components;
        Bytes data;
    } cases[] = {
        {"format 0", kIfd0, EXIF_TAG_ORIENTATION, 0, 1, shortOne},
        {"format 13", kIfd0, EXIF_TAG_ORIENTATION, 13, 1, shortOne},
        {"negative format", kIfd0, EXIF_TAG_ORIENTATION, -1, 1, shortOne},
        {"data shorter than the components", kIfd0, EXIF_TAG_ORIENTATION, kShort, 2, shortOne},
        {"data longer than the components", kIfd0, EXIF_TAG_ORIENTATION, kShort, 1, {0, 6, 0}},
        {"no components of a SHORT", kIfd0, EXIF_TAG_ORIENTATION, kShort, 0, {}},
        {"negative components", kIfd0, EXIF_TAG_ORIENTATION, kShort, -1, {}},
        {"text without its NUL", kIfd0, EXIF_TAG_MAKE, kAscii, 3, {'a', 'b', 'c'}},
        {"Orientation as text", kIfd0, EXIF_TAG_ORIENTATION, kAscii, 2, text("6")},
        {"Orientation as a rational", kIfd0, EXIF_TAG_ORIENTATION, kRational, 1, {0, 0, 0, 6, 0, 0, 0, 1}},
        {"Make as a SHORT", kIfd0, EXIF_TAG_MAKE, kShort, 1, shortOne},
        {"DateTimeOriginal as a LONG", kExif, EXIF_TAG_DATE_TIME_ORIGINAL, kLong, 1, {0, 0, 0, 1}},
        {"XResolution as a LONG", kIfd0, EXIF_TAG_X_RESOLUTION, kLong, 1, {0, 0, 0, 72}},
        {"ExifVersion as text", kExif, EXIF_TAG_EXIF_VERSION, kAscii, 4, text("023")},
        {"absent FNumber as a SHORT", kExif, EXIF_TAG_FNUMBER, kShort, 1, shortOne},
        {"absent GPSLatitudeRef as a BYTE", kGps, EXIF_TAG_GPS_LATITUDE_REF, kByte, 2, {'N', 0}},
        {"absent GPSLatitude as SHORTs", kGps, EXIF_TAG_GPS_LATITUDE, kShort, 3, {0, 1, 0, 2, 0, 3}},
        {"absent DateTimeDigitized as UNDEFINED", kExif, EXIF_TAG_DATE_TIME_DIGITIZED, kUndefined, 2, {'x', 0}},
        {"the pointer to the EXIF IFD", kIfd0, EXIF_TAG_EXIF_IFD_POINTER, kLong, 1, {0, 0, 0, 8}},
        {"the pointer to the GPS IFD", kIfd0, EXIF_TAG_GPS_INFO_IFD_POINTER, kLong, 1, {0, 0, 0, 8}},
        {"the pointer to the Interoperability IFD", kExif, EXIF_TAG_INTEROPERABILITY_IFD_POINTER, kLong, 1,
         {0, 0, 0, 8}},
        {"selector 5", 5, EXIF_TAG_ORIENTATION, kShort, 1, shortOne},
        {"negative selector", -1, EXIF_TAG_ORIENTATION, kShort, 1, shortOne},
        {"tag beyond 16 bits", kIfd0, 0x10112, kShort, 1, shortOne},
        {"negative tag", kIfd0, -1, kShort, 1, shortOne},
    };
    // Taken once, before the first case. A case that did change something would therefore fail the
    // later ones too, so the first failure is the one to look at.
    Bytes before = blockOf(held.data());
    std::size_t entries = entryCount(held.data());
    // Starts after the sample is built, so the line count at the end covers nothing but the
    // refused writes.
    LogCapture log;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(natives.set(held.handle(), c.ifd, c.tag, c.format, c.components, c.data), -1);
        EXPECT_EQ(entryCount(held.data()), entries);
        EXPECT_EQ(blockOf(held.data()), before);
    }
    // A missing array is no data: refused where data is needed.
    EXPECT_EQ(Java_com_quorvel_imagelib_ExifNative_setEntry(jni.env(), nullptr, held.handle(), kIfd0,
                                                           EXIF_TAG_ORIENTATION, kShort, 1, nullptr),
              -1);
    EXPECT_EQ(blockOf(held.data()), before);
    // Each refusal says why, at error priority.
    for (const LogLine &l : log.lines()) EXPECT_EQ(l.priority, 6) << l;
    // One line for each case plus one for the null array above: a refusal that is silent or logs
    // twice breaks the count.
    EXPECT_EQ(log.lines().size(), sizeof cases / sizeof cases[0] + 1);
}

// The counterpart of the refusals. Integer formats may stand in for one another, as may signed and
// unsigned rationals, and an entry that already has an odd format keeps the right to it.
TEST_P(ExifNativeEntries, FormatsOfTheTagsKindAndTheEntrysOwnAreStored) {
    imglib::ExifDataPtr exif = sampleExif();
    // Entries of odd formats, as some cameras write them.
    addRawEntry(exif.get(), EXIF_IFD_0, EXIF_TAG_MODEL, EXIF_FORMAT_UNDEFINED, 3, {'Q', 'V', 0});
    addRawEntry(exif.get(), EXIF_IFD_0, EXIF_TAG_Y_RESOLUTION, EXIF_FORMAT_LONG, 1, longBytes(order, {72}));
    // The odd entries are in place before the writes, and that is what makes the difference:
    // XResolution as a LONG is refused where the entry is a rational, but this YResolution is a
    // LONG already and so takes integers.
    HeldExif held(std::move(exif));
    // The cases run one after another on the same record, so Orientation is a LONG by the time it
    // is written as a BYTE. The new Make is 24 characters and a NUL, 25 components replacing 8,
    // and the shorter date has 5 replacing 20; both need the entry's size to change.
    struct Case {
        const char *what;
        int ifd, tag, format, components;
        Bytes data;
    } cases[] = {
        {"Orientation as a LONG", kIfd0, EXIF_TAG_ORIENTATION, kLong, 1, {0, 0, 0, 8}},
        {"Orientation as a BYTE", kIfd0, EXIF_TAG_ORIENTATION, kByte, 1, {3}},
        {"absent ImageWidth as a LONG", kIfd0, EXIF_TAG_IMAGE_WIDTH, kLong, 1, {0, 1, 0, 0}},
        {"GPSLatitude as SRATIONALs", kGps, EXIF_TAG_GPS_LATITUDE, kSRational, 1, {0, 0, 0, 1, 0, 0, 0, 2}},
        {"ExposureBiasValue as a RATIONAL", kExif, EXIF_TAG_EXPOSURE_BIAS_VALUE, kRational, 1,
         {0, 0, 0, 1, 0, 0, 0, 3}},
        {"Model in its own UNDEFINED", kIfd0, EXIF_TAG_MODEL, kUndefined, 4, {'Q', 'V', '2', 0}},
        {"a LONG YResolution as a SHORT", kIfd0, EXIF_TAG_Y_RESOLUTION, kShort, 1, {0, 96}},
        {"an empty GPSLatitudeRef", kGps, EXIF_TAG_GPS_LATITUDE_REF, kAscii, 0, {}},
        {"InteroperabilityIndex as text", kInterop, EXIF_TAG_INTEROPERABILITY_INDEX, kAscii, 4, text("R98")},
        {"a private tag as a DOUBLE", kIfd0, 0xFE40, EXIF_FORMAT_DOUBLE, 1, {0x40, 0, 0, 0, 0, 0, 0, 0}},
        {"a private GPS tag as UNDEFINED", kGps, 0x00F0, kUndefined, 2, {1, 2}},
        {"a longer Make", kIfd0, EXIF_TAG_MAKE, kAscii, 25, text("Quorvel Camera Works Ltd")},
        {"a shorter DateTimeOriginal", kExif, EXIF_TAG_DATE_TIME_ORIGINAL, kAscii, 5, text("2024")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(natives.set(held.handle(), c.ifd, c.tag, c.format, c.components, c.data), 0);
        const Bytes *got = natives.get(held.handle(), c.ifd, c.tag);
        ASSERT_NE(got, nullptr);
        // Checks format, count and data at once, so an entry that kept its old format or length
        // would fail here.
        EXPECT_EQ(*got, entryLayout(c.format, static_cast<uint32_t>(c.components), c.data));
    }
}

// Tags are listed IFD by IFD in selector order (EXIF before
// Interoperability before GPS), each IFD's entries in the order they
// stand, not sorted.
TEST_P(ExifNativeEntries, ListTagsGivesEveryEntryInStoredOrder) {
    imglib::ExifDataPtr exif = newExifData(order);
    // Added in a different order from the one expected below, so a list that followed the order of
    // adding across IFDs would fail.
    addEntry(exif.get(), EXIF_IFD_1, EXIF_TAG_X_RESOLUTION);
    addEntry(exif.get(), EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_VERSION_ID));
    addAscii(exif.get(), EXIF_IFD_INTEROPERABILITY, EXIF_TAG_INTEROPERABILITY_INDEX, "R98");
    addEntry(exif.get(), EXIF_IFD_0, EXIF_TAG_ORIENTATION);
    addAscii(exif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "Quorvel");
    addAscii(exif.get(), EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, "2024:01:02 03:04:05");
    HeldExif held(std::move(exif));
    const std::vector<jint> *tags = natives.list(held.handle());
    ASSERT_NE(tags, nullptr);
    // Orientation (0x0112) comes before Make (0x010F) because it was added first; a sorted list
    // would swap them. The GPS version has tag 0, so its number is just the selector shifted up,
    // 0x00030000.
    EXPECT_EQ(*tags, (std::vector<jint>{(kIfd0 << 16) | 0x0112, (kIfd0 << 16) | 0x010F, (kExif << 16) | 0x9003,
                                        (kInterop << 16) | 0x0001, (kGps << 16) | 0x0000,
                                        (kIfd1 << 16) | 0x011A}));
    HeldExif empty(newExifData(order));
    // No entries is an empty array, not null, so a caller can tell it from an invalid handle.
    ASSERT_NE(natives.list(empty.handle()), nullptr);
    EXPECT_TRUE(natives.list(empty.handle())->empty());
}

TEST_P(ExifNativeEntries, ThumbnailIsTheDatasBytesOrNull) {
    imglib::ExifDataPtr exif = newExifData(order);
    static const unsigned char thumb[] = {0xFF, 0xD8, 0x01, 0x02, 0xFF, 0xD9};
    // On the heap because libexif frees this buffer together with the data; the static array
    // itself must not be put there.
    exif->data = static_cast<unsigned char *>(std::malloc(sizeof thumb));
    std::memcpy(exif->data, thumb, sizeof thumb);
    exif->size = sizeof thumb;
    HeldExif withThumb(std::move(exif));
    const Bytes *got = natives.thumbnail(withThumb.handle());
    ASSERT_NE(got, nullptr);
    // The thumbnail is a run of bytes, so it has to be the same in both byte orders.
    EXPECT_EQ(*got, Bytes(thumb, thumb + sizeof thumb));
    HeldExif without(newExifData(order));
    EXPECT_EQ(natives.thumbnail(without.handle()), nullptr);
}

TEST_P(ExifNativeEntries, RemovedEntryIsGoneAndAbsentOnesAreNoError) {
    HeldExif held(sampleExif());
    EXPECT_EQ(natives.remove(held.handle(), kIfd0, EXIF_TAG_MAKE), 0);
    EXPECT_EQ(natives.get(held.handle(), kIfd0, EXIF_TAG_MAKE), nullptr);
    // The baseline is taken after the real removal, so the calls below have to leave the block
    // exactly like this.
    Bytes after = blockOf(held.data());
    // Make is already gone, GPSLatitude was not in IFD 0, and the last two don't fit in 16 bits.
    // Where setEntry refuses such tags, removal returns 0, since what the caller wants is already
    // so.
    for (int tag : {static_cast<int>(EXIF_TAG_MAKE), static_cast<int>(EXIF_TAG_GPS_LATITUDE), 0x10000, -1}) {
        EXPECT_EQ(natives.remove(held.handle(), kIfd0, tag), 0);
    }
    EXPECT_EQ(natives.remove(held.handle(), 5, EXIF_TAG_ORIENTATION), 0);
    EXPECT_EQ(blockOf(held.data()), after);
    // Orientation was named with selector 5 above; the one in IFD 0 must have survived that call.
    EXPECT_NE(natives.get(held.handle(), kIfd0, EXIF_TAG_ORIENTATION), nullptr);
}

// Written into a file by commit and read there by exiftool: GPS
// references (which the text writer cannot store: libexif makes their
// entries without data), a text longer than the old one, a removed tag.
TEST_P(ExifNativeEntries, CommittedEntriesAreWhatExiftoolReads) {
    if (!haveExiftool()) GTEST_SKIP() << "exiftool is not installed";
    std::string path = samplePhoto("photo.jpg");
    // Kept for the end of the test, to show that a commit changes the metadata and leaves the
    // picture's data alone.
    Bytes image = imageDataOf(readFile(path));

    // The old text writer's limit, which setEntry does not have.
    jint old = modifyExifDataBegin(jni.env(), nullptr, jni.string(path));
    {
        // The inner block limits the capture to the old writer's refusal.
        LogCapture log;
        EXPECT_EQ(setExifTagString(jni.env(), nullptr, old, kGps, EXIF_TAG_GPS_LATITUDE_REF, jni.string("N")), -1);
        EXPECT_TRUE(log.contains(imglibLine(6, "NG - Text too long for tag.")));
    }
    // Ended without a commit, before the same file is opened again through the new calls.
    natives.end(old);

    jint handle = natives.openEditor(path);
    ASSERT_NE(handle, 0);
    auto rational = [](uint32_t n, uint32_t d) {
        return Bytes{uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n),
                     uint8_t(d >> 24), uint8_t(d >> 16), uint8_t(d >> 8), uint8_t(d)};
    };
    // Degrees, minutes and seconds as fractions: 35 + 30/60 + 0/3600 is the 35.5 expected from
    // exiftool below.
    Bytes latitude = concat({rational(35, 1), rational(30, 1), rational(0, 1)});
    // 139 + 45/60 + 36/3600 = 139 + 0.75 + 0.01, so exiftool must read 139.76.
    Bytes longitude = concat({rational(139, 1), rational(45, 1), rational(36, 1)});
    EXPECT_EQ(natives.set(handle, kGps, EXIF_TAG_GPS_VERSION_ID, kByte, 4, {2, 2, 0, 0}), 0);
    EXPECT_EQ(natives.set(handle, kGps, EXIF_TAG_GPS_LATITUDE_REF, kAscii, 2, text("N")), 0);
    EXPECT_EQ(natives.set(handle, kGps, EXIF_TAG_GPS_LATITUDE, kRational, 3, latitude), 0);
    EXPECT_EQ(natives.set(handle, kGps, EXIF_TAG_GPS_LONGITUDE_REF, kAscii, 2, text("E")), 0);
    EXPECT_EQ(natives.set(handle, kGps, EXIF_TAG_GPS_LONGITUDE, kRational, 3, longitude), 0);
    EXPECT_EQ(natives.set(handle, kIfd0, EXIF_TAG_MAKE, kAscii, 25, text("Quorvel Camera Works Ltd")), 0);
    EXPECT_EQ(natives.set(handle, kIfd0, EXIF_TAG_ORIENTATION, kShort, 1, {0, 6}), 0);
    EXPECT_EQ(natives.remove(handle, kExif, EXIF_TAG_DATE_TIME_ORIGINAL), 0);
    EXPECT_EQ(natives.commit(handle, path), 0);
    EXPECT_EQ(Java_com_quorvel_imagelib_ExifNative_lastFailure(jni.env(), nullptr), 0);

    ToolTags tags = exiftoolTags({path}).at(0);
    // A key that isn't there gives an empty string through operator[], so a missing tag fails
    // these comparisons.
    EXPECT_EQ(tags["[GPS] 0x0000 GPSVersionID"], "2 2 0 0");
    EXPECT_EQ(tags["[GPS] 0x0001 GPSLatitudeRef"], "N");
    EXPECT_EQ(tags["[GPS] 0x0002 GPSLatitude"], "35.5");
    EXPECT_EQ(tags["[GPS] 0x0003 GPSLongitudeRef"], "E");
    EXPECT_EQ(tags["[GPS] 0x0004 GPSLongitude"], "139.76");
    EXPECT_EQ(tags["[IFD0] 0x010f Make"], "Quorvel Camera Works Ltd");
    EXPECT_EQ(tags["[IFD0] 0x0112 Orientation"], "6");
    // Uses count, as operator[] would create the key and could not tell a removed tag from an
    // empty one.
    EXPECT_EQ(tags.count("[ExifIFD] 0x9003 DateTimeOriginal"), 0u);
    // The removed tag's neighbour in the same IFD has to remain, so the removal took one entry and
    // not the directory.
    EXPECT_EQ(tags.count("[ExifIFD] 0x9000 ExifVersion"), 1u);
    EXPECT_EQ(imageDataOf(readFile(path)), image);

    // And the library reads back what it wrote.
    jint reader = natives.openReader(path);
    ASSERT_NE(reader, 0);
    EXPECT_EQ(*natives.get(reader, kGps, EXIF_TAG_GPS_LATITUDE), entryLayout(kRational, 3, latitude));
    EXPECT_EQ(*natives.get(reader, kGps, EXIF_TAG_GPS_LATITUDE_REF), entryLayout(kAscii, 2, text("N")));
    natives.end(reader);
}

// A maker note that libexif understood is written anew from what it read,
// unless the caller stored one of its own: then those bytes go out.
TEST(ExifNativeCorpus, AStoredMakerNoteIsTheOneCommitted) {
    REQUIRE_CORPUS();
    FakeJni jni;
    Natives natives{jni};
    TempDir dir;
    std::string photo = copyFile(corpusDir() + "/Canon_DIGITAL_IXUS_400.jpg", dir.file("photo.jpg"));
    jint handle = natives.openEditor(photo);
    ASSERT_NE(handle, 0);
    // Without a note that libexif has parsed, nothing would compete with the stored bytes and the
    // test would prove nothing.
    ASSERT_NE(exif_data_get_mnote_data(handleToRecord(handle)->exifData), nullptr) << "a maker note libexif knows";
    Bytes note = bytesOf("my own maker note bytes, not Canon's");
    // An UNDEFINED component is one byte, so the count is the size of the note.
    EXPECT_EQ(natives.set(handle, kExif, EXIF_TAG_MAKER_NOTE, kUndefined, static_cast<int>(note.size()), note), 0);
    ASSERT_EQ(natives.commit(handle, photo), 0);
    jint reader = natives.openReader(photo);
    ASSERT_NE(reader, 0);
    const Bytes *got = natives.get(reader, kExif, EXIF_TAG_MAKER_NOTE);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(*got, entryLayout(kUndefined, static_cast<uint32_t>(note.size()), note));
    natives.end(reader);
}

// Entry calls on one handle from several threads while another thread ends
// it: each call either runs on the live record or finds the handle
// invalid, never a record freed under it.
TEST(ExifNativeHandles, EntryCallsOnManyThreadsMeetAnEndSafely) {
    for (int round = 0; round < 20; ++round) {
        // On the heap so that the test picks the moment the handle ends, with the delete below,
        // while the threads are running.
        auto *held = new HeldExif(newExifData());
        jint handle = held->handle();
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            // Captures the handle's number and not the object, so the threads reach the record by
            // looking the handle up, as real callers do. Each thread has its own tag from 0xFE00
            // to 0xFE03 but shares the record with the others.
            threads.emplace_back([handle, t] {
                const unsigned char value[2] = {0, static_cast<unsigned char>(t)};
                std::vector<unsigned char> bytes;
                std::vector<jint> tags;
                for (int i = 0; i < 200; ++i) {
                    jint stored = imglib::storeEntry(handle, 0, 0xFE00 + t, EXIF_FORMAT_SHORT, 1, value, 2);
                    bool read = imglib::readEntryBytes(handle, 0, 0xFE00 + t, &bytes);
                    imglib::listEntryTags(handle, &tags);
                    imglib::removeEntryOf(handle, 0, 0xFE00 + t);
                    // An ended handle must not come back, so a read after a failed store has to
                    // fail as well. After a successful store the read may go either way, as the
                    // end can fall between the two, so nothing is checked then.
                    if (stored == imglib::kInvalidHandle) {
                        EXPECT_FALSE(read);
                        break;
                    }
                }
            });
        }
        // The wait grows from 0 to 3800 microseconds over the rounds, so the end falls at
        // different points of the threads' work.
        std::this_thread::sleep_for(std::chrono::microseconds(200 * round));
        // Comes before the joins on purpose: joining first would let the threads finish and leave
        // nothing to race with.
        delete held;  // ends the handle
        for (std::thread &t : threads) t.join();
        // A null value for one component would be refused on a live record; the result here shows
        // that the handle is checked before the data.
        EXPECT_EQ(imglib::storeEntry(handle, 0, 0xFE00, EXIF_FORMAT_SHORT, 1, nullptr, 0), imglib::kInvalidHandle);
    }
}

TEST(ExifNativeHandles, InvalidHandlesGiveTheDocumentedResults) {
    FakeJni jni;
    Natives natives{jni};
    for (jint handle : {0, staleHandle(), 0x7FFFFFF0}) {
        SCOPED_TRACE(handle);
        // A new capture for each handle, so the count of six below starts again from zero.
        LogCapture log;
        EXPECT_EQ(natives.get(handle, kIfd0, EXIF_TAG_ORIENTATION), nullptr);
        EXPECT_EQ(natives.list(handle), nullptr);
        EXPECT_EQ(natives.thumbnail(handle), nullptr);
        // -3 and not the -1 of a refused write: the arguments are ones a live record would accept,
        // so the handle alone decides.
        EXPECT_EQ(natives.set(handle, kIfd0, EXIF_TAG_ORIENTATION, kShort, 1, {0, 6}), -3);
        EXPECT_EQ(natives.remove(handle, kIfd0, EXIF_TAG_ORIENTATION), -3);
        EXPECT_EQ(natives.commit(handle, "/tmp/x.jpg"), -3);
        // One line for each of the six calls above; a call added there needs this number raised.
        EXPECT_EQ(log.lines(), std::vector<LogLine>(6, imglibLine(6, "NG - Invalid handle.")));
    }
}

// A VM out of memory for the array: null with its exception pending, and
// no further JNI call made while it is.
TEST(ExifNativeHandles, NoArrayFromTheVmGivesNullAndNoCallWhileItsExceptionIsPending) {
    imglib::ExifDataPtr exif = newExifData();
    addAscii(exif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "Quorvel");
    // The record gets a text and a thumbnail so that each of the three calls has an array to
    // return. Without them getEntry and getThumbnail would give null anyway, and the failed
    // allocation would not be tested.
    exif->data = static_cast<unsigned char *>(std::malloc(4));
    std::memset(exif->data, 0xAB, 4);
    exif->size = 4;
    HeldExif held(std::move(exif));
    struct Call {
        const char *what;
        // Takes the Natives as an argument so that each call can run on a FakeJni of its own,
        // while the record is shared.
        std::function<bool(Natives &)> givesNull;
    } calls[] = {
        {"getEntry", [&](Natives &n) { return n.get(held.handle(), kIfd0, EXIF_TAG_MAKE) == nullptr; }},
        {"listTags", [&](Natives &n) { return n.list(held.handle()) == nullptr; }},
        {"getThumbnail", [&](Natives &n) { return n.thumbnail(held.handle()) == nullptr; }},
    };
    for (const Call &call : calls) {
        SCOPED_TRACE(call.what);
        // Made anew for each call, because an exception left pending by one would spoil the checks
        // of the next.
        FakeJni jni;
        Natives natives{jni};
        jni.failNewArrays();
        EXPECT_TRUE(call.givesNull(natives));
        EXPECT_TRUE(jni.exceptionPending());
        // With an exception pending, JNI allows few calls beyond those that handle it or release
        // things, so the functions must return at once when the array fails and not go on to fill
        // it.
        EXPECT_EQ(jni.callsWhilePending(), 0);
    }
}

}  // namespace
