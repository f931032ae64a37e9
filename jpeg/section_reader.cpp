// Splits a JPEG file into the section table: the marker segments up to and
// including SOS, kept or dropped by marker and read mode, and optionally
// everything behind SOS as one image-data section.
#include <fcntl.h>
#include <sys/types.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "imglib_log.h"
#include "owners.h"
#include "regular_file.h"
#include "section_reader.h"
#include "segment_rules.h"
#include "section_table.h"

namespace {

constexpr int kMarkerAPP1 = 0xE1;
constexpr int kMaxFillBytes = 16;

int fail(const imglib::SectionTableRef &table, const char *message) {
    if (table.logs) {
        IMGLIB_LOGE("%s", message);
    }
    return 0;
}

// The stream and its position, counted as bytes are read rather than asked
// of the stream each time (ftello is a system call; a file of millions of
// small segments would make millions). Negative when the stream cannot
// tell where it is.
struct Reading {
    std::FILE *in;
    off_t position;

    void advance(off_t n) {
        if (position >= 0) position += n;
    }
};

// Reads the marker code behind 0 to 16 fill bytes 0xFF. EOF is returned as
// it is: the length read that follows then fails.
bool readMarkerCode(Reading &r, int *code) {
    int fill = 0;
    int c;
    while ((c = std::fgetc(r.in)) == 0xFF) {
        r.advance(1);
        if (++fill > kMaxFillBytes) {
            return false;
        }
    }
    if (c != EOF) r.advance(1);
    *code = c;
    return true;
}

int clampedOffset(off_t position) {
    return position < 0 ? -1 : position > INT_MAX ? INT_MAX : static_cast<int>(position);
}

// What happens to the section just appended, by its marker and the mode.
imglib::Verdict judgeSection(Section_t &s, int mode, imglib::SegmentRules rules, imglib::JudgedSoFar *soFar) {
    return imglib::judgeSegment(s.Type, s.Data + 2, static_cast<std::size_t>(s.Size - 2), mode, rules, soFar,
                                &s.Type);
}

// Reads one marker segment into the table. Returns 1 on success, 0 after
// logging the failure.
int readSegment(const imglib::SectionTableRef &table, Reading &r) {
    std::FILE *in = r.in;
    int code = EOF;
    if (!readMarkerCode(r, &code)) {
        return fail(table, "too many padding bytes");
    }
    off_t offset = r.position;
    int high = std::fgetc(in);
    int low = std::fgetc(in);
    if (high == EOF || low == EOF) {
        return fail(table, "invalid marker");
    }
    int length = high * 256 + low;
    if (length < 2) {
        return fail(table, "invalid marker");
    }
    unsigned char *data = static_cast<unsigned char *>(std::malloc(static_cast<std::size_t>(length)));
    if (data == nullptr) {
        return fail(table, "Could not allocate memory");
    }
    data[0] = static_cast<unsigned char>(high);
    data[1] = static_cast<unsigned char>(low);
    std::size_t want = static_cast<std::size_t>(length - 2);
    if (std::fread(data + 2, 1, want, in) != want) {
        std::free(data);
        return fail(table, "Premature end of file?");
    }
    r.advance(length);
    imglib::appendSection(table, data, code, clampedOffset(offset), length);
    return 1;
}

// Reads everything behind the SOS segment as one section, with one block
// read into one buffer sized from the file length.
int readImageData(const imglib::SectionTableRef &table, std::FILE *in) {
    const char *noMemory = "could not allocate data for entire image";
    off_t start = ftello(in);
    if (start < 0 || fseeko(in, 0, SEEK_END) != 0) {
        return fail(table, noMemory);
    }
    off_t end = ftello(in);
    if (end < start || fseeko(in, start, SEEK_SET) != 0) {
        return fail(table, noMemory);
    }
    off_t rest = end - start;
    if (rest > INT_MAX || start > INT_MAX) {
        return fail(table, noMemory);  // does not fit the section's 32-bit size
    }
    std::size_t size = static_cast<std::size_t>(rest);
    imglib::MallocPtr data(static_cast<unsigned char *>(std::malloc(size > 0 ? size : 1)));
    if (!data) {
        return fail(table, noMemory);
    }
    if (std::fread(data.get(), 1, size, in) != size) {
        return fail(table, "could not read the rest of the image");
    }
    if (!imglib::makeRoomForSection(table)) {
        return fail(table, noMemory);
    }
    imglib::appendSection(table, data.release(), IMAGE_DATA_MARKER, static_cast<int>(start),
                          static_cast<int>(size));
    *table.haveImageData = 1;
    return 1;
}

// The run of segments that a read for the writer is filling: the section
// at `index`, with room for `capacity` bytes.
struct OpenRun {
    int index = -1;
    std::size_t capacity = 0;
};

// Gives the open run back the room it did not use.
void closeRun(const imglib::SectionTableRef &table, OpenRun *run) {
    if (run->index < 0) return;
    Section_t &s = (*table.sections)[run->index];
    if (void *shrunk = std::realloc(s.Data, static_cast<std::size_t>(s.Size))) {
        s.Data = static_cast<unsigned char *>(shrunk);
    }
    run->index = -1;
}

// The segment just appended, which the writer writes out, goes into the
// open run as the writer writes it, or opens a new run. False when there
// is no memory for a new run.
bool addToRun(const imglib::SectionTableRef &table, OpenRun *run) {
    const int last = *table.used - 1;
    Section_t &segment = (*table.sections)[last];
    const std::size_t size = static_cast<std::size_t>(segment.Size);
    if (run->index == last - 1 && static_cast<std::size_t>((*table.sections)[run->index].Size) + 2 + size <= run->capacity) {
        Section_t &r = (*table.sections)[run->index];
        unsigned char *at = r.Data + r.Size;
        at[0] = 0xFF;
        at[1] = static_cast<unsigned char>(segment.Type & 0xFF);
        std::memcpy(at + 2, segment.Data, size);
        r.Size += static_cast<int>(2 + size);
        imglib::dropLastSection(table);
        return true;
    }
    closeRun(table, run);
    const std::size_t capacity = size + 2 > imglib::kRunCapacity ? size + 2 : imglib::kRunCapacity;
    void *grown = std::realloc(segment.Data, capacity);
    if (grown == nullptr) return false;
    segment.Data = static_cast<unsigned char *>(grown);
    run->index = last;
    run->capacity = capacity;
    return true;
}

// What a read that holds as `holding` says does with a segment that the
// reader keeps. 1 to go on, 0 to fail, -1 to end the read with success.
int holdKeptSegment(const imglib::SectionTableRef &table, imglib::Holding holding, imglib::SegmentRules rules,
                    OpenRun *run) {
    const Section_t &s = (*table.sections)[*table.used - 1];
    switch (holding) {
    case imglib::Holding::EachSegment:
        return 1;
    case imglib::Holding::FirstExifOnly:
        if (s.Type == kMarkerAPP1) return -1;  // an EXIF APP1 (XMP has its own type)
        imglib::dropLastSection(table);
        return 1;
    case imglib::Holding::ForTheWriter:
        if (*table.used <= imglib::kPlainSections) return 1;
        if (imglib::replacedByNewExif(s.Type, rules)) {
            if (rules == imglib::SegmentRules::KeepEverything) {
                closeRun(table, run);  // held on its own: the new block takes its place
                return 1;
            }
            imglib::dropLastSection(table);
            return 1;
        }
        return addToRun(table, run) ? 1 : fail(table, "Could not allocate memory");
    }
    return 1;
}

}  // namespace

