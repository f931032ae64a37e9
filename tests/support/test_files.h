// Files for tests: a temporary directory that cleans up after itself, the
// corpus of real camera photos, whole-file reads and writes.
#ifndef IMAGELIB_TESTS_TEST_FILES_H
#define IMAGELIB_TESTS_TEST_FILES_H

#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// The names in a folder, without "." and "..", sorted; empty when it cannot
// be read.
std::vector<std::string> directoryEntries(const std::string &dirPath);

// The corpus folder from IMAGELIB_CORPUS, or "" when unset.
std::string corpusDir();
// Every *.jpg of the corpus, sorted; empty when the corpus is unset.
std::vector<std::string> corpusPhotos();

Bytes readFile(const std::string &path);
void writeFile(const std::string &path, const Bytes &bytes);
bool fileExists(const std::string &path);
// Copies a file, returning the copy's path.
std::string copyFile(const std::string &from, const std::string &to);

// Skips the current test when the corpus is not available.
#define REQUIRE_CORPUS()                                          \
    do {                                                          \
        if (corpusDir().empty()) GTEST_SKIP() << "IMAGELIB_CORPUS not set"; \
    } while (0)

#endif
