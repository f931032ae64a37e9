// Commits of different photos on different threads do not wait for each
// other (each whole rewrite reads into a table of its own; users of
// descriptors wait only for users of the same file), while users of the
// same file through descriptors still keep each other out. No timing: one
// commit is held inside its whole rewrite by a libc hook while the other
// thread's work either completes or is seen waiting for it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "exif_handle.h"
#include "photo_opens.h"
#include "commit_codes.h"
#include "entry_store.h"
#include "fake_jni.h"
#include "file_use_lock.h"
#include "jpeg_fixture.h"
#include "libc_hooks.h"
#include "test_files.h"
#include "thread_jni.h"

namespace {

const int kImageDescriptionTag = 0x010E;
const int kAsciiFormat = 2;
// A text that no room of the photo's block holds: every commit of it
// rewrites the photo whole.
const std::string kLongDescription(16384, 'd');
// What a wait for the other thread is bounded by: far beyond any commit of
// these photos, even on a busy machine.
constexpr std::chrono::seconds kPatience{60};

// Waits until done() or the patience runs out; whether it became true.
template <typename Done>
bool waitFor(Done done) {
    const auto until = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A photo as a camera writes it (APP0, EXIF, image).
Bytes cameraPhoto() {
    return cameraPhotoWithImage(300000);
}

struct stat statOf(const std::string &path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st;
}

int fileLocksOf(const std::string &path) {
    struct stat st = statOf(path);
    return imglib::fileUseLocksOf(st.st_dev, st.st_ino);
}

enum class Way { ByPath, ByDescriptor };

// Holds one thread inside its whole rewrite: at the first sync of the new
// bytes (the file beside the photo, or the journal) that the thread makes,
// it waits until released, or until the patience runs out.
class HeldInRewrite {
public:
    HeldInRewrite()
        : hook_([this](const libc_hooks::Event &e) {
              if (e.after || (e.call != libc_hooks::Call::Fsync && e.call != libc_hooks::Call::Fdatasync) ||
                  std::this_thread::get_id() != held_.load()) {
                  return 0;
              }
              held_.store(std::thread::id());
              inside_.store(true);
              (void)waitFor([this] { return released_.load(); });
              inside_.store(false);
              return 0;
          }) {}

    void hold(std::thread::id thread) { held_.store(thread); }
    bool inside() const { return inside_.load(); }
    void release() { released_.store(true); }

private:
    std::atomic<std::thread::id> held_{};
    std::atomic<bool> inside_{false};
    std::atomic<bool> released_{false};
    libc_hooks::Scoped hook_;
};

class ParallelCommits : public ::testing::TestWithParam<Way> {
protected:
    FakeJni jni;
    TempDir dir;
    std::string journals = dir.file("journals");
    std::string first = dir.file("first.jpg");
    std::string second = dir.file("second.jpg");
    Bytes expected;  // a photo after the commit of the long description

    void SetUp() override {
        ASSERT_EQ(mkdir(journals.c_str(), 0700), 0);
        writeFile(first, cameraPhoto());
        writeFile(second, cameraPhoto());
        std::string alone = dir.file("alone.jpg");
        writeFile(alone, cameraPhoto());
        ASSERT_EQ(commit(alone), 0);
        expected = readFile(alone);
        ASSERT_GT(expected.size(), cameraPhoto().size() + kLongDescription.size());
        unlink(alone.c_str());
    }

    static void describe(jint handle) {
        const std::string text = kLongDescription + '\0';
        EXPECT_EQ(imglib::storeEntry(handle, 0, kImageDescriptionTag, kAsciiFormat, static_cast<jint>(text.size()),
                                     reinterpret_cast<const unsigned char *>(text.data()), text.size()),
                  0);
    }

    // One commit of the long description, the way the test is about: by
    // path, or through a descriptor of the photo's own.
    int commit(const std::string &path) {
        if (GetParam() == Way::ByPath) {
            ThreadJni own;  // the commits run on several threads
            jint handle = modifyExifDataBegin(&own.env, nullptr, own.string(path));
            if (handle == 0) return -100;
            describe(handle);
            return commitToOriginEnding(handle, "");
        }
        int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) return -101;
        jint handle = imglib::openOnDescriptor(fd, journals, imglib::OpenFor::Editing).handle;
        int result = -100;
        if (handle != 0) {
            describe(handle);
            result = commitToOriginEnding(handle, journals);
        }
        close(fd);
        return result;
    }
};

// The first photo's commit is held inside its whole rewrite (holding the
// first photo's lock, through a descriptor); the second photo's commit on
// another thread completes all the same, and both photos end as a commit
// alone leaves them.
TEST_P(ParallelCommits, ACommitOfAnotherPhotoCompletesWhileOneIsInsideItsRewrite) {
    HeldInRewrite held;
    std::atomic<int> firstResult{-200};
    std::thread a([&] {
        held.hold(std::this_thread::get_id());
        firstResult.store(commit(first));
    });
    ASSERT_TRUE(waitFor([&] { return held.inside(); })) << "the first commit never reached its sync";
    if (GetParam() == Way::ByDescriptor) {
        EXPECT_EQ(fileLocksOf(first), 1);
    }

    std::atomic<bool> secondDone{false};
    std::atomic<int> secondResult{-200};
    std::thread b([&] {
        secondResult.store(commit(second));
        secondDone.store(true);
    });
    EXPECT_TRUE(waitFor([&] { return secondDone.load(); })) << "the second photo waited for the first";
    EXPECT_TRUE(held.inside()) << "the first commit went on before the second one completed";
    held.release();
    a.join();
    b.join();
    EXPECT_EQ(firstResult.load(), 0);
    EXPECT_EQ(secondResult.load(), 0);
    EXPECT_EQ(readFile(first), expected);
    EXPECT_EQ(readFile(second), expected);
    // The registry keeps no entry of a file that no one uses.
    EXPECT_EQ(fileLocksOf(first), 0);
    EXPECT_EQ(fileLocksOf(second), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, ParallelCommits, ::testing::Values(Way::ByPath, Way::ByDescriptor),
                         [](const ::testing::TestParamInfo<Way> &way) {
                             return way.param == Way::ByPath ? "ByPath" : "ByDescriptor";
                         });

class SameFileThroughDescriptors : public ParallelCommits {};

// A read of the same photo through another descriptor, while a commit
// through a descriptor is inside its rewrite, waits for it (the two could
// share one flock) and then reads the new photo, never a mix; when both
// have gone, the file's entry has too.
TEST_P(SameFileThroughDescriptors, AReadOfTheSameFileWaitsForTheCommit) {
    HeldInRewrite held;
    std::atomic<int> commitResult{-200};
    std::thread a([&] {
        held.hold(std::this_thread::get_id());
        commitResult.store(commit(first));
    });
    ASSERT_TRUE(waitFor([&] { return held.inside(); })) << "the commit never reached its sync";

    int fd = open(first.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::atomic<bool> readDone{false};
    std::atomic<jint> reader{0};
    std::thread b([&] {
        reader.store(imglib::openOnDescriptor(fd, journals, imglib::OpenFor::Reading).handle);
        readDone.store(true);
    });
    // The reader has come to the file's lock: it is counted there beside
    // the commit's own.
    EXPECT_TRUE(waitFor([&] { return fileLocksOf(first) == 2; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(readDone.load()) << "the read went in while the commit was inside its rewrite";
    held.release();
    a.join();
    b.join();
    EXPECT_EQ(commitResult.load(), 0);
    ASSERT_NE(reader.load(), 0);
    jstring description = getExifTagString(jni.env(), nullptr, reader.load(), 0, kImageDescriptionTag);
    // The camera's photo has none: any description is the new photo's
    // (the natives give the text's head only).
    ASSERT_NE(jni.text(description), nullptr);
    const std::string &seen = *jni.text(description);
    EXPECT_FALSE(seen.empty());
    EXPECT_EQ(seen, kLongDescription.substr(0, seen.size()));
    EXPECT_EQ(readExifDataEnd(jni.env(), nullptr, reader.load()), 0);
    close(fd);
    EXPECT_EQ(readFile(first), expected);
    EXPECT_EQ(fileLocksOf(first), 0);
}

INSTANTIATE_TEST_SUITE_P(Ways, SameFileThroughDescriptors, ::testing::Values(Way::ByDescriptor),
                         [](const ::testing::TestParamInfo<Way> &) { return std::string("ByDescriptor"); });

}  // namespace
