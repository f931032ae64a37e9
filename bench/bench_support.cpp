/*
 * Gives the benchmarks their clock, file and memory helpers, a small JNI environment and large
 * JPEG photos made on the spot. A photo starts as generated pixel rows piped into cjpeg; the
 * encoded file is read back, a libexif block with a thumbnail is spliced in near its front, and
 * the result is renamed into place. A stamp file in the photo folder decides whether photos from
 * an earlier run may stay. The JNI environment passes std::string pointers off as jstring handles
 * and keeps them in two lists with different lifetimes. File and encoder failures mostly end in
 * die(), so callers get no error codes to check.
 */
#include "bench_support.h"

#include <libexif/exif-data.h>
#include <libexif/exif-loader.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>

namespace bench {

int64_t nowNs() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    // The seconds are widened to 64 bits before the multiplication, so the product cannot overflow
    // a 32-bit time_t.
    return static_cast<int64_t>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

// Sorts its own copy. An odd count takes the middle sample, an even one the mean of the two in the
// middle: {4, 1, 3, 2} sorts to 1, 2, 3, 4 and gives (2 + 3) / 2 = 2.5. No samples give 0.0, so
// callers that must tell "none" from zero test for emptiness first.
double median(std::vector<double> s) {
    if (s.empty()) return 0.0;
    std::sort(s.begin(), s.end());
    std::size_t n = s.size();
    return n % 2 == 1 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2.0;
}

void die(const std::string &message) {
    std::fprintf(stderr, "bench: %s\n", message.c_str());
    // Status 2 stays apart from the 0 and 1 that a benchmark command returns for its own verdict.
    std::exit(2);
}

std::vector<unsigned char> readFile(const std::string &path) {
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) die("cannot open " + path + ": " + std::strerror(errno));
    std::vector<unsigned char> bytes;
    unsigned char buffer[1 << 16];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
    std::fclose(f);
    return bytes;
}

void writeFile(const std::string &path, const std::vector<unsigned char> &bytes) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) die("cannot create " + path + ": " + std::strerror(errno));
    // The whole buffer is written as one item, so fwrite returns 1 only when every byte was taken.
    // An empty buffer is skipped because an item of size 0 returns 0 and would look like a
    // failure.
    if (!bytes.empty() && std::fwrite(bytes.data(), bytes.size(), 1, f) != 1) die("cannot write " + path);
    // stdio may hold the last bytes until fclose, so a full disk can show up only here.
    if (std::fclose(f) != 0) die("cannot close " + path);
}

void copyFile(const std::string &from, const std::string &to) { writeFile(to, readFile(from)); }

long long fileSize(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) die("cannot stat " + path);
    return static_cast<long long>(st.st_size);
}

namespace {

// Finds the line "name:" and returns the number after it, or -1 when there is no such line. For
// "VmHWM:   5120 kB" atol skips the blanks and stops at the unit, giving 5120.
long statusField(const char *name) {
    std::ifstream in("/proc/self/status");
    std::string line;
    std::size_t n = std::strlen(name);
    while (std::getline(in, line)) {
        // The colon must follow the name directly, so a field whose name merely begins with this
        // one does not match.
        if (line.compare(0, n, name) == 0 && line.size() > n && line[n] == ':') {
            return std::atol(line.c_str() + n + 1);
        }
    }
    return -1;
}

}  // namespace

long peakRssKb() { return statusField("VmHWM"); }
long currentRssKb() { return statusField("VmRSS"); }

// ---- MiniJni -------------------------------------------------------------

namespace {

// A jstring here is really a std::string pointer, so its characters are handed out in place and
// isCopy is false. They stay valid as long as the string itself.
const char *JNICALL miniGetChars(JNIEnv *, jstring s, jboolean *isCopy) {
    if (isCopy != nullptr) *isCopy = JNI_FALSE;
    return reinterpret_cast<const std::string *>(s)->c_str();
}

// Nothing was copied by miniGetChars, so there is nothing to free.
void JNICALL miniReleaseChars(JNIEnv *, jstring, const char *) {}

}  // namespace

