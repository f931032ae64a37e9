/*
 * Measures how long different readers take to get the same few EXIF values from a large folder of
 * photos, and checks that they agree. The driver, commandGallery, builds the photo set and starts
 * one child process per reader and round, either this program again or a Java one. A child reads
 * every photo once to write its values to a file, then once more against the clock, and prints a
 * RESULT line that the driver parses. The driver compares each values file with that of the plain
 * floor reader and prints a table of times and a list of agreements. Both sides rely on the reader
 * names in kReaders, on the RESULT line and on the text layout of floor_format.
 */
#include "gallery_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <libexif/exif-data.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "exif_floor.h"
#include "exif_handle.h"

namespace bench {
namespace {

// A lower bound: makeSet rounds it up to a whole number of copies of the corpus.
const std::size_t kMinPhotos = 10000;

struct Reader {
    const char *name;   // as the children are told
    const char *label;  // in the table
    bool java;
    double target;      // the most it may take against the safe floor; 0: none
};

// The order matters: entry 0 supplies the reference values and kSafeFloor is the index of the one
// that ratios are taken against. Each entry that is not Java needs a branch of the same name in
// nativeReader.
const Reader kReaders[] = {
    {"floor", "floor (C: open, pread to the EXIF end, IFD walk, close)", false, 0},
    {"safe-floor", "safe floor (floor + fstat, shared flock, fgetxattr)", false, 0},
    {"ours-native", "ours natively (readExifDataBegin, getExifTag*, End)", false, 1.3},
    {"exifreader", "ours through ExifReader (Java)", true, 2.0},
    {"scan", "ours through ExifReader.scan (Java)", true, 2.0},
    {"libexif", "libexif alone (exif_data_new_from_file)", false, 0},
    {"metadata-extractor", "metadata-extractor 2.11, EXIF reader only (Java)", true, 0},
};
const int kReaderCount = sizeof kReaders / sizeof kReaders[0];
const int kSafeFloor = 1;

// The format must take exactly one double; results are cut at 63 characters.
std::string fmt(const char *format, double v) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

// Quotes a string for the shell. A single quote cannot be escaped inside single quotes, so the
// quoting is closed, an escaped quote added and the quoting opened again: it's becomes 'it'\''s'.
std::string quoted(const std::string &s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::vector<std::string> readLines(const std::string &path) {
    std::vector<unsigned char> bytes = readFile(path);
    std::vector<std::string> lines;
    std::string line;
    for (unsigned char c : bytes) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    // Keeps a last line that has no newline, while a file that ends in one gives no extra empty
    // line.
    if (!line.empty()) lines.push_back(line);
    return lines;
}

void writeText(const std::string &path, const std::string &text) {
    writeFile(path, std::vector<unsigned char>(text.begin(), text.end()));
}

// ---- the photo set ---------------------------------------------------------

std::vector<std::string> corpusPhotos(const std::string &corpus) {
    std::vector<std::string> names;
    DIR *d = opendir(corpus.c_str());
    if (d == nullptr) die("cannot read the corpus folder " + corpus);
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        // The size test leaves out a file called just ".jpg".
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".jpg") == 0) names.push_back(name);
    }
    closedir(d);
    // readdir returns names in no set order. Sorting makes the stamp and the mapping from corpus
    // photo to copy the same on every run.
    std::sort(names.begin(), names.end());
    if (names.empty()) die("no photos in the corpus folder " + corpus);
    return names;
}

// Zero padding to five digits makes names of one length: 42 gives IMG_00042.jpg.
std::string photoName(std::size_t i) {
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%05zu.jpg", i);
    return name;
}

