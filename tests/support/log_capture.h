// Captures what the library hands to the Android log, through liblog's
// logger hook, so tests can assert priority, tag and text.
#ifndef IMAGELIB_TESTS_LOG_CAPTURE_H
#define IMAGELIB_TESTS_LOG_CAPTURE_H

#include <ostream>
#include <string>
#include <vector>

struct LogLine {
    int priority;
    std::string tag;
    std::string text;
    bool operator==(const LogLine &o) const {
        return priority == o.priority && tag == o.tag && text == o.text;
    }
};
std::ostream &operator<<(std::ostream &os, const LogLine &line);

// Shorthand for an expected line of this library.
LogLine imglibLine(int priority, const std::string &text);

class LogCapture {
public:
    LogCapture();   // starts capturing, with nothing captured yet
    ~LogCapture();  // stops
    std::vector<LogLine> lines() const;
    void clear();
    bool contains(const LogLine &line) const;
};

#endif
