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

}  // namespace

bool rewriteThroughJournal(int photoFd, const struct stat &photo, const std::string &journalPath,
                           const char *photoName, const ExifBlock &block, bool markRequired,
                           bool *unmarkable) noexcept {
    try {
        if (!markBeforeJournal(photoFd, journalPath, photoName, markRequired, unmarkable)) {
            return false;
        }
        JournalWriter journal;
        if (!journal.begin(journalPath, photoFd, photo, photoName)) {
            (void)unmarkPendingEdit(photoFd);
            return false;
        }
        JournalOutput output(journal);
        if (!writeJpegFileWithBlock(photoName, block, output) ||
            !reservePhotoRoom(photoFd, static_cast<std::uint64_t>(photo.st_size), journal.newBytesWritten(),
                              photoName) ||
            !journal.seal(photoName)) {
            (void)unmarkPendingEdit(photoFd);
            return false;  // the unsealed journal goes with the writer
        }
        return finishThroughJournal(journal, journalPath, photoFd, photoName);
    } catch (...) {
        IMGLIB_LOGE("WriteJpegFile failed, restoring from backup file");
        return false;
    }
}

}  // namespace imglib