// The set: photo i is a copy of corpus photo i % n, so every corpus photo
// stands as often; copies, not links, so that each has its own inode and
// blocks, as a gallery's photos do, and a cold read is a read of the disk.
// Made once: a stamp names the corpus photos and their sizes.
std::vector<std::string> makeSet(const std::string &dir, const std::string &corpus) {
    std::vector<std::string> names = corpusPhotos(corpus);
    // Rounds up to whole copies. With 300 corpus photos this is (10000 + 299) / 300 = 34 copies,
    // so 10,200 photos.
    std::size_t copies = (kMinPhotos + names.size() - 1) / names.size();
    std::size_t count = copies * names.size();
    std::string folder = dir + "/gallery";
    mkdir(folder.c_str(), 0755);
    std::string stamp = "gallery v1, " + std::to_string(count) + " photos, copies of:\n";
    for (const std::string &n : names) stamp += n + " " + std::to_string(fileSize(corpus + "/" + n)) + "\n";
    std::string stampPath = folder + "/set.stamp";
    std::vector<unsigned char> old;
    if (access(stampPath.c_str(), R_OK) == 0) old = readFile(stampPath);
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < count; ++i) paths.push_back(folder + "/" + photoName(i));
    // The set is reused when the stamp matches and the last photo, the one written last, is there.
    if (std::string(old.begin(), old.end()) == stamp && access(paths.back().c_str(), R_OK) == 0) return paths;
    // The old stamp goes before any photo is overwritten, so a run that stops halfway leaves no
    // stamp and the next one starts over.
    unlink(stampPath.c_str());
    // Each corpus photo is read once and kept in memory while all its copies are written.
    std::vector<std::vector<unsigned char>> bytes;
    for (const std::string &n : names) bytes.push_back(readFile(corpus + "/" + n));
    for (std::size_t i = 0; i < count; ++i) writeFile(paths[i], bytes[i % names.size()]);
    // Flushes the photos to disk before the stamp declares the set complete.
    sync();
    writeText(stampPath, stamp);
    return paths;
}

// ---- the page cache ---------------------------------------------------------

