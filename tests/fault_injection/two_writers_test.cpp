// Two processes rewriting one photo, as the camera and the gallery do: each
// sets its own values through modify handles, round after round, while this
// process watches the photo. One writer is slowed at one file call of every
// rewrite, each call in turn; in other runs either writer is killed at a
// random moment. Whatever happens, the photo is always one complete result
// of one rewrite (never empty, never two rewrites mixed), no rewrite that
// reported -1 ever shows, and the last rewrites' 0 tells the truth.
//
// IMAGELIB_LONG_RUN=1 runs many more rounds and kills.
#include <gtest/gtest.h>
#include <libexif/exif-utils.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "exif_handle.h"
#include "fake_jni.h"
#include "file_faults.h"
#include "jpeg_fixture.h"
#include "log_capture.h"
#include "test_files.h"

namespace {

using faults::Op;

bool longRun() {
    const char *v = std::getenv("IMAGELIB_LONG_RUN");
    return v != nullptr && *v != '\0' && std::string(v) != "0";
}

// Values are written into two tags at once; a file whose two tags differ
// mixes two rewrites.
const ExifTag kTagA = EXIF_TAG_IMAGE_WIDTH;
const ExifTag kTagB = EXIF_TAG_IMAGE_LENGTH;
const long kOriginalValue = 7;

struct Values {
    bool parsed = false;
    long a = -1, b = -1;
};

Values valuesIn(const Bytes &file) {
    Values v;
    imglib::ExifDataPtr exif(exif_data_new_from_data(file.data(), static_cast<unsigned>(file.size())));
    if (!exif) return v;
    ExifByteOrder order = exif_data_get_byte_order(exif.get());
    ExifEntry *a = exif_content_get_entry(exif->ifd[EXIF_IFD_0], kTagA);
    ExifEntry *b = exif_content_get_entry(exif->ifd[EXIF_IFD_0], kTagB);
    if (a == nullptr || b == nullptr || a->format != EXIF_FORMAT_LONG || b->format != EXIF_FORMAT_LONG) return v;
    v.parsed = true;
    v.a = static_cast<long>(exif_get_long(a->data, order));
    v.b = static_cast<long>(exif_get_long(b->data, order));
    return v;
}

// One slowed call: the nth call of op in every rewrite of the writer.
struct Slow {
    bool on = false;
    Op op = Op::Fread;
    int nth = 0;
};

// A writer process: rounds of Begin, two tags set to its value of the
// round, End. Before each End it reports "start <value>", after it
// "<value> <result>", on fd.
[[noreturn]] void writer(const std::string &path, long firstValue, int rounds, Slow slow, int fd) {
    FakeJni jni;
    for (int r = 0; r < rounds; ++r) {
        long value = firstValue + r;
        jint handle = modifyExifDataBegin(jni.env(), nullptr, jni.string(path));
        if (handle == 0) _exit(5);
        setExifTagInt(jni.env(), nullptr, handle, 0, kTagA, static_cast<jint>(value));
        setExifTagInt(jni.env(), nullptr, handle, 0, kTagB, static_cast<jint>(value));
        std::string start = "start " + std::to_string(value) + "\n";
        if (write(fd, start.data(), start.size()) < 0) _exit(6);
        faults::begin();
        if (slow.on) faults::delay(slow.op, slow.nth, 1500);
        int result = modifyExifDataEnd(jni.env(), nullptr, handle, jni.string(path));
        faults::end();
        std::string done = std::to_string(value) + " " + std::to_string(result) + "\n";
        if (write(fd, done.data(), done.size()) < 0) _exit(6);
    }
    _exit(0);
}

struct Writer {
    pid_t pid = -1;
    int fd = -1;
    bool killed = false;
    std::set<long> started, succeeded, failed;
    long lastSucceeded = -1;
};

Writer startWriter(const std::string &path, long firstValue, int rounds, Slow slow) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    Writer w;
    w.pid = fork();
    if (w.pid < 0) throw std::runtime_error("fork failed");
    if (w.pid == 0) {
        close(fds[0]);
        writer(path, firstValue, rounds, slow, fds[1]);
    }
    close(fds[1]);
    w.fd = fds[0];
    return w;
}

