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

struct HeldLines {
    bool active = false;
    std::vector<std::pair<int, std::string>> lines;
};

HeldLines &held() noexcept {
    thread_local HeldLines lines;
    return lines;
}

}  // namespace

LogHold::LogHold() noexcept : outer_(!held().active) { held().active = true; }

LogHold::~LogHold() {
    if (!outer_) {
        return;  // a hold inside another: the outer one decides
    }
    HeldLines &h = held();
    h.active = false;
    if (!drop_) {
        for (const auto &line : h.lines) {
            (void)__android_log_write(line.first, IMGLIB_LOG_TAG, line.second.c_str());
        }
    }
    h.lines.clear();
}

bool logHeld() noexcept { return held().active; }

void holdLogLine(int priority, const char *format, ...) noexcept {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    try {
        held().lines.emplace_back(priority, text);
    } catch (...) {
        // No memory to hold it: written at once rather than lost.
        (void)__android_log_write(priority, IMGLIB_LOG_TAG, text);
    }
}

}  // namespace imglib
