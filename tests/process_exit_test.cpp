// A process that exits while its threads are inside handle calls must not
// crash in its exit: the program of tests/exit_helper, started again and
// again.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "exif_handle.h"
#include "jpeg_fixture.h"
#include "test_files.h"

// POSIX leaves this declaration to the program. Passing it to posix_spawn gives the helper this
// process's environment.
extern char **environ;

namespace {

// The helper's command line, with the emulator in front on a cross build;
// words separated by '|'.
std::vector<std::string> helperCommand() {
    // "emulator|helper" gives two words, and empty words are dropped, so "|helper" gives one. An
    // empty setting gives an empty list, which the test refuses before it calls start.
    std::vector<std::string> words;
    std::istringstream in(IMAGELIB_EXIT_HELPER);
    std::string word;
    while (std::getline(in, word, '|')) {
        if (!word.empty()) words.push_back(word);
    }
    return words;
}

// Starts command with the photo's path as its last argument and gives the pid, or -1. command must
// not be empty, or the photo itself would be run as the program.
pid_t start(const std::vector<std::string> &command, const std::string &photo) {
    std::vector<std::string> args = command;
    args.push_back(photo);
    std::vector<char *> argv;
    // The pointers lead into args, so args must be complete first: a later push_back could move
    // the strings. posix_spawn does not search PATH, so the first word has to be a path.
    for (std::string &a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

std::string describe(int status) {
    if (WIFSIGNALED(status)) return std::string("killed by signal ") + strsignal(WTERMSIG(status));
    if (WIFEXITED(status)) return "exit status " + std::to_string(WEXITSTATUS(status));
    return "status " + std::to_string(status);
}

// Runs the helper 100 times in ten batches of ten. A crash during exit shows up as death by a
// signal, and any exit status but 0 counts as a failure too.
TEST(ProcessExit, ExitingWhileThreadsAreInsideHandleCallsNeverCrashes) {
    const int kRuns = 100;
    const int kAtOnce = 10;
    const std::vector<std::string> command = helperCommand();
    ASSERT_FALSE(command.empty());
    TempDir dir;
    imglib::ExifDataPtr exif = newExifData();
    addAscii(exif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "Quorvel");
    addEntry(exif.get(), EXIF_IFD_0, EXIF_TAG_ORIENTATION);
    const Bytes photo = jpegWithExif(exif.get());

    auto started = std::chrono::steady_clock::now();
    std::vector<std::string> failures;
    for (int first = 0; first < kRuns; first += kAtOnce) {
        std::vector<pid_t> running;
        for (int run = first; run < first + kAtOnce && run < kRuns; ++run) {
            // A photo of its own, so that runs at once never rewrite one file.
            std::string path = dir.file("photo-" + std::to_string(run) + ".jpg");
            writeFile(path, photo);
            pid_t pid = start(command, path);
            ASSERT_GT(pid, 0) << "could not start " << command.front();
            running.push_back(pid);
        }
        // Waiting for the whole batch before the next keeps at most ten helpers running and leaves
        // no zombies.
        for (pid_t pid : running) {
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failures.push_back(describe(status));
        }
    }
    // The message is built only when the check fails, so front() is never called on an empty list.
    EXPECT_TRUE(failures.empty()) << failures.size() << " of " << kRuns
                                  << " runs failed, the first " << failures.front();
    // Printed for information; no limit is checked.
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started).count();
    std::printf("%d runs exiting inside handle calls: %lld ms\n", kRuns, static_cast<long long>(ms));
}

}  // namespace
