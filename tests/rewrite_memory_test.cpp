// The memory of a rewrite: at most the file's size and 8 MB more, whatever
// the file holds, and a patch at most 1 MB above the process's size before
// it. The worst input for a table of one section per segment is a file of
// millions of empty segments; here 5 million of them in 20 MB.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

#include "exif_handle.h"
#include "fake_jni.h"
#include "jpeg_fixture.h"
#include "jpeg_layer.h"
#include "section_reader.h"

namespace {

constexpr long long kMiB = 1 << 20;

// A field of /proc/self/status, in bytes; -1 when it cannot be read.
long long statusBytes(const char *field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line)) {
        if (line.compare(0, key.size(), key) == 0) return std::stoll(line.substr(key.size())) * 1024;
    }
    return -1;
}

// Runs body in a child process and gives how far the child's peak resident
// size rose above its size before body: -1 when body failed, -2 when the
// peak cannot be measured here. warmUp runs first, unmeasured: the code
// that body runs is then in memory, as in a process that has run it before.
long long peakGrowthDuring(const std::function<bool()> &body, const std::function<void()> &warmUp = [] {}) {
    int fds[2];
    if (pipe(fds) != 0) return -2;
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        // The measuring itself first: under qemu-arm the first reads of
        // /proc/self/status leave the emulator's translated code for them
        // resident, about 2 MB that the peak would count.
        (void)statusBytes("VmHWM");
        warmUp();
        long long growth = -2;
        long long before = statusBytes("VmRSS");
        // Writing 5 to clear_refs sets the peak back to the present size.
        int clear = open("/proc/self/clear_refs", O_WRONLY);
        if (before > 0 && clear >= 0 && write(clear, "5", 1) == 1) {
            growth = body() ? statusBytes("VmHWM") - before : -1;
        }
        if (write(fds[1], &growth, sizeof growth) != static_cast<ssize_t>(sizeof growth)) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    long long growth = -2;
    if (read(fds[0], &growth, sizeof growth) != static_cast<ssize_t>(sizeof growth)) growth = -1;
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return growth;
}

// A sanitizer's allocator keeps freed blocks in quarantine and pads every
// block: the resident size then measures the sanitizer, not the library.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr const char *kNotMeasurable = "the sanitizer's allocator keeps what the library frees";
#else
constexpr const char *kNotMeasurable = nullptr;
#endif

class RewriteMemory : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file("photo.jpg");
    imglib::ExifDataPtr firstExif = newExifData();
    imglib::ExifDataPtr secondExif = newExifData();
    imglib::ExifDataPtr patchedExif = newExifData();
    Bytes empties;  // 5 million empty APP2 segments
    Bytes rest;

    void SetUp() override {
        if (kNotMeasurable != nullptr) GTEST_SKIP() << kNotMeasurable;
        addAscii(firstExif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "First");
        addAscii(secondExif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "Second edit");
        addAscii(patchedExif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "Second EDIT");
        const Bytes empty = segment(0xE2, Bytes{});
        empties.reserve(5000000 * empty.size());
        for (int i = 0; i < 5000000; ++i) empties.insert(empties.end(), empty.begin(), empty.end());
        rest = concat({segment(0xDB, payload("", 65)), sosSegment(), payload("", 4096), Bytes{0xFF, 0xD9}});
    }

    Bytes fileWith(ExifData *exif, bool app0) const {
        Bytes head = app0 ? jpeg({segment(0xE0, payload("JFIF", 14)), segment(0xE1, exifBlock(exif))})
                          : jpeg({segment(0xE1, exifBlock(exif))});
        return concat({head, empties, rest});
    }

    static long long fileSize(const Bytes &file) { return static_cast<long long>(file.size()); }
};

TEST_F(RewriteMemory, AWholeRewriteOfMillionsOfEmptySegmentsTakesAboutTheFilesSize) {
    const Bytes old = fileWith(firstExif.get(), true);
    const Bytes expected = fileWith(secondExif.get(), false);
    writeFile(path, old);
    long long growth = peakGrowthDuring([&] { return ModifyExif(path.c_str(), nullptr, secondExif.get()) == 1; });
    if (growth == -2) GTEST_SKIP() << "the peak resident size cannot be reset here";
    ASSERT_GE(growth, 0) << "the rewrite failed";
    std::printf("rewrite in place of %lld MiB: peak %lld MiB above the process\n", fileSize(old) / kMiB,
                growth / kMiB);
    EXPECT_LE(growth, fileSize(old) + 8 * kMiB);
    EXPECT_EQ(readFile(path), expected) << "every segment written as it stood";

    // To a second path, and through the handles, as an app edits.
    std::string out = dir.file("out.jpg");
    writeFile(path, old);
    growth = peakGrowthDuring([&] { return ModifyExif(path.c_str(), out.c_str(), secondExif.get()) == 1; });
    EXPECT_LE(growth, fileSize(old) + 8 * kMiB);
    EXPECT_GE(growth, 0);
    EXPECT_EQ(readFile(out), expected);

    growth = peakGrowthDuring([&] {
        FakeJni jni;
        jint handle = modifyExifDataBegin(jni.env(), nullptr, jni.string(path));
        return handle != 0 && setExifTagInt(jni.env(), nullptr, handle, 0, EXIF_TAG_ORIENTATION, 6) == 0 &&
               modifyExifDataEnd(jni.env(), nullptr, handle, jni.string(path)) == 0;
    });
    EXPECT_GE(growth, 0);
    EXPECT_LE(growth, fileSize(old) + 8 * kMiB);
}

