// Writes a JPEG file from a section table: SOI, a new APP1 segment with
// the serialised EXIF block, the held segments and the image data.
#include "jpeg_writer.h"

#include <errno.h>
#include <fcntl.h>

#include "failure_reason.h"
#include <cstdlib>
#include <cstring>
#include <vector>

#include "imglib_log.h"
#include "mpf_offsets.h"
#include "regular_file.h"
#include "section_table.h"
#include "segment_rules.h"
#include "xmp_segment.h"

namespace {

// Closes out after a failure; a failing close is logged too.
int closeAfterFailure(std::FILE *out, const char *path) {
    // fclose releases the stream even when it fails, so no caller may touch out afterwards. The
    // result is 0 on both paths, which lets writeJpegStream return it directly as its own failure.
    if (std::fclose(out) != 0) {
        IMGLIB_LOGE("Error writing to file %s\n", path);
    }
    return 0;
}

constexpr int kNewBlock = -1;
constexpr int kNewXmp = -2;  // the pending XMP packet as a main XMP segment
constexpr int kMarkerAPP0 = 0xE0;
constexpr int kMarkerAPP2 = 0xE2;

// The table being written, read only: the process-wide one for the
// exported functions, a rewrite's own otherwise.
class Held {
public:
    explicit Held(imglib::SectionTableRef table) noexcept : table_(table) {}
    int used() const noexcept { return *table_.used; }
    bool hasImageData() const noexcept { return *table_.haveImageData != 0; }
    const Section_t &operator[](int i) const noexcept { return (*table_.sections)[i]; }

private:
    imglib::SectionTableRef table_;
};

// SOI, and the APP1 marker of the new block when it comes first (one
// write, as the file's first bytes have always been written).
bool writeSoi(std::FILE *out, bool blockFirst) {
    static const unsigned char kSoiApp1[4] = {0xFF, 0xD8, 0xFF, 0xE1};
    return std::fwrite(kSoiApp1, blockFirst ? 4 : 2, 1, out) == 1;
}

// The APP1 marker (unless already written) and length of the new block.
bool writeBlockHead(std::FILE *out, const imglib::ExifBlock &block, bool markerWritten) {
    if (!markerWritten && (std::fputc(0xFF, out) == EOF || std::fputc(0xE1, out) == EOF)) return false;
    unsigned length = block.size + 2;
    return std::fputc(static_cast<int>((length >> 8) & 0xFF), out) != EOF &&
           std::fputc(static_cast<int>(length & 0xFF), out) != EOF;
}

bool isJfifApp0(const Section_t &s) {
    return s.Type == kMarkerAPP0 && s.Size >= 7 && std::memcmp(s.Data + 2, "JFIF\0", 5) == 0;
}

// The held sections before the image data in the order the writer writes
// them, kNewBlock standing for the new APP1.
std::vector<int> writeOrder(const Held &held, const imglib::ExifBlock &block) {
    const imglib::SegmentRules rules = block.rules;
    std::vector<int> order;
    const int last = held.used() - 1;
    order.reserve(static_cast<std::size_t>(last > 0 ? last : 0) + 1);
    if (rules == imglib::SegmentRules::NewExifFirst) {
        if (!block.absent) order.push_back(kNewBlock);
        for (int i = 0; i < last; ++i) {
            if (!imglib::replacedByNewExif(held[i].Type, rules)) order.push_back(i);
        }
        return order;
    }
    bool placed = false;
    for (int i = 0; i < last; ++i) {
        if (!placed && imglib::replacedByNewExif(held[i].Type, rules)) {
            order.push_back(kNewBlock);
            placed = true;
            continue;
        }
        order.push_back(i);
    }
    if (!placed && !block.absent) {
        // A new block: right behind SOI, or behind a JFIF APP0, which
        // readers expect first.
        std::size_t at = last > 0 && isJfifApp0(held[0]) ? 1 : 0;
        order.insert(order.begin() + static_cast<std::ptrdiff_t>(at), kNewBlock);
    }
    return order;
}

// True when held section index is a main XMP segment (not an extended one).
bool isMainXmpSection(const Held &held, int index) {
    const Section_t &s = held[index];
    return s.Type == XMP_MARKER && s.Size >= 2 &&
           imglib::isMainXmpPayload(s.Data + 2, static_cast<std::size_t>(s.Size - 2));
}

// With a new XMP packet pending, it stands where the first main XMP
// segment stood (a second main packet would contradict it), or right
// behind the new EXIF APP1 when the photo has none.
void placePendingXmp(const Held &held, std::vector<int> *order) {
    if (imglib::pendingXmpReplacement() == nullptr) return;
    bool placed = false;
    std::vector<int> placedOrder;
    placedOrder.reserve(order->size() + 1);
    for (int i : *order) {
        if (i >= 0 && isMainXmpSection(held, i)) {
            if (!placed) placedOrder.push_back(kNewXmp);
            placed = true;
            continue;
        }
        placedOrder.push_back(i);
    }
    if (!placed) {
        // Behind the new EXIF APP1; without one (the photo has no EXIF and
        // gets none), where that would stand: behind SOI or a JFIF APP0.
        std::size_t at = !placedOrder.empty() && placedOrder[0] >= 0 && isJfifApp0(held[placedOrder[0]]) ? 1 : 0;
        for (std::size_t k = 0; k < placedOrder.size(); ++k) {
            if (placedOrder[k] == kNewBlock) {
                at = k + 1;
                break;
            }
        }
        placedOrder.insert(placedOrder.begin() + static_cast<std::ptrdiff_t>(at), kNewXmp);
    }
    order->swap(placedOrder);
}

// The size of the pending packet's segment in the file: marker, length,
// namespace and packet.
long long pendingXmpSegmentSize() {
    const std::vector<std::uint8_t> *xmp = imglib::pendingXmpReplacement();
    return xmp == nullptr ? 0 : 4 + static_cast<long long>(imglib::kXmpNamespaceSize + xmp->size());
}

// The first MPF index as this write writes it: when it stands before the
// image data, its offsets (from its own header) follow the data behind SOS
// to where this write puts it. A copy, so that the table stays as read and
// every write of it gives the same bytes.
struct MpfAsWritten {
    int index = -1;
    std::vector<unsigned char> bytes;
};

MpfAsWritten followImagesWithMpf(const Held &held, const std::vector<int> &order, const imglib::ExifBlock &block) {
    MpfAsWritten written;
    const int last = held.used() - 1;
    if (last < 0 || held[last].Type != IMAGE_DATA_MARKER || held[last].Offset < 0) return written;
    long long at = 2;  // behind SOI
    int mpf = -1;
    long long mpfAt = 0;
    for (int i : order) {
        if (i == kNewBlock) {
            at += 4 + static_cast<long long>(block.size);
            continue;
        }
        if (i == kNewXmp) {
            at += pendingXmpSegmentSize();
            continue;
        }
        const Section_t &s = held[i];
        if (mpf < 0 && s.Type == kMarkerAPP2 && s.Size >= 2 && s.Offset >= 0 &&
            imglib::isMpfPayload(s.Data + 2, static_cast<std::size_t>(s.Size - 2))) {
            mpf = i;
            mpfAt = at + 2;  // where its Data[0] goes, as Offset counts
        }
        at += 2 + static_cast<long long>(s.Size);
    }
    if (mpf < 0) return written;
    const Section_t &s = held[mpf];
    long long delta = (at - mpfAt) - (static_cast<long long>(held[last].Offset) - s.Offset);
    if (delta == 0) return written;
    std::size_t length = static_cast<std::size_t>(s.Data[0]) << 8 | s.Data[1];
    if (length < 2 || length > static_cast<std::size_t>(s.Size)) return written;
    written.bytes.assign(s.Data, s.Data + s.Size);
    if (imglib::shiftMpfOffsets(written.bytes.data() + 2, length - 2, delta)) {
        written.index = mpf;
    }
    return written;
}

bool writeSectionBytes(std::FILE *out, const Held &held, int index, const MpfAsWritten *mpf = nullptr) {
    const Section_t &s = held[index];
    std::size_t size = static_cast<std::size_t>(s.Size);
    const unsigned char *data = mpf != nullptr && mpf->index == index ? mpf->bytes.data() : s.Data;
    std::size_t written = std::fwrite(data, 1, size, out);
    if (written != size) {
        imglib::noteErrnoFailure(errno);
        IMGLIB_LOGD("write section %d failed expect %d actual %d", index, s.Size,
                    static_cast<int>(written));
        return false;
    }
    return true;
}

}  // namespace

