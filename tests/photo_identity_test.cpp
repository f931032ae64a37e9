// What a commit compares with the photo as its editor read it: the same
// file, size, modification time and bytes ahead of the image data; a
// chmod alone is no change. And the log lines held back inside the Java
// API's calls: written when the call succeeds, dropped when it fails.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "failure_reason.h"
#include "imglib_log.h"
#include "jpeg_fixture.h"
#include "log_capture.h"
#include "log_hold.h"
#include "photo_identity.h"
#include "test_files.h"

namespace {

struct OpenPhoto {
    explicit OpenPhoto(const std::string &path) : fd(open(path.c_str(), O_RDWR | O_CLOEXEC)) {
        EXPECT_GE(fd, 0);
        EXPECT_EQ(fstat(fd, &st), 0);
    }
    ~OpenPhoto() { close(fd); }
    bool refresh() { return fstat(fd, &st) == 0; }
    int fd;
    struct stat st {};
};

Bytes photoBytes() {
    imglib::ExifDataPtr exif = newExifData();
    return jpegWithExif(exif.get());
}

// Writes byte at `at` and puts the modification time back, as a program
// that wants its edit unseen would.
void overwriteKeepingTime(OpenPhoto &photo, off_t at, unsigned char byte) {
    struct timespec times[2] = {photo.st.st_atim, photo.st.st_mtim};
    ASSERT_EQ(pwrite(photo.fd, &byte, 1, at), 1);
    ASSERT_EQ(futimens(photo.fd, times), 0);
    ASSERT_TRUE(photo.refresh());
}

off_t scanDataStart(const Bytes &bytes) {
    for (std::size_t i = 2; i + 1 < bytes.size(); ++i) {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) {
            return static_cast<off_t>(i + 2 + ((bytes[i + 2] << 8) | bytes[i + 3]));
        }
    }
    return -1;
}

TEST(PhotoIdentity, TheSamePhotoIsUnchangedAndAChmodIsNoChange) {
    TempDir dir;
    std::string path = dir.file("a.jpg");
    writeFile(path, photoBytes());
    OpenPhoto photo(path);
    imglib::PhotoIdentity atOpen = imglib::identifyPhoto(photo.fd, photo.st);
    ASSERT_TRUE(atOpen.known);
    ASSERT_TRUE(atOpen.present);
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    ASSERT_TRUE(photo.refresh());
    LogCapture log;
    imglib::clearFailure();
    EXPECT_TRUE(imglib::unchangedSinceOpened(photo.fd, photo.st, atOpen, path.c_str()));
    EXPECT_EQ(imglib::lastFailure(), imglib::FailureReason::None);
    EXPECT_TRUE(log.lines().empty());
}

TEST(PhotoIdentity, AByteOfTheHeadChangedInPlaceWithTheTimeKeptIsAChange) {
    TempDir dir;
    std::string path = dir.file("a.jpg");
    Bytes bytes = photoBytes();
    writeFile(path, bytes);
    OpenPhoto photo(path);
    imglib::PhotoIdentity atOpen = imglib::identifyPhoto(photo.fd, photo.st);
    overwriteKeepingTime(photo, 12, static_cast<unsigned char>(bytes[12] ^ 1));  // a segment ahead of the scan
    LogCapture log;
    imglib::clearFailure();
    EXPECT_FALSE(imglib::unchangedSinceOpened(photo.fd, photo.st, atOpen, path.c_str()));
    EXPECT_EQ(imglib::lastFailure(), imglib::FailureReason::ChangedSinceOpened);
    EXPECT_EQ(log.lines(), std::vector<LogLine>{imglibLine(ANDROID_LOG_ERROR,
                                                          path + " was changed since its tags were read; not rewritten")});
}

// Only what lies ahead of the image data is read: a change behind SOS that
// keeps the size and puts the time back is not seen (no program that edits
// metadata does that, and reading the whole photo at every open would not
// be worth it).
TEST(PhotoIdentity, TheImageDataIsJudgedBySizeAndTimeAlone) {
    TempDir dir;
    std::string path = dir.file("a.jpg");
    Bytes bytes = photoBytes();
    writeFile(path, bytes);
    off_t scan = scanDataStart(bytes);
    ASSERT_GT(scan, 0);
    OpenPhoto photo(path);
    imglib::PhotoIdentity atOpen = imglib::identifyPhoto(photo.fd, photo.st);
    EXPECT_EQ(atOpen.headLength, static_cast<std::uint64_t>(scan));
    overwriteKeepingTime(photo, scan, static_cast<unsigned char>(bytes[static_cast<std::size_t>(scan)] ^ 1));
    imglib::clearFailure();
    EXPECT_TRUE(imglib::unchangedSinceOpened(photo.fd, photo.st, atOpen, path.c_str()));

    // Its time or size moved: a change.
    ASSERT_EQ(ftruncate(photo.fd, photo.st.st_size + 1), 0);
    ASSERT_TRUE(photo.refresh());
    EXPECT_FALSE(imglib::unchangedSinceOpened(photo.fd, photo.st, atOpen, path.c_str()));
}

TEST(PhotoIdentity, AnotherFileAtThePathOrOneWhereNoneStoodIsAChange) {
    TempDir dir;
    std::string path = dir.file("a.jpg");
    writeFile(path, photoBytes());
    imglib::PhotoIdentity atOpen;
    {
        OpenPhoto photo(path);
        atOpen = imglib::identifyPhoto(photo.fd, photo.st);
    }
    writeFile(dir.file("b.jpg"), photoBytes());
    ASSERT_EQ(rename(dir.file("b.jpg").c_str(), path.c_str()), 0);  // the same bytes, another file
    OpenPhoto photo(path);
    imglib::clearFailure();
    EXPECT_FALSE(imglib::unchangedSinceOpened(photo.fd, photo.st, atOpen, path.c_str()));
    EXPECT_FALSE(imglib::unchangedSinceOpened(photo.fd, photo.st, imglib::absentPhoto(), path.c_str()));
    EXPECT_TRUE(imglib::unchangedSinceOpened(photo.fd, photo.st, imglib::PhotoIdentity(), path.c_str()))
        << "an editor that read no file has nothing to compare";
}

TEST(LogHold, LinesOfACallThatSucceedsAreWrittenInOrderAndThoseOfAFailureDropped) {
    LogCapture log;
    {
        imglib::LogHold hold;
        IMGLIB_LOGD("first %d", 1);
        {
            imglib::LogHold inner;  // the outer hold decides
            IMGLIB_LOGW("second");
            inner.dropFailureLines();
        }
        EXPECT_TRUE(log.lines().empty()) << "held until the call ends";
    }
    EXPECT_EQ(log.lines(), (std::vector<LogLine>{imglibLine(ANDROID_LOG_DEBUG, "first 1"),
                                                 imglibLine(ANDROID_LOG_WARN, "second")}));
    log.clear();
    {
        imglib::LogHold hold;
        IMGLIB_LOGE("failed: %s", "a.jpg");
        hold.dropFailureLines();
    }
    IMGLIB_LOGE("after the hold");
    EXPECT_EQ(log.lines(), std::vector<LogLine>{imglibLine(ANDROID_LOG_ERROR, "after the hold")});
    log.clear();
    std::string longPath = "/sdcard/" + std::string(3000, 'a') + ".jpg";
    {
        imglib::LogHold hold;
        IMGLIB_LOGW("can't open '%s'", longPath.c_str());
    }
    EXPECT_EQ(log.lines(), std::vector<LogLine>{imglibLine(ANDROID_LOG_WARN, "can't open '" + longPath + "'")})
        << "a held line is kept whole";
}

}  // namespace
