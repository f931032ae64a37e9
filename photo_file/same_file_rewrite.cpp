// No journal in this build yet: a photo with several links is rewritten
// beside itself and renamed, as before, which never loses it but leaves
// the other names with the old photo.
#include "same_file_rewrite.h"

namespace imglib {

bool mustKeepItsFile(const PhotoLock &lock) noexcept { return lock.status().st_nlink > 1; }

bool sameFileRewriteAvailable() noexcept { return false; }

bool patchIntoSameFile(const PhotoLock & /*lock*/, off_t /*offset*/, const unsigned char * /*bytes*/,
                       std::size_t /*length*/) noexcept {
    return false;
}

}  // namespace imglib
