// Threads sharing one raw handle: calls that run while another thread ends
// the handle, and two Ends at once. Built for the sanitizer suites too,
// where a call reading a freed record or a double free shows as a report.
#include <gtest/gtest.h>

#include <libexif/exif-utils.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "exif_handle.h"
#include "handle_registry.h"
#include "jpeg_fixture.h"
#include "log_capture.h"
#include "test_files.h"
#include "thread_jni.h"

namespace {

const jint kIfd0 = 0;
const jint kTagMake = EXIF_TAG_MAKE;
const jint kTagOrientation = EXIF_TAG_ORIENTATION;

std::string photoWithMake(const TempDir &dir) {
    imglib::ExifDataPtr exif = newExifData();
    addAscii(exif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "Quorvel");
    addEntry(exif.get(), EXIF_IFD_0, EXIF_TAG_ORIENTATION);
    std::string path = dir.file("shared.jpg");
    writeFile(path, jpegWithExif(exif.get()));
    return path;
}

// A one-shot gate that one thread waits at until another opens it.
class Gate {
public:
    void open() {
        std::lock_guard<std::mutex> lock(m_);
        open_ = true;
        cv_.notify_all();
    }
    bool waitFor(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, limit, [this] { return open_; });
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
};

bool eventually(const std::function<bool()> &condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The reader below stops inside NewStringUTF, holding the record, so the
// order of events is fixed rather than left to timing.
TEST(SharedHandle, EndWaitsForTheCallInsideAndCallsAfterItsStartAreRefused) {
    TempDir dir;
    ThreadJni mainJni;
    jint h = readExifDataBegin(&mainJni.env, nullptr, mainJni.string(photoWithMake(dir)));
    ASSERT_NE(h, 0);

    Gate inside, goOn;
    std::string make;
    std::thread reader([&] {
        ThreadJni jni;
        jni.onNewString = [&] {
            inside.open();
            goOn.waitFor(std::chrono::seconds(10));
        };
        make = jni.text(getExifTagString(&jni.env, nullptr, h, kIfd0, kTagMake));
    });
    ASSERT_TRUE(inside.waitFor(std::chrono::seconds(10)));

    std::atomic<bool> ended{false};
    jint endResult = 99;
    std::thread ender([&] {
        endResult = readExifDataEnd(nullptr, nullptr, h);
        ended = true;
    });
    // Once End has begun the handle is stale for every new call, while the
    // reader still holds the record.
    ASSERT_TRUE(eventually([&] { return handleToRecord(h) == nullptr; }));
    LogCapture log;
    EXPECT_EQ(getExifTagInt(nullptr, nullptr, h, kIfd0, kTagOrientation), -3);
    EXPECT_EQ(setExifTagInt(nullptr, nullptr, h, kIfd0, kTagOrientation, 3), -3);
    EXPECT_EQ(readExifDataEnd(nullptr, nullptr, h), -3) << "a second End";
    EXPECT_EQ(log.lines(), std::vector<LogLine>(3, imglibLine(6, "NG - Invalid handle.")));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(ended.load()) << "End returned while a call was still using the record";

    goOn.open();
    reader.join();
    ender.join();
    EXPECT_EQ(make, "Quorvel");
    EXPECT_EQ(endResult, 0);
}

// Every result that a call on the shared handle may give: its value, or the
// invalid-handle result once End has begun, and never a value again after
// that.
struct CallerLog {
    int valid = 0;
    int refused = 0;
    std::string wrong;  // the first result that no call may give
};

// A caller keeps calling until it has been refused three times. Its calls are
// bounded by time, not by a count: on a busy machine the ending threads may be
// descheduled for longer than any number of calls takes, so a caller gives up
// only a generous while after both of them have returned (\p endsReturned).
void callUntilRefused(jint h, std::atomic<int> &ready, const std::atomic<bool> &go,
                      const std::atomic<int> &endsReturned, CallerLog &out) {
    using Clock = std::chrono::steady_clock;
    ThreadJni jni;
    ++ready;
    while (!go) std::this_thread::yield();
    bool endsSeen = false;
    Clock::time_point giveUpAt{};
    for (int i = 0; out.refused < 3; ++i) {
        if (!endsSeen && endsReturned.load() == 2) {
            endsSeen = true;
            giveUpAt = Clock::now() + std::chrono::seconds(30);
        }
        if (endsSeen && Clock::now() > giveUpAt) break;
        bool refused = false;
        switch (i % 4) {
            case 0: {
                jstring s = getExifTagString(&jni.env, nullptr, h, kIfd0, kTagMake);
                refused = s == nullptr;
                if (!refused && jni.text(s) != "Quorvel") out.wrong = "Make " + jni.text(s);
                break;
            }
            case 1: {
                jint v = getExifTagInt(&jni.env, nullptr, h, kIfd0, kTagOrientation);
                refused = v == -3;
                if (!refused && (v < 1 || v > 8)) out.wrong = "Orientation " + std::to_string(v);
                break;
            }
            case 2: {
                jint r = setExifTagInt(&jni.env, nullptr, h, kIfd0, kTagOrientation, i % 8 + 1);
                refused = r == -3;
                if (!refused && r != 0) out.wrong = "setExifTagInt gave " + std::to_string(r);
                break;
            }
            default: {
                float f = getExifTagFloat(&jni.env, nullptr, h, kIfd0, kTagMake);
                refused = f == -3.0f;
                if (!refused && f != -1.0f) out.wrong = "getExifTagFloat gave " + std::to_string(f);
                break;
            }
        }
        if (refused) {
            ++out.refused;
        } else if (out.refused > 0) {
            out.wrong = "a call succeeded after one was refused";
        } else {
            ++out.valid;
        }
    }
}

TEST(SharedHandle, CallsWhileTwoThreadsEndTheHandleNeverCrashAndOneEndWins) {
    const int kRounds = 150;
    const int kCallers = 3;
    TempDir dir;
    const std::string photo = photoWithMake(dir);
    const std::size_t handlesBefore = imglib::liveHandleCount();
    LogCapture log;  // keeps the many invalid-handle lines out of the output

    int readEndsWon = 0, modifyEndsWon = 0, callsValid = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ThreadJni jni;
        const bool rewrite = round % 10 == 0;
        jint h = modifyExifDataBegin(&jni.env, nullptr, jni.string(photo));
        ASSERT_NE(h, 0);

        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::atomic<int> endsReturned{0};
        std::vector<CallerLog> logs(kCallers);
        std::vector<std::thread> threads;
        for (int c = 0; c < kCallers; ++c) {
            threads.emplace_back(callUntilRefused, h, std::ref(ready), std::cref(go), std::cref(endsReturned),
                                 std::ref(logs[static_cast<std::size_t>(c)]));
        }
        jint readEnd = 99, modifyEnd = 99;
        threads.emplace_back([&] {
            ++ready;
            while (!go) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            readEnd = readExifDataEnd(nullptr, nullptr, h);
            ++endsReturned;
        });
        threads.emplace_back([&] {
            ThreadJni own;
            ++ready;
            while (!go) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            modifyEnd = modifyExifDataEnd(&own.env, nullptr, h, rewrite ? own.string(photo) : nullptr);
            ++endsReturned;
        });
        while (ready < kCallers + 2) std::this_thread::yield();
        go = true;
        for (std::thread &t : threads) t.join();

        for (const CallerLog &l : logs) {
            EXPECT_EQ(l.wrong, "");
            EXPECT_EQ(l.refused, 3) << "a caller never saw the end";
            callsValid += l.valid;
        }
        // Exactly one End frees the handle; the other finds it gone.
        EXPECT_TRUE((readEnd == 0) != (modifyEnd != -3)) << readEnd << " " << modifyEnd;
        if (readEnd == 0) {
            ++readEndsWon;
        } else {
            EXPECT_EQ(modifyEnd, rewrite ? 0 : -1);
            ++modifyEndsWon;
        }
        ASSERT_EQ(handleToRecord(h), nullptr);
    }
    EXPECT_EQ(imglib::liveHandleCount(), handlesBefore);

    // Whatever the rewrites wrote, the photo is whole and readable.
    ThreadJni jni;
    jint h = readExifDataBegin(&jni.env, nullptr, jni.string(photo));
    ASSERT_NE(h, 0);
    EXPECT_EQ(jni.text(getExifTagString(&jni.env, nullptr, h, kIfd0, kTagMake)), "Quorvel");
    EXPECT_EQ(readExifDataEnd(nullptr, nullptr, h), 0);
    EXPECT_FALSE(fileExists(photo + ".t"));
    std::printf("%d rounds: %d won by readExifDataEnd, %d by modifyExifDataEnd, %d calls answered\n",
                kRounds, readEndsWon, modifyEndsWon, callsValid);
}

}  // namespace
