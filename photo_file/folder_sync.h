// Folders as a rewrite needs them: the folder a name is in, and making the
// names in a folder durable (a rename, a new journal, a removed one), which
// only an fsync of the folder itself does.
#ifndef IMAGELIB_PHOTO_FILE_FOLDER_SYNC_H
#define IMAGELIB_PHOTO_FILE_FOLDER_SYNC_H

#include <string>

namespace imglib {

// The folder that holds path ("." for a bare name, "/" at the root).
std::string folderOf(const std::string &path);

// Syncs the folder that holds path. True also where the file system cannot
// sync a folder (EINVAL): its names are then as durable as it makes them.
// False, errno set, when the folder cannot be opened or the sync fails.
bool syncFolderOf(const std::string &path) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_PHOTO_FILE_FOLDER_SYNC_H
