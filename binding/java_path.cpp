#include "java_path.h"

#include <utility>

#include "failure_reason.h"
#include "imglib_log.h"

namespace imglib {
namespace {

bool inRange(unsigned char byte, unsigned char low, unsigned char high) {
    return byte >= low && byte <= high;
}

bool isContinuation(unsigned char byte) { return inRange(byte, 0x80, 0xBF); }

// The UTF-16 unit of the three-byte sequence ED xx yy at p when it is a
// surrogate whose second byte lies in [low, high], else 0.
unsigned surrogateAt(const unsigned char *p, unsigned char low, unsigned char high) {
    if (p[0] != 0xED || !inRange(p[1], low, high) || !isContinuation(p[2])) {
        return 0;
    }
    return 0xD000u | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
}

// Appends the four bytes of the character that a high and a low surrogate
// make together.
void appendPair(unsigned high, unsigned low, std::string &out) {
    unsigned codePoint = 0x10000u + ((high - 0xD800u) << 10) + (low - 0xDC00u);
    out += static_cast<char>(0xF0u | (codePoint >> 18));
    out += static_cast<char>(0x80u | ((codePoint >> 12) & 0x3Fu));
    out += static_cast<char>(0x80u | ((codePoint >> 6) & 0x3Fu));
    out += static_cast<char>(0x80u | (codePoint & 0x3Fu));
}

// The VM's characters for one string, handed back on leaving the scope.
class VmChars {
public:
    VmChars(JNIEnv *env, jstring s) : env_(env), s_(s), chars_(env->GetStringUTFChars(s, nullptr)) {}
    ~VmChars() {
        if (chars_ != nullptr) env_->ReleaseStringUTFChars(s_, chars_);
    }
    VmChars(const VmChars &) = delete;
    VmChars &operator=(const VmChars &) = delete;
    const char *get() const { return chars_; }

private:
    JNIEnv *env_;
    jstring s_;
    const char *chars_;
};

}  // namespace

bool pathFromModifiedUtf8(const char *modifiedUtf8, std::string &out) {
    out.clear();
    const unsigned char *p = reinterpret_cast<const unsigned char *>(modifiedUtf8);
    // Each test below stops at the first byte that fails, so none reads
    // past the NUL that ends the text.
    while (*p != 0) {
        if (p[0] == 0xC0 && p[1] == 0x80) {
            out.clear();
            return false;
        }
        unsigned high = surrogateAt(p, 0xA0, 0xAF);
        unsigned low = high != 0 ? surrogateAt(p + 3, 0xB0, 0xBF) : 0;
        if (low != 0) {
            appendPair(high, low, out);
            p += 6;
        } else {
            out += static_cast<char>(*p++);
        }
    }
    return true;
}

JavaPath javaPath(JNIEnv *env, jstring path) noexcept {
    if (env == nullptr || path == nullptr) {
        return {JavaPath::NoChars, {}};
    }
    try {
        VmChars chars(env, path);
        if (chars.get() == nullptr) {
            return {JavaPath::NoChars, {}};
        }
        JavaPath result{JavaPath::Usable, {}};
        if (!pathFromModifiedUtf8(chars.get(), result.utf8)) {
            IMGLIB_LOGE("NG - filePath holds U+0000.");
            noteFailure(FailureReason::NoSuchFile);  // no file can have that name
            result.status = JavaPath::HoldsNul;
        }
        return result;
    } catch (...) {  // out of memory for the converted path
        return {JavaPath::NoChars, {}};
    }
}

bool pathForJavaApi(JNIEnv *env, jstring path, std::string *utf8) noexcept {
    if (path == nullptr) {
        noteFailure(FailureReason::NoSuchFile);
        return false;
    }
    if (env == nullptr) {
        noteFailure(FailureReason::IoError);
        return false;
    }
    JavaPath converted = javaPath(env, path);
    if (converted.status == JavaPath::NoChars) {
        noteFailure(FailureReason::IoError);
        return false;
    }
    if (converted.status == JavaPath::HoldsNul) {
        return false;  // noted by javaPath
    }
    *utf8 = std::move(converted.utf8);
    return true;
}

}  // namespace imglib
