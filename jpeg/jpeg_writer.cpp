// Writes a JPEG file from the section table: SOI, a new APP1 segment with
// the serialised EXIF block, the held segments and the image data.
#include "jpeg_writer.h"

#include <errno.h>
#include <fcntl.h>

#include "failure_reason.h"
#include "imglib_log.h"
#include "regular_file.h"
#include "section_table.h"
#include "segment_rules.h"
#include "xmp_segment.h"

namespace {

// Closes out after a failure; a failing close is logged too.
int closeAfterFailure(std::FILE *out, const char *path) {
    if (std::fclose(out) != 0) {
        IMGLIB_LOGE("Error writing to file %s\n", path);
    }
    return 0;
}

bool writeHeader(std::FILE *out, const imglib::ExifBlock &block) {
    static const unsigned char kSoiApp1[4] = {0xFF, 0xD8, 0xFF, 0xE1};
    if (std::fwrite(kSoiApp1, sizeof kSoiApp1, 1, out) != 1) {
        return false;
    }
    unsigned length = block.size + 2;
    return std::fputc(static_cast<int>((length >> 8) & 0xFF), out) != EOF &&
           std::fputc(static_cast<int>(length & 0xFF), out) != EOF;
}

bool writeSectionBytes(std::FILE *out, int index) {
    const Section_t &s = Sections[index];
    std::size_t size = static_cast<std::size_t>(s.Size);
    std::size_t written = std::fwrite(s.Data, 1, size, out);
    if (written != size) {
        imglib::noteErrnoFailure(errno);
        IMGLIB_LOGD("write section %d failed expect %d actual %d", index, s.Size,
                    static_cast<int>(written));
        return false;
    }
    return true;
}

// True when held section index is a main XMP segment (not an extended one).
bool isMainXmpSection(int index) {
    const Section_t &s = Sections[index];
    return s.Type == XMP_MARKER && s.Size >= 2 &&
           imglib::isMainXmpPayload(s.Data + 2, static_cast<std::size_t>(s.Size - 2));
}

// With a new XMP packet pending and no main XMP segment held, the new one
// goes right behind the new EXIF APP1.
bool writeNewXmpFirst(std::FILE *out, int last) {
    const std::vector<std::uint8_t> *xmp = imglib::pendingXmpReplacement();
    if (xmp == nullptr) return true;
    for (int i = 0; i < last; ++i) {
        if (isMainXmpSection(i)) return true;
    }
    return imglib::writeXmpSegment(out, *xmp);
}

}  // namespace

namespace imglib {

void serializeExif(ExifData *exifData, ExifBlock *block) {
    unsigned char *data = nullptr;
    unsigned int size = 0;
    exif_data_save_data(exifData, &data, &size);
    block->data.reset(data);
    block->size = data != nullptr ? size : 0;
}

bool fitsApp1(const ExifBlock &block) noexcept { return block.size <= kMaxApp1Payload; }

namespace {

bool checkFitsApp1(const ExifBlock &block) {
    if (!fitsApp1(block)) {
        imglib::noteFailure(imglib::FailureReason::ExifTooLarge);
        IMGLIB_LOGE("EXIF data too large for APP1: %d bytes", static_cast<int>(block.size));
        return false;
    }
    return true;
}

int writeJpegStream(std::FILE *out, const char *path, const ExifBlock &block,
                    OutputFile &output) {
    if (!writeHeader(out, block)) {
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
    int last = SectionsUsed - 1;
    if (!writeNewXmpFirst(out, last)) {
        imglib::noteErrnoFailure(errno);
        IMGLIB_LOGE("Error writing to file %s", path);
        return closeAfterFailure(out, path);
    }
    bool xmpReplaced = false;
    for (int i = 0; i < last; ++i) {
        if (imglib::replacedByNewExif(Sections[i].Type)) {
            continue;
        }
        if (imglib::pendingXmpReplacement() != nullptr && isMainXmpSection(i)) {
            // The new packet stands where the first one stood; a second main
            // packet would contradict it.
            if (!xmpReplaced && !imglib::writeXmpSegment(out, *imglib::pendingXmpReplacement())) {
                imglib::noteErrnoFailure(errno);
                IMGLIB_LOGE("Error writing to file %s", path);
                return closeAfterFailure(out, path);
            }
            xmpReplaced = true;
            continue;
        }
        if (std::fputc(0xFF, out) == EOF || std::fputc(Sections[i].Type & 0xFF, out) == EOF) {
            imglib::noteErrnoFailure(errno);
            IMGLIB_LOGE("Error writing to file %s", path);
            return closeAfterFailure(out, path);
        }
        if (!writeSectionBytes(out, i)) {
            return closeAfterFailure(out, path);
        }
    }
    if (last >= 0 && !writeSectionBytes(out, last)) {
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
    return writeJpegFileWithBlock(path, block, output);
}

int writeJpegFileWithBlock(const char *path, const ExifBlock &block, OutputFile &output) {
    if (!HaveImageData) {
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
    return writeJpegStream(out, path, block, output);
}

}  // namespace imglib

int WriteJpegFile(const char *path, ExifData *exifData) {
    imglib::TruncatedFile output;
    return imglib::writeJpegFileWith(path, exifData, output);
}
