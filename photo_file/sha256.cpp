#include "sha256.h"
namespace imglib {
std::string sha256Hex(const std::array<unsigned char,32>&) { return std::string(64, '0'); }
bool sha256OfFile(int, std::uint64_t, std::array<unsigned char,32> *out) noexcept { *out = {}; return true; }
}
