#include "failure_detail.h"

namespace imglib {
namespace {

// Whether this thread's detail holds anything: a plain bool, so that
// forgetting a detail (which every entry point does) never reaches the
// string, nor constructs it on a thread that never fails.
thread_local bool noted = false;

std::string &detailOfThisThread() noexcept {
    thread_local std::string detail;
    return detail;
}

const std::string &none() noexcept {
    static const std::string &empty = *new std::string;  // never destroyed
    return empty;
}

}  // namespace

void noteFailureDetail(const std::string &detail) noexcept {
    if (noted || detail.empty()) {
        return;
    }
    try {
        detailOfThisThread() = detail;
        noted = true;
    } catch (...) {
        // No memory: the message names the photo only.
    }
}

void clearFailureDetail() noexcept {
    if (noted) {
        detailOfThisThread().clear();
        noted = false;
    }
}

const std::string &lastFailureDetail() noexcept { return noted ? detailOfThisThread() : none(); }

}  // namespace imglib
