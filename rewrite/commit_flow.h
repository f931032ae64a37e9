// One commit of a photo's EXIF block, by path or through a descriptor, as
// a short sequence of named steps (internal to the library):
//
//   take the photo      lock it, settle what an interrupted rewrite left
//   read its head       the segments up to SOS, the stored EXIF block
//   choose the block    the stored block edited as the calls asked
//                       (stored_block/block_plan.h), or libexif's model
//   write it            nothing; a patch inside one sector; a switch
//                       through the block's own room; a patch across
//                       sectors through the journal; or the whole photo
//                       anew (renamed over it, or through the journal)
#ifndef IMAGELIB_REWRITE_COMMIT_FLOW_H
#define IMAGELIB_REWRITE_COMMIT_FLOW_H

#include <libexif/exif-data.h>

#include <string>

#include "block_edits.h"
#include "photo_descriptor.h"
#include "photo_identity.h"
#include "segment_rules.h"

namespace imglib {

struct CommitRequest {
    // What is written when there are no edits to apply, or the stored
    // block cannot be edited as stored: libexif's model laid out anew.
    ExifData *model = nullptr;
    // The calls' edits of the block the photo stores; null: the model.
    const BlockEdits *edits = nullptr;
    // The byte order of the edits' data.
    ExifByteOrder editsOrder = EXIF_BYTE_ORDER_MOTOROLA;
    // Which segments stay and where the EXIF APP1 goes.
    SegmentRules rules = SegmentRules::NewExifFirst;
    // What the photo was when the editor read it: a photo that someone else
    // changed since is left alone (ChangedSinceOpened), found so under the
    // exclusive lock before anything is written. Null: not compared.
    const PhotoIdentity *atOpen = nullptr;
};

// 1 once the photo holds the new block (or already held it), 0 (the
// cause logged and noted) when it is as it was.
int commitAtPath(const char *path, const CommitRequest &request) noexcept;
int commitThroughDescriptor(const PhotoDescriptor &photo, const std::string &journalDir,
                            const CommitRequest &request) noexcept;

// saveJPGFile's write: the section table that the caller read, with the
// model's block, as the new file of the photo at path. 0 or -1.
int writeTableAtPath(const char *path, ExifData *model) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_REWRITE_COMMIT_FLOW_H
