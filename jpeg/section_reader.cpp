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

constexpr int kMaxFillBytes = 16;

int fail(const imglib::SectionTableRef &table, const char *message) {
    if (table.logs) {
        IMGLIB_LOGE("%s", message);
    }
    return 0;
}

// Reads the marker code behind 0 to 16 fill bytes 0xFF. EOF is returned as
// it is: the length read that follows then fails.
bool readMarkerCode(std::FILE *in, int *code) {
    int fill = 0;
    int c;
    while ((c = std::fgetc(in)) == 0xFF) {
        if (++fill > kMaxFillBytes) {
            return false;
        }
    }
    *code = c;
    return true;
}

int clampedOffset(off_t position) {
    return position < 0 ? -1 : position > INT_MAX ? INT_MAX : static_cast<int>(position);
}

// What happens to the section just appended, by its marker and the mode.
imglib::Verdict judgeSection(Section_t &s, int mode, bool *commentKept) {
    return imglib::judgeSegment(s.Type, s.Data + 2, static_cast<std::size_t>(s.Size - 2), mode, commentKept,
                                &s.Type);
}

// Reads one marker segment into the table. Returns 1 on success, 0 after
// logging the failure.
int readSegment(const imglib::SectionTableRef &table, std::FILE *in) {
    int code = EOF;
    if (!readMarkerCode(in, &code)) {
        return fail(table, "too many padding bytes");
    }
    off_t offset = ftello(in);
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

}  // namespace

namespace imglib {

int readJpegSectionsInto(SectionTableRef table, std::FILE *in, int mode) {
    if (std::fgetc(in) != 0xFF || std::fgetc(in) != 0xD8) {
        return 0;
    }
    bool commentKept = false;
    for (;;) {
        if (!makeRoomForSection(table)) {
            return fail(table, "Could not allocate memory");
        }
        if (!readSegment(table, in)) {
            return 0;
        }
        switch (judgeSection((*table.sections)[*table.used - 1], mode, &commentKept)) {
        case imglib::Verdict::Keep:
            break;
        case imglib::Verdict::Drop:
            dropLastSection(table);
            break;
        case imglib::Verdict::NoImage:
            return fail(table, "No image in jpeg!");
        case imglib::Verdict::StartOfScan:
            return (mode & READ_IMAGE_DATA) != 0 ? readImageData(table, in) : 1;
        }
    }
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
    int result = ReadJpegSections(in.get(), mode);
    if (result == 0) {
        IMGLIB_LOGD("Cannot parse JPEG sections for file: %s", path);
    }
    in.reset();
    if (result == 0) {
        DiscardData();
    }
    return result;
}
