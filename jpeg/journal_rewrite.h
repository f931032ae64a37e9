// The rewrite of a photo into its own file, where a rename cannot put a new
// file in its place (a caller's descriptor, a photo with several hard
// links): the new file goes through a journal (photo_file/journal.h).
#ifndef IMAGELIB_JPEG_JOURNAL_REWRITE_H
#define IMAGELIB_JPEG_JOURNAL_REWRITE_H

#include <sys/stat.h>

#include <string>

#include "journal_mark.h"
#include "jpeg_writer.h"

namespace imglib {

// Writes table (the rewrite's own) with block as the new file of
// the photo that rewrite names (its descriptor open for reading and
// writing, locked exclusively), through a journal in the rewrite's journal
// folder. True when the photo is the new file. False, with the cause logged
// under the photo's name and noted: the photo is the old file, or, when the
// copy into it failed, a complete journal remains that the next open of the
// photo finishes. See photo_file/journal_mark.h for the mark, the required
// mark and the check of the source.
bool rewriteThroughJournal(const JournalRewrite &rewrite, const ExifBlock &block, SectionTableRef table) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_JPEG_JOURNAL_REWRITE_H
