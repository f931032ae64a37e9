/*
 * Passes the model to the commit flow with edits and atOpen left null, so no earlier identity is
 * compared.
 */
#include "descriptor_rewrite.h"

#include "commit_flow.h"

namespace imglib {

int rewriteThroughDescriptor(const PhotoDescriptor &photo, const std::string &journalDir,
                             ExifData *exifData) noexcept {
    CommitRequest request;
    request.model = exifData;
    return commitThroughDescriptor(photo, journalDir, request);
}

}  // namespace imglib
