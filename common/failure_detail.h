// What a failure was about when it was not the photo itself: the folder
// that refused the new file beside the photo, the journal folder that
// refused the journal. Noted beside the FailureReason, per thread, so that
// the Java layer's message names the cause rather than the photo.
#ifndef IMAGELIB_COMMON_FAILURE_DETAIL_H
#define IMAGELIB_COMMON_FAILURE_DETAIL_H

#include <string>

namespace imglib {

// Records the detail of the failure being noted ("the folder /a/b refuses
// the new file of b/c.jpg"). The first one since clearFailureDetail() wins,
// as for noteFailure. Never throws: without memory nothing is recorded.
void noteFailureDetail(const std::string &detail) noexcept;

// Forgets it; clearFailure() does, too.
void clearFailureDetail() noexcept;

// The detail of the thread's last failure, empty when none was noted.
const std::string &lastFailureDetail() noexcept;

}  // namespace imglib

#endif  // IMAGELIB_COMMON_FAILURE_DETAIL_H
