/*
 * Turns input bytes into streams, section table snapshots or loaded EXIF data for the fuzz
 * targets, and aborts the process when a check fails. Two pieces of state outlive a call: the
 * scratch folder's path, set on first use, and the process-wide section table, which readTable
 * resets, fills, copies and empties in that order. The EXIF path loads the same bytes twice and
 * hands each result to a callback.
 */
#include "fuzz_common.h"

#include <android/log.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "handle_registry.h"
#include "section_table.h"

void fuzzFailure(const char *file, int line, const char *cond, const char *fmt, ...) {
    std::fprintf(stderr, "\n==== fuzz check failed at %s:%d: %s\n     ", file, line, cond);
    va_list args;
    va_start(args, fmt);
    std::vfprintf(stderr, fmt, args);
    va_end(args);
    std::fprintf(stderr, "\n");
    std::abort();
}

namespace {

void dropLine(const struct __android_logger_data *, const char *) {}

std::string g_scratch;

// Goes one level deep: unlink takes files, so a subfolder would stay and make the final rmdir
// fail. Runs at normal exit only; std::abort skips exit handlers, so a failed check leaves the
// folder behind.
void removeScratch() {
    if (g_scratch.empty()) return;
    if (DIR *dir = opendir(g_scratch.c_str())) {
        while (dirent *e = readdir(dir)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") unlink((g_scratch + "/" + name).c_str());
        }
        closedir(dir);
    }
    rmdir(g_scratch.c_str());
}

}  // namespace

void quietLog() {
    __android_log_set_logger(dropLine);
    __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);  // the format work still runs
}

const std::string &scratchDir() {
    if (!g_scratch.empty()) return g_scratch;
    std::string base = "/dev/shm";
    struct stat st;
    if (stat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || access(base.c_str(), W_OK) != 0) {
        const char *tmp = std::getenv("TMPDIR");
        base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
    }
    std::string pattern = base + "/imagelib-fuzz-XXXXXX";
    // mkdtemp replaces the six X's in place, so it needs a writable buffer with its own NUL.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    g_scratch = buf.data();
    std::atexit(removeScratch);
    return g_scratch;
}

Bytes readAll(const std::string &path) {
    Bytes out;
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return out;
    unsigned char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return out;
}

bool writeAll(const std::string &path, const uint8_t *data, std::size_t size) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    // fclose comes first so that the file is closed after a short write too; its result counts
    // because buffered bytes may fail only when flushed.
    return std::fclose(f) == 0 && ok;
}

// lstat does not follow links, so a dangling symlink counts as existing.
bool exists(const std::string &path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

std::FILE *memoryStream(const uint8_t *data, std::size_t size) {
    // fmemopen may refuse a length of zero, so an empty input reads from /dev/null.
    if (size == 0) return std::fopen("/dev/null", "rb");
    return fmemopen(const_cast<uint8_t *>(data), size, "rb");
}

std::vector<HeldSection> snapshotTable() {
    std::vector<HeldSection> out;
    for (int i = 0; i < SectionsUsed; ++i) {
        const Section_t &s = Sections[i];
        out.push_back(HeldSection{s.Type, s.Offset, Bytes(s.Data, s.Data + s.Size)});
    }
    return out;
}

int readTable(const uint8_t *data, std::size_t size, int mode, std::vector<HeldSection> *out) {
    std::FILE *f = memoryStream(data, size);
    if (f == nullptr) std::abort();
    ResetJpgfile();
    int result = ReadJpegSections(f, mode);
    // Copied before DiscardData empties the table.
    if (out != nullptr) *out = snapshotTable();
    DiscardData();
    std::fclose(f);
    return result;
}

void runOnBothLoads(const uint8_t *data, std::size_t size, ExifDataRun run) {
    const std::size_t handlesBefore = imglib::liveHandleCount();
    // Derived from the size alone, so an input replays with the same seed; the product wraps at 32
    // bits, so size 2 gives 1013904226.
    uint32_t seed = static_cast<uint32_t>(size) * 2654435761u;
    if (ExifData *d = exif_data_new_from_data(data, static_cast<unsigned int>(size))) {
        run(d, seed);
    }
    if (ExifData *d = exif_data_new()) {
        // The options act during the load, so they are cleared before exif_data_load_data.
        exif_data_unset_option(d, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
        exif_data_unset_option(d, EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
        exif_data_load_data(d, data, static_cast<unsigned int>(size));
        run(d, seed ^ 0x5bd1e995u);
    }
    FUZZ_CHECK(imglib::liveHandleCount() == handlesBefore, "a handle stayed live");
}
