#ifndef IMAGELIB_PHOTO_FILE_SHA256_H
#define IMAGELIB_PHOTO_FILE_SHA256_H
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
namespace imglib {
class Sha256 { public: void add(const void *, std::size_t) noexcept {} std::array<unsigned char,32> finish() noexcept { return {}; } };
std::string sha256Hex(const std::array<unsigned char,32>&);
bool sha256OfFile(int fd, std::uint64_t size, std::array<unsigned char,32> *out) noexcept;
}
#endif
