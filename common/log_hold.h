// Log lines of a call whose failure the caller gets with its reason. The
// Java API turns every failure of its natives into an exception that names
// the file and the cause; the same failure on the log as well would only
// repeat it (and on a gallery's scan of non-JPEG files fill the log). While
// a LogHold lives on a thread, the library's lines on that thread are kept
// back: written in order when the call succeeds (they tell of something
// else), dropped when it fails with a reason that the caller gets.
#ifndef IMAGELIB_COMMON_LOG_HOLD_H
#define IMAGELIB_COMMON_LOG_HOLD_H

namespace imglib {

class LogHold {
public:
    LogHold() noexcept;
    // Writes the held lines, unless dropFailureLines() was called.
    ~LogHold();
    LogHold(const LogHold &) = delete;
    LogHold &operator=(const LogHold &) = delete;

    // The call failed and its caller gets the reason: the lines go.
    void dropFailureLines() noexcept { drop_ = true; }

private:
    bool outer_;
    bool drop_ = false;
};

// Whether a LogHold lives on this thread.
bool logHeld() noexcept;

// Keeps one line back (formatted as printf does); used by IMGLIB_LOG only.
void holdLogLine(int priority, const char *format, ...) noexcept __attribute__((format(printf, 2, 3)));

}  // namespace imglib

#endif  // IMAGELIB_COMMON_LOG_HOLD_H
