// A 64-bit checksum of a run of bytes, fed in pieces of any size, fast
// enough to run over a whole photo (four independent multiply-rotate lanes
// over 32-byte stripes, then a final mix of the length and the tail). It
// finds torn or mixed-up bytes; it is no defence against a forger.
#ifndef IMAGELIB_PHOTO_FILE_CHECKSUM64_H
#define IMAGELIB_PHOTO_FILE_CHECKSUM64_H

#include <cstddef>
#include <cstdint>

#include "block_buffer.h"

namespace imglib {

class Checksum64 {
public:
    Checksum64() noexcept;
    void add(const void *data, std::size_t size) noexcept;
    std::uint64_t value() const noexcept;

private:
    void addStripe(const unsigned char *stripe) noexcept;

    std::uint64_t lanes_[4];
    BlockBuffer<32> stripes_;
};

std::uint64_t checksum64(const void *data, std::size_t size) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_PHOTO_FILE_CHECKSUM64_H
