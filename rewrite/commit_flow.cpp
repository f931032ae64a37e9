#include "commit_flow.h"

#include <errno.h>
#include <sys/stat.h>

#include <cstring>
#include <new>

#include "block_switch.h"
#include "descriptor_target.h"
#include "failure_reason.h"
#include "imglib_log.h"
#include "new_block.h"
#include "patch_plan.h"
#include "path_target.h"
#include "photo_identity.h"
#include "section_table.h"
#include "sector_patch.h"
#include "xmp_segment.h"

namespace imglib {
namespace {

// Step: the head of the locked photo, judged by the request's rules. Left
// unreadable (the whole rewrite then decides and reports) when it cannot
// be read, or without the lock: another rewrite may be changing it.
PhotoHead readHead(const RewriteTarget &target, SegmentRules rules) {
    PhotoHead head;
    (void)readPhotoHead(target.fd(), target.status().st_size, rules, &head);
    if (!target.exclusive()) head.writtenAsIs = false;
    return head;
}

// How one pass of the flow over the photo as it read it ended.
enum class Pass { Written, Failed, Changed };

// Reads of the photo in all, each after someone else changed it under the
// one before; a photo that keeps changing is left to whoever changes it.
constexpr int kMaxReads = 3;

// A failure before anything was written, as the flow takes it: a pass
// over bytes that someone else has changed since is no failure of the
// photo, and goes again.
Pass failedBeforeWriting(RewriteTarget &target) {
    return target.stillAsRead() ? Pass::Failed : Pass::Changed;
}

// A failed write: one that found the photo changed wrote nothing and goes
// again. Any other may have written (and put back) bytes of its own, which
// move the photo's times: those are no one else's change.
Pass failedWrite(const RewriteTarget &target) {
    return target.sourceChanged() ? Pass::Changed : Pass::Failed;
}

// Step: a block of the stored one's length written into the photo's own
// file: inside one sector directly, across sectors through the target's
// journal. NotOne when it is no patch, or one the whole rewrite does better.
// Failed with target.sourceChanged() when the photo changed since it was
// read: then nothing was written, logged or noted.
InPlace patchBlock(RewriteTarget &target, PhotoHead &&head, const ExifBlock &block) {
    if (block.size == 0 || !fitsApp1(block)) return InPlace::NotOne;
    PatchPlan plan;
    if (!planPatchOfHead(std::move(head), block.data.get(), block.size, &plan)) return InPlace::NotOne;
    ByteRange span = plan.span();
    if (span.length == 0) {
        if (!target.stillAsRead()) return InPlace::Failed;
        target.afterInPlaceWrite();
        return InPlace::Done;  // the photo already holds this very block
    }
    const std::size_t at = static_cast<std::size_t>(span.offset - plan.blockOffset);
    const unsigned char *bytes = block.data.get() + at;
    InPlace result;
    if (insideOneSector(span.offset, span.length)) {
        if (!target.stillAsRead()) return InPlace::Failed;
        result = patchSector(target.fd(), span.offset, bytes, plan.oldBlock.data() + at, span.length)
                     ? InPlace::Done
                     : InPlace::Failed;
    } else {
        result = target.patchAcrossSectors(span.offset, bytes, span.length);
        if (result == InPlace::NotOne) return result;
    }
    if (result == InPlace::Failed) {
        if (!target.sourceChanged()) reportFailedPatchOf(target.fd(), target.status(), target.name());
        return result;
    }
    target.afterInPlaceWrite();
    return InPlace::Done;
}

// Step: the whole photo read into a table of this rewrite's own and written
// anew. Nothing of it is shared with another rewrite: rewrites of different
// photos read and write at once (the photo's lock keeps rewrites of the
// same photo apart).
Pass rewriteWhole(RewriteTarget &target, const ExifBlock &block) {
    OwnedSectionTable table(true);
    if (!target.readWhole(block.rules, table.ref())) {
        // Half of someone else's rewrite may not read as a JPEG.
        return failedBeforeWriting(target);
    }
    int written = target.writeWhole(block, table.ref());
    return written == 0 ? Pass::Written : failedWrite(target);
}

// Step: the photo as the editor read it, or left alone when someone else
// changed it since.
bool unchangedSinceRead(const RewriteTarget &target, const CommitRequest &request) {
    return request.atOpen == nullptr ||
           unchangedSinceOpened(target.fd(), target.status(), *request.atOpen, target.name());
}

// One pass over the taken photo as it stands: read its head, choose the
// block, write it.
Pass commitAsRead(RewriteTarget &target, const CommitRequest &request) {
    PhotoHead head = readHead(target, request.rules);
    NewBlock chosen = chooseNewBlock(head, request, target.name());
    // A new XMP packet is a segment of its own: only the whole rewrite
    // writes it.
    if (pendingXmpReplacement() != nullptr) chosen = wholeRewriteOf(std::move(chosen), head, request);
    switch (chosen.way) {
    case NewBlock::Way::Nothing:
        if (!target.stillAsRead()) return Pass::Changed;
        // What a killed rewrite left beside the photo goes all the same.
        target.afterInPlaceWrite();
        return Pass::Written;
    case NewBlock::Way::Fail:
        // Refused (a block too large for one APP1): nothing is written; what a
        // killed rewrite left beside the photo goes as after any commit.
        target.removeLeftovers();
        return failedBeforeWriting(target);
    case NewBlock::Way::Switch:
        return switchInPlace(target, head.blockOffset, head.oldBlock, chosen.plan) ? Pass::Written
                                                                                  : failedWrite(target);
    case NewBlock::Way::Patch:
        if (head.writtenAsIs) {
            switch (patchBlock(target, std::move(head), chosen.block)) {
            case InPlace::Done:
                return Pass::Written;
            case InPlace::Failed:
                return failedWrite(target);
            case InPlace::NotOne:
                break;
            }
        }
        break;
    case NewBlock::Way::Whole:
        break;
    }
    return rewriteWhole(target, chosen.block);
}

// The flow: take the photo, then read it and write it, again from its head
// (the edits are the calls', so they apply to the new bytes as well) when
// someone else changed it before the write went in.
int commitPhoto(RewriteTarget &target, const CommitRequest &request) {
    if (!target.take()) {
        return 0;
    }
    const bool noneNoted = lastFailure() == FailureReason::None;
    for (int read = 1;; ++read) {
        if (!unchangedSinceRead(target, request)) {
            return 0;
        }
        target.stampSource();
        Pass pass = commitAsRead(target, request);
        if (pass != Pass::Changed) {
            return pass == Pass::Written ? 1 : 0;
        }
        // What a pass noted of bytes that were not the photo's any more is
        // no cause of this call's outcome; the first noted cause would win.
        if (noneNoted && lastFailure() != FailureReason::None) clearFailure();
        if (read == kMaxReads) {
            reportChangedWhileEdited(target.name());
            return 0;
        }
        if (!target.restat()) {
            int error = errno;
            noteErrnoFailure(error);
            IMGLIB_LOGE("Could not read the status of %s: %s", target.name(), std::strerror(error));
            return 0;
        }
    }
}

}  // namespace

int commitAtPath(const char *path, const CommitRequest &request) noexcept {
    try {
        PathTarget target(path);
        return commitPhoto(target, request);
    } catch (...) {
        return 0;  // memory for the head or the table could not be had; nothing was touched
    }
}

int commitThroughDescriptor(const PhotoDescriptor &photo, const std::string &journalDir,
                            const CommitRequest &request) noexcept {
    try {
        DescriptorTarget target(photo, journalDir);
        return commitPhoto(target, request);
    } catch (...) {
        return 0;
    }
}

int writeTableAtPath(const char *path, ExifData *model) noexcept {
    try {
        PathTarget target(path);
        // A journal left by a killed rewrite is settled all the same, though
        // the caller's table was read before: what is written is the caller's,
        // the process-wide one.
        if (!target.take()) {
            return -1;
        }
        ExifBlock block;
        serializeExif(model, &block);
        return target.writeWhole(block, processSectionTable());
    } catch (...) {
        return -1;
    }
}

void keepPhotoTimes(int fd, const struct stat &photo) noexcept {
    struct timespec times[2] = {photo.st_mtim, photo.st_mtim};
    (void)futimens(fd, times);
}

void reportFailedPatchOf(int fd, const struct stat &photo, const char *name) noexcept {
    int error = errno;
    struct timespec times[2] = {photo.st_atim, photo.st_mtim};
    (void)futimens(fd, times);
    noteErrnoFailure(error);
    IMGLIB_LOGE("Could not write the new EXIF block into %s: %s", name, std::strerror(error));
}

}  // namespace imglib
