#include "exif_loading.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <libexif/exif-loader.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include "failure_reason.h"
#include "pending_edit.h"
#include "pread_stream.h"
#include "section_reader.h"
#include "section_table.h"
#include "xmp_segment.h"

namespace imglib {
namespace {

constexpr int kMarkerAPP1 = 0xE1;

// The only place where the loader opens a file. Whatever is not a regular
// file is not opened, so a FIFO put at the path cannot make a load wait.
FilePtr openPhoto(const std::string &path, OpenStatus *opened) {
    return openRegularStream(path, O_RDONLY, "rb", opened);
}

struct LoaderUnref {
    void operator()(ExifLoader *l) const noexcept {
        if (l != nullptr) exif_loader_unref(l);
    }
};
using LoaderPtr = std::unique_ptr<ExifLoader, LoaderUnref>;

// The first EXIF APP1 of a table read with READ_META (which keeps no other
// plain APP1: XMP has a type of its own); null when there is none.
const Section_t *firstExifSegment(const OwnedSectionTable &table) {
    for (int i = 0; i < table.size(); ++i) {
        const Section_t &s = table.at(i);
        if (s.Type == kMarkerAPP1 && s.Size >= 2) {
            return &s;
        }
    }
    return nullptr;
}

// What libexif's own loader finds in the stream, from its first byte: the
// way a file whose segments the reader cannot follow was always read.
ExifDataPtr exifFoundByLibexif(std::FILE *in) {
    LoaderPtr loader(exif_loader_new());
    if (!loader || std::fseek(in, 0, SEEK_SET) != 0) {
        return nullptr;
    }
    unsigned char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
        if (!exif_loader_write(loader.get(), chunk, static_cast<unsigned int>(n))) {
            break;  // the loader has what it wants, or has given up
        }
    }
    const unsigned char *block = nullptr;
    unsigned int size = 0;
    exif_loader_get_buf(loader.get(), &block, &size);
    if (block == nullptr || size == 0) {
        return nullptr;
    }
    return loadExifBlock(block, size);
}

// Where the values of the block in app1 stand in the file, and the XMP
// packet of the stream; a layout left empty where memory runs out.
void noteLayout(std::FILE *in, const Section_t *app1, StoredLayout *layout) {
    if (layout == nullptr) return;
    try {
        static const unsigned char kExifHeader[6] = {'E', 'x', 'i', 'f', 0, 0};
        const std::size_t payload = app1 != nullptr ? static_cast<std::size_t>(app1->Size - 2) : 0;
        if (app1 != nullptr && payload > sizeof kExifHeader &&
            std::memcmp(app1->Data + 2, kExifHeader, sizeof kExifHeader) == 0) {
            layout->tiffAt = static_cast<off_t>(app1->Offset) + 2 + static_cast<off_t>(sizeof kExifHeader);
            layout->values = mapTiffValues(app1->Data + 2 + sizeof kExifHeader, payload - sizeof kExifHeader);
        }
        layout->hasXmp = readMainXmp(in, &layout->xmp);
    } catch (...) {
        *layout = StoredLayout();
    }
}

// The EXIF data of a JPEG stream, read from its start; *isJpeg as for
// loadExifOfFile.
ExifDataPtr exifOfStream(std::FILE *in, bool *isJpeg, StoredLayout *layout) {
    OwnedSectionTable table;
    int readToScan = readJpegSectionsInto(table.ref(), in, READ_META, Holding::FirstExifOnly);
    // A read that fails behind the EXIF segment has found it all the same.
    if (const Section_t *app1 = firstExifSegment(table)) {
        noteLayout(in, app1, layout);
        return loadExifBlock(app1->Data + 2, static_cast<unsigned int>(app1->Size - 2));
    }
    if (readToScan) noteLayout(in, nullptr, layout);
    if (readToScan) {
        if (isJpeg != nullptr) *isJpeg = true;
        return nullptr;  // every segment up to SOS read: there is no EXIF block
    }
    ExifDataPtr found = exifFoundByLibexif(in);
    if (!found) {
        noteFailure(FailureReason::NotAJpeg);
    }
    return found;
}

// What the photo open at fd is, under the lock the load holds.
void identify(int fd, PhotoIdentity *identity) {
    struct stat st;
    if (identity != nullptr && fstat(fd, &st) == 0) {
        *identity = identifyPhoto(fd, st);
    }
}

}  // namespace

ExifDataPtr exifOfOpenStream(std::FILE *in, bool *isJpeg, StoredLayout *layout) {
    if (isJpeg != nullptr) *isJpeg = false;
    return exifOfStream(in, isJpeg, layout);
}

ExifDataPtr loadExifBlock(const unsigned char *block, unsigned int size) {
    ExifDataPtr data(exif_data_new());
    if (!data) {
        return nullptr;
    }
    // libexif's defaults would "fix" the data while loading it: drop tags it
    // does not know and add the ones the standard asks for. A rewrite must
    // change only what it was asked to, and a reader answer only for what
    // the file holds.
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(data.get(), block, size);
    return data;
}

ExifDataPtr loadExifOfFile(const std::string &path, OpenStatus *opened, bool *isJpeg,
                           PhotoIdentity *identity, StoredLayout *layout) {
    if (isJpeg != nullptr) *isJpeg = false;
    FilePtr in = openPhoto(path, opened);
    if (!in) {
        return nullptr;
    }
    DescriptorLock lock(fileno(in.get()));
    if (!settlePathForReading(fileno(in.get()), path, lock)) {
        if (opened != nullptr) *opened = OpenStatus::Unsettled;
        return nullptr;
    }
    identify(fileno(in.get()), identity);
    return exifOfStream(in.get(), isJpeg, layout);
}

ExifDataPtr loadExifOfDescriptor(const PhotoDescriptor &photo, const std::string & /*journalDir*/,
                                 OpenStatus *opened, bool *isJpeg, PhotoIdentity *identity,
                                 StoredLayout *layout) {
    if (isJpeg != nullptr) *isJpeg = false;
    if (opened != nullptr) *opened = OpenStatus::Unsettled;
    std::optional<DescriptorRead> held;
    try {
        held.emplace(photo);
    } catch (...) {
        noteFailure(FailureReason::IoError);  // no memory for the file's entry
        return nullptr;
    }
    if (!held->settled()) {
        return nullptr;
    }
    if (opened != nullptr) *opened = OpenStatus::Opened;
    identify(photo.fd(), identity);
    FilePtr in = openPreadStream(photo.fd());
    return in ? exifOfStream(in.get(), isJpeg, layout) : nullptr;
}

}  // namespace imglib
