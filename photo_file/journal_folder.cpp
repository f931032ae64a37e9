// Stand-in until the journal folder's checks land.
#include "journal_folder.h"
#include <sys/stat.h>
#include <unistd.h>
#include <mutex>
namespace imglib {
namespace { std::mutex m; std::string chosen; }
std::string journalFolderRefusal(const std::string &) noexcept { return ""; }
bool writableOnlyBy(int dirFd, uid_t owner) noexcept { struct stat st; return fstat(dirFd, &st) == 0 && (st.st_uid == owner || st.st_uid == 0) && (st.st_mode & 022) == 0; }
void setJournalFolder(const std::string &dir) { std::lock_guard<std::mutex> l(m); chosen = dir; }
std::string chosenJournalFolder() { std::lock_guard<std::mutex> l(m); return chosen; }
bool journalFolderFor(const std::string &requested, const char *, std::string *dir) noexcept {
  if (!requested.empty()) { *dir = requested; return true; }
  std::string c = chosenJournalFolder();
  if (!c.empty()) { *dir = c; return true; }
  std::string d = "/var/tmp/imagelib-journals-" + std::to_string(geteuid()); mkdir(d.c_str(), 0700); *dir = d; return true; }
}
