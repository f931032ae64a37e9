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

// The corpus of real camera photos: the folder that IMAGELIB_CORPUS names
// when the tests run, else the one configured at build time (the project's
// own tests/corpus unless configured otherwise).
std::string corpusDir();
// True when the user asked to run without the corpus (IMAGELIB_SKIP_CORPUS).
bool corpusSkipped();
// The photos that the corpus must hold (tests/corpus/photos.txt).
std::vector<std::string> listedCorpusPhotos();
// The listed photos that the corpus folder lacks.
std::vector<std::string> missingCorpusPhotos();
// Every *.jpg of the corpus folder, sorted, as paths.
std::vector<std::string> corpusPhotos();

Bytes readFile(const std::string &path);
void writeFile(const std::string &path, const Bytes &bytes);
bool fileExists(const std::string &path);
// Copies a file, returning the copy's path.
std::string copyFile(const std::string &from, const std::string &to);

// A test that needs the corpus skips only when the user asked for that, and
// fails when any listed photo is missing: it never passes over fewer photos.
#define REQUIRE_CORPUS()                                                              \
    do {                                                                              \
        if (corpusSkipped()) GTEST_SKIP() << "IMAGELIB_SKIP_CORPUS is set";            \
        ASSERT_TRUE(missingCorpusPhotos().empty())                                    \
            << "corpus " << corpusDir() << " lacks " << missingCorpusPhotos().size()  \
            << " listed photo(s), first " << missingCorpusPhotos().front();           \
    } while (0)

#endif
