#include "log_hold.h"

#include <android/log.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "imglib_log.h"

namespace imglib {
namespace {

// Whether a hold lives on this thread: a plain bool, so that every log line
// outside a hold, also one logged while the thread or the process ends,
// never reaches the lines below.
thread_local bool holding = false;

struct HeldLines {
    std::vector<std::pair<int, std::string>> lines;
};

// Reached only while a hold lives.
HeldLines &heldLines() noexcept {
    thread_local HeldLines lines;
    return lines;
}

}  // namespace

LogHold::LogHold() noexcept : outer_(!holding) { holding = true; }

LogHold::~LogHold() {
    if (!outer_) {
        return;  // a hold inside another: the outer one decides
    }
    HeldLines &h = heldLines();
    holding = false;
    if (!drop_) {
        for (const auto &line : h.lines) {
            (void)__android_log_write(line.first, IMGLIB_LOG_TAG, line.second.c_str());
        }
    }
    h.lines.clear();
}

bool logHeld() noexcept { return holding; }

void holdLogLine(int priority, const char *format, ...) noexcept {
    // As long as the line is (a path may be 4 KiB): measured, then written.
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    bool held = false;
    try {
        std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
        if (length > 0) {
            std::vsnprintf(&text[0], text.size() + 1, format, again);
        }
        heldLines().lines.emplace_back(priority, std::move(text));
        held = true;
    } catch (...) {
        // No memory to hold it: its format is written at once rather than lost.
    }
    va_end(again);
    if (!held) {
        (void)__android_log_write(priority, IMGLIB_LOG_TAG, format);
    }
}

}  // namespace imglib
