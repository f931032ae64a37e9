// The exported rewrites of the JPEG layer (ModifyExif, saveJPGFile): each a
// commit of the model, with the natives' segment rules, through the one
// flow (commit_flow.h).
#include <mutex>

#include "commit_flow.h"
#include "imglib_log.h"
#include "jpeg_layer.h"
#include "rewrite_target.h"
#include "section_reader.h"
#include "section_table.h"

namespace {

int rewriteToOutput(const char *path, const char *outputPath, ExifData *exifData) {
    std::lock_guard<std::mutex> table(imglib::sectionTableMutex());
    ResetJpgfile();
    if (!imglib::readJpegFileHeld(path, READ_META | READ_IMAGE_DATA, imglib::Holding::ForTheWriter)) {
        return 0;
    }
    int saved = saveJPGFile(path, outputPath, exifData);
    DiscardData();
    return saved == 1 ? 1 : 0;
}

}  // namespace

int saveJPGFile(const char *path, const char *outputPath, ExifData *exifData) {
    if (outputPath != nullptr) {
        return WriteJpegFile(outputPath, exifData);
    }
    if (path == nullptr) {
        IMGLIB_LOGE("saveJPGFile: no path to write");
        return -1;
    }
    return imglib::writeTableAtPath(path, exifData);
}

int ModifyExif(const char *path, const char *outputPath, ExifData *exifData) {
    if (path == nullptr) {
        return 0;
    }
    try {
        if (outputPath != nullptr) return rewriteToOutput(path, outputPath, exifData);
        imglib::CommitRequest request;
        request.model = exifData;
        return imglib::commitAtPath(path, request);
    } catch (...) {
        return 0;  // the table's lock could not be taken; nothing was touched
    }
}
