/*
 * Runs the JPEG writer against a journal's stream instead of a file on disk, by wrapping block and
 * table in an object handed to rewriteThroughMarkedJournal.
 */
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
    // Buffered bytes can still fail to go out after each fwrite succeeded; a false here makes the
    // writer return 0.
    bool beforeClose(std::FILE *out) override { return std::fflush(out) == 0; }

private:
    JournalWriter &journal_;
};

// The new file: the JPEG writer's, with the new EXIF block.
class NewJpegFile : public JournalNewBytes {
public:
    NewJpegFile(const char *photoName, const ExifBlock &block, SectionTableRef table)
        : photoName_(photoName), block_(block), table_(table) {}
    bool write(JournalWriter &journal) override {
        JournalOutput output(journal);
        // The writer closes the stream itself, on failure too. The name serves its messages, yet a
        // null one fails before open is called.
        return writeJpegFileWithBlock(photoName_, block_, output, table_);
    }

private:
    const char *photoName_;
    const ExifBlock &block_;
    SectionTableRef table_;
};

}  // namespace

bool rewriteThroughJournal(const JournalRewrite &rewrite, const ExifBlock &block, SectionTableRef table) noexcept {
    try {
        NewJpegFile newFile(rewrite.photoName, block, table);
        return rewriteThroughMarkedJournal(rewrite, newFile);
    } catch (...) {
        // An exception leaving a noexcept function would end the process, so it becomes false.
        IMGLIB_LOGE("WriteJpegFile failed, restoring from backup file");
        return false;
    }
}

}  // namespace imglib