bool dropCaches() {
    // The kernel drops clean pages only, so changed ones are written back first.
    sync();
    int fd = open("/proc/sys/vm/drop_caches", O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // A 3 asks for the page cache as well as dentries and inodes to go, so opening a file is cold
    // too. Writing here normally takes root; without it the open above fails.
    bool ok = write(fd, "3\n", 2) == 2;
    close(fd);
    return ok;
}

// Asks mincore about the first page of a mapping that is never touched, so the check does not
// itself load the page. Any failure answers true, which leads coldPossible to report that cold
// reads cannot be had.
bool firstPageResident(const std::string &path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    void *map = mmap(nullptr, 4096, PROT_READ, MAP_SHARED, fd, 0);
    // The mapping stays valid after its descriptor is closed.
    close(fd);
    if (map == MAP_FAILED) return true;
    unsigned char resident = 1;
    if (mincore(map, 4096, &resident) != 0) resident = 1;
    munmap(map, 4096);
    return (resident & 1) != 0;
}

// Whether a cold read can be had: the caches drop, and a photo just read
// leaves the page cache. Otherwise why not.
bool coldPossible(const std::string &probe, std::string &why) {
    // Puts the photo into the page cache, so that finding it gone afterwards shows that the drop
    // worked.
    readFile(probe);
    if (!dropCaches()) {
        why = "not possible here: /proc/sys/vm/drop_caches cannot be written";
        return false;
    }
    if (firstPageResident(probe)) {
        why = "not possible here: writing /proc/sys/vm/drop_caches leaves the photos in the page cache";
        return false;
    }
    return true;
}

// ---- the readers of a child ------------------------------------------------

struct Context {
    std::vector<std::string> paths;
    MiniJni jni;
    std::vector<jstring> jpaths;
};

// Cuts at the first NUL, at size or at FLOOR_TEXT_MAX, as the floor's copy_text does, so long or
// unterminated texts still compare equal. out needs FLOOR_TEXT_MAX + 1 bytes.
void takeText(const char *text, std::size_t size, char *out, int &has) {
    std::size_t n = 0;
    while (n < size && n < FLOOR_TEXT_MAX && text[n] != '\0') {
        out[n] = text[n];
        ++n;
    }
    out[n] = '\0';
    has = 1;
}

// ---- ours natively: the old contract as an app calls it

// Degrees of the text that getExifTagString gives for a RATIONAL[3]
// ("51,  1, 30.00"): the three numbers, comma-separated.
bool parseDms(const std::string *text, double &degrees) {
    if (text == nullptr) return false;
    const char *p = text->c_str();
    double v[3];
    for (int i = 0; i < 3; ++i) {
        char *end = nullptr;
        v[i] = std::strtod(p, &end);
        // strtod leaves end at p when it finds no number. It skips leading blanks itself, so only
        // those after a number need the loop below.
        if (end == p) return false;
        p = end;
        while (*p == ' ') ++p;
        if (i < 2) {
            if (*p != ',') return false;
            ++p;
        }
    }
    // Text behind the third number makes the whole value invalid.
    if (*p != '\0') return false;
    // "51,  1, 30.00" gives 51 + 1/60 + 30/3600 = 51.025. The check below is needed because strtod
    // also accepts "inf" and "nan".
    degrees = v[0] + v[1] / 60 + v[2] / 3600;
    return std::isfinite(degrees);
}

// Opens a handle, asks for each tag by a call of its own, closes the handle and turns the texts
// into tags. When no handle is given the tags stay clear, which prints as a line of dashes.
void readOursNative(Context &c, std::size_t i, floor_tags &t) {
    floor_clear(&t);
    JNIEnv *env = c.jni.env();
    jint handle = readExifDataBegin(env, nullptr, c.jpaths[i]);
    if (handle == 0) return;
    jint orientation = getExifTagInt(env, nullptr, handle, 0, 0x0112);
    // -1 is taken to mean that there is no orientation.
    if (orientation != -1) {
        t.has_orientation = 1;
        t.orientation = orientation;
    }
    if (const std::string *s = MiniJni::text(getExifTagString(env, nullptr, handle, 1, 0x9003))) {
        takeText(s->c_str(), s->size(), t.date, t.has_date);
    }
    if (const std::string *s = MiniJni::text(getExifTagString(env, nullptr, handle, 1, 0x9011))) {
        takeText(s->c_str(), s->size(), t.offset, t.has_offset);
    }
    const std::string *latRef = MiniJni::text(getExifTagString(env, nullptr, handle, 3, 0x0001));
    const std::string *lat = MiniJni::text(getExifTagString(env, nullptr, handle, 3, 0x0002));
    const std::string *lonRef = MiniJni::text(getExifTagString(env, nullptr, handle, 3, 0x0003));
    const std::string *lon = MiniJni::text(getExifTagString(env, nullptr, handle, 3, 0x0004));
    // The handle can be closed before the position is worked out: the texts are strings owned by
    // the MiniJni, not by the handle.
    readExifDataEnd(env, nullptr, handle);
    double la = 0, lo = 0;
    int latSign = latRef != nullptr ? floor_ref_sign(latRef->c_str(), 'N', 'S') : 0;
    int lonSign = lonRef != nullptr ? floor_ref_sign(lonRef->c_str(), 'E', 'W') : 0;
    if (latSign != 0 && lonSign != 0 && parseDms(lat, la) && parseDms(lon, lo)) {
        t.has_position = 1;
        t.latitude = latSign * la;
        t.longitude = lonSign * lo;
    }
    // Frees this photo's strings once nothing points to them. Without it they would pile up over
    // thousands of photos and raise the peak memory that the child reports.
    c.jni.releaseMade();
}

// ---- libexif alone

bool libexifText(ExifData *d, ExifIfd ifd, ExifTag tag, char *out, int &has) {
    ExifEntry *e = exif_content_get_entry(d->ifd[ifd], tag);
    // An entry that is not ASCII or holds no bytes counts as absent. The size bounds the copy
    // below, so the text needs no NUL.
    if (e == nullptr || e->format != EXIF_FORMAT_ASCII || e->size == 0 || e->data == nullptr) return false;
    takeText(reinterpret_cast<const char *>(e->data), e->size, out, has);
    return true;
}

bool libexifDegrees(ExifData *d, ExifTag tag, ExifByteOrder order, double &degrees) {
    ExifEntry *e = exif_content_get_entry(d->ifd[EXIF_IFD_GPS], tag);
    // Three rationals of 8 bytes each need 24 bytes. As in the floor, zero denominators are caught
    // by the final isfinite.
    if (e == nullptr || e->format != EXIF_FORMAT_RATIONAL || e->components != 3 || e->size < 24) return false;
    double v[3];
    for (int k = 0; k < 3; ++k) {
        ExifRational r = exif_get_rational(e->data + 8 * k, order);
        v[k] = static_cast<double>(r.numerator) / static_cast<double>(r.denominator);
    }
    degrees = v[0] + v[1] / 60 + v[2] / 3600;
    return std::isfinite(degrees);
}

// Has libexif parse the photo's whole EXIF block, then picks the values by the floor's rules:
// integer types only for the orientation, and a position only when both refs and both coordinates
// are good.
void readLibexif(Context &c, std::size_t i, floor_tags &t) {
    floor_clear(&t);
    ExifData *d = exif_data_new_from_file(c.paths[i].c_str());
    if (d == nullptr) return;
    ExifByteOrder order = exif_data_get_byte_order(d);
    ExifEntry *e = exif_content_get_entry(d->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    if (e != nullptr && e->components > 0) {
        switch (e->format) {
        case EXIF_FORMAT_BYTE: t.orientation = e->data[0]; t.has_orientation = 1; break;
        case EXIF_FORMAT_SBYTE: t.orientation = static_cast<signed char>(e->data[0]); t.has_orientation = 1; break;
        case EXIF_FORMAT_SHORT: t.orientation = exif_get_short(e->data, order); t.has_orientation = 1; break;
        case EXIF_FORMAT_SSHORT: t.orientation = exif_get_sshort(e->data, order); t.has_orientation = 1; break;
        // Both 32-bit types are read as signed, which matches the cast in the floor's
        // first_integer.
        case EXIF_FORMAT_LONG:
        case EXIF_FORMAT_SLONG: t.orientation = exif_get_slong(e->data, order); t.has_orientation = 1; break;
        default: break;
        }
    }
    libexifText(d, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL, t.date, t.has_date);
    libexifText(d, EXIF_IFD_EXIF, static_cast<ExifTag>(0x9011), t.offset, t.has_offset);
    char latRef[FLOOR_TEXT_MAX + 1] = "", lonRef[FLOOR_TEXT_MAX + 1] = "";
    int hasLatRef = 0, hasLonRef = 0;
    double la = 0, lo = 0;
    // libexif defines the GPS tags as plain numbers, hence the casts; those numbers have their
    // meaning only within the GPS IFD.
    if (libexifText(d, EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE_REF), latRef, hasLatRef) &&
        libexifText(d, EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_LONGITUDE_REF), lonRef, hasLonRef) &&
        libexifDegrees(d, static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE), order, la) &&
        libexifDegrees(d, static_cast<ExifTag>(EXIF_TAG_GPS_LONGITUDE), order, lo)) {
        int latSign = floor_ref_sign(latRef, 'N', 'S'), lonSign = floor_ref_sign(lonRef, 'E', 'W');
        if (latSign != 0 && lonSign != 0) {
            t.has_position = 1;
            t.latitude = latSign * la;
            t.longitude = lonSign * lo;
        }
    }
    exif_data_free(d);
}

