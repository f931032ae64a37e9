// Which EXIF block a commit writes, and how (internal to the library):
// the stored block edited as the calls asked, planned against what the
// photo stores now, or, when there are no edits to apply or the stored
// block cannot be walked, libexif's model laid out anew.
#ifndef IMAGELIB_REWRITE_NEW_BLOCK_H
#define IMAGELIB_REWRITE_NEW_BLOCK_H

#include "block_plan.h"
#include "commit_flow.h"
#include "jpeg_writer.h"
#include "patch_plan.h"

namespace imglib {

struct NewBlock {
    enum class Way {
        Nothing,  // the photo already holds it
        Fail,     // it cannot be written (logged and noted)
        Switch,   // plan's switch into the photo's own file
        Patch,    // block has the stored one's length: a patch where the head allows
        Whole,    // the whole photo anew with block
    };
    Way way = Way::Fail;
    ExifBlock block;
    BlockPlan plan;  // for Switch
};

NewBlock chooseNewBlock(const PhotoHead &head, const CommitRequest &request, const char *name);

// The chosen block as a whole rewrite writes it, for a commit that changes
// more of the file than the EXIF block: the photo's own block where it
// needed no change (libexif's model for a photo without one), the final
// bytes of a switch or patch. A failure stays one.
NewBlock wholeRewriteOf(NewBlock &&chosen, const PhotoHead &head, const CommitRequest &request);

}  // namespace imglib

#endif  // IMAGELIB_REWRITE_NEW_BLOCK_H
