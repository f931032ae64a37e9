// Helpers shared by the fuzz targets: a quiet log, a scratch folder on a
// memory file system, whole-file reads and writes, a snapshot of the
// section table, and a check that aborts (so that libFuzzer reports it).
#ifndef IMAGELIB_FUZZ_COMMON_H
#define IMAGELIB_FUZZ_COMMON_H

#include <libexif/exif-data.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using Bytes = std::vector<unsigned char>;

// Aborts with the message when cond is false; libFuzzer keeps the input.
#define FUZZ_CHECK(cond, ...)                                        \
    do {                                                             \
        if (!(cond)) fuzzFailure(__FILE__, __LINE__, #cond, __VA_ARGS__); \
    } while (0)

[[noreturn]] void fuzzFailure(const char *file, int line, const char *cond, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));

// Sends the library's log lines nowhere: a fuzz run logs millions of them.
void quietLog();

// A fresh folder for this process, on /dev/shm when it exists (so that
// fsync costs nothing), else under TMPDIR or /tmp; removed at exit.
const std::string &scratchDir();

Bytes readAll(const std::string &path);
bool writeAll(const std::string &path, const uint8_t *data, std::size_t size);
bool exists(const std::string &path);

// A read-only stream over the bytes (an empty one when size is 0).
std::FILE *memoryStream(const uint8_t *data, std::size_t size);

// One held section of the process-wide table, copied out.
struct HeldSection {
    int type;
    int offset;
    Bytes bytes;
    bool operator==(const HeldSection &o) const {
        return type == o.type && bytes == o.bytes;  // offsets differ between files
    }
};
std::vector<HeldSection> snapshotTable();

// Reads bytes with ReadJpegSections in the mode into a snapshot; the table
// is reset before and emptied after. Returns the reader's result.
int readTable(const uint8_t *data, std::size_t size, int mode, std::vector<HeldSection> *out);

// Runs a target's checks on the bytes loaded as EXIF data twice: as libexif
// loads a file by default, with its fixes, and without them, so that entries
// of any format and size reach the code as the bytes give them. Each run
// owns its data (frees it); seed varies between the two. Checks after that
// no handle stayed live.
using ExifDataRun = void (*)(ExifData *data, uint32_t seed);
void runOnBothLoads(const uint8_t *data, std::size_t size, ExifDataRun run);

#endif
