// What a handle loads from a file: the block of the first EXIF APP1 that
// the library's own JPEG reader finds, as the file holds it, with nothing
// that libexif would add or drop while loading; and what a rewrite then
// keeps of entries and maker notes that libexif does not know.
#include <gtest/gtest.h>

#include <libexif/exif-utils.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "exif_handle.h"
#include "exif_loading.h"
#include "fake_jni.h"
#include "held_exif.h"
#include "jpeg_fixture.h"
#include "jpeg_layer.h"
#include "section_reader.h"
#include "log_capture.h"
#include "test_files.h"
#include "tiff_walk.h"

namespace {

const int kSelectorIfd0 = 0, kSelectorExif = 1;

// A file as a camera of an unknown make might write it: IFD0 without the
// resolution tags, an EXIF IFD without ColorSpace, ExifVersion or
// FlashpixVersion, and tags that libexif does not know.
imglib::ExifDataPtr unusualExif(ExifByteOrder order = EXIF_BYTE_ORDER_MOTOROLA) {
    imglib::ExifDataPtr exif = newExifData(order);
    addAscii(exif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "Quorvel");
    addRawEntry(exif.get(), EXIF_IFD_0, 0x1234, EXIF_FORMAT_ASCII, 6, bytesOf(std::string("label") + '\0'));
    addRawEntry(exif.get(), EXIF_IFD_0, 0xBEEF, EXIF_FORMAT_UNDEFINED, 7, Bytes{1, 2, 3, 4, 5, 6, 7});
    addRawEntry(exif.get(), EXIF_IFD_EXIF, 0xC7A1, EXIF_FORMAT_ASCII, 4, bytesOf(std::string("cam") + '\0'));
    addRawEntry(exif.get(), EXIF_IFD_EXIF, EXIF_TAG_ISO_SPEED_RATINGS, EXIF_FORMAT_SHORT, 1,
                shortBytes(order, {100}));
    return exif;
}

const TiffEntry *entryOf(const std::vector<TiffEntry> &entries, const std::string &ifd, unsigned tag) {
    for (const TiffEntry &e : entries) {
        if (e.ifd == ifd && e.tag == tag) return &e;
    }
    return nullptr;
}

class ExifLoading : public ::testing::Test {
protected:
    FakeJni jni;
    TempDir dir;

