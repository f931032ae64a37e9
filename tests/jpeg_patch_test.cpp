// A second edit of a photo that this library wrote changes only bytes
// inside its EXIF block: those bytes are patched into the photo's own file,
// and the result is byte for byte what the whole rewrite would have
// written. Every other edit still goes through the rename.
#include <gtest/gtest.h>
#include <libexif/exif-utils.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "exif_handle.h"
#include "fake_jni.h"
#include "jpeg_fixture.h"
#include "jpeg_layer.h"
#include "libc_hooks.h"
#include "log_capture.h"
#include "section_table_view.h"

namespace {

using libc_hooks::Call;
using libc_hooks::Event;

struct stat statOf(const std::string &path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) ADD_FAILURE() << "cannot stat " << path;
    return st;
}

std::string timeText(const timespec &t) { return std::to_string(t.tv_sec) + "." + std::to_string(t.tv_nsec); }

// The file calls of one rewrite, as the hooks saw them before they ran.
struct Recorded {
    std::vector<Event> calls;
    int count(Call c) const {
        return static_cast<int>(std::count_if(calls.begin(), calls.end(), [c](const Event &e) { return e.call == c; }));
    }
    std::vector<Event> of(Call c) const {
        std::vector<Event> out;
        for (const Event &e : calls) {
            if (e.call == c) out.push_back(e);
        }
        return out;
    }
};

// Positions [first, last] of the bytes in which a and b differ; a and b
// are of one size.
std::vector<std::size_t> differingOffsets(const Bytes &a, const Bytes &b) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        if (a[i] != b[i]) out.push_back(i);
    }
    return out;
}

class Patch : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file("photo.jpg");
    Bytes image = concat({payload("", 5000), scanData()});

    // The segments behind the EXIF block, as the library writes them.
    Bytes rest() const {
        return concat({segment(0xDB, payload("", 65)), segment(0xC0, payload("", 11)),
                       segment(0xC4, payload("", 20)), sosSegment(), image});
    }
    // The file that the library writes with exif as its block.
    Bytes written(ExifData *exif) const { return concat({jpeg({segment(0xE1, exifBlock(exif))}), rest()}); }

    static imglib::ExifDataPtr exifWith(int orientation, const std::string &make = "Quorvel") {
        imglib::ExifDataPtr exif = newExifData(EXIF_BYTE_ORDER_MOTOROLA);
        addAscii(exif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, make);
        ExifEntry *e = addEntry(exif.get(), EXIF_IFD_0, EXIF_TAG_ORIENTATION);
        exif_set_short(e->data, EXIF_BYTE_ORDER_MOTOROLA, static_cast<ExifShort>(orientation));
        return exif;
    }

    // The photo with mode 0604 and times with nanoseconds.
    void putPhoto(const Bytes &bytes) {
        writeFile(path, bytes);
        ASSERT_EQ(chmod(path.c_str(), 0604), 0);
        struct timespec times[2] = {{1500000000, 123456789}, {1400000000, 987654321}};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    // ModifyExif in place, with every hooked file call recorded.
    int rewrite(ExifData *exif, Recorded *recorded) {
        libc_hooks::Scoped hook([recorded](const Event &e) {
            if (!e.after) recorded->calls.push_back(e);
            return 0;
        });
        return ModifyExif(path.c_str(), nullptr, exif);
    }
};

