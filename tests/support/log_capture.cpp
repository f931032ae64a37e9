/*
 * Collects log messages into one process-wide list while a capture is active. Creating a capture
 * installs the logger, empties the list and turns collecting on; its end turns collecting off and
 * empties the list again. One mutex guards both the flag and the list, since messages may come
 * from any thread.
 */
#include "log_capture.h"

#include <android/log.h>

#include <mutex>

namespace {

std::mutex g_mutex;
std::vector<LogLine> g_lines;
bool g_active = false;

void captureLogger(const struct __android_logger_data *data, const char *message) {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The logger stays installed after a capture ends, so later messages still arrive here and are
    // dropped.
    if (!g_active) {
        return;
    }
    g_lines.push_back(LogLine{data->priority, data->tag ? data->tag : "", message ? message : ""});
}

}  // namespace

std::ostream &operator<<(std::ostream &os, const LogLine &line) {
    return os << "{" << line.priority << ", \"" << line.tag << "\", \"" << line.text << "\"}";
}

LogLine imglibLine(int priority, const std::string &text) { return LogLine{priority, "IMGLIB", text}; }

LogCapture::LogCapture() {
    __android_log_set_logger(captureLogger);
    __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.clear();
    g_active = true;
}

LogCapture::~LogCapture() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_active = false;
    g_lines.clear();
}

std::vector<LogLine> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(g_mutex);
    // Returns a copy made under the lock, which later messages do not change.
    return g_lines;
}

void LogCapture::clear() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.clear();
}

bool LogCapture::contains(const LogLine &line) const {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const LogLine &l : g_lines) {
        if (l == line) return true;
    }
    return false;
}
