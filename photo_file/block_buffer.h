// The bytes of a stream cut into blocks of a fixed size, as a block-wise
// digest takes them: whole blocks are handed on where they stand in the
// caller's bytes, the rest is kept until later bytes complete it.
#ifndef IMAGELIB_PHOTO_FILE_BLOCK_BUFFER_H
#define IMAGELIB_PHOTO_FILE_BLOCK_BUFFER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace imglib {

template <std::size_t BlockSize>
class BlockBuffer {
public:
    // Hands every block that these bytes complete to onBlock(const unsigned
    // char *block), in order.
    template <typename OnBlock>
    void add(const void *bytes, std::size_t n, OnBlock onBlock) noexcept {
        if (n == 0) return;  // bytes may then be null, as an empty vector's data() is
        const unsigned char *p = static_cast<const unsigned char *>(bytes);
        total_ += n;
        if (pendingSize_ > 0) {
            std::size_t take = BlockSize - pendingSize_;
            if (take > n) take = n;
            std::memcpy(pending_ + pendingSize_, p, take);
            pendingSize_ += take;
            p += take;
            n -= take;
            if (pendingSize_ < BlockSize) return;
            onBlock(static_cast<const unsigned char *>(pending_));
            pendingSize_ = 0;
        }
        for (; n >= BlockSize; p += BlockSize, n -= BlockSize) onBlock(p);
        if (n > 0) std::memcpy(pending_, p, n);
        pendingSize_ = n;
    }

    std::uint64_t total() const noexcept { return total_; }
    const unsigned char *pending() const noexcept { return pending_; }
    std::size_t pendingSize() const noexcept { return pendingSize_; }
    void reset() noexcept {
        total_ = 0;
        pendingSize_ = 0;
    }

private:
    std::uint64_t total_ = 0;  // bytes added
    unsigned char pending_[BlockSize] = {};
    std::size_t pendingSize_ = 0;
};

}  // namespace imglib

#endif  // IMAGELIB_PHOTO_FILE_BLOCK_BUFFER_H
