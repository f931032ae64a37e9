// The thumbnail and IFD1 taken out of EXIF data while its block is
// serialised for a rewrite (internal to the library).
#ifndef IMAGELIB_EXIF_THUMBNAIL_LEFT_OUT_H
#define IMAGELIB_EXIF_THUMBNAIL_LEFT_OUT_H

#include <libexif/exif-data.h>

namespace imglib {

// While the block is serialised, the thumbnail and IFD1, which describes
// it, are taken out of the data: an IFD1 without its thumbnail is invalid,
// and would be dropped by the next load anyway. Both go back afterwards, so
// that freeing the data frees them too.
class ThumbnailLeftOut {
public:
    explicit ThumbnailLeftOut(ExifData *data) noexcept
        : data_(data), thumbnail_(data->data), thumbnailSize_(data->size),
          ifd1_(data->ifd[EXIF_IFD_1]) {
        data->data = nullptr;
        data->size = 0;
        empty_ = exif_content_new();
        if (empty_ != nullptr) {
            empty_->parent = data;
            data->ifd[EXIF_IFD_1] = empty_;
        }
    }
    ~ThumbnailLeftOut() {
        data_->data = thumbnail_;
        data_->size = thumbnailSize_;
        data_->ifd[EXIF_IFD_1] = ifd1_;
        if (empty_ != nullptr) {
            exif_content_unref(empty_);
        }
    }
    ThumbnailLeftOut(const ThumbnailLeftOut &) = delete;
    ThumbnailLeftOut &operator=(const ThumbnailLeftOut &) = delete;

    // False when IFD1 could not be taken out (no memory for its stand-in).
    bool ok() const noexcept { return empty_ != nullptr; }

private:
    ExifData *data_;
    unsigned char *thumbnail_;
    unsigned int thumbnailSize_;
    ExifContent *ifd1_;
    ExifContent *empty_ = nullptr;
};

}  // namespace imglib

#endif  // IMAGELIB_EXIF_THUMBNAIL_LEFT_OUT_H
