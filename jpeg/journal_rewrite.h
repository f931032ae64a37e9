// The rewrite of a photo into its own file, where a rename cannot put a new
// file in its place (a caller's descriptor, a photo with several hard
// links): the new file goes through a journal (photo_file/journal.h).
#ifndef IMAGELIB_JPEG_JOURNAL_REWRITE_H
#define IMAGELIB_JPEG_JOURNAL_REWRITE_H

#include <sys/stat.h>

#include <string>

#include "jpeg_writer.h"

namespace imglib {

// Writes the process-wide section table with block as the new file of
// the photo open at photoFd (for reading and writing, locked exclusively;
// photo is its status), through a journal at journalPath. True when the
// photo is the new file. False, with the cause logged under photoName and
// noted: the photo is the old file, or, when the copy into it failed, a
// complete journal remains that the next open of the photo finishes.
// The photo is marked (photo_file/journal_mark.h) before anything is
// written; with markRequired, a photo that refuses the mark is left as it
// was: false with *unmarkable set, nothing logged as an error.
bool rewriteThroughJournal(int photoFd, const struct stat &photo, const std::string &journalPath,
                           const char *photoName, const ExifBlock &block, bool markRequired = false,
                           bool *unmarkable = nullptr) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_JPEG_JOURNAL_REWRITE_H
