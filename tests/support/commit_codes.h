// A commit of the core as ExifNative's natives give it back: 0 once
// written, else the reason; -3 for an invalid handle.
#ifndef IMAGELIB_TESTS_COMMIT_CODES_H
#define IMAGELIB_TESTS_COMMIT_CODES_H

#include <string>

#include "handle_commits.h"

inline jint commitCode(const imglib::HandleCommit &commit) {
    if (commit.invalidHandle) return -3;
    return commit.result.written ? 0 : static_cast<jint>(commit.result.reason);
}

// ExifNative.commitToOrigin's work, on arguments already converted.
inline jint commitToOriginEnding(jint handle, const std::string &journalDir) {
    return commitCode(imglib::commitToOrigin(handle, journalDir, imglib::AfterCommit::EndHandle));
}

#endif  // IMAGELIB_TESTS_COMMIT_CODES_H
