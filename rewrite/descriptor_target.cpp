/*
 * Carries out a commit on a photo reached through a caller's descriptor. take() comes first, as it
 * locks the photo and fills status_, which the journal and the restoring of times use later. Whole
 * rewrites and patches across sectors both check the stamp, then go through the journal. When the
 * photo changed meanwhile, restat() refreshes status_ for the next pass.
 */
#include "descriptor_target.h"

#include <errno.h>
#include <sys/file.h>

#include "failure_reason.h"
#include "imglib_log.h"
#include "journal.h"
#include "journal_rewrite.h"
#include "pending_edit.h"
#include "pread_stream.h"
#include "same_file_rewrite.h"
#include "section_reader.h"
#include "section_table.h"

namespace imglib {

bool DescriptorTarget::take() noexcept {
    try {
        inProcess_ = FileUseLock(photo_.fd(), FileUse::Alone);
    } catch (...) {
        noteFailure(FailureReason::IoError);
        return false;
    }
    if (!photo_.checkWritable()) {
        return false;
    }
    // A refused lock is only logged, and the commit goes on.
    if (!lock_.take(LOCK_EX)) {
        IMGLIB_LOGD("No lock on %s: the file system refuses it", photo_.name());
    }
    if (!photo_.status(&status_)) {
        noteErrnoFailure(errno);
        return false;
    }
    // Settling may write to the photo, so the status read above can be stale and is read again.
    return settlePendingEdit(photo_.fd(), true, photo_.name()) && photo_.status(&status_);
}

bool DescriptorTarget::readWhole(SegmentRules rules, SectionTableRef table) {
    FilePtr in = openPreadStream(photo_.fd());
    if (in && readJpegSectionsInto(table, in.get(), READ_META | READ_IMAGE_DATA,
                                   Holding::ForTheWriter, rules) != 0) {
        return true;
    }
    IMGLIB_LOGD("Cannot parse JPEG sections for file: %s", photo_.name());
    noteFailure(FailureReason::NotAJpeg);
    // A parse that failed midway may have left sections in the table.
    discardSections(table);
    return false;
}

// The journal of this photo's rewrite, with the stamp the photo was read
// with: the journal checks it again right before its copy goes in.
JournalRewrite DescriptorTarget::journalRewrite() {
    JournalRewrite rewrite;
    rewrite.photoFd = photo_.fd();
    // Points at the member, not a copy, so this target must outlive the returned rewrite.
    rewrite.photo = &status_;
    rewrite.folder = journalDir_;
    rewrite.photoName = photo_.name();
    lendStampTo(rewrite);
    return rewrite;
}

// The table and the patch were made from the photo as stamped.
int DescriptorTarget::writeWhole(const ExifBlock &block, SectionTableRef table) {
    if (!stillAsRead()) return -1;
    return rewriteThroughJournal(journalRewrite(), block, table) ? 0 : -1;
}

InPlace DescriptorTarget::patchAcrossSectors(off_t offset, const unsigned char *bytes, std::size_t length) {
    if (!stillAsRead()) return InPlace::Failed;
    return patchThroughJournal(journalRewrite(), offset, bytes, length) ? InPlace::Done : InPlace::Failed;
}

// The edit's own writes moved the modification time; this sets it back to the one in status_, and
// the access time to that same value.
void DescriptorTarget::afterInPlaceWrite() noexcept { keepPhotoTimes(photo_.fd(), status_); }

bool DescriptorTarget::restat() noexcept { return photo_.status(&status_); }

}  // namespace imglib
