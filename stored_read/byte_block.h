// Bytes that a read fills: memory handed out without being cleared first,
// as every byte of it is read from the file before it is looked at
// (internal to the library).
#ifndef IMAGELIB_STORED_READ_BYTE_BLOCK_H
#define IMAGELIB_STORED_READ_BYTE_BLOCK_H

#include <cstddef>
#include <cstdint>
#include <memory>

namespace imglib {

class ByteBlock {
public:
    ByteBlock() noexcept = default;
    // size bytes, their values undefined until written. Throws std::bad_alloc.
    explicit ByteBlock(std::size_t size) : bytes_(new std::uint8_t[size]), size_(size) {}
    // A copy of size bytes at from. Throws std::bad_alloc.
    ByteBlock(const std::uint8_t *from, std::size_t size);

    std::uint8_t *data() noexcept { return bytes_.get(); }
    const std::uint8_t *data() const noexcept { return bytes_.get(); }
    std::size_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }

private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::size_t size_ = 0;
};

inline ByteBlock::ByteBlock(const std::uint8_t *from, std::size_t size) : ByteBlock(size) {
    for (std::size_t i = 0; i < size; ++i) bytes_[i] = from[i];
}

}  // namespace imglib

#endif  // IMAGELIB_STORED_READ_BYTE_BLOCK_H