// Stands in for NewStringUTF. The JNIEnv is the first member of OwnedEnv, so its address is also
// the address of the whole struct and leads to the owner. A null text becomes an empty string, and
// the new string goes on made_, to be freed by releaseMade().
jstring JNICALL MiniJni::newString(JNIEnv *env, const char *utf8) {
    MiniJni *self = reinterpret_cast<OwnedEnv *>(env)->owner;
    self->made_.push_back(new std::string(utf8 != nullptr ? utf8 : ""));
    return reinterpret_cast<jstring>(self->made_.back());
}

// Fills only three entries of the zeroed function table; a call through any other JNI function
// would go through a null pointer. The environment points into this very object, which is why the
// class cannot be copied.
MiniJni::MiniJni() {
    table_.GetStringUTFChars = miniGetChars;
    table_.ReleaseStringUTFChars = miniReleaseChars;
    table_.NewStringUTF = newString;
    env_.env.functions = &table_;
    env_.owner = this;
}

MiniJni::~MiniJni() {
    for (std::string *s : strings_) delete s;
    releaseMade();
}

// Every jstring that came from NewStringUTF dangles after this, so texts must be read or copied
// first. Strings from string() are untouched.
void MiniJni::releaseMade() {
    for (std::string *s : made_) delete s;
    made_.clear();
}

jstring MiniJni::string(const std::string &utf8) {
    strings_.push_back(new std::string(utf8));
    return reinterpret_cast<jstring>(strings_.back());
}

int roundsFromEnv(int fallback) {
    const char *v = std::getenv("BENCH_ROUNDS");
    int n = v != nullptr ? std::atoi(v) : 0;
    // atoi gives 0 for text that is not a number, so an unset, non-numeric, zero or negative value
    // falls back.
    return n > 0 ? n : fallback;
}

// ---- photos --------------------------------------------------------------

namespace {

// One photo to make: its label in reports, its file name, and its dimensions in pixels. For
// example 2496 x 1872 is 4,672,512 pixels, which at 0.9 bytes each comes to about 4.2 MB.
struct Size {
    const char *label;
    const char *name;
    int width;
    int height;
};

// Noise encoded at quality 90 takes about 0.9 bytes a pixel; 4:3 frames.
const Size kSizes[] = {
    {"4 MB", "noise-4mb.jpg", 2496, 1872},
    {"12 MB", "noise-12mb.jpg", 4320, 3240},
    {"40 MB", "noise-40mb.jpg", 7872, 5904},
};

// Encodes width x height pixels made by fill (one row at a time, RGB) with
// cjpeg from libjpeg-turbo.
template <typename Fill>
std::vector<unsigned char> encodeJpeg(const std::string &tmpDir, int width, int height, int quality,
                                      Fill fill) {
    std::string out = tmpDir + "/encode.tmp.jpg";
    // cjpeg gets no input name, so it reads the picture from its standard input, which is the
    // pipe.
    std::string command = "cjpeg -quality " + std::to_string(quality) + " -outfile '" + out + "'";
    std::FILE *pipe = popen(command.c_str(), "w");
    if (pipe == nullptr) die("cannot run cjpeg (package libjpeg-turbo-progs)");
    // A binary PPM header: the width, the height and the largest sample value, followed by the raw
    // RGB rows.
    std::fprintf(pipe, "P6\n%d %d\n255\n", width, height);
    // One buffer serves all rows and is not cleared in between, so fill has to set every byte of
    // it.
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        fill(y, row);
        if (std::fwrite(row.data(), row.size(), 1, pipe) != 1) die("cjpeg stopped reading");
    }
    // pclose waits for cjpeg to end, so the output file is complete before it is read.
    if (pclose(pipe) != 0) die("cjpeg failed");
    std::vector<unsigned char> jpeg = readFile(out);
    unlink(out.c_str());
    return jpeg;
}