// ---- the floors

void readFloor(Context &c, std::size_t i, floor_tags &t) { floor_read_path(c.paths[i].c_str(), &t); }
// The return code is dropped in both floor readers. A photo that cannot be read leaves the tags
// cleared and so shows up as dashes in the values.
void readSafeFloor(Context &c, std::size_t i, floor_tags &t) { floor_read_path_safe(c.paths[i].c_str(), &t); }

using ReadFn = void (*)(Context &, std::size_t, floor_tags &);

// Maps a name from the command line to its function. An unknown name ends the child, which the
// driver then reports as a failed reader.
ReadFn nativeReader(const std::string &name) {
    if (name == "floor") return readFloor;
    if (name == "safe-floor") return readSafeFloor;
    if (name == "ours-native") return readOursNative;
    if (name == "libexif") return readLibexif;
    die("unknown native reader " + name);
}

// ---- the driver ------------------------------------------------------------

struct Run {
    bool available = false;
    double usPerPhoto = 0;
    long peakKb = 0;
    std::string why;  // when not available
};

std::string selfPath() {
    char buffer[4096];
    // readlink adds no NUL, so one byte is kept free for it.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) die("cannot find this program");
    buffer[n] = '\0';
    return buffer;
}

// Runs a reader; what it writes to stderr (the library's log lines among
// it) goes to log, shown only when the reader fails.
Run runChild(const std::string &commandLine, const std::string &log) {
    // The redirection is added here, so commandLine must already be quoted for the shell.
    std::string command = commandLine + " 2>" + quoted(log);
    std::FILE *child = popen(command.c_str(), "r");
    if (child == nullptr) die("cannot start: " + command);
    std::string out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, child)) > 0) out.append(buffer, n);
    // The output is read to its end first; waiting earlier could hang both sides once the pipe is
    // full.
    int status = pclose(child);
    Run run;
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        // Searching backwards from position 0 can match only at the start, so this skips lines
        // that do not begin with "RESULT ".
        if (line.rfind("RESULT ", 0) != 0) continue;
        std::istringstream fields(line.substr(7));
        std::string first;
        fields >> first;
        // "RESULT n/a" with a reason means that the reader cannot run here. It returns before the
        // status check, so it does not end the benchmark.
        if (first == "n/a") {
            std::getline(fields, run.why);
            run.why.erase(0, run.why.find_first_not_of(' '));
            return run;
        }
        double ns = std::atof(first.c_str());
        fields >> run.peakKb;
        // The child reports nanoseconds per photo and KiB: "RESULT 12500.0 8192" becomes 12.5
        // microseconds and a peak of 8192.
        run.usPerPhoto = ns / 1e3;
        run.available = true;
    }
    // A child that fails, or ends well without a RESULT line, stops the whole benchmark with its
    // output and log.
    if (status != 0 || !run.available) {
        std::vector<unsigned char> err = readFile(log);
        die("reader failed (status " + std::to_string(status) + "): " + command + "\n" + out +
            std::string(err.begin(), err.end()));
    }
    return run;
}

