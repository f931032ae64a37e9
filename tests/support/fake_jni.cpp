#include "fake_jni.h"

#include <cstdlib>
#include <cstring>

FakeJni *FakeJni::current_ = nullptr;

FakeJni::FakeJni() {
    table_.GetStringUTFChars = &FakeJni::getStringUTFChars;
    table_.ReleaseStringUTFChars = &FakeJni::releaseStringUTFChars;
    table_.NewStringUTF = &FakeJni::newStringUTF;
    env_.functions = &table_;
    current_ = this;
}

FakeJni::~FakeJni() { current_ = nullptr; }

jstring FakeJni::string(const std::string &modifiedUtf8) {
    strings_.push_back(FakeString{modifiedUtf8, false});
    return reinterpret_cast<jstring>(&strings_.back());
}

jstring FakeJni::stringWithoutChars() {
    strings_.push_back(FakeString{"", true});
    return reinterpret_cast<jstring>(&strings_.back());
}

const std::string *FakeJni::text(jstring s) const {
    for (const FakeString &f : strings_) {
        if (reinterpret_cast<jstring>(const_cast<FakeString *>(&f)) == s) return &f.bytes;
    }
    return nullptr;
}

const char *JNICALL FakeJni::getStringUTFChars(JNIEnv *, jstring s, jboolean *isCopy) {
    if (isCopy != nullptr) *isCopy = JNI_TRUE;
    FakeString *f = reinterpret_cast<FakeString *>(s);
    if (f->noChars) return nullptr;
    ++current_->gets_;
    // A fresh heap copy, so that a read past its end or a use after release
    // shows under the sanitizers and valgrind.
    char *chars = static_cast<char *>(std::malloc(f->bytes.size() + 1));
    std::memcpy(chars, f->bytes.c_str(), f->bytes.size() + 1);
    return chars;
}

void JNICALL FakeJni::releaseStringUTFChars(JNIEnv *, jstring, const char *chars) {
    ++current_->releases_;
    std::free(const_cast<char *>(chars));
}

jstring JNICALL FakeJni::newStringUTF(JNIEnv *, const char *bytes) {
    if (bytes == nullptr) return nullptr;
    std::string s(bytes);
    if (!isModifiedUtf8(s)) ++current_->invalidNewStrings_;
    return current_->string(s);
}

bool isModifiedUtf8(const std::string &bytes) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes.data());
    std::size_t n = bytes.size(), i = 0;
    while (i < n) {
        unsigned char c = p[i];
        if (c == 0) return false;
        if (c < 0x80) {
            ++i;
        } else if ((c & 0xE0) == 0xC0) {
            if (i + 1 >= n || (p[i + 1] & 0xC0) != 0x80) return false;
            unsigned cp = ((c & 0x1Fu) << 6) | (p[i + 1] & 0x3Fu);
            if (cp < 0x80 && cp != 0) return false;  // overlong, except C0 80 for NUL
            i += 2;
        } else if ((c & 0xF0) == 0xE0) {
            if (i + 2 >= n || (p[i + 1] & 0xC0) != 0x80 || (p[i + 2] & 0xC0) != 0x80) return false;
            unsigned cp = ((c & 0x0Fu) << 12) | ((p[i + 1] & 0x3Fu) << 6) | (p[i + 2] & 0x3Fu);
            if (cp < 0x800) return false;
            i += 3;
        } else {
            return false;  // 4-byte forms and stray continuation bytes
        }
    }
    return true;
}
