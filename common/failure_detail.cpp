#include "failure_detail.h"

namespace imglib {
namespace {

// Reached only through this function, so that a thread that never fails
// never constructs it.
std::string &detailOfThisThread() noexcept {
    thread_local std::string detail;
    return detail;
}

}  // namespace

void noteFailureDetail(const std::string &detail) noexcept {
    std::string &noted = detailOfThisThread();
    if (!noted.empty()) {
        return;
    }
    try {
        noted = detail;
    } catch (...) {
        noted.clear();  // no memory: the message names the photo only
    }
}

void clearFailureDetail() noexcept { detailOfThisThread().clear(); }

const std::string &lastFailureDetail() noexcept { return detailOfThisThread(); }

}  // namespace imglib