namespace imglib {

int readJpegSectionsInto(SectionTableRef table, std::FILE *in, int mode, Holding holding, SegmentRules rules) {
    Reading reading{in, ftello(in)};
    if (std::fgetc(in) != 0xFF || std::fgetc(in) != 0xD8) {
        return 0;
    }
    reading.advance(2);
    JudgedSoFar soFar;
    OpenRun run;
    for (;;) {
        if (!makeRoomForSection(table)) {
            closeRun(table, &run);
            return fail(table, "Could not allocate memory");
        }
        if (!readSegment(table, reading)) {
            closeRun(table, &run);
            return 0;
        }
        switch (judgeSection((*table.sections)[*table.used - 1], mode, rules, &soFar)) {
        case imglib::Verdict::Keep:
            switch (holdKeptSegment(table, holding, rules, &run)) {
            case 0:
                closeRun(table, &run);
                return 0;
            case -1:
                return 1;
            default:
                break;
            }
            break;
        case imglib::Verdict::Drop:
            dropLastSection(table);
            break;
        case imglib::Verdict::NoImage:
            closeRun(table, &run);
            return fail(table, "No image in jpeg!");
        case imglib::Verdict::StartOfScan:
            closeRun(table, &run);
            if (holding == Holding::FirstExifOnly) dropLastSection(table);
            return (mode & READ_IMAGE_DATA) != 0 ? readImageData(table, in) : 1;
        }
    }
}

int readJpegFileHeld(const char *path, int mode, Holding holding) {
    imglib::OpenStatus opened = imglib::OpenStatus::Failed;
    imglib::FilePtr in;
    if (path != nullptr) {
        in = imglib::openRegularStream(path, O_RDONLY, "rb", &opened);
    }
    if (opened == imglib::OpenStatus::NotRegular) {
        imglib::logNotRegularFile(path);
        return 0;
    }
    if (!in) {
        IMGLIB_LOGD("can't open '%s'", path != nullptr ? path : "(null)");
        return 0;
    }
    int result = readJpegSectionsInto(processSectionTable(), in.get(), mode, holding);
    if (result == 0) {
        IMGLIB_LOGD("Cannot parse JPEG sections for file: %s", path);
    }
    in.reset();
    if (result == 0) {
        DiscardData();
    }
    return result;
}

}  // namespace imglib

int ReadJpegSections(FILE *infile, int mode) {
    if (infile == nullptr) {
        IMGLIB_LOGE("ReadJpegSections: no stream to read");
        return 0;
    }
    return imglib::readJpegSectionsInto(imglib::processSectionTable(), infile, mode);
}

int ReadJpegFile(const char *path, int mode) {
    return imglib::readJpegFileHeld(path, mode, imglib::Holding::EachSegment);
}
