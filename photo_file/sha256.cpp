/*
 * Computes SHA-256 digests of bytes that arrive in pieces of any size. add passes them to buffer_,
 * whose blocks go through addBlock into state_; finish pads the message, reads the digest out of
 * state_ and resets, so the object can start on a new message. sha256OfFile drives this over the
 * first size bytes of a descriptor, and sha256Hex turns a digest into text.
 */
#include "sha256.h"

#include <errno.h>

#include <cstring>
#include <memory>
#include <new>

#include "positional_io.h"

namespace imglib {
namespace {

constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::uint32_t kInitial[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

constexpr std::size_t kFileChunk = 1 << 20;

// r must be 1 to 31, as a shift by 32 is undefined; the calls here use 2 to 25.
std::uint32_t rotr(std::uint32_t x, int r) { return (x >> r) | (x << (32 - r)); }

// The standard reads words big-endian whatever the host.
std::uint32_t load32(const unsigned char *p) {
    // Widened before the shift: a plain byte would promote to signed int, which a value from 0x80
    // up overflows when shifted by 24.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

}  // namespace

Sha256::Sha256() noexcept : state_{} { reset(); }

void Sha256::reset() noexcept {
    std::memcpy(state_, kInitial, sizeof state_);
    buffer_.reset();
}

void Sha256::addBlock(const unsigned char *block) noexcept {
    std::uint32_t w[64];
    for (int t = 0; t < 16; ++t) w[t] = load32(block + 4 * t);
    for (int t = 16; t < 64; ++t) {
        std::uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
        std::uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
        w[t] = w[t - 16] + s0 + w[t - 7] + s1;
    }
    std::uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
    std::uint32_t e = state_[4], f = state_[5], g = state_[6], h = state_[7];
    for (int t = 0; t < 64; ++t) {
        std::uint32_t sum1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
        std::uint32_t choose = (e & f) ^ (~e & g);
        std::uint32_t t1 = h + sum1 + choose + kRound[t] + w[t];
        std::uint32_t sum0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
        std::uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
        std::uint32_t t2 = sum0 + majority;
        // Runs from h down so that each variable takes its neighbour's old value; e needs the old
        // d, and a is set last, after b has taken it.
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // Added to the earlier state, not stored over it: this chains each block to those before it.
    state_[0] += a;
    state_[1] += b;
    state_[2] += c;
    state_[3] += d;
    state_[4] += e;
    state_[5] += f;
    state_[6] += g;
    state_[7] += h;
}

void Sha256::add(const void *bytes, std::size_t n) noexcept {
    buffer_.add(bytes, n, [this](const unsigned char *block) { addBlock(block); });
}

std::array<unsigned char, 32> Sha256::finish() noexcept {
    // The padding: a 1 bit, zeros up to 8 bytes short of a block's end, then
    // the length in bits, big-endian.
    std::uint64_t bits = buffer_.total() * 8;
    unsigned char tail[72] = {0x80};
    const std::size_t pendingSize = buffer_.pendingSize();
    // Counts the 0x80 byte too. With 3 bytes pending it is 53, and 3 + 53 + 8 fills one block;
    // with 56 pending the length no longer fits, so it is 64 and the padding runs on to the end of
    // a second block. That case needs all 72 bytes of tail.
    std::size_t zeros = (pendingSize < 56 ? 56 : 120) - pendingSize;
    for (int i = 0; i < 8; ++i) tail[zeros + static_cast<std::size_t>(i)] =
        static_cast<unsigned char>(bits >> (56 - 8 * i));
    // Completes the last block, so state_ is final after it. bits was taken earlier because the
    // padding must not count towards the length.
    add(tail, zeros + 8);

    std::array<unsigned char, 32> digest{};
    for (std::size_t i = 0; i < 8; ++i) {
        for (std::size_t j = 0; j < 4; ++j) {
            digest[4 * i + j] = static_cast<unsigned char>(state_[i] >> (24 - 8 * j));
        }
    }
    reset();
    return digest;
}

std::string sha256Hex(const std::array<unsigned char, 32> &digest) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex(64, '0');
    for (std::size_t i = 0; i < digest.size(); ++i) {
        hex[2 * i] = kDigits[digest[i] >> 4];
        hex[2 * i + 1] = kDigits[digest[i] & 0x0F];
    }
    return hex;
}

bool sha256OfFile(int fd, std::uint64_t size, std::array<unsigned char, 32> *out) noexcept {
    std::size_t bufferSize = size < kFileChunk ? static_cast<std::size_t>(size) : kFileChunk;
    // An empty file still gets a one-byte buffer; the loop below is then skipped and the digest is
    // that of no bytes.
    std::unique_ptr<unsigned char[]> buffer(new (std::nothrow) unsigned char[bufferSize > 0 ? bufferSize : 1]);
    if (!buffer) {
        errno = ENOMEM;
        return false;
    }
    Sha256 sum;
    std::uint64_t at = 0;
    while (at < size) {
        std::size_t n = size - at < kFileChunk ? static_cast<std::size_t>(size - at) : kFileChunk;
        // A file shorter than size fails here with EIO, and *out is left untouched.
        if (!preadFully(fd, buffer.get(), n, static_cast<off_t>(at))) return false;
        sum.add(buffer.get(), n);
        at += n;
    }
    *out = sum.finish();
    return true;
}

}  // namespace imglib
