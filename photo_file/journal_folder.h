#ifndef IMAGELIB_PHOTO_FILE_JOURNAL_FOLDER_H
#define IMAGELIB_PHOTO_FILE_JOURNAL_FOLDER_H
#include <sys/types.h>
#include <string>
namespace imglib {
std::string journalFolderRefusal(const std::string &dir) noexcept;
bool writableOnlyBy(int dirFd, uid_t owner) noexcept;
void setJournalFolder(const std::string &dir);
std::string chosenJournalFolder();
bool journalFolderFor(const std::string &requested, const char *photoName, std::string *dir) noexcept;
}
#endif
