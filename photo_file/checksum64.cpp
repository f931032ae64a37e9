/*
 * Sums bytes in two phases: add() cuts them into 32-byte stripes that each advance four lanes, and
 * value() folds the lanes, the length and the unfinished stripe into one number. Pieces of any
 * size give the same sum as one run, since the buffer keeps the remainder between calls. The
 * journal stores these sums, so a changed constant, rotation or step order makes existing journals
 * fail their check.
 */
#include "checksum64.h"

#include <cstring>

namespace imglib {
namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ULL;
constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5ULL;

std::uint64_t rotl(std::uint64_t x, int r) { return (x << r) | (x >> (64 - r)); }

// Little-endian whatever the host, so a journal checks the same anywhere.
std::uint64_t load64(const unsigned char *p) {
    // Starts at the highest byte, so p[0] ends lowest: bytes 01 02 and six zeros give 0x0201.
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

std::uint64_t round(std::uint64_t lane, std::uint64_t input) {
    lane += input * kPrime2;
    return rotl(lane, 31) * kPrime1;
}

std::uint64_t mergeLane(std::uint64_t acc, std::uint64_t lane) {
    acc ^= round(0, lane);
    return acc * kPrime1 + kPrime4;
}

}  // namespace

Checksum64::Checksum64() noexcept
    : lanes_{kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1} {}

void Checksum64::addStripe(const unsigned char *stripe) noexcept {
    for (int i = 0; i < 4; ++i) lanes_[i] = round(lanes_[i], load64(stripe + 8 * i));
}

void Checksum64::add(const void *data, std::size_t size) noexcept {
    stripes_.add(data, size, [this](const unsigned char *stripe) { addStripe(stripe); });
}

// Works on copies of the state, so more bytes may be added afterwards.
std::uint64_t Checksum64::value() const noexcept {
    const std::uint64_t total = stripes_.total();
    const unsigned char *pending = stripes_.pending();
    const std::size_t pendingSize = stripes_.pendingSize();
    std::uint64_t acc;
    // Below 32 bytes no stripe has reached the lanes, so they are left out.
    if (total >= 32) {
        acc = rotl(lanes_[0], 1) + rotl(lanes_[1], 7) + rotl(lanes_[2], 12) + rotl(lanes_[3], 18);
        for (std::uint64_t lane : lanes_) acc = mergeLane(acc, lane);
    } else {
        acc = kPrime5;
    }
    acc += total;
    std::size_t i = 0;
    // With 45 bytes in all, 13 are pending: one 8-byte step, then five single bytes.
    for (; i + 8 <= pendingSize; i += 8) {
        acc ^= round(0, load64(pending + i));
        acc = rotl(acc, 27) * kPrime1 + kPrime4;
    }
    for (; i < pendingSize; ++i) {
        acc ^= pending[i] * kPrime5;
        acc = rotl(acc, 11) * kPrime1;
    }
    acc ^= acc >> 33;
    acc *= kPrime2;
    acc ^= acc >> 29;
    acc *= kPrime3;
    acc ^= acc >> 32;
    return acc;
}

std::uint64_t checksum64(const void *data, std::size_t size) noexcept {
    Checksum64 sum;
    sum.add(data, size);
    return sum.value();
}

}  // namespace imglib