std::vector<unsigned char> noiseJpeg(const std::string &tmpDir, int width, int height,
                                     uint64_t seed) {
    // The generator's state lives outside the row callback and carries on from row to row, so rows
    // differ while the same seed gives the same picture. The seed must not be zero, since xorshift
    // steps keep a zero state at zero.
    uint64_t state = seed;
    return encodeJpeg(tmpDir, width, height, 90, [&](int, std::vector<unsigned char> &row) {
        std::size_t i = 0;
        for (; i + 8 <= row.size(); i += 8) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            std::memcpy(&row[i], &state, 8);
        }
        // Fills the bytes left when the row is no multiple of 8. The widths in kSizes leave none:
        // 2496 * 3 = 7488 = 936 * 8.
        for (; i < row.size(); ++i) row[i] = static_cast<unsigned char>(state >> (i % 8));
    });
}

// A 160x120 thumbnail, as cameras store: a smooth picture with some grain.
std::vector<unsigned char> thumbnailJpeg(const std::string &tmpDir) {
    uint32_t grain = 12345;
    return encodeJpeg(tmpDir, 160, 120, 85, [&](int y, std::vector<unsigned char> &row) {
        for (int x = 0; x < 160; ++x) {
            grain = grain * 1103515245u + 12345u;
            // Grain of 0 to 15. The largest samples are 159 + 15 = 174, 119 * 2 + 15 = 253 and 128
            // + 15 = 143, so no channel wraps around in its byte.
            int g = static_cast<int>((grain >> 16) & 15);
            row[x * 3 + 0] = static_cast<unsigned char>(x + g);
            row[x * 3 + 1] = static_cast<unsigned char>(y * 2 + g);
            row[x * 3 + 2] = static_cast<unsigned char>(128 + g);
        }
    });
}

// Returns the tag's entry, making it with libexif's default format and size when absent. The entry
// is added before it is initialized because initialization takes the byte order from the parent
// data. The content holds its own reference, so ours is dropped and the returned pointer is only
// borrowed.
ExifEntry *entryFor(ExifData *d, ExifIfd ifd, ExifTag tag) {
    ExifEntry *e = exif_content_get_entry(d->ifd[ifd], tag);
    if (e == nullptr) {
        e = exif_entry_new();
        exif_content_add_entry(d->ifd[ifd], e);
        exif_entry_initialize(e, tag);
        exif_entry_unref(e);
    }
    return e;
}

// Writes in the format the entry already has, in the block's byte order. An entry that is neither
// SHORT nor LONG, or is too small, is left as it was. A SHORT keeps the low 16 bits only.
void setNumber(ExifData *d, ExifIfd ifd, ExifTag tag, uint32_t value) {
    ExifEntry *e = entryFor(d, ifd, tag);
    ExifByteOrder order = exif_data_get_byte_order(d);
    if (e->format == EXIF_FORMAT_SHORT && e->size >= 2) {
        exif_set_short(e->data, order, static_cast<ExifShort>(value));
    } else if (e->format == EXIF_FORMAT_LONG && e->size >= 4) {
        exif_set_long(e->data, order, value);
    }
}

void setText(ExifData *d, ExifIfd ifd, ExifTag tag, const char *text) {
    ExifEntry *e = exif_content_get_entry(d->ifd[ifd], tag);
    // The old entry is removed rather than resized, since a text may differ in length from the one
    // before.
    if (e != nullptr) exif_content_remove_entry(d->ifd[ifd], e);
    e = exif_entry_new();
    // The terminating NUL counts as a component of an EXIF ASCII value.
    std::size_t n = std::strlen(text) + 1;
    e->tag = tag;
    e->format = EXIF_FORMAT_ASCII;
    e->components = n;
    e->size = static_cast<unsigned int>(n);
    // Allocated with malloc because the entry takes ownership and libexif's default allocator
    // releases it with free.
    e->data = static_cast<unsigned char *>(std::malloc(n));
    std::memcpy(e->data, text, n);
    exif_content_add_entry(d->ifd[ifd], e);
    exif_entry_unref(e);
}

