// A read takes the photo's shared lock, so that it never sees a rewrite
// into the photo's own file half done: while another process's rewrite
// holds the exclusive lock, every way of reading waits for it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "exif_handle.h"
#include "fake_jni.h"
#include "handle_record.h"
#include "jpeg_fixture.h"
#include "photo_opens.h"
#include "photo_scan.h"
#include "test_files.h"

namespace {

struct ReadWay {
    const char *name;
    // Reads the photo at path; true when the read found its Orientation.
    std::function<bool(const std::string &)> read;
};

bool readsThroughTheCore(const std::string &path, imglib::HandleApi api) {
    jint handle = imglib::openAtPath(path, imglib::OpenFor::Reading, api).handle;
    if (handle == 0) return false;
    FakeJni jni;
    bool found = getExifTagInt(jni.env(), nullptr, handle, 0, EXIF_TAG_ORIENTATION) == 6;
    imglib::endHandle(handle);
    return found;
}

bool readsThroughAScan(const std::string &path) {
    const std::int32_t key = EXIF_TAG_ORIENTATION;  // IFD0's
    imglib::ScannedPhoto photo;
    imglib::scanPhotoAtPath(path, &key, 1, &photo);
    return photo.opened && photo.offsets.size() == 1 && photo.offsets[0] >= 0;
}

bool readsThroughADescriptor(const std::string &path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const std::int32_t key = EXIF_TAG_ORIENTATION;
    imglib::ScannedPhoto photo;
    imglib::scanPhotoOfDescriptor(fd, &key, 1, &photo);
    close(fd);
    return photo.opened && photo.offsets.size() == 1 && photo.offsets[0] >= 0;
}

TEST(ReadLock, EveryReadWaitsWhileARewriteHoldsThePhoto) {
    const ReadWay ways[] = {
        {"the Java API's reader", [](const std::string &p) { return readsThroughTheCore(p, imglib::HandleApi::JavaApi); }},
        {"the handle layer's reader", [](const std::string &p) { return readsThroughTheCore(p, imglib::HandleApi::ImageLib); }},
        {"a scan by path", readsThroughAScan},
        {"a scan of a descriptor", readsThroughADescriptor},
    };
    TempDir dir;
    imglib::ExifDataPtr exif = newExifData();
    ExifEntry *orientation = addEntry(exif.get(), EXIF_IFD_0, EXIF_TAG_ORIENTATION);
    exif_set_short(orientation->data, EXIF_BYTE_ORDER_INTEL, 6);
    const std::string path = dir.file("photo.jpg");
    writeFile(path, jpegWithExif(exif.get()));

    for (const ReadWay &way : ways) {
        SCOPED_TRACE(way.name);
        // The rewrite of another process: its own open file description,
        // holding the exclusive lock.
        int writer = open(path.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(writer, 0);
        ASSERT_EQ(flock(writer, LOCK_EX), 0);
        std::atomic<bool> done{false};
        bool found = false;
        std::thread reader([&] {
            found = way.read(path);
            done = true;
        });
        // However busy the machine, a read that waits cannot be done yet;
        // one that takes no lock is done long before.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(done.load()) << "the read did not wait for the rewrite's lock";
        close(writer);  // lets go of the lock
        reader.join();
        EXPECT_TRUE(found);
    }
}

}  // namespace