TEST_F(Patch, ASecondEditChangesOnlyBytesOfTheExifBlockInThePhotosOwnFile) {
    imglib::ExifDataPtr before = exifWith(1);
    imglib::ExifDataPtr after = exifWith(6);
    const Bytes old = written(before.get());
    const Bytes expected = written(after.get());
    putPhoto(old);
    std::string link = dir.file("second-name.jpg");
    ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
    writeFile(path + ".t", bytesOf("half a photo, from a rewrite that was killed"));
    struct stat was = statOf(path);

    Recorded recorded;
    LogCapture log;
    ASSERT_EQ(rewrite(after.get(), &recorded), 1);
    EXPECT_TRUE(withoutTableGrowth(log.lines()).empty());

    struct stat now = statOf(path);
    EXPECT_EQ(timeText(now.st_mtim), "1400000000.987654321") << "the old modification time stays";
    EXPECT_EQ(timeText(now.st_atim), "1400000000.987654321") << "access time = the old modification time";
    EXPECT_EQ(now.st_ino, was.st_ino) << "the photo keeps its file";
    EXPECT_EQ(now.st_mode, was.st_mode);
    EXPECT_EQ(now.st_uid, was.st_uid);
    EXPECT_EQ(now.st_nlink, 2u);
    const Bytes patched = readFile(path);
    EXPECT_EQ(patched, expected) << "the file that the whole rewrite writes";
    EXPECT_EQ(readFile(link), expected) << "the other name sees the new tags";

    // cmp: every changed byte lies inside the EXIF block (APP1's payload
    // from offset 6 on).
    const std::size_t blockEnd = 6 + exifBlock(after.get()).size();
    std::vector<std::size_t> changed = differingOffsets(old, patched);
    ASSERT_FALSE(changed.empty());
    for (std::size_t at : changed) {
        EXPECT_GE(at, 6u);
        EXPECT_LT(at, blockEnd);
    }

    // One pwrite inside one sector, from within one page, then fdatasync;
    // nothing read behind SOS; nothing written or renamed beside the photo.
    ASSERT_EQ(recorded.count(Call::Pwrite), 1);
    const Event w = recorded.of(Call::Pwrite).front();
    EXPECT_EQ(w.offset / 512, (w.offset + static_cast<long long>(w.length) - 1) / 512);
    EXPECT_LE(static_cast<std::size_t>(w.offset), changed.front());
    EXPECT_GE(static_cast<std::size_t>(w.offset) + w.length, changed.back() + 1);
    const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t source = reinterpret_cast<std::uintptr_t>(w.buffer);
    EXPECT_EQ(source / page, (source + w.length - 1) / page) << "the source lies inside one page";
    const std::size_t headEnd = expected.size() - image.size();
    for (const Event &r : recorded.of(Call::Pread)) {
        EXPECT_LE(static_cast<std::size_t>(r.offset) + r.length, headEnd) << "read behind SOS";
    }
    std::vector<std::string> order;
    for (const Event &e : recorded.calls) {
        if (e.call != Call::Pread) order.push_back(libc_hooks::nameOf(e.call));
    }
    EXPECT_EQ(order, (std::vector<std::string>{"pwrite", "fdatasync", "futimens", "unlink"}));
    EXPECT_EQ(recorded.of(Call::Unlink).front().path, path + ".t") << "what a dead rewrite left goes";
    EXPECT_EQ(directoryEntries(dir.path()), (std::vector<std::string>{"photo.jpg", "second-name.jpg"}));

    // The same block again changes no byte, and writes none.
    Recorded again;
    ASSERT_EQ(rewrite(after.get(), &again), 1);
    EXPECT_EQ(again.count(Call::Pwrite), 0);
    EXPECT_EQ(readFile(path), expected);
}

