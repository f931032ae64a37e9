// A photo named by a path as a rewrite target: its own file (links
// resolved) is locked, read and written; a new file goes beside it and is
// renamed over it, unless the photo must keep its file, which then takes
// the journal: it has several hard links, the caller is neither root nor
// its owner (a new file would be the caller's), or the new file could not
// be given its group.
#ifndef IMAGELIB_REWRITE_PATH_TARGET_H
#define IMAGELIB_REWRITE_PATH_TARGET_H

#include "photo_lock.h"
#include "rewrite_target.h"

namespace imglib {

class PathTarget : public RewriteTarget {
public:
    explicit PathTarget(const char *path) noexcept : path_(path) {}

    bool take() noexcept override;
    int fd() const noexcept override { return lock_.fd(); }
    const struct stat &status() const noexcept override { return lock_.status(); }
    const char *name() const noexcept override { return path_; }
    bool exclusive() const noexcept override { return lock_.exclusive(); }
    bool readWhole(SegmentRules rules, SectionTableRef table) override;
    int writeWhole(const ExifBlock &block, SectionTableRef table) override;
    InPlace patchAcrossSectors(off_t offset, const unsigned char *bytes, std::size_t length) override;
    void afterInPlaceWrite() noexcept override;
    void removeLeftovers() noexcept override;
    bool restat() noexcept override;

private:
    // A new file renamed over the photo; *ownersNotKept when it could not
    // have the photo's owner and group (nothing written, logged or noted).
    int replace(const ExifBlock &block, SectionTableRef table, bool *ownersNotKept);
    // The table into the photo's own file through the journal.
    int rewriteInItsFile(const ExifBlock &block, SectionTableRef table, bool markRequired, bool *unmarkable);

    const char *path_;
    PhotoLock lock_;
    bool readBefore_ = false;
};

}  // namespace imglib

#endif  // IMAGELIB_REWRITE_PATH_TARGET_H
