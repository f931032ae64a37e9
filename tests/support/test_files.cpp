/*
 * Gives tests temporary folders, whole-file reads and writes, and the list of corpus photos. A
 * temporary folder is created under a unique name and removed with its contents when its object
 * goes. Corpus functions take their folder from the environment or the configured default, and
 * compare it with a list file or scan it for photos.
 */
#include "test_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

void removeTree(const std::string &path) {
    DIR *dir = opendir(path.c_str());
    if (dir != nullptr) {
        while (dirent *e = readdir(dir)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            std::string child = path + "/" + name;
            struct stat st;
            // lstat does not follow links, so a link to a folder is unlinked as a link and the
            // folder it points to keeps its contents.
            if (lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                removeTree(child);
            } else {
                unlink(child.c_str());
            }
        }
        closedir(dir);
    }
    // rmdir removes only an empty folder, so it has to come after the children are gone.
    rmdir(path.c_str());
}

}  // namespace

TempDir::TempDir() {
    const char *base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/imagelib-test-XXXXXX";
    // mkdtemp writes the chosen name over the six X characters, so it needs a writable buffer that
    // ends in NUL.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = buf.data();
}

TempDir::~TempDir() { removeTree(path_); }

std::string corpusDir() {
    const char *dir = std::getenv("IMAGELIB_CORPUS");
    return dir && *dir ? dir : IMAGELIB_CONFIGURED_CORPUS;
}

bool corpusSkipped() {
    const char *skip = std::getenv("IMAGELIB_SKIP_CORPUS");
    // Unset, empty and "0" all mean the corpus is used; other values, even "no", skip it.
    return skip != nullptr && *skip != '\0' && std::string(skip) != "0";
}

std::vector<std::string> listedCorpusPhotos() {
    std::ifstream in(IMAGELIB_CORPUS_LIST);
    if (!in) throw std::runtime_error("cannot read " IMAGELIB_CORPUS_LIST);
    std::vector<std::string> names;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] != '#') names.push_back(line);
    }
    return names;
}

std::vector<std::string> missingCorpusPhotos() {
    std::vector<std::string> missing;
    for (const std::string &name : listedCorpusPhotos()) {
        struct stat st;
        std::string path = corpusDir() + "/" + name;
        // stat follows links, so a link to a regular file counts as present, while a folder or a
        // dangling link counts as missing.
        if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) missing.push_back(name);
    }
    return missing;
}

std::vector<std::string> directoryEntries(const std::string &dirPath) {
    std::vector<std::string> out;
    DIR *dir = opendir(dirPath.c_str());
    if (dir == nullptr) return out;
    while (dirent *e = readdir(dir)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") out.push_back(name);
    }
    closedir(dir);
    // readdir gives no fixed order; sorting makes results comparable between runs.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> corpusPhotos() {
    std::vector<std::string> out;
    std::string dirPath = corpusDir();
    for (const std::string &name : directoryEntries(dirPath)) {
        // The suffix match is case-sensitive and needs a name before it: "a.jpg" is taken, "a.JPG"
        // and ".jpg" are not.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".jpg") == 0) {
            out.push_back(dirPath + "/" + name);
        }
    }
    return out;
}

Bytes readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeFile(const std::string &path, const Bytes &bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

bool fileExists(const std::string &path) {
    struct stat st;
    // Looks at the name itself, so a dangling link still counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

std::string copyFile(const std::string &from, const std::string &to) {
    // Copies content only, replacing what the target held; the source's mode, times and attributes
    // are not carried over.
    writeFile(to, readFile(from));
    return to;
}
