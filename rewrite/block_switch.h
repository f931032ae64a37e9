// A commit by one switch inside the EXIF block's own room (internal to the
// library). The room lies outside every IFD and value of the stored block,
// so writing it changes nothing a reader sees; the new version becomes the
// photo's with one 4-byte field, written in one pwrite inside one 512-byte
// sector from a page of the library's own (photo_file/sector_patch.h):
//
//   prepare   the room and its trailer (pwrite), then fdatasync
//   switch    the one field (pwrite), then fdatasync
//   zero      the ranges the old version alone used (pwrite), no sync:
//             the trailer made durable by prepare lists them, so after a
//             cut the next edit zeroes them again
//
// Powered off at any moment the photo is the old one or the new one; no
// journal, no new file, whatever the number of its links, and so no write
// permission on its folder is needed. Every write goes through pwrite and
// fdatasync on the photo's own descriptor.
#ifndef IMAGELIB_REWRITE_BLOCK_SWITCH_H
#define IMAGELIB_REWRITE_BLOCK_SWITCH_H

#include <sys/types.h>

#include <vector>

#include "block_plan.h"
#include "rewrite_target.h"

namespace imglib {

// Executes plan's switch into the locked photo, whose stored payload
// (oldPayload) begins at payloadAt. True once the switch is durable and
// the listed ranges are zeroed in the file (a failure of the zeroing after
// the switch is logged: the trailer still lists the ranges, and the next
// edit zeroes them). False, with the room's old
// bytes written back and the failure logged and noted, when the photo is
// the old one. False with target.sourceChanged(), nothing written, logged
// or noted, when the photo no longer has the target's stamp.
bool switchInPlace(RewriteTarget &target, off_t payloadAt, const std::vector<unsigned char> &oldPayload,
                   const BlockPlan &plan) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_REWRITE_BLOCK_SWITCH_H