// Keeps empty fields, so a line with four tabs always gives five fields.
std::vector<std::string> splitTabs(const std::string &line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

// Whether two lines of values say the same: orientation, date and offset
// alike, the degrees within 1e-6.
bool sameValues(const std::string &a, const std::string &b) {
    if (a == b) return true;
    std::vector<std::string> x = splitTabs(a), y = splitTabs(b);
    // Anything but the five columns of floor_format is a mismatch, unless the lines were
    // identical.
    if (x.size() != 5 || y.size() != 5) return false;
    for (int k = 0; k < 3; ++k) {
        if (x[k] != y[k]) return false;
    }
    for (int k = 3; k < 5; ++k) {
        // An absent coordinate matches only another absent one; atof would otherwise read "-" as 0
        // and match a position on the equator.
        if (x[k] == "-" || y[k] == "-") {
            if (x[k] != y[k]) return false;
        } else if (std::fabs(std::atof(x[k].c_str()) - std::atof(y[k].c_str())) > 1e-6) {
            return false;
        }
    }
    return true;
}

// "" when the reader's values agree with the floor's on every photo, else
// the first disagreement.
std::string disagreement(const std::vector<std::string> &floorLines, const std::string &valuesPath,
                         const std::vector<std::string> &paths) {
    std::vector<std::string> lines = readLines(valuesPath);
    // Lines are matched to photos by position, so the counts must agree before any line is looked
    // up.
    if (lines.size() != paths.size()) {
        return "gave values of " + std::to_string(lines.size()) + " photos, not " + std::to_string(paths.size());
    }
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (!sameValues(floorLines[i], lines[i])) {
            return "first disagreement on " + paths[i] + ": floor `" + floorLines[i] + "`, this reader `" +
                   lines[i] + "`";
        }
    }
    return "";
}