void collect(Writer *w) {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(w->fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    close(w->fd);
    std::istringstream in(text);
    std::string first;
    while (in >> first) {
        long value = 0;
        if (first == "start") {
            in >> value;
            w->started.insert(value);
            continue;
        }
        int result = 0;
        value = std::stol(first);
        in >> result;
        if (result == 0) {
            w->succeeded.insert(value);
            w->lastSucceeded = value;
        } else {
            w->failed.insert(value);
        }
    }
}

class TwoWriters : public ::testing::Test {
protected:
    TempDir dir;
    std::string path = dir.file("photo.jpg");
    Bytes original;
    Bytes image;

    void SetUp() override {
        imglib::ExifDataPtr exif = newExifData(EXIF_BYTE_ORDER_INTEL);
        addAscii(exif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "Quorvel");
        // Both LONG, so that every value fits.
        const Bytes seven = {static_cast<unsigned char>(kOriginalValue), 0, 0, 0};
        addRawEntry(exif.get(), EXIF_IFD_0, kTagA, EXIF_FORMAT_LONG, 1, seven);
        addRawEntry(exif.get(), EXIF_IFD_0, kTagB, EXIF_FORMAT_LONG, 1, seven);
        image = concat({payload("", longRun() ? 4000000 : 200000), scanData()});
        original = concat({jpeg({segment(0xE1, exifBlock(exif.get())), segment(0xDB, payload("", 65)),
                                 segment(0xC0, payload("", 11)), sosSegment()}),
                           image});
        writeFile(path, original);
    }

    // One file as a reader sees it: complete, one rewrite's values.
    void expectComplete(const Bytes &file, long *value) {
        ASSERT_FALSE(file.empty()) << "the photo is empty";
        Bytes data;
        ASSERT_NO_THROW(data = imageDataOf(file)) << "the photo is not a whole JPEG file";
        ASSERT_EQ(data, image) << "the image data is not the photo's";
        Values v = valuesIn(file);
        ASSERT_TRUE(v.parsed) << "the EXIF block cannot be read";
        ASSERT_EQ(v.a, v.b) << "two rewrites mixed";
        *value = v.a;
    }

    // Runs both writers to their end (or their kill), watching the photo.
    // Returns every value seen in the photo, the last one last.
    std::vector<long> run(Writer *a, Writer *b, int killAfterMicros, std::mt19937 *random) {
        std::vector<long> seen;
        bool aDone = false, bDone = false;
        auto started = std::chrono::steady_clock::now();
        while (!aDone || !bDone) {
            long value = 0;
            expectComplete(readFile(path), &value);
            if (::testing::Test::HasFatalFailure()) break;
            if (seen.empty() || seen.back() != value) seen.push_back(value);
            if (killAfterMicros >= 0 && !a->killed && !b->killed &&
                std::chrono::steady_clock::now() - started > std::chrono::microseconds(killAfterMicros)) {
                Writer *victim = (*random)() % 2 == 0 ? a : b;
                if (!(victim == a ? aDone : bDone)) {
                    kill(victim->pid, SIGKILL);
                    victim->killed = true;
                }
            }
            int status = 0;
            if (!aDone && waitpid(a->pid, &status, WNOHANG) == a->pid) {
                aDone = true;
                if (!a->killed) {
                    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
                }
            }
            if (!bDone && waitpid(b->pid, &status, WNOHANG) == b->pid) {
                bDone = true;
                if (!b->killed) {
                    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
                }
            }
        }
        if (!aDone) waitpid(a->pid, nullptr, 0);
        if (!bDone) waitpid(b->pid, nullptr, 0);
        collect(a);
        collect(b);
        long last = 0;
        expectComplete(readFile(path), &last);
        if (seen.empty() || seen.back() != last) seen.push_back(last);
        return seen;
    }

    // What was seen came from a rewrite that reported 0, or from one that
    // was killed before it could report; never from one that reported -1.
    void expectTruthful(const Writer &a, const Writer &b, long before, const std::vector<long> &seen) {
        for (long v : seen) {
            if (v == before) continue;
            const Writer &w = v < 2000000 ? a : b;
            EXPECT_EQ(w.failed.count(v), 0u) << v << " was reported as failed, yet it is in the photo";
            bool killedInFlight = w.killed && w.started.count(v) != 0 && w.succeeded.count(v) == 0;
            EXPECT_TRUE(w.succeeded.count(v) != 0 || killedInFlight) << v << " was never written";
        }
        if (!a.killed && !b.killed) {
            // The last rewrite to end wins, and its 0 was true.
            long last = seen.back();
            EXPECT_TRUE(last == a.lastSucceeded || last == b.lastSucceeded)
                << "the photo holds " << last << ", not the last value of either writer ("
                << a.lastSucceeded << ", " << b.lastSucceeded << ")";
        }
    }
};

// The calls of one rewrite that writes value, recorded in this process.
std::vector<faults::Call> callsOfOneRewrite(const std::string &path, long value = kOriginalValue) {
    FakeJni jni;
    jint handle = modifyExifDataBegin(jni.env(), nullptr, jni.string(path));
    setExifTagInt(jni.env(), nullptr, handle, 0, kTagA, static_cast<jint>(value));
    setExifTagInt(jni.env(), nullptr, handle, 0, kTagB, static_cast<jint>(value));
    jstring endPath = jni.string(path);
    faults::begin();
    int result = modifyExifDataEnd(jni.env(), nullptr, handle, endPath);
    std::vector<faults::Call> calls = faults::end();
    EXPECT_EQ(result, 0);
    return calls;
}

TEST_F(TwoWriters, OneSlowedAtEachFileCallInTurn) {
    // The photo is laid out as the library writes it and both values lie
    // in one sector: every rewrite is a patch of the photo's own file.
    std::vector<faults::Call> calls = callsOfOneRewrite(path, kOriginalValue + 1);
    ASSERT_GT(calls.size(), 12u);
    bool patched = false;
    for (const faults::Call &call : calls) patched = patched || call.op == Op::Pwrite;
    ASSERT_TRUE(patched);
    const int rounds = longRun() ? 20 : 3;
    long session = 0;
    for (const faults::Call &call : calls) {
        SCOPED_TRACE(std::string("slowed at ") + faults::nameOf(call.op) + " #" + std::to_string(call.nth));
        ++session;
        Slow slow{true, call.op, call.nth};
        long before = valuesIn(readFile(path)).a;
        Writer a = startWriter(path, 1000000 + session * 1000, rounds, slow);
        Writer b = startWriter(path, 2000000 + session * 1000, rounds, Slow{});
        std::vector<long> seen = run(&a, &b, -1, nullptr);
        if (HasFatalFailure()) return;
        EXPECT_EQ(a.succeeded.size() + b.succeeded.size(), static_cast<std::size_t>(2 * rounds))
            << "a rewrite that only waited for the other failed";
        expectTruthful(a, b, before, seen);
        EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"photo.jpg"});
    }
}

