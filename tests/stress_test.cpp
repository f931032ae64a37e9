// Stress: several threads at once, each holding many read handles open,
// changing tags through modify handles and rewriting its own photos, while
// one thread keeps rewriting a photo that all the others keep reading. A
// bounded number of operations; afterwards every photo holds what was last
// written to it and its old image data, no ".t" file is left, and no handle
// is live.
#include <gtest/gtest.h>

#include <libexif/exif-utils.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "exif_handle.h"
#include "handle_registry.h"
#include "jpeg_fixture.h"
#include "test_files.h"
#include "thread_jni.h"

namespace {

const jint kIfd0 = 0;
const jint kIfdExif = 1;
const jint kTagMake = EXIF_TAG_MAKE;
const jint kTagOrientation = EXIF_TAG_ORIENTATION;
const jint kTagPixelX = EXIF_TAG_PIXEL_X_DIMENSION;

// Entropy-coded bytes of some size (no marker but the final EOI).
Bytes bigScan(std::size_t n, unsigned seed) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<unsigned char>((i * 31 + seed) % 0xFF);
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

Bytes photoBytes(unsigned seed) {
    imglib::ExifDataPtr exif = newExifData(seed % 2 ? EXIF_BYTE_ORDER_INTEL : EXIF_BYTE_ORDER_MOTOROLA);
    addAscii(exif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "Quorvel");
    addEntry(exif.get(), EXIF_IFD_0, EXIF_TAG_ORIENTATION);
    addEntry(exif.get(), EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION);
    return jpeg({segment(0xE1, exifBlock(exif.get())), segment(0xDB, payload("", 65)),
                 segment(0xC0, payload("", 11)), sosSegment(), bigScan(64 * 1024 + seed, seed)});
}

struct Photo {
    std::string path;
    Bytes image;           // the bytes behind SOS, which no rewrite may change
    int orientation = 1;   // last written
    int pixelX = 0;        // last written
};

// Sets both tags through a modify handle and ends it on the photo.
bool rewrite(ThreadJni &jni, Photo &photo, int orientation, int pixelX, std::string *why) {
    jint h = modifyExifDataBegin(&jni.env, nullptr, jni.string(photo.path));
    if (h == 0) return *why = "no modify handle", false;
    if (setExifTagInt(&jni.env, nullptr, h, kIfd0, kTagOrientation, orientation) != 0 ||
        setExifTagInt(&jni.env, nullptr, h, kIfdExif, kTagPixelX, pixelX) != 0) {
        modifyExifDataEnd(&jni.env, nullptr, h, nullptr);
        return *why = "setExifTagInt failed", false;
    }
    if (modifyExifDataEnd(&jni.env, nullptr, h, jni.string(photo.path)) != 0) {
        return *why = "modifyExifDataEnd failed on " + photo.path, false;
    }
    photo.orientation = orientation;
    photo.pixelX = pixelX;
    return true;
}

TEST(Stress, ManyHandlesAndRewritesOnManyThreadsAtOnce) {
    const int kThreads = 8;
    const int kRounds = 30;
    const int kOpenAtOnce = 24;  // read handles each thread holds at a time
    const int kPhotosPerThread = 2;

    TempDir dir;
    const std::size_t handlesBefore = imglib::liveHandleCount();
    Photo shared{dir.file("shared.jpg"), {}, 1, 0};
    Bytes sharedBytes = photoBytes(99);
    writeFile(shared.path, sharedBytes);
    shared.image = imageDataOf(sharedBytes);
    std::vector<std::vector<Photo>> own(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        for (int p = 0; p < kPhotosPerThread; ++p) {
            unsigned seed = static_cast<unsigned>(t * kPhotosPerThread + p);
            Bytes bytes = photoBytes(seed);
            Photo photo{dir.file("own-" + std::to_string(t) + "-" + std::to_string(p) + ".jpg"), {}, 1, 0};
            writeFile(photo.path, bytes);
            photo.image = imageDataOf(bytes);
            own[t].push_back(photo);
        }
    }

    std::mutex failuresMutex;
    std::vector<std::string> failures;
    auto fail = [&](const std::string &what) {
        std::lock_guard<std::mutex> lock(failuresMutex);
        if (failures.size() < 20) failures.push_back(what);
    };
    std::atomic<int> readsOfShared{0};
    std::atomic<int> rewrites{0};
    std::atomic<int> readHandles{0};

    auto work = [&](int t) {
        ThreadJni jni;
        std::vector<Photo> &mine = own[t];
        for (int round = 0; round < kRounds; ++round) {
            // Many read handles open at once, on this thread's photos and on
            // the shared one, which thread 0 keeps rewriting meanwhile.
            std::vector<std::pair<jint, const Photo *>> open;
            for (int i = 0; i < kOpenAtOnce; ++i) {
                const Photo *photo = i % 3 == 0 ? &shared : &mine[static_cast<std::size_t>(i) % mine.size()];
                jint h = readExifDataBegin(&jni.env, nullptr, jni.string(photo->path));
                if (h == 0) {
                    fail("no read handle for " + photo->path + ": the file was not complete");
                    continue;
                }
                open.emplace_back(h, photo);
                if (photo == &shared) ++readsOfShared;
            }
            for (const auto &o : open) {
                std::string make = jni.text(getExifTagString(&jni.env, nullptr, o.first, kIfd0, kTagMake));
                if (make != "Quorvel") fail("Make read as " + make + " from " + o.second->path);
                jint orientation = getExifTagInt(&jni.env, nullptr, o.first, kIfd0, kTagOrientation);
                if (o.second != &shared && orientation != o.second->orientation) {
                    fail("Orientation " + std::to_string(orientation) + " in " + o.second->path);
                } else if (orientation < 1 || orientation > 8) {
                    fail("Orientation " + std::to_string(orientation) + " in the shared photo");
                }
            }
            // Rewrite this thread's photos while the read handles are open.
            for (Photo &photo : mine) {
                std::string why;
                if (!rewrite(jni, photo, round % 8 + 1, t * 1000 + round, &why)) fail(why);
                ++rewrites;
            }
            if (t == 0) {
                for (int i = 0; i < 3; ++i) {
                    std::string why;
                    if (!rewrite(jni, shared, (round + i) % 8 + 1, round * 10 + i, &why)) fail(why);
                    ++rewrites;
                }
            }
            for (const auto &o : open) {
                if (readExifDataEnd(&jni.env, nullptr, o.first) != 0) fail("readExifDataEnd refused a handle");
                ++readHandles;
            }
        }
        if (jni.handedOut != jni.handedBack) fail("a Java string was not released");
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
    for (std::thread &th : threads) th.join();

    for (const std::string &f : failures) ADD_FAILURE() << f;
    EXPECT_GT(readsOfShared.load(), kThreads * kRounds);
    EXPECT_EQ(imglib::liveHandleCount(), handlesBefore) << "a handle stayed live";

    ThreadJni jni;
    std::vector<Photo *> all{&shared};
    for (auto &photos : own) {
        for (Photo &p : photos) all.push_back(&p);
    }
    for (const Photo *photo : all) {
        SCOPED_TRACE(photo->path);
        EXPECT_FALSE(fileExists(photo->path + ".t"));
        EXPECT_EQ(imageDataOf(readFile(photo->path)), photo->image);
        jint h = readExifDataBegin(&jni.env, nullptr, jni.string(photo->path));
        ASSERT_NE(h, 0);
        EXPECT_EQ(getExifTagInt(&jni.env, nullptr, h, kIfd0, kTagOrientation), photo->orientation);
        EXPECT_EQ(getExifTagInt(&jni.env, nullptr, h, kIfdExif, kTagPixelX), photo->pixelX);
        EXPECT_EQ(readExifDataEnd(&jni.env, nullptr, h), 0);
    }
    std::printf("%d threads: %d read handles (%d of the shared photo), %d rewrites\n", kThreads,
                readHandles.load(), readsOfShared.load(), rewrites.load());
}

}  // namespace