// All rounds of one reader, stored at its index in kReaders. warm and cold get one value per run,
// and peakKb is the highest of the warm runs only.
struct Figures {
    std::vector<double> warm, cold;
    long peakKb = 0;
    bool available = true;
    std::string why;
    std::string disagrees;  // the first disagreement of any run, "" while none
};

// which selects the figure: 0 the median, below 0 the smallest, above 0 the largest. Values under
// 10 get two decimals and others one, so 9.876 prints as 9.88 and 12.34 as 12.3.
std::string cell(const std::vector<double> &v, int which) {
    if (v.empty()) return "n/a";
    double x = which == 0 ? median(v) : which < 0 ? *std::min_element(v.begin(), v.end())
                                                  : *std::max_element(v.begin(), v.end());
    return fmt(x < 10 ? "%.2f" : "%.1f", x);
}

// Divides one median by the other, not round by round: 6.5 against 5.0 gives 1.30. Either list
// being empty gives "n/a", which also avoids dividing by the 0.0 that median returns for no
// samples.
std::string ratio(const std::vector<double> &v, const std::vector<double> &safe) {
    if (v.empty() || safe.empty()) return "n/a";
    return fmt("%.2f", median(v) / median(safe));
}

void printTable(const std::vector<Figures> &f, std::size_t photos, int rounds, const std::string &coldWhy) {
    std::printf("Gallery scan of %zu photos: median of %d interleaved rounds (min and max over the rounds), "
                "microseconds per photo; each reader in its own process per round.\n\n",
                photos, rounds);
    std::printf("| reader | warm us/photo | warm min | warm max | warm / safe floor | target | reached | "
                "cold us/photo | cold min | cold max | cold / safe floor | peak RSS MiB |\n"
                "|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    const std::vector<double> &safeWarm = f[kSafeFloor].warm, &safeCold = f[kSafeFloor].cold;
    for (int r = 0; r < kReaderCount; ++r) {
        const Figures &x = f[r];
        std::string target = kReaders[r].target > 0 ? "<= " + fmt("%.1f", kReaders[r].target) + "x" : "";
        std::string reached;
        if (kReaders[r].target > 0) {
            // Compares the unrounded ratio, so a 1.304 that prints as 1.30 still misses a target
            // of 1.3.
            reached = x.warm.empty() || safeWarm.empty()
                          ? "n/a"
                          : median(x.warm) / median(safeWarm) <= kReaders[r].target ? "yes" : "no";
        }
        // Without cold runs this column says so and the other cold columns stay blank.
        std::string cold = coldWhy.empty() ? cell(x.cold, 0) : "not possible here";
        // The c_str() pointers come from temporaries that live until the end of this statement, so
        // they cannot be moved into variables of their own as bare pointers.
        std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", kReaders[r].label,
                    cell(x.warm, 0).c_str(), cell(x.warm, -1).c_str(), cell(x.warm, 1).c_str(),
                    ratio(x.warm, safeWarm).c_str(), target.c_str(), reached.c_str(), cold.c_str(),
                    coldWhy.empty() ? cell(x.cold, -1).c_str() : "", coldWhy.empty() ? cell(x.cold, 1).c_str() : "",
                    coldWhy.empty() ? ratio(x.cold, safeCold).c_str() : "",
                    x.available ? fmt("%.1f", x.peakKb / 1024.0).c_str() : "n/a");
    }
    std::printf("\n");
}