TEST_F(TwoWriters, EitherKilledAtARandomMoment) {
    std::mt19937 random(20261222);
    const int sessions = longRun() ? 300 : 25;
    const int rounds = longRun() ? 40 : 8;
    for (int s = 0; s < sessions; ++s) {
        SCOPED_TRACE("kill session " + std::to_string(s));
        int killAfter = static_cast<int>(random() % 6000);
        long before = valuesIn(readFile(path)).a;
        Writer a = startWriter(path, 1000000 + s * 1000, rounds, Slow{});
        Writer b = startWriter(path, 2000000 + s * 1000, rounds, Slow{});
        std::vector<long> seen = run(&a, &b, killAfter, &random);
        if (HasFatalFailure()) return;
        expectTruthful(a, b, before, seen);
        // At most the killed writer's unfinished file is left; the next
        // rewrite removes it.
        std::vector<std::string> entries = directoryEntries(dir.path());
        EXPECT_TRUE(entries == std::vector<std::string>{"photo.jpg"} ||
                    entries == (std::vector<std::string>{"photo.jpg", "photo.jpg.t"}));
        callsOfOneRewrite(path);
        EXPECT_EQ(directoryEntries(dir.path()), std::vector<std::string>{"photo.jpg"});
    }
}

}  // namespace
