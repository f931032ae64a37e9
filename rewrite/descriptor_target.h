// A photo handed over as a descriptor as a rewrite target: it always keeps
// its own file, so whatever is not written in place goes through the
// journal in the caller's journal folder. The caller's file position is
// never moved.
#ifndef IMAGELIB_REWRITE_DESCRIPTOR_TARGET_H
#define IMAGELIB_REWRITE_DESCRIPTOR_TARGET_H

#include <string>

#include "file_use_lock.h"
#include "journal_mark.h"
#include "photo_descriptor.h"
#include "rewrite_target.h"

namespace imglib {

class DescriptorTarget : public RewriteTarget {
public:
    DescriptorTarget(const PhotoDescriptor &photo, const std::string &journalDir) noexcept
        : photo_(photo), journalDir_(journalDir), lock_(photo.fd()) {}

    bool take() noexcept override;
    int fd() const noexcept override { return photo_.fd(); }
    const struct stat &status() const noexcept override { return status_; }
    const char *name() const noexcept override { return photo_.name(); }
    bool exclusive() const noexcept override { return lock_.exclusive(); }
    bool readWhole(SegmentRules rules, SectionTableRef table) override;
    int writeWhole(const ExifBlock &block, SectionTableRef table) override;
    InPlace patchAcrossSectors(off_t offset, const unsigned char *bytes, std::size_t length) override;
    void afterInPlaceWrite() noexcept override;
    bool restat() noexcept override;

private:
    JournalRewrite journalRewrite();

    const PhotoDescriptor &photo_;
    const std::string &journalDir_;
    // The process's other users of this file are kept out: they may share
    // this descriptor's lock (file_use_lock.h). Held until lock_ has let go
    // of the flock, as members go in reverse order.
    FileUseLock inProcess_;
    DescriptorLock lock_;
    struct stat status_ {};
};

}  // namespace imglib

#endif  // IMAGELIB_REWRITE_DESCRIPTOR_TARGET_H
