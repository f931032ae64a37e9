// The one place where a handle is opened on a photo: at a path or on a
// descriptor, for reading or for editing, or on an EXIF block a caller read
// itself (internal to the library). Every open of both APIs comes here;
// their adapters convert Java's arguments and results and nothing else.
//
// Each open forgets the thread's last failure first and notes the reason
// when no handle was opened (OpenResult::reason is that reason). A record
// is live from the moment it is made, and freed again when no handle can
// be issued for it.
#ifndef IMAGELIB_OPEN_COMMIT_PHOTO_OPENS_H
#define IMAGELIB_OPEN_COMMIT_PHOTO_OPENS_H

#include <cstddef>
#include <string>

#include "handle_api.h"

namespace imglib {

// A handle on the EXIF data of the file at path (standard UTF-8).
//
// Reading, ImageLib: the file's EXIF block; none for anything else. An empty
// path gives a handle without EXIF data (its readers say so). Logs
// "load exif from file:<path>" once the file was read, and
// "new pitem->exifData NG" when it held no EXIF.
// Reading, JavaApi: the file's EXIF block, or no tags for a JPEG without one;
// an empty path is refused (NoSuchFile, "NG - filePath is empty."), as is
// anything that is no JPEG ("can't read EXIF of '<path>'"). The handle
// keeps where the stored values and the XMP packet stand in the file.
// Editing, ImageLib: the file's tags, or none for a file without EXIF or
// one that cannot be read; an empty path gives a handle without EXIF data.
// Edits are recorded, guarded against changes made through libexif.
// Editing, JavaApi: the file's tags, none for a JPEG without EXIF or a
// missing file (an empty path: as openEmptyEditor); a file that is there
// but cannot be read is refused ("Could not read file: <path>", IoError),
// since its commit would write over the tags it holds. The handle keeps
// what the photo was, for its commit to compare.
// Both refuse what is no regular file (logged) and, for editing, a photo
// whose interrupted rewrite could not be finished.
OpenResult openAtPath(const std::string &path, OpenFor purpose, HandleApi api) noexcept;

// An editor on no photo: an empty set of tags (ImageLib's
// modifyExifDataBegin with no path, an ExifEditor of no file).
OpenResult openEmptyEditor(HandleApi api) noexcept;

// A handle on the photo open at fd, read without moving its position; fd
// stays the caller's and open. A JPEG without EXIF data gives no tags. An
// interrupted rewrite through a descriptor, whose journal is in journalDir,
// is settled first. An editor keeps a duplicate of fd for its commit and
// what the photo was; a reader keeps no descriptor, but where its stored
// values stand.
OpenResult openOnDescriptor(int fd, const std::string &journalDir, OpenFor purpose) noexcept;

// A read handle on block ("Exif\0\0" and the TIFF data), loaded as a
// file's block is; size 0 gives no tags, as a JPEG without EXIF has.
// Refused (ExifTooLarge) past the 64 KiB one segment holds. Logs nothing.
OpenResult openOnBlock(const unsigned char *block, std::size_t size) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_OPEN_COMMIT_PHOTO_OPENS_H
