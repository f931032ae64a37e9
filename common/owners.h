// Owners for the C resources that this library holds: a FILE* stream, an
// ExifData, and bytes that libexif or malloc hands out.
#ifndef IMAGELIB_COMMON_OWNERS_H
#define IMAGELIB_COMMON_OWNERS_H

#include <libexif/exif-data.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace imglib {

struct FileCloser {
    void operator()(std::FILE *f) const noexcept {
        if (f != nullptr) std::fclose(f);
    }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

struct ExifDataFreer {
    void operator()(ExifData *d) const noexcept {
        if (d != nullptr) exif_data_free(d);
    }
};
using ExifDataPtr = std::unique_ptr<ExifData, ExifDataFreer>;

struct MallocFreer {
    void operator()(void *p) const noexcept { std::free(p); }
};
using MallocPtr = std::unique_ptr<unsigned char, MallocFreer>;

}  // namespace imglib

#endif  // IMAGELIB_COMMON_OWNERS_H
