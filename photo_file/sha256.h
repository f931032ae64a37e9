// SHA-256 (FIPS 180-4), fed in pieces of any size. Unlike Checksum64 it
// holds against someone who shapes bytes on purpose: no other bytes can be
// made to match a digest, so it can vouch for what a file holds.
#ifndef IMAGELIB_PHOTO_FILE_SHA256_H
#define IMAGELIB_PHOTO_FILE_SHA256_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "block_buffer.h"

namespace imglib {

class Sha256 {
public:
    Sha256() noexcept;
    void add(const void *bytes, std::size_t n) noexcept;
    // The digest of everything added; the object then starts over, empty.
    std::array<unsigned char, 32> finish() noexcept;

private:
    void addBlock(const unsigned char *block) noexcept;
    void reset() noexcept;

    std::uint32_t state_[8];
    BlockBuffer<64> buffer_;
};

// 64 lowercase hex digits, as sha256sum prints them.
std::string sha256Hex(const std::array<unsigned char, 32> &digest);

// The digest of the bytes [0, size) of fd, read with pread in 1 MiB
// pieces (the descriptor's offset stays where it was). False when a read
// fails or the file ends before size, with errno kept (EIO for a short
// file) and *out untouched.
bool sha256OfFile(int fd, std::uint64_t size, std::array<unsigned char, 32> *out) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_PHOTO_FILE_SHA256_H