    std::string write(const std::string &name, const Bytes &file) {
        std::string path = dir.file(name);
        writeFile(path, file);
        return path;
    }
    jint setInt(jint handle, int selector, int tag, int value) {
        return setExifTagInt(jni.env(), nullptr, handle, selector, tag, value);
    }
    jint rewriteOrientation(const std::string &path, int value) {
        jint handle = modifyExifDataBegin(jni.env(), nullptr, jni.string(path));
        EXPECT_EQ(setInt(handle, kSelectorIfd0, EXIF_TAG_ORIENTATION, value), 0);
        return modifyExifDataEnd(jni.env(), nullptr, handle, jni.string(path));
    }
};

TEST_F(ExifLoading, ReadersAnswerOnlyForTagsTheFileHolds) {
    imglib::ExifDataPtr exif = unusualExif();
    std::string path = write("unusual.jpg", jpegWithExif(exif.get()));
    LogCapture log;
    jint handle = readExifDataBegin(jni.env(), nullptr, jni.string(path));
    ASSERT_NE(handle, 0);
    // libexif's defaults would invent XResolution "72" and ColorSpace 65535.
    EXPECT_EQ(getExifTagString(jni.env(), nullptr, handle, kSelectorIfd0, EXIF_TAG_X_RESOLUTION), nullptr);
    EXPECT_EQ(getExifTagString(jni.env(), nullptr, handle, kSelectorIfd0, EXIF_TAG_Y_RESOLUTION), nullptr);
    EXPECT_EQ(getExifTagInt(jni.env(), nullptr, handle, kSelectorIfd0, EXIF_TAG_RESOLUTION_UNIT), -1);
    EXPECT_EQ(getExifTagInt(jni.env(), nullptr, handle, kSelectorExif, EXIF_TAG_COLOR_SPACE), -1);
    EXPECT_EQ(getExifTagString(jni.env(), nullptr, handle, kSelectorExif, EXIF_TAG_EXIF_VERSION), nullptr);
    // ... and drop the tags it does not know.
    const std::string *label = jni.text(getExifTagString(jni.env(), nullptr, handle, kSelectorIfd0, 0x1234));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(*label, "label");
    const std::string *make = jni.text(getExifTagString(jni.env(), nullptr, handle, kSelectorIfd0, EXIF_TAG_MAKE));
    ASSERT_NE(make, nullptr);
    EXPECT_EQ(*make, "Quorvel");
    EXPECT_EQ(getExifTagInt(jni.env(), nullptr, handle, kSelectorExif, EXIF_TAG_ISO_SPEED_RATINGS), 100);
    EXPECT_EQ(readExifDataEnd(jni.env(), nullptr, handle), 0);
    EXPECT_EQ(log.lines(), std::vector<LogLine>{imglibLine(3, "load exif from file:" + path)})
        << "absent tags log nothing";
}

TEST_F(ExifLoading, UnknownTagsSurviveARewriteByteForByteAndNothingIsAdded) {
    for (ExifByteOrder order : {EXIF_BYTE_ORDER_MOTOROLA, EXIF_BYTE_ORDER_INTEL}) {
        imglib::ExifDataPtr exif = unusualExif(order);
        std::string path = write("unusual.jpg", jpegWithExif(exif.get()));
        std::vector<TiffEntry> before = tiffEntries(exifTiffOf(readFile(path)));
        ASSERT_EQ(rewriteOrientation(path, 6), 0);
        std::vector<TiffEntry> after = tiffEntries(exifTiffOf(readFile(path)));

        for (const TiffEntry &e : before) {
            if (e.tag == 0x8769) continue;  // the EXIF IFD's offset moves with the block
            SCOPED_TRACE(e.ifd + " " + std::to_string(e.tag));
            const TiffEntry *kept = entryOf(after, e.ifd, e.tag);
            ASSERT_NE(kept, nullptr);
            EXPECT_EQ(kept->type, e.type);
            EXPECT_EQ(kept->count, e.count);
            EXPECT_EQ(kept->value, e.value);
        }
        const TiffEntry *orientation = entryOf(after, "IFD0", EXIF_TAG_ORIENTATION);
        ASSERT_NE(orientation, nullptr);
        EXPECT_EQ(orientation->value, shortBytes(order, {6}));
        EXPECT_EQ(after.size(), before.size() + 1) << "Orientation and nothing else is added";
    }
}

TEST_F(ExifLoading, ARefusedWriteLeavesNoTraceInTheFile) {
    imglib::ExifDataPtr exif = unusualExif();
    std::string plain = write("plain.jpg", jpegWithExif(exif.get()));
    std::string refused = write("refused.jpg", jpegWithExif(exif.get()));
    ASSERT_EQ(rewriteOrientation(plain, 6), 0);

    jint handle = modifyExifDataBegin(jni.env(), nullptr, jni.string(refused));
    EXPECT_EQ(setInt(handle, kSelectorIfd0, 0x4321, 1), -1) << "libexif knows no format for it";
    EXPECT_EQ(setExifTagString(jni.env(), nullptr, handle, kSelectorIfd0, EXIF_TAG_ARTIST, jni.string("x")), 0)
        << "a text for a tag above 6 is refused";
    EXPECT_EQ(setInt(handle, kSelectorIfd0, EXIF_TAG_ORIENTATION, 6), 0);
    ASSERT_EQ(modifyExifDataEnd(jni.env(), nullptr, handle, jni.string(refused)), 0);
    EXPECT_EQ(readFile(refused), readFile(plain));
}

// An unknown maker note whose one entry points at its value by an offset
// from the TIFF header, as some makes write them. libexif cannot re-base
// such a note, so it is copied unchanged: its bytes always survive, and its
// offsets keep working as long as the new block leaves it where it was.
Bytes photoWithTiffRelativeNote(std::size_t *noteOffset, Bytes *note) {
    imglib::ExifDataPtr exif = unusualExif(EXIF_BYTE_ORDER_INTEL);
    Bytes body = concat({bytesOf("QRVL"), {1, 0},                 // "QRVL", one entry
                         {1, 0, 4, 0, 2, 0, 0, 0, 0, 0, 0, 0},   // tag 1, LONG, 2 values at (offset)
                         {0, 0, 0, 0},                           // no next IFD
                         {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}});
    ExifEntry *entry = addRawEntry(exif.get(), EXIF_IFD_EXIF, EXIF_TAG_MAKER_NOTE, EXIF_FORMAT_UNDEFINED,
                                   body.size(), body);
    Bytes block = exifBlock(exif.get());
    std::vector<TiffEntry> laidOut = tiffEntries(Bytes(block.begin() + 6, block.end()));
    const TiffEntry *where = entryOf(laidOut, "ExifIFD", EXIF_TAG_MAKER_NOTE);
    if (where == nullptr) throw std::runtime_error("no maker note laid out");
    uint32_t value = where->valueOffset + 22;  // the value behind the note's IFD
    exif_set_long(entry->data + 4 + 2 + 8, EXIF_BYTE_ORDER_INTEL, value);
    *noteOffset = where->valueOffset;
    note->assign(entry->data, entry->data + entry->size);
    return jpegWithExif(exif.get());
}

TEST_F(ExifLoading, AnUnknownMakerNoteIsCopiedUnchanged) {
    struct Case {
        const char *what;
        bool setOrientation;  // adds an IFD0 entry, so everything behind IFD0 moves
    } cases[] = {{"no tag set", false}, {"Orientation added", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t offset = 0;
        Bytes note;
        std::string path = write("note.jpg", photoWithTiffRelativeNote(&offset, &note));
        jint handle = modifyExifDataBegin(jni.env(), nullptr, jni.string(path));
        if (c.setOrientation) {
            EXPECT_EQ(setInt(handle, kSelectorIfd0, EXIF_TAG_ORIENTATION, 8), 0);
        }
        ASSERT_EQ(modifyExifDataEnd(jni.env(), nullptr, handle, jni.string(path)), 0);

        Bytes tiff = exifTiffOf(readFile(path));
        std::vector<TiffEntry> entries = tiffEntries(tiff);
        const TiffEntry *kept = entryOf(entries, "ExifIFD", EXIF_TAG_MAKER_NOTE);
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->value, note) << "the note's bytes are carried over as they were";
        if (c.setOrientation) continue;  // the note has moved: its own offsets now miss
        EXPECT_EQ(kept->valueOffset, offset);
        uint32_t pointed = exif_get_long(kept->value.data() + 4 + 2 + 8, EXIF_BYTE_ORDER_INTEL);
        ASSERT_LE(pointed + 8, tiff.size());
        EXPECT_EQ(Bytes(tiff.begin() + pointed, tiff.begin() + pointed + 8),
                  (Bytes{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
    }
}

// Which EXIF APP1 a handle loads: the first, which is also the one that a
// rewrite replaces; an XMP APP1 before it is passed over.
TEST_F(ExifLoading, TheFirstExifSegmentIsLoadedBehindAnyOtherSegment) {
    imglib::ExifDataPtr first = newExifData();
    addAscii(first.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "First");
    imglib::ExifDataPtr second = newExifData();
    addAscii(second.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "Second");
    std::string path = write("two.jpg", jpeg({segment(0xE1, payload("http://ns.adobe.com/xap/1.0/", 40)),
                                              segment(0xE3, payload("", 20)), segment(0xC1, payload("", 11)),
                                              segment(0xE1, exifBlock(first.get())),
                                              segment(0xE1, exifBlock(second.get())), sosSegment(), scanData()}));
    jint handle = readExifDataBegin(jni.env(), nullptr, jni.string(path));
    ASSERT_NE(handle, 0);
    const std::string *make = jni.text(getExifTagString(jni.env(), nullptr, handle, kSelectorIfd0, EXIF_TAG_MAKE));
    ASSERT_NE(make, nullptr);
    EXPECT_EQ(*make, "First");
    readExifDataEnd(jni.env(), nullptr, handle);
}

// A file whose segments the library's reader cannot follow is read as
// libexif's loader finds it, as before; a rewrite still refuses it.
TEST_F(ExifLoading, AFileTheReaderCannotFollowStillReadsThroughLibexifsLoader) {
    imglib::ExifDataPtr exif = unusualExif();
    // 17 fill bytes before the first marker: too many for the reader.
    Bytes file = concat({{0xFF, 0xD8}, Bytes(16, 0xFF), segment(0xE1, exifBlock(exif.get())),
                         sosSegment(), scanData()});
    std::string path = write("padded.jpg", file);
    {
        imglib::FilePtr in(std::fopen(path.c_str(), "rb"));
        imglib::OwnedSectionTable table;
        ASSERT_EQ(imglib::readJpegSectionsInto(table.ref(), in.get(), READ_META), 0) << "the fixture must defeat the reader";
    }
    LogCapture log;
    jint handle = readExifDataBegin(jni.env(), nullptr, jni.string(path));
    ASSERT_NE(handle, 0);
    const std::string *make = jni.text(getExifTagString(jni.env(), nullptr, handle, kSelectorIfd0, EXIF_TAG_MAKE));
    ASSERT_NE(make, nullptr);
    EXPECT_EQ(*make, "Quorvel");
    EXPECT_EQ(getExifTagString(jni.env(), nullptr, handle, kSelectorIfd0, EXIF_TAG_X_RESOLUTION), nullptr)
        << "loaded the same way as the main path";
    readExifDataEnd(jni.env(), nullptr, handle);
    EXPECT_EQ(log.lines(), std::vector<LogLine>{imglibLine(3, "load exif from file:" + path)})
        << "the reader's failure is not the caller's";

    jint modify = modifyExifDataBegin(jni.env(), nullptr, jni.string(path));
    ASSERT_NE(modify, 0);
    EXPECT_EQ(getExifTagInt(jni.env(), nullptr, modify, kSelectorExif, EXIF_TAG_ISO_SPEED_RATINGS), 100);
    EXPECT_EQ(modifyExifDataEnd(jni.env(), nullptr, modify, jni.string(path)), -1);
    EXPECT_EQ(readFile(path), file);
}

// Begin calls read into tables of their own, so they may run while a
// rewrite uses the process-wide table (the thread sanitizer build checks
// that nothing is shared).
TEST_F(ExifLoading, BeginCallsRunBesideARewrite) {
    imglib::ExifDataPtr exif = unusualExif();
    std::string source = write("source.jpg", jpegWithExif(exif.get()));
    std::string target = write("target.jpg", jpegWithExif(exif.get()));
    std::atomic<int> failures{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            for (int i = 0; i < 25; ++i) {
                imglib::ExifDataPtr loaded = imglib::loadExifOfFile(source);
                if (!loaded || exif_content_get_entry(loaded->ifd[EXIF_IFD_EXIF], EXIF_TAG_ISO_SPEED_RATINGS) == nullptr) {
                    ++failures;
                }
            }
        });
    }
    for (int i = 0; i < 25; ++i) {
        EXPECT_EQ(ModifyExif(target.c_str(), nullptr, exif.get()), 1);
    }
    for (std::thread &t : readers) t.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
