#include "commit_flow.h"

#include <errno.h>
#include <sys/stat.h>

#include <cstring>
#include <mutex>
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

// The section table is process-wide: one rewrite at a time in the process.
// Never destroyed, as a thread may still be rewriting while the process
// exits.
std::mutex &tableMutex() {
    static std::mutex &m = *new std::mutex;
    return m;
}

// Step: the head of the locked photo, judged by the request's rules. Left
// unreadable (the whole rewrite then decides and reports) when it cannot
// be read, or without the lock: another rewrite may be changing it.
PhotoHead readHead(const RewriteTarget &target, SegmentRules rules) {
    PhotoHead head;
    (void)readPhotoHead(target.fd(), target.status().st_size, rules, &head);
    if (!target.exclusive()) head.writtenAsIs = false;
    return head;
}

// Step: a block of the stored one's length written into the photo's own
// file: inside one sector directly, across sectors through the target's
// journal. NotOne when it is no patch, or one the whole rewrite does better.
InPlace patchBlock(RewriteTarget &target, PhotoHead &&head, const ExifBlock &block) {
    if (block.size == 0 || !fitsApp1(block)) return InPlace::NotOne;
    PatchPlan plan;
    if (!planPatchOfHead(std::move(head), block.data.get(), block.size, &plan)) return InPlace::NotOne;
    ByteRange span = plan.span();
    if (span.length == 0) {
        target.afterInPlaceWrite();
        return InPlace::Done;  // the photo already holds this very block
    }
    const std::size_t at = static_cast<std::size_t>(span.offset - plan.blockOffset);
    const unsigned char *bytes = block.data.get() + at;
    InPlace result;
    if (insideOneSector(span.offset, span.length)) {
        result = patchSector(target.fd(), span.offset, bytes, plan.oldBlock.data() + at, span.length)
                     ? InPlace::Done
                     : InPlace::Failed;
    } else {
        result = target.patchAcrossSectors(span.offset, bytes, span.length);
        if (result == InPlace::NotOne) return result;
    }
    if (result == InPlace::Failed) {
        reportFailedPatchOf(target.fd(), target.status(), target.name());
        return result;
    }
    target.afterInPlaceWrite();
    return InPlace::Done;
}

// Step: the whole photo read into the table and written anew.
int rewriteWhole(RewriteTarget &target, const ExifBlock &block) {
    std::lock_guard<std::mutex> table(tableMutex());
    ResetJpgfile();
    if (!target.readWhole(block.rules)) {
        return 0;
    }
    int written = target.writeWhole(block);
    DiscardData();
    return written == 0 ? 1 : 0;
}

// Step: the photo as the editor read it, or left alone when someone else
// changed it since.
bool unchangedSinceRead(const RewriteTarget &target, const CommitRequest &request) {
    return request.atOpen == nullptr ||
           unchangedSinceOpened(target.fd(), target.status(), *request.atOpen, target.name());
}

// The flow: take the photo, read its head, choose the block, write it.
int commitPhoto(RewriteTarget &target, const CommitRequest &request) {
    if (!target.take() || !unchangedSinceRead(target, request)) {
        return 0;
    }
    PhotoHead head = readHead(target, request.rules);
    NewBlock chosen = chooseNewBlock(head, request, target.name());
    // A new XMP packet is a segment of its own: only the whole rewrite
    // writes it.
    if (pendingXmpReplacement() != nullptr) chosen = wholeRewriteOf(std::move(chosen), head, request);
    switch (chosen.way) {
    case NewBlock::Way::Nothing:
        // What a killed rewrite left beside the photo goes all the same.
        target.afterInPlaceWrite();
        return 1;
    case NewBlock::Way::Fail:
        return 0;
    case NewBlock::Way::Switch:
        return switchInPlace(target, head.blockOffset, head.oldBlock, chosen.plan) ? 1 : 0;
    case NewBlock::Way::Patch:
        if (head.writtenAsIs) {
            switch (patchBlock(target, std::move(head), chosen.block)) {
            case InPlace::Done:
                return 1;
            case InPlace::Failed:
                return 0;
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

}  // namespace

int commitAtPath(const char *path, const CommitRequest &request) noexcept {
    try {
        PathTarget target(path);
        return commitPhoto(target, request);
    } catch (...) {
        return 0;  // the table's lock, or memory for the head, could not be had; nothing was touched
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
        // the caller's table was read before: what is written is the caller's.
        if (!target.take()) {
            return -1;
        }
        ExifBlock block;
        serializeExif(model, &block);
        return target.writeWhole(block);
    } catch (...) {
        return -1;
    }
}

std::mutex &sectionTableMutex() noexcept { return tableMutex(); }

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