// What the rounds need to start a reader.
struct Setup {
    std::vector<std::string> paths;
    std::string list;       // the file that lists them
    std::string valuesDir;  // each reader's values and log
    std::string self;       // this program, for the native readers
    std::string javaClassPath, javaLibraryPath;
};

// Native and Java readers take the same arguments: name, photo list, values file and mode. Paths
// are quoted for the shell; the reader's name is not, so names in kReaders must stay free of
// blanks and shell characters.
std::string readerCommand(const Setup &s, const Reader &reader, const std::string &values, const char *mode) {
    std::string args = std::string(reader.name) + " " + quoted(s.list) + " " + quoted(values) + " " + mode;
    if (!reader.java) return quoted(s.self) + " gallery-child " + args;
    return "java -Djava.library.path=" + quoted(s.javaLibraryPath) + " -cp " + quoted(s.javaClassPath) +
           " com.quorvel.imagelib.bench.GalleryScanBench " + args;
}

// One reader's run of a round: its figure, and its values checked against
// the floor's (which the floor's own first run sets).
void runReader(const Setup &s, int which, bool cold, Figures &x, std::vector<std::string> &floorLines) {
    const Reader &reader = kReaders[which];
    std::string values = s.valuesDir + "/" + reader.name + ".txt";
    Run run = runChild(readerCommand(s, reader, values, cold ? "cold" : "warm"),
                       s.valuesDir + "/" + reader.name + ".log");
    if (!run.available) {
        // Stays false for the rest of the benchmark, so commandGallery does not start this reader
        // again.
        x.available = false;
        x.why = run.why;
        return;
    }
    (cold ? x.cold : x.warm).push_back(run.usPerPhoto);
    if (!cold) x.peakKb = std::max(x.peakKb, run.peakKb);
    // Taken once, from the floor's first run. Later runs of every reader, the floor included, are
    // compared with these lines.
    if (which == 0 && floorLines.empty()) floorLines = readLines(values);
    // Once a disagreement is noted, later runs are not compared, so the report names the first one
    // found.
    if (x.disagrees.empty()) x.disagrees = disagreement(floorLines, values, s.paths);
}

// Prints a line per reader; false when any disagrees with the floor.
bool printAgreement(const std::vector<Figures> &f, std::size_t photos) {
    bool agree = true;
    std::printf("Values (orientation, DateTimeOriginal, OffsetTimeOriginal, latitude and longitude to 1e-6) "
                "against the floor's, on every photo of every run:\n\n");
    for (int r = 0; r < kReaderCount; ++r) {
        const Figures &x = f[r];
        if (r == 0) {
            std::printf("- %s: the reference, %zu photos\n", kReaders[r].name, photos);
        } else if (!x.available) {
            std::printf("- %s: n/a (%s)\n", kReaders[r].name, x.why.c_str());
        } else if (x.disagrees.empty()) {
            std::printf("- %s: values agree on %zu photos\n", kReaders[r].name, photos);
        } else {
            std::printf("- %s: DISAGREES: %s\n", kReaders[r].name, x.disagrees.c_str());
            agree = false;
        }
    }
    return agree;
}

int roundsFromGalleryEnv() {
    const char *text = std::getenv("BENCH_GALLERY_ROUNDS");
    int n = text != nullptr ? std::atoi(text) : 0;
    // Unset, non-numeric, zero or negative values give 7 rounds, enough for each of the seven
    // readers to take every place in the order once.
    return n > 0 ? n : 7;
}

}  // namespace

