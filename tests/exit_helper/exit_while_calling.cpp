// A process whose main returns while its threads are inside handle calls:
// reads, tag calls, Ends and rewrites of the photo named on the command
// line. Whatever the library keeps for the whole process must still be
// there while the exit runs, so this program ends with status 0 and never
// by a signal. Started many times by the ProcessExit test.
#include <libexif/exif-tag.h>

#include <atomic>
#include <string>
#include <thread>

#include "exif_handle.h"
#include "thread_jni.h"

namespace {

// Plain integers: nothing that exit destroys.
std::atomic<int> g_rounds{0};

[[noreturn]] void callForever(std::string photo, bool rewrites) {
    ThreadJni jni;
    jstring path = jni.string(photo);
    for (unsigned i = 0;; ++i) {
        jint r = readExifDataBegin(&jni.env, nullptr, path);
        getExifTagInt(&jni.env, nullptr, r, 0, EXIF_TAG_ORIENTATION);
        getExifTagString(&jni.env, nullptr, r, 0, EXIF_TAG_MAKE);
        readExifDataEnd(&jni.env, nullptr, r);

        jint m = modifyExifDataBegin(&jni.env, nullptr, path);
        setExifTagInt(&jni.env, nullptr, m, 0, EXIF_TAG_ORIENTATION, static_cast<jint>(i % 8 + 1));
        modifyExifDataEnd(&jni.env, nullptr, m, rewrites && i % 4 == 0 ? path : nullptr);
        // The strings the library made stay until the thread goes; keep
        // them few.
        while (jni.strings.size() > 16) jni.strings.pop_back();
        ++g_rounds;
    }
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        return 2;
    }
    const int kThreads = 4;
    for (int t = 0; t < kThreads; ++t) {
        std::thread(callForever, std::string(argv[1]), t == 0).detach();
    }
    while (g_rounds.load() < 2 * kThreads) {
        std::this_thread::yield();
    }
    return 0;
}
