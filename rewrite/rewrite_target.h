// The photo that a rewrite writes, as the one flow of a commit sees it
// (internal to the library): named by a path, or handed over as a
// descriptor. The flow (commit_flow.h) plans and decides; a target knows
// how its photo is locked and settled, read whole, written whole (a new
// file renamed over it, or the journal into its own file) and patched
// across sectors.
#ifndef IMAGELIB_REWRITE_REWRITE_TARGET_H
#define IMAGELIB_REWRITE_REWRITE_TARGET_H

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

#include "journal_mark.h"
#include "jpeg_writer.h"
#include "section_table.h"
#include "segment_rules.h"
#include "source_stamp.h"

namespace imglib {

// How a write into the photo's own file ended.
enum class InPlace { Done, Failed, NotOne };

class RewriteTarget {
public:
    virtual ~RewriteTarget() = default;

    // Locks the photo against other rewrites and settles what an
    // interrupted rewrite left. False, with the cause logged and noted,
    // when the photo cannot be rewritten.
    virtual bool take() noexcept = 0;

    // The locked photo, open for reading and writing; its status as locked.
    virtual int fd() const noexcept = 0;
    virtual const struct stat &status() const noexcept = 0;
    // The name that log lines give the photo: the caller's.
    virtual const char *name() const noexcept = 0;
    // False when the file system refused the lock: then nothing is written
    // into the photo's own file but through a whole rewrite.
    virtual bool exclusive() const noexcept = 0;

    // The whole photo, segments judged by rules, into table: the
    // rewrite's own, so that rewrites of different photos read and write
    // at once. False, logged and noted, when it cannot be read as a JPEG;
    // the table is then empty.
    virtual bool readWhole(SegmentRules rules, SectionTableRef table) = 0;
    // Writes table with block as the photo's new file. 0 once the photo is
    // the new file, -1 when it is as it was.
    virtual int writeWhole(const ExifBlock &block, SectionTableRef table) = 0;
    // length bytes at offset, across sectors, into the photo's own file
    // through its journal; NotOne when the whole rewrite does it better.
    virtual InPlace patchAcrossSectors(off_t offset, const unsigned char *bytes, std::size_t length) = 0;
    // After bytes were written into the photo's own file: its times as a
    // replacement keeps them, and what a killed rewrite left beside it.
    virtual void afterInPlaceWrite() noexcept = 0;
    // After a commit that writes nothing (refused, or nothing to write):
    // what a killed rewrite left beside the photo goes all the same.
    virtual void removeLeftovers() noexcept {}
    // Takes status() anew, after someone else changed the photo. False when
    // fstat fails (errno kept).
    virtual bool restat() noexcept = 0;

    // What the flow saw of the photo when it read it: every write into or
    // over the photo checks it right before it goes in, as other programs
    // write photos in place and take no lock. Set by the flow from status()
    // before each read of the photo; a stamp that is not known (a caller's
    // own table) checks as unchanged. The journal's writes get it from here.
    void stampSource() noexcept {
        stamp_ = stampOf(status());
        sourceChanged_ = false;
    }
    const SourceStamp &stamp() const noexcept { return stamp_; }
    // Right before a write: true when the photo still has the stamp; false,
    // remembered by sourceChanged(), when someone else changed it since.
    bool stillAsRead() noexcept {
        if (stillStamped(fd(), stamp_)) return true;
        sourceChanged_ = true;
        return false;
    }
    // For a write that found the change itself: nothing was written, the
    // flow reads the photo again.
    void noteSourceChanged() noexcept { sourceChanged_ = true; }
    // Hands a rewrite through the journal a copy of the stamp, which the
    // journal takes anew after its own changes of the photo, and the flag
    // that it sets when it finds someone else's.
    void lendStampTo(JournalRewrite &rewrite) noexcept {
        journalStamp_ = stamp_;
        rewrite.source = &journalStamp_;
        rewrite.sourceChanged = &sourceChanged_;
    }
    // Whether the last failed write found the photo changed since it was
    // read and wrote nothing; nothing is logged or noted for it.
    bool sourceChanged() const noexcept { return sourceChanged_; }

private:
    SourceStamp stamp_;
    SourceStamp journalStamp_;
    bool sourceChanged_ = false;
};

// Both times become the photo's old modification time, as a replacement
// keeps them.
void keepPhotoTimes(int fd, const struct stat &photo) noexcept;

// After a failed write into the photo's own file: the times that the write
// moved go back, the errno is noted and "Could not write the new EXIF block
// into NAME: ..." logged.
void reportFailedPatchOf(int fd, const struct stat &photo, const char *name) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_REWRITE_REWRITE_TARGET_H
