// Text for NewStringUTF. The JVM takes only valid modified UTF-8 there and
// on Android aborts the app on anything else, while EXIF text tags carry
// whatever bytes a camera wrote (Latin-1 is common) and a cut text can end
// inside a character.
#ifndef IMAGELIB_BINDING_MODIFIED_UTF8_H
#define IMAGELIB_BINDING_MODIFIED_UTF8_H

#include <cstddef>

namespace imglib {

// Bytes that always hold the conversion of a text of length bytes, NUL
// included: at worst every byte becomes the three bytes of U+FFFD.
constexpr std::size_t modifiedUtf8Capacity(std::size_t length) { return 3 * length + 1; }

// Writes text as valid modified UTF-8 into out, NUL-terminated: valid
// UTF-8 is copied unchanged, a 4-byte sequence becomes its surrogate pair
// (three bytes each), and every byte that is not part of a valid sequence
// becomes U+FFFD. When out cannot hold the whole conversion, out holds the
// empty text and the result is false.
bool toModifiedUtf8(const char *text, char *out, std::size_t outSize) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_BINDING_MODIFIED_UTF8_H
