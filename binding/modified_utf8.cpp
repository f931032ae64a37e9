#include "modified_utf8.h"

#include <cstdint>

namespace imglib {
namespace {

bool inRange(unsigned char byte, unsigned char low, unsigned char high) {
    return byte >= low && byte <= high;
}

bool isContinuation(unsigned char byte) { return inRange(byte, 0x80, 0xBF); }

// Length of the valid UTF-8 sequence at p (1 to 4), or 0 when p[0] does not
// start one. Overlong forms, encoded surrogates and code points above
// U+10FFFF are not valid. Stops at the first byte that fails, so it never
// reads past the text's NUL.
std::size_t validSequenceLength(const unsigned char *p) {
    unsigned char lead = p[0];
    if (inRange(lead, 0x01, 0x7F)) {
        return 1;
    }
    if (inRange(lead, 0xC2, 0xDF)) {
        return isContinuation(p[1]) ? 2 : 0;
    }
    // The allowed range of the second byte narrows for E0, ED, F0 and F4.
    unsigned char low = 0x80, high = 0xBF;
    std::size_t length = 0;
    if (inRange(lead, 0xE0, 0xEF)) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (inRange(lead, 0xF0, 0xF4)) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (!inRange(p[1], low, high)) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (!isContinuation(p[i])) {
            return 0;
        }
    }
    return length;
}

// Appends bytes to out while they fit, leaving room for the NUL.
class Writer {
public:
    Writer(char *out, std::size_t size) : out_(out), size_(size) {}

    bool put(const unsigned char *bytes, std::size_t n) {
        if (n >= size_ - used_) {
            return false;
        }
        for (std::size_t i = 0; i < n; ++i) {
            out_[used_++] = static_cast<char>(bytes[i]);
        }
        return true;
    }

    // A code point of the Basic Multilingual Plane (a surrogate included)
    // as three bytes.
    bool putThreeByte(uint32_t unit) {
        const unsigned char bytes[] = {static_cast<unsigned char>(0xE0 | (unit >> 12)),
                                       static_cast<unsigned char>(0x80 | ((unit >> 6) & 0x3F)),
                                       static_cast<unsigned char>(0x80 | (unit & 0x3F))};
        return put(bytes, sizeof bytes);
    }

    void finish() { out_[used_] = '\0'; }

private:
    char *out_;
    std::size_t size_;
    std::size_t used_ = 0;
};

bool putSurrogatePair(Writer &writer, const unsigned char *p) {
    uint32_t codePoint = ((p[0] & 0x07u) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) |
                         (p[3] & 0x3Fu);
    uint32_t offset = codePoint - 0x10000;
    return writer.putThreeByte(0xD800 + (offset >> 10)) &&
           writer.putThreeByte(0xDC00 + (offset & 0x3FF));
}

const uint32_t kReplacementCharacter = 0xFFFD;

}  // namespace

bool toModifiedUtf8(const char *text, char *out, std::size_t outSize) noexcept {
    if (out == nullptr || outSize == 0) {
        return false;
    }
    Writer writer(out, outSize);
    if (text == nullptr) {
        writer.finish();
        return true;
    }
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text);
    while (*p != 0) {
        std::size_t length = validSequenceLength(p);
        bool fits;
        if (length == 0) {
            fits = writer.putThreeByte(kReplacementCharacter);
            length = 1;
        } else if (length == 4) {
            fits = putSurrogatePair(writer, p);
        } else {
            fits = writer.put(p, length);
        }
        if (!fits) {
            out[0] = '\0';
            return false;
        }
        p += length;
    }
    writer.finish();
    return true;
}

}  // namespace imglib
