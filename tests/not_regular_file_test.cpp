// A FIFO, a character device or a folder where a photo is expected: every
// entry that opens a path refuses it at once, says so, and never waits for
// a FIFO's other end. Each call runs in a child process with an alarm, so
// that a call that blocks fails the test instead of hanging it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "child_process.h"
#include "exif_handle.h"
#include "fake_jni.h"
#include "jpeg_fixture.h"
#include "jpeg_layer.h"
#include "log_capture.h"
#include "test_files.h"

namespace {

// Generous, so that only a call that blocks reaches it, never a slow one on a
// busy machine.
constexpr unsigned kAlarmSeconds = 30;

struct Entry {
    const char *name;
    int refusal;  // the entry's result when it refuses
    bool needsTable;
    std::function<int(const std::string &path)> call;
};

TEST(NotARegularFile, IsRefusedAtOnceAtEveryEntry) {
    TempDir dir;
    imglib::ExifDataPtr exif = newExifData();
    addAscii(exif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "Quorvel");
    std::string good = dir.file("good.jpg");
    writeFile(good, jpegWithExif(exif.get()));
    std::string fifo = dir.file("fifo.jpg");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    std::string link = dir.file("link.jpg");
    ASSERT_EQ(symlink(fifo.c_str(), link.c_str()), 0);
    std::string folder = dir.file("folder.jpg");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);

    ExifData *data = exif.get();
    const std::vector<Entry> entries = {
        {"readExifDataBegin", 0, false,
         [](const std::string &p) {
             FakeJni jni;
             return readExifDataBegin(jni.env(), nullptr, jni.string(p));
         }},
        {"modifyExifDataBegin", 0, false,
         [](const std::string &p) {
             FakeJni jni;
             return modifyExifDataBegin(jni.env(), nullptr, jni.string(p));
         }},
        {"modifyExifDataEnd", -1, false,
         [](const std::string &p) {
             FakeJni jni;
             jint handle = modifyExifDataBegin(jni.env(), nullptr, nullptr);
             setExifTagInt(jni.env(), nullptr, handle, 0, EXIF_TAG_ORIENTATION, 6);
             return modifyExifDataEnd(jni.env(), nullptr, handle, jni.string(p));
         }},
        {"ReadJpegFile", 0, false, [](const std::string &p) { return ReadJpegFile(p.c_str(), READ_META | READ_IMAGE_DATA); }},
        {"WriteJpegFile", 0, true, [data](const std::string &p) { return WriteJpegFile(p.c_str(), data); }},
        {"saveJPGFile to an output path", 0, true,
         [data, good](const std::string &p) { return saveJPGFile(good.c_str(), p.c_str(), data); }},
        {"saveJPGFile in place", -1, true, [data](const std::string &p) { return saveJPGFile(p.c_str(), nullptr, data); }},
        {"ModifyExif in place", 0, false, [data](const std::string &p) { return ModifyExif(p.c_str(), nullptr, data); }},
        {"ModifyExif to an output path", 0, false,
         [data, good](const std::string &p) { return ModifyExif(good.c_str(), p.c_str(), data); }},
    };
    const std::vector<std::string> paths = {fifo, link, "/dev/null", "/dev/zero", folder};

    for (const Entry &entry : entries) {
        for (const std::string &path : paths) {
            SCOPED_TRACE(std::string(entry.name) + " on " + path);
            auto setup = [&] {
                alarm(kAlarmSeconds);
                if (!entry.needsTable) return true;
                ResetJpgfile();
                return ReadJpegFile(good.c_str(), READ_META | READ_IMAGE_DATA) == 1;
            };
            // The alarm is the bound on a call that blocks; a time measured
            // here would fail on a busy machine, not on a blocking call.
            ChildOutcome outcome = inChild(setup, [&] { return entry.call(path); });
            ASSERT_TRUE(outcome.ran) << "the call did not return (blocked?)";
            EXPECT_EQ(outcome.result, entry.refusal);
            bool said = false;
            for (const LogLine &l : outcome.lines) {
                said = said || l == imglibLine(6, "Not a regular file: " + path);
            }
            EXPECT_TRUE(said) << "no \"Not a regular file\" line";
        }
    }
    // Nothing was written beside the FIFO, and the folder stays empty.
    EXPECT_EQ(directoryEntries(dir.path()),
              (std::vector<std::string>{"fifo.jpg", "folder.jpg", "good.jpg", "link.jpg"}));
    EXPECT_TRUE(directoryEntries(folder).empty());
    struct stat st {};
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "/dev/null was replaced";
}

// Null arguments at the JPEG layer's exported functions: refused with a
// line, never a crash.
TEST(NotARegularFile, NullStreamsAndPathsAreRefused) {
    LogCapture log;
    EXPECT_EQ(ReadJpegSections(nullptr, READ_META | READ_IMAGE_DATA), 0);
    EXPECT_EQ(log.lines(), std::vector<LogLine>{imglibLine(6, "ReadJpegSections: no stream to read")});
    log.clear();
    EXPECT_EQ(ReadJpegFile(nullptr, READ_META), 0);
    EXPECT_EQ(log.lines(), std::vector<LogLine>{imglibLine(3, "can't open '(null)'")});
    log.clear();
    EXPECT_EQ(saveJPGFile(nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(log.lines(), std::vector<LogLine>{imglibLine(6, "saveJPGFile: no path to write")});
    log.clear();
    EXPECT_EQ(ModifyExif(nullptr, nullptr, nullptr), 0);
    EXPECT_TRUE(log.lines().empty());
}

}  // namespace