void setRational(ExifData *d, ExifIfd ifd, ExifTag tag, uint32_t num, uint32_t den) {
    ExifEntry *e = entryFor(d, ifd, tag);
    // A rational is two 32-bit numbers, 8 bytes in all; an entry of another format stays
    // unchanged.
    if (e->format == EXIF_FORMAT_RATIONAL && e->size >= 8) {
        ExifRational r = {num, den};
        exif_set_rational(e->data, exif_data_get_byte_order(d), r);
    }
}

// A camera-like EXIF block when no corpus photo is at hand.
ExifData *builtExif() {
    ExifData *d = exif_data_new();
    exif_data_set_byte_order(d, EXIF_BYTE_ORDER_INTEL);
    setText(d, EXIF_IFD_0, EXIF_TAG_MAKE, "Canon");
    setText(d, EXIF_IFD_0, EXIF_TAG_MODEL, "Canon EOS 40D");
    setText(d, EXIF_IFD_0, EXIF_TAG_DATE_TIME, "2008:05:30 15:56:01");
    setText(d, EXIF_IFD_0, EXIF_TAG_SOFTWARE, "Firmware Version 1.0.3");
    setNumber(d, EXIF_IFD_0, EXIF_TAG_ORIENTATION, 1);
    setRational(d, EXIF_IFD_0, EXIF_TAG_X_RESOLUTION, 72, 1);
    setRational(d, EXIF_IFD_0, EXIF_TAG_Y_RESOLUTION, 72, 1);
    setNumber(d, EXIF_IFD_0, EXIF_TAG_RESOLUTION_UNIT, 2);
    setRational(d, EXIF_IFD_EXIF, EXIF_TAG_EXPOSURE_TIME, 1, 160);
    setRational(d, EXIF_IFD_EXIF, EXIF_TAG_FNUMBER, 71, 10);
    setNumber(d, EXIF_IFD_EXIF, EXIF_TAG_ISO_SPEED_RATINGS, 100);
    setText(d, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, "2008:05:30 15:56:01");
    setText(d, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_DIGITIZED, "2008:05:30 15:56:01");
    setRational(d, EXIF_IFD_EXIF, EXIF_TAG_FOCAL_LENGTH, 135, 1);
    // IFD 1 describes the thumbnail, and compression 6 marks it as a JPEG.
    setNumber(d, EXIF_IFD_1, EXIF_TAG_COMPRESSION, 6);
    setRational(d, EXIF_IFD_1, EXIF_TAG_X_RESOLUTION, 72, 1);
    setRational(d, EXIF_IFD_1, EXIF_TAG_Y_RESOLUTION, 72, 1);
    setNumber(d, EXIF_IFD_1, EXIF_TAG_RESOLUTION_UNIT, 2);
    // Lets libexif bring the entries in line with the EXIF specification before the block is used.
    exif_data_fix(d);
    return d;
}

// The EXIF block for a width x height photo, as the payload of an APP1
// segment ("Exif\0\0" and the TIFF data).
std::vector<unsigned char> exifBlock(const std::string &exifSource,
                                     const std::vector<unsigned char> &thumbnail, int width,
                                     int height) {
    ExifData *d = exifSource.empty() ? nullptr : exif_data_new_from_file(exifSource.c_str());
    if (d == nullptr) d = builtExif();
    setNumber(d, EXIF_IFD_0, EXIF_TAG_ORIENTATION, 1);
    setNumber(d, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION, static_cast<uint32_t>(width));
    setNumber(d, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION, static_cast<uint32_t>(height));
    // The thumbnail that came with the source is replaced. The new copy comes from malloc since
    // exif_data_free releases it along with the rest.
    std::free(d->data);
    d->data = static_cast<unsigned char *>(std::malloc(thumbnail.size()));
    std::memcpy(d->data, thumbnail.data(), thumbnail.size());
    d->size = static_cast<unsigned int>(thumbnail.size());
    unsigned char *block = nullptr;
    unsigned int size = 0;
    exif_data_save_data(d, &block, &size);
    exif_data_free(d);
    // A segment's 16-bit length counts its own two bytes, so the payload can have at most 65535 -
    // 2 = 65533 bytes.
    if (block == nullptr || size == 0 || size > 65533) die("could not make the EXIF block");
    std::vector<unsigned char> out(block, block + size);
    std::free(block);
    return out;
}