// Runs one reader over the listed photos in two passes, an untimed one that writes the values and
// a timed one that only reads. Formatting and file output thus stay out of the measured time.
int commandGalleryChild(const std::string &reader, const std::string &list, const std::string &values,
                        bool cold) {
    ReadFn read = nativeReader(reader);
    Context c;
    c.paths = readLines(list);
    if (c.paths.empty()) die("no photos listed in " + list);
    if (reader == "ours-native") {
        // The JNI path strings are made once, ahead of both passes, so that making them is not
        // measured.
        for (const std::string &p : c.paths) c.jpaths.push_back(c.jni.string(p));
    }
    // The pass that writes the values warms the code and the page cache.
    std::string text;
    char line[1024];
    floor_tags t;
    for (std::size_t i = 0; i < c.paths.size(); ++i) {
        read(c, i, t);
        floor_format(&t, line, sizeof line);
        text += line;
        text += '\n';
    }
    writeText(values, text);
    // Dropped between the passes: the timed pass then reads from the disk but with code that has
    // already run. Failing here ends the child, as a warm figure would otherwise pass for a cold
    // one.
    if (cold && !dropCaches()) die("cannot drop the page cache");
    // Sums up something from every read and feeds the print after the loop, so the results count
    // as used and the reads cannot be optimized away.
    long sink = 0;
    int64_t start = nowNs();
    for (std::size_t i = 0; i < c.paths.size(); ++i) {
        read(c, i, t);
        sink += t.orientation + t.has_date + t.has_offset + t.has_position;
    }
    // The mean over all photos, in nanoseconds. A single open and read is too short and uneven to
    // be timed alone.
    double ns = static_cast<double>(nowNs() - start) / static_cast<double>(c.paths.size());
    // This is the line that runChild looks for, so its prefix and the order of its fields must
    // change on both sides together. The peak covers both passes.
    std::printf("RESULT %.1f %ld\n", ns, peakRssKb());
    if (sink == -1) std::printf("sink %ld\n", sink);
    return 0;
}

// Prepares the photo set, the list file and the values folder, runs all rounds, and prints the
// results. Returns 0 when every reader that ran agrees with the floor and 1 otherwise; targets
// that are missed do not change the code.
int commandGallery(const std::string &dir, const std::string &corpus, const std::string &javaClassPath,
                   const std::string &javaLibraryPath) {
    Setup s;
    s.paths = makeSet(dir, corpus);
    s.list = dir + "/gallery.list";
    std::string listText;
    for (const std::string &p : s.paths) listText += p + "\n";
    writeText(s.list, listText);
    s.valuesDir = dir + "/gallery-values";
    mkdir(s.valuesDir.c_str(), 0755);
    s.self = selfPath();
    s.javaClassPath = javaClassPath;
    s.javaLibraryPath = javaLibraryPath;
    int rounds = roundsFromGalleryEnv();
    std::string coldWhy;
    // Tried once on the first photo. When it fails, coldWhy holds the reason and the second pass
    // is left out.
    bool cold = coldPossible(s.paths.front(), coldWhy);
    std::vector<Figures> f(kReaderCount);
    std::vector<std::string> floorLines;
    // Pass 0 holds the warm rounds and pass 1 the cold ones, so all warm figures are taken before
    // this process starts dropping caches for the readers.
    for (int pass = 0; pass < (cold ? 2 : 1); ++pass) {
        for (int r = 0; r < rounds; ++r) {
            for (int k = 0; k < kReaderCount; ++k) {
                // The order turns by one each round; in the very first the
                // floor goes first, as its values are the reference.
                int which = pass == 0 && r == 0 ? k : (r + k) % kReaderCount;
                if (f[which].available) runReader(s, which, pass == 1, f[which], floorLines);
            }
        }
    }
    printTable(f, s.paths.size(), rounds, coldWhy);
    bool agree = printAgreement(f, s.paths.size());
    std::printf("\nCold: %s\n", cold ? "the page cache dropped (echo 3 > /proc/sys/vm/drop_caches) after each "
                                       "process's untimed passes, before its timed pass"
                                     : coldWhy.c_str());
    // Pushes the report out before the caller goes on, since stdout is buffered when it goes to a
    // file or pipe.
    std::fflush(stdout);
    return agree ? 0 : 1;
}

}  // namespace bench
