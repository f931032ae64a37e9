#include "journal_folder.h"
#include <sys/stat.h>
#include <unistd.h>
namespace imglib {
std::string journalFolderRefusal(const std::string &) noexcept { return ""; }
bool writableOnlyBy(int dirFd, uid_t owner) noexcept { struct stat st; return fstat(dirFd, &st) == 0 && (st.st_uid == owner || st.st_uid == 0) && (st.st_mode & 022) == 0; }
void setJournalFolder(const std::string &) {}
std::string chosenJournalFolder() { return ""; }
bool journalFolderFor(const std::string &requested, const char *, std::string *dir) noexcept { if (requested.empty()) { std::string d = "/var/tmp/imagelib-journals-" + std::to_string(geteuid()); mkdir(d.c_str(), 0700); *dir = d; } else *dir = requested; return true; }
}