// A second edit of the same: its head has more segments than a patch is
// planned over, so the whole rewrite writes it, in the same memory.
TEST_F(RewriteMemory, ASecondEditOfMillionsOfEmptySegmentsIsAWholeRewriteToo) {
    const Bytes old = fileWith(secondExif.get(), false);
    writeFile(path, old);
    long long growth = peakGrowthDuring([&] { return ModifyExif(path.c_str(), nullptr, patchedExif.get()) == 1; });
    if (growth == -2) GTEST_SKIP() << "the peak resident size cannot be reset here";
    ASSERT_GE(growth, 0) << "the rewrite failed";
    EXPECT_LE(growth, fileSize(old) + 8 * kMiB);
    EXPECT_EQ(readFile(path), fileWith(patchedExif.get(), false));
}

// A patch of a 16 MB photo with the largest EXIF block and as many empty
// segments as a patch is planned over.
TEST_F(RewriteMemory, APatchTakesUnderAMegabyte) {
    imglib::ExifDataPtr large = exifDataOfSize(0xFFF0);
    imglib::ExifDataPtr largeChanged = exifDataOfSize(0xFFF0);
    ExifEntry *description = exif_content_get_entry(largeChanged->ifd[EXIF_IFD_0], EXIF_TAG_IMAGE_DESCRIPTION);
    ASSERT_NE(description, nullptr);
    description->data[0] ^= 1;
    Bytes some(empties.begin(), empties.begin() + 4 * 4000);
    Bytes image = concat({segment(0xDB, payload("", 65)), sosSegment(), payload("", 16u << 20), Bytes{0xFF, 0xD9}});
    const Bytes old = concat({jpeg({segment(0xE1, exifBlock(large.get()))}), some, image});
    writeFile(path, old);
    // The same patch of a copy first: its code is then in memory (under an
    // emulator, translated), as in a process that has patched before.
    std::string copy = dir.file("copy.jpg");
    writeFile(copy, old);
    auto patchCopy = [&] { EXPECT_EQ(ModifyExif(copy.c_str(), nullptr, largeChanged.get()), 1); };
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    long long growth =
        peakGrowthDuring([&] { return ModifyExif(path.c_str(), nullptr, largeChanged.get()) == 1; }, patchCopy);
    if (growth == -2) GTEST_SKIP() << "the peak resident size cannot be reset here";
    ASSERT_GE(growth, 0) << "the patch failed";
    std::printf("patch of %lld MiB: peak %lld KiB above the process\n", fileSize(old) / kMiB, growth / 1024);
    EXPECT_LE(growth, kMiB);
    const Bytes expected = concat({jpeg({segment(0xE1, exifBlock(largeChanged.get()))}), some, image});
    EXPECT_EQ(readFile(path), expected);
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "a patch of the photo's own file";
}

// Held for the writer, a table past its first kPlainSections sections
// writes the same file as one that holds each segment: every kind of
// segment that the reader keeps, drops or rewrites, behind a thousand
// small ones.
TEST(HeldForTheWriter, WritesWhatATableOfEverySegmentWrites) {
    TempDir dir;
    imglib::ExifDataPtr exif = newExifData();
    addAscii(exif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "Quorvel");
    Bytes many;
    for (int i = 0; i < imglib::kPlainSections + 20; ++i) {
        Bytes s = segment(0xE2 + i % 10, payload("", static_cast<std::size_t>(i % 7)));
        many.insert(many.end(), s.begin(), s.end());
    }
    const Bytes big = segment(0xE3, payload("", 0xFFFD));
    Bytes oddOnes = concat({segment(0xE1, payload("http://ns.adobe.com/xap/1.0/", 40)), segment(0xFE, bytesOf("one")),
                            segment(0xFE, bytesOf("two")), segment(0xE0, payload("JFIF", 14)),
                            segment(0xE1, exifBlock(exif.get())), segment(0xE1, payload("Other", 9)),
                            segment(0xED, payload("Photoshop", 30)), segmentAfterFill(4, 0xDB, payload("", 65))});
    for (int i = 0; i < 8; ++i) oddOnes.insert(oddOnes.end(), big.begin(), big.end());
    const Bytes file = concat({jpeg({segment(0xE1, exifBlock(exif.get())), many, oddOnes, many}), sosSegment(),
                               payload("", 3000), Bytes{0xFF, 0xD9}});
    const std::string path = dir.file("photo.jpg");
    writeFile(path, file);

    const std::string eachSegment = dir.file("each.jpg");
    ResetJpgfile();
    ASSERT_EQ(ReadJpegFile(path.c_str(), READ_META | READ_IMAGE_DATA), 1);
    const int plainCount = SectionsUsed;
    ASSERT_EQ(WriteJpegFile(eachSegment.c_str(), exif.get()), 1);
    DiscardData();

    const std::string forTheWriter = dir.file("runs.jpg");
    ResetJpgfile();
    ASSERT_EQ(imglib::readJpegFileHeld(path.c_str(), READ_META | READ_IMAGE_DATA, imglib::Holding::ForTheWriter), 1);
    EXPECT_LT(SectionsUsed, imglib::kPlainSections + 30) << "the segments past the first ones are held as runs";
    EXPECT_GT(plainCount, 2 * imglib::kPlainSections);
    ASSERT_EQ(WriteJpegFile(forTheWriter.c_str(), exif.get()), 1);
    DiscardData();
    EXPECT_EQ(readFile(forTheWriter), readFile(eachSegment));
}

}  // namespace
