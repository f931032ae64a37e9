// A rewrite through a descriptor that a caller handed over: the photo is
// locked, an interrupted rewrite of it settled, its head read and planned
// without moving the caller's position; a change inside one sector is
// patched in place, anything else goes through the journal into the
// photo's own file.
#include "descriptor_rewrite.h"

#include <errno.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <mutex>
#include <shared_mutex>
#include <string>

#include "failure_reason.h"
#include "imglib_log.h"
#include "inplace_rewrite.h"
#include "journal.h"
#include "journal_rewrite.h"
#include "jpeg_writer.h"
#include "patch_plan.h"
#include "pending_edit.h"
#include "pread_stream.h"
#include "same_file_rewrite.h"
#include "section_reader.h"
#include "section_table.h"
#include "sector_patch.h"

namespace {

// A photo handed over as a descriptor, locked exclusively, with the journal
// of its rewrites at journal.
struct DescriptorPhoto {
    const imglib::PhotoDescriptor &photo;
    struct stat status;
    std::string journal;
};

// The plan's changes written into a caller's photo: inside one sector
// directly, across sectors through the journal.
bool patchDescriptorPhoto(const DescriptorPhoto &d, const imglib::ExifBlock &block,
                          const imglib::PatchPlan &plan) {
    const int fd = d.photo.fd();
    imglib::ByteRange span = plan.span();
    if (span.length == 0) {
        imglib::keepPhotoTimes(fd, d.status);
        return true;  // the photo already holds this very block
    }
    const std::size_t at = static_cast<std::size_t>(span.offset - plan.blockOffset);
    const unsigned char *bytes = block.data.get() + at;
    bool patched = imglib::insideOneSector(span.offset, span.length)
                       ? imglib::patchSector(fd, span.offset, bytes, plan.oldBlock.data() + at, span.length)
                       : imglib::patchThroughJournal(fd, d.status, d.journal, d.photo.name(), span.offset,
                                                     bytes, span.length);
    if (!patched) {
        imglib::reportFailedPatchOf(fd, d.status, d.photo.name());
        return false;
    }
    imglib::keepPhotoTimes(fd, d.status);
    return true;
}

// The segments and image data of a caller's photo, into the table, read
// without moving the caller's file position.
bool readDescriptorPhoto(const imglib::PhotoDescriptor &photo) {
    imglib::FilePtr in = imglib::openPreadStream(photo.fd());
    if (in && imglib::readJpegSectionsInto(imglib::processSectionTable(), in.get(), READ_META | READ_IMAGE_DATA,
                                           imglib::Holding::ForTheWriter) != 0) {
        return true;
    }
    IMGLIB_LOGD("Cannot parse JPEG sections for file: %s", photo.name());
    imglib::noteFailure(imglib::FailureReason::NotAJpeg);
    DiscardData();
    return false;
}

// The whole photo read into the table and written anew into its own file.
int rewriteWholeDescriptorPhoto(const DescriptorPhoto &d, const imglib::ExifBlock &block) {
    std::lock_guard<std::mutex> table(imglib::sectionTableMutex());
    ResetJpgfile();
    if (!readDescriptorPhoto(d.photo)) {
        return 0;
    }
    bool written = imglib::rewriteThroughJournal(d.photo.fd(), d.status, d.journal, d.photo.name(), block);
    DiscardData();
    return written ? 1 : 0;
}

// A caller's photo to rewrite, checked, locked and settled; false (the
// cause logged and noted) when it cannot be rewritten.
bool takeDescriptorPhoto(const std::string &journalDir, imglib::DescriptorLock &lock, DescriptorPhoto *d,
                         const imglib::PhotoIdentity *atOpen) {
    if (!d->photo.checkWritable()) {
        return false;
    }
    if (journalDir.empty()) {
        IMGLIB_LOGE("No journal folder for a rewrite through %s", d->photo.name());
        imglib::noteFailure(imglib::FailureReason::IoError);
        return false;
    }
    if (!lock.take(LOCK_EX)) {
        IMGLIB_LOGD("No lock on %s: the file system refuses it", d->photo.name());
    }
    if (!d->photo.status(&d->status)) {
        imglib::noteErrnoFailure(errno);
        return false;
    }
    d->journal = imglib::journalPathFor(journalDir, d->status.st_ino);
    if (!imglib::settlePendingEdit(d->journal, d->photo.fd(), true, d->photo.name()) ||
        !d->photo.status(&d->status)) {
        return false;
    }
    return atOpen == nullptr || imglib::unchangedSinceOpened(d->photo.fd(), d->status, *atOpen, d->photo.name());
}

int rewriteDescriptorPhoto(const imglib::PhotoDescriptor &photo, const std::string &journalDir,
                           ExifData *exifData, const imglib::PhotoIdentity *atOpen) {
    std::unique_lock<std::shared_mutex> inProcess(imglib::descriptorUseMutex());
    imglib::DescriptorLock lock(photo.fd());
    DescriptorPhoto d{photo, {}, {}};
    if (!takeDescriptorPhoto(journalDir, lock, &d, atOpen)) {
        return 0;
    }
    imglib::ExifBlock block;
    imglib::serializeExif(exifData, &block);
    imglib::PatchPlan plan;
    if (lock.exclusive() && block.size != 0 && imglib::fitsApp1(block) &&
        imglib::planPatch(photo.fd(), d.status.st_size, block.data.get(), block.size, &plan)) {
        return patchDescriptorPhoto(d, block, plan) ? 1 : 0;
    }
    return rewriteWholeDescriptorPhoto(d, block);
}

}  // namespace
namespace imglib {

int rewriteThroughDescriptor(const PhotoDescriptor &photo, const std::string &journalDir,
                             ExifData *exifData, const PhotoIdentity *atOpen) noexcept {
    try {
        return rewriteDescriptorPhoto(photo, journalDir, exifData, atOpen);
    } catch (...) {
        return 0;  // the table's lock could not be taken; nothing was touched
    }
}

}  // namespace imglib