namespace imglib {

void copyIntoBlock(const unsigned char *bytes, std::size_t size, ExifBlock *block) {
    block->data.reset(static_cast<unsigned char *>(std::malloc(size > 0 ? size : 1)));
    block->size = 0;
    if (block->data) {
        if (size > 0) std::memcpy(block->data.get(), bytes, size);
        block->size = static_cast<unsigned int>(size);
    }
}

void serializeExif(ExifData *exifData, ExifBlock *block) {
    // Stays null when libexif produces nothing; the size is then forced to 0, which
    // writeJpegStream treats as a failed write.
    unsigned char *data = nullptr;
    unsigned int size = 0;
    exif_data_save_data(exifData, &data, &size);
    block->data.reset(data);
    block->size = data != nullptr ? size : 0;
}

bool fitsApp1(const ExifBlock &block) noexcept { return block.size <= kMaxApp1Block; }

namespace {

bool checkFitsApp1(const ExifBlock &block) {
    if (!fitsApp1(block)) {
        imglib::noteFailure(imglib::FailureReason::ExifTooLarge);
        IMGLIB_LOGE("EXIF data too large for APP1: %d bytes", static_cast<int>(block.size));
        return false;
    }
    return true;
}

int writeJpegStream(std::FILE *out, const char *path, const ExifBlock &block, OutputFile &output,
                    const Held &held) {
    std::vector<int> order;
    MpfAsWritten mpf;
    try {
        order = writeOrder(held, block);
        placePendingXmp(held, &order);
        mpf = followImagesWithMpf(held, order, block);
    } catch (...) {
        imglib::noteErrnoFailure(ENOMEM);
        IMGLIB_LOGE("Error writing to file %s", path);
        return closeAfterFailure(out, path);
    }
    const bool blockFirst = !order.empty() && order.front() == kNewBlock;
    if (!writeSoi(out, blockFirst)) {
        imglib::noteErrnoFailure(errno);
        IMGLIB_LOGE("Error writing to file %s", path);
        return closeAfterFailure(out, path);
    }
    int last = held.used() - 1;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const int i = order[k];
        if (i == kNewBlock) {
            if (!writeBlockHead(out, block, k == 0)) {
                imglib::noteErrnoFailure(errno);
                IMGLIB_LOGE("Error writing to file %s", path);
                return closeAfterFailure(out, path);
            }
            // An empty block (the serialiser failed) is never counted as written.
            if (block.size == 0 || std::fwrite(block.data.get(), block.size, 1, out) != 1) {
                imglib::noteErrnoFailure(block.size == 0 ? EIO : errno);
                IMGLIB_LOGE("Error writing to file %s\n", path);
                return closeAfterFailure(out, path);
            }
            continue;
        }
        if (i == kNewXmp) {
            if (!imglib::writeXmpSegment(out, *imglib::pendingXmpReplacement())) {
                imglib::noteErrnoFailure(errno);
                IMGLIB_LOGE("Error writing to file %s", path);
                return closeAfterFailure(out, path);
            }
            continue;
        }
        if (std::fputc(0xFF, out) == EOF || std::fputc(held[i].Type & 0xFF, out) == EOF) {
            imglib::noteErrnoFailure(errno);
            IMGLIB_LOGE("Error writing to file %s", path);
            return closeAfterFailure(out, path);
        }
        if (!writeSectionBytes(out, held, i, &mpf)) {
            return closeAfterFailure(out, path);
        }
    }
    if (last >= 0 && !writeSectionBytes(out, held, last)) {
        return closeAfterFailure(out, path);
    }
    if (!output.beforeClose(out)) {
        IMGLIB_LOGE("Error writing to file %s\n", path);
        return closeAfterFailure(out, path);
    }
    if (std::fclose(out) != 0) {
        imglib::noteErrnoFailure(errno);
        IMGLIB_LOGE("Error writing to file %s\n", path);
        return 0;
    }
    return 1;
}

// A caller's own output path: created, or truncated and written anew. Only
// a regular file is written over: a FIFO would hang the write, a device
// would swallow the photo.
class TruncatedFile : public OutputFile {
public:
    std::FILE *open(const char *path) override {
        OpenStatus opened = OpenStatus::Failed;
        FilePtr out = openRegularStream(path, O_WRONLY | O_CREAT | O_TRUNC, "wb", &opened);
        if (opened == OpenStatus::NotRegular) {
            noteFailure(FailureReason::NotARegularFile);
            logNotRegularFile(path);
        }
        // Ownership passes to writeJpegStream, which closes the stream on every path.
        return out.release();
    }
};

}  // namespace

int writeJpegFileWith(const char *path, ExifData *exifData, OutputFile &output) {
    if (!HaveImageData) {
        IMGLIB_LOGE("Can't write back - didn't read all");
        return 0;
    }
    ExifBlock block;
    serializeExif(exifData, &block);
    return writeJpegFileWithBlock(path, block, output, processSectionTable());
}

int writeJpegFileWithBlock(const char *path, const ExifBlock &block, OutputFile &output, SectionTableRef table) {
    const Held held(table);
    if (!held.hasImageData()) {
        IMGLIB_LOGE("Can't write back - didn't read all");
        return 0;
    }
    if (!checkFitsApp1(block)) {
        return 0;
    }
    std::FILE *out = path != nullptr ? output.open(path) : nullptr;
    if (out == nullptr) {
        IMGLIB_LOGE("Could not open file for write: %s", path != nullptr ? path : "(null)");
        return 0;
    }
    return writeJpegStream(out, path, block, output, held);
}

}  // namespace imglib

// Takes no lock on the process-wide table; rewriteToOutput holds the mutex from reading the photo
// until this has returned.
int WriteJpegFile(const char *path, ExifData *exifData) {
    imglib::TruncatedFile output;
    return imglib::writeJpegFileWith(path, exifData, output);
}