// The plan answers as the writer writes: for each layout, the in-place
// result is byte for byte what the whole rewrite writes to a second path,
// and it came from a patch exactly where the layout allows one.
TEST_F(Patch, ThePlanAgreesWithTheWriterOnEveryLayout) {
    imglib::ExifDataPtr before = exifWith(1);
    imglib::ExifDataPtr after = exifWith(6);
    imglib::ExifDataPtr longer = exifWith(6, "Quorvel Imaging");
    // A change at both ends of a block that spans more than one sector.
    imglib::ExifDataPtr wide = exifWith(1);
    addAscii(wide.get(), EXIF_IFD_0, EXIF_TAG_IMAGE_DESCRIPTION, std::string(900, 'd'));
    imglib::ExifDataPtr wideChanged = exifWith(6);
    addAscii(wideChanged.get(), EXIF_IFD_0, EXIF_TAG_IMAGE_DESCRIPTION, std::string(899, 'd') + "e");
    const Bytes app1 = segment(0xE1, exifBlock(before.get()));
    const Bytes dqt = segment(0xDB, payload("", 65));
    const Bytes sof = segment(0xC0, payload("", 11));
    const Bytes dht = segment(0xC4, payload("", 20));
    const Bytes tail = concat({sosSegment(), image});
    struct Case {
        const char *what;
        Bytes file;
        ExifData *exif;
        bool patch;
    } cases[] = {
        {"as the library writes it", concat({jpeg({app1, dqt, sof, dht}), tail}), after.get(), true},
        {"with a COM, an APP13, an APP2 and XMP",
         concat({jpeg({app1, segment(0xFE, bytesOf("a comment")), segment(0xED, payload("Photoshop", 30)),
                       segment(0xE2, payload("ICC_PROFILE", 40)), segment(0xE1, payload("http://ns.adobe.com/xap/1.0/", 60)),
                       dqt, sof}),
                 tail}),
         after.get(), true},
        {"an empty APP15", concat({jpeg({app1, segment(0xEF, Bytes{}), dqt}), tail}), after.get(), true},
        {"APP0 behind the EXIF block", concat({jpeg({app1, segment(0xE0, payload("JFIF", 14)), dqt}), tail}),
         after.get(), false},
        {"APP0 before it", concat({jpeg({segment(0xE0, payload("JFIF", 14)), app1, dqt}), tail}), after.get(), false},
        {"the EXIF block behind DQT", concat({jpeg({dqt, app1, sof}), tail}), after.get(), false},
        {"a second EXIF block", concat({jpeg({app1, dqt, app1, sof}), tail}), after.get(), false},
        {"an APP1 that is neither EXIF nor XMP", concat({jpeg({app1, segment(0xE1, payload("Other", 20)), dqt}), tail}),
         after.get(), false},
        {"a second COM", concat({jpeg({app1, segment(0xFE, bytesOf("one")), segment(0xFE, bytesOf("two")), dqt}), tail}),
         after.get(), false},
        {"fill bytes before DQT", concat({jpeg({app1, segmentAfterFill(3, 0xDB, payload("", 65)), sof}), tail}),
         after.get(), false},
        {"fill bytes before the EXIF block", concat({jpeg({segmentAfterFill(2, 0xE1, exifBlock(before.get())), dqt}), tail}),
         after.get(), false},
        {"a marker without its 0xFF", concat({jpeg({app1, Bytes(dqt.begin() + 1, dqt.end()), sof}), tail}), after.get(),
         false},
        {"a block of another length", concat({jpeg({app1, dqt, sof}), tail}), longer.get(), false},
        {"changes in two sectors", concat({jpeg({segment(0xE1, exifBlock(wide.get())), dqt, sof}), tail}),
         wideChanged.get(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        putPhoto(c.file);
        std::string out = dir.file("whole-rewrite.jpg");
        ASSERT_EQ(ModifyExif(path.c_str(), out.c_str(), c.exif), 1);
        const Bytes expected = readFile(out);
        ASSERT_EQ(unlink(out.c_str()), 0);
        ino_t inode = statOf(path).st_ino;

        Recorded recorded;
        ASSERT_EQ(rewrite(c.exif, &recorded), 1);
        EXPECT_EQ(readFile(path), expected);
        EXPECT_EQ(recorded.count(Call::Pwrite), c.patch ? 1 : 0);
        EXPECT_EQ(recorded.count(Call::Rename), c.patch ? 0 : 1);
        EXPECT_EQ(statOf(path).st_ino == inode, c.patch);
        EXPECT_EQ(timeText(statOf(path).st_mtim), "1400000000.987654321");
        EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"photo.jpg"});
    }
}

