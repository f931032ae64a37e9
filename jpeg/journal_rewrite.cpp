#include "journal_rewrite.h"

#include <cstdio>

#include "imglib_log.h"
#include "journal.h"
#include "journal_mark.h"
#include "jpeg_writer.h"

namespace imglib {
namespace {

// The JPEG writer's output: the journal's new bytes.
class JournalOutput : public OutputFile {
public:
    explicit JournalOutput(JournalWriter &journal) : journal_(journal) {}
    std::FILE *open(const char * /*photo*/) override { return journal_.openNewBytesStream(); }
    bool beforeClose(std::FILE *out) override { return std::fflush(out) == 0; }

private:
    JournalWriter &journal_;
};

// The new file: the JPEG writer's, with the new EXIF block, and room for
// it reserved in the photo before the journal is sealed.
class NewJpegFile : public JournalNewBytes {
public:
    NewJpegFile(int photoFd, const struct stat &photo, const char *photoName, const ExifBlock &block)
        : photoFd_(photoFd), photo_(photo), photoName_(photoName), block_(block) {}
    bool write(JournalWriter &journal) override {
        JournalOutput output(journal);
        return writeJpegFileWithBlock(photoName_, block_, output) &&
               reservePhotoRoom(photoFd_, static_cast<std::uint64_t>(photo_.st_size), journal.newBytesWritten(),
                                photoName_);
    }

private:
    int photoFd_;
    const struct stat &photo_;
    const char *photoName_;
    const ExifBlock &block_;
};

}  // namespace

bool rewriteThroughJournal(const JournalRewrite &rewrite, const ExifBlock &block) noexcept {
    try {
        NewJpegFile newFile(rewrite.photoFd, *rewrite.photo, rewrite.photoName, block);
        return rewriteThroughMarkedJournal(rewrite, newFile);
    } catch (...) {
        IMGLIB_LOGE("WriteJpegFile failed, restoring from backup file");
        return false;
    }
}

}  // namespace imglib