// SOI, cjpeg's APP0, the EXIF APP1 segment, and the rest of cjpeg's file.
std::vector<unsigned char> withExif(const std::vector<unsigned char> &jpeg,
                                    const std::vector<unsigned char> &block) {
    if (jpeg.size() < 6 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) die("cjpeg made no JPEG");
    std::size_t afterApp0 = 2;
    // The APP0 length counts itself but not the marker. With FF D8 FF E0 00 10 the length is 16,
    // so the segment ends at 4 + 16 = 20. Without an APP0 the EXIF segment goes directly behind
    // SOI.
    if (jpeg[2] == 0xFF && jpeg[3] == 0xE0) afterApp0 = 4 + (jpeg[4] << 8 | jpeg[5]);
    std::vector<unsigned char> out(jpeg.begin(), jpeg.begin() + static_cast<long>(afterApp0));
    // The length is stored high byte first: a block of 1000 bytes gives 1002, written as 03 EA.
    std::size_t length = block.size() + 2;
    unsigned char header[4] = {0xFF, 0xE1, static_cast<unsigned char>(length >> 8),
                               static_cast<unsigned char>(length & 0xFF)};
    out.insert(out.end(), header, header + 4);
    out.insert(out.end(), block.begin(), block.end());
    out.insert(out.end(), jpeg.begin() + static_cast<long>(afterApp0), jpeg.end());
    return out;
}

}  // namespace

std::vector<Photo> listPhotos(const std::string &dir) {
    std::vector<Photo> photos;
    for (const Size &s : kSizes) {
        std::string path = dir + "/" + s.name;
        // Photos that are missing or unreadable are left out, so the list can be shorter than
        // kSizes or empty.
        if (access(path.c_str(), R_OK) == 0) {
            photos.push_back({s.label, path, fileSize(path), s.width, s.height});
        }
    }
    return photos;
}

std::vector<Photo> makePhotos(const std::string &dir, const std::string &exifSource) {
    mkdir(dir.c_str(), 0755);
    // Photos made before are reused only when made the same way.
    std::string stampPath = dir + "/photos.stamp";
    std::string stamp = "noise photos v1, EXIF from: " + (exifSource.empty() ? "libexif" : exifSource) + "\n";
    std::vector<unsigned char> old;
    if (access(stampPath.c_str(), R_OK) == 0) old = readFile(stampPath);
    if (std::string(old.begin(), old.end()) != stamp) {
        // Photos made another way are removed before the new stamp is written. Were the stamp
        // written first, an interruption between the two could leave old photos under a stamp that
        // vouches for them.
        for (const Size &s : kSizes) unlink((dir + "/" + s.name).c_str());
        writeFile(stampPath, std::vector<unsigned char>(stamp.begin(), stamp.end()));
    }
    std::vector<unsigned char> thumbnail;
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    for (const Size &s : kSizes) {
        std::string path = dir + "/" + s.name;
        // Advanced before the reuse check, so a photo gets the same noise whether or not the ones
        // before it had to be made.
        seed += 0x1234567;
        if (access(path.c_str(), R_OK) == 0) continue;
        if (thumbnail.empty()) thumbnail = thumbnailJpeg(dir);
        std::vector<unsigned char> jpeg = noiseJpeg(dir, s.width, s.height, seed);
        // The photo is written under another name and renamed when complete, so a file with the
        // final name is a finished one and an interrupted run can be resumed.
        std::string tmp = path + ".part";
        writeFile(tmp, withExif(jpeg, exifBlock(exifSource, thumbnail, s.width, s.height)));
        if (rename(tmp.c_str(), path.c_str()) != 0) die("cannot rename " + tmp);
    }
    return listPhotos(dir);
}

}  // namespace bench