// A patch that the disk refuses fails the call and leaves the photo as it
// was, its times included.
TEST_F(Patch, APatchThatCannotBeWrittenLeavesThePhotoAsItWas) {
    imglib::ExifDataPtr before = exifWith(1);
    imglib::ExifDataPtr after = exifWith(6);
    const Bytes old = written(before.get());
    for (Call failing : {Call::Pwrite, Call::Fdatasync}) {
        SCOPED_TRACE(libc_hooks::nameOf(failing));
        putPhoto(old);
        bool failed = false;
        int writes = 0;
        LogCapture log;
        {
            libc_hooks::Scoped hook([&](const Event &e) {
                if (e.after) return 0;
                if (e.call == Call::Pwrite) ++writes;
                if (e.call != failing || failed) return 0;
                failed = true;
                return EIO;
            });
            EXPECT_EQ(ModifyExif(path.c_str(), nullptr, after.get()), 0);
        }
        EXPECT_TRUE(failed);
        EXPECT_EQ(withoutTableGrowth(log.lines()),
                  std::vector<LogLine>{
                      imglibLine(6, "Could not write the new EXIF block into " + path + ": Input/output error")});
        // Times first: reading the file may move its access time.
        struct stat st = statOf(path);
        EXPECT_EQ(timeText(st.st_mtim), "1400000000.987654321");
        EXPECT_EQ(timeText(st.st_atim), "1500000000.123456789");
        EXPECT_EQ(readFile(path), old);
        EXPECT_EQ(writes, failing == Call::Pwrite ? 1 : 2) << "a written change that did not sync is undone";
        EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"photo.jpg"});
    }
}

// Every corpus photo takes a first edit through a modify handle as an app
// makes it, which changes its layout (no thumbnail, the natives' segment
// rules) and goes through the rename, then a second (another Orientation),
// which goes into the photo's own file: same inode, same length, the image
// data and every segment but the EXIF APP1 as they were.
TEST(PatchCorpus, ASecondEditOfEveryCorpusPhotoGoesIntoItsOwnFile) {
    REQUIRE_CORPUS();
    TempDir dir;
    FakeJni jni;
    int patched = 0, rewritten = 0;
    std::vector<std::string> photos = corpusPhotos();
    for (const std::string &photo : photos) {
        SCOPED_TRACE(photo);
        std::string path = copyFile(photo, dir.file("photo.jpg"));
        auto edit = [&](int orientation) {
            jint handle = modifyExifDataBegin(jni.env(), nullptr, jni.string(path));
            EXPECT_NE(handle, 0);
            EXPECT_EQ(setExifTagInt(jni.env(), nullptr, handle, 0, EXIF_TAG_ORIENTATION, orientation), 0);
            return modifyExifDataEnd(jni.env(), nullptr, handle, jni.string(path));
        };
        if (edit(3) != 0) {
            // Photos that the library cannot rewrite stay out of this test.
            EXPECT_EQ(readFile(path), readFile(photo));
            unlink(path.c_str());
            continue;
        }
        ++rewritten;
        Bytes first = readFile(path);
        ino_t inode = statOf(path).st_ino;
        ASSERT_EQ(edit(8), 0);
        Bytes second = readFile(path);
        imglib::ExifDataPtr exif(exif_data_new_from_file(path.c_str()));
        ASSERT_TRUE(exif);
        ExifEntry *o = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(exif_get_short(o->data, exif_data_get_byte_order(exif.get())), 8);
        EXPECT_EQ(second.size(), first.size());
        EXPECT_EQ(imageDataOf(second), imageDataOf(first));
        Bytes firstData, secondData;
        std::vector<FileSegment> a = splitJpeg(first, &firstData), b = splitJpeg(second, &secondData);
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 1; i < a.size(); ++i) EXPECT_EQ(a[i].data, b[i].data) << "segment " << i;
        if (statOf(path).st_ino == inode) ++patched;
        unlink(path.c_str());
    }
    std::printf("%d of the %d corpus photos that the library rewrites (of %zu) took their second edit in place\n",
                patched, rewritten, photos.size());
    EXPECT_GT(rewritten, 0);
    EXPECT_EQ(patched, rewritten) << "a photo that the library wrote takes a change of Orientation as a patch";
}

}  // namespace
