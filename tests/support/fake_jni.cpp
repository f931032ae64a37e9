/*
 * Stands in for the JVM: a JNIEnv whose function table points at static functions that work on
 * strings and arrays held by a FakeJni. Those functions get no object pointer, so they reach the
 * state through current_, which the constructor sets and the destructor clears; one FakeJni should
 * therefore live at a time. The handles given out are addresses of stored elements cast to JNI
 * types. Counters record borrowed and released chars, calls made while an exception is pending and
 * badly encoded new strings, for tests to check.
 */
#include "fake_jni.h"

#include <cstdlib>
#include <cstring>

FakeJni *FakeJni::current_ = nullptr;

FakeJni::FakeJni() {
    table_.GetStringUTFChars = &FakeJni::getStringUTFChars;
    table_.ReleaseStringUTFChars = &FakeJni::releaseStringUTFChars;
    table_.NewStringUTF = &FakeJni::newStringUTF;
    table_.GetStringUTFLength = &FakeJni::getStringUTFLength;
    table_.NewByteArray = &FakeJni::newByteArray;
    table_.NewIntArray = &FakeJni::newIntArray;
    table_.GetArrayLength = &FakeJni::getArrayLength;
    table_.SetByteArrayRegion = &FakeJni::setByteArrayRegion;
    table_.GetByteArrayRegion = &FakeJni::getByteArrayRegion;
    table_.SetIntArrayRegion = &FakeJni::setIntArrayRegion;
    env_.functions = &table_;
    current_ = this;
}

FakeJni::~FakeJni() { current_ = nullptr; }

jstring FakeJni::string(const std::string &modifiedUtf8) {
    // The element's address becomes the jstring, so strings_ must keep its elements in place as it
    // grows.
    strings_.push_back(FakeString{modifiedUtf8, false});
    return reinterpret_cast<jstring>(&strings_.back());
}

jstring FakeJni::stringWithoutChars() {
    strings_.push_back(FakeString{"", true});
    return reinterpret_cast<jstring>(&strings_.back());
}

// Compares addresses without following the handle, so a jstring that this object did not make
// gives null.
const std::string *FakeJni::text(jstring s) const {
    for (const FakeString &f : strings_) {
        if (reinterpret_cast<jstring>(const_cast<FakeString *>(&f)) == s) return &f.bytes;
    }
    return nullptr;
}

jsize JNICALL FakeJni::getStringUTFLength(JNIEnv *, jstring s) {
    noteCall();
    // The length is in bytes of modified UTF-8, not in characters: U+0000 stored as C0 80 counts
    // as 2.
    return static_cast<jsize>(reinterpret_cast<FakeString *>(s)->bytes.size());
}

jbyteArray FakeJni::byteArray(const std::vector<unsigned char> &bytes) {
    // A FakeArray has room for bytes and for ints; a byte array leaves the ints empty, which
    // getArrayLength relies on.
    arrays_.push_back(FakeArray{bytes, {}});
    return reinterpret_cast<jbyteArray>(&arrays_.back());
}

FakeJni::FakeArray *FakeJni::array(void *a) {
    for (FakeArray &f : arrays_) {
        if (&f == a) return &f;
    }
    return nullptr;
}

const FakeJni::FakeArray *FakeJni::array(const void *a) const {
    for (const FakeArray &f : arrays_) {
        if (&f == a) return &f;
    }
    return nullptr;
}

const std::vector<unsigned char> *FakeJni::bytes(jbyteArray a) const {
    const FakeArray *f = array(a);
    return f != nullptr ? &f->bytes : nullptr;
}

const std::vector<jint> *FakeJni::ints(jintArray a) const {
    const FakeArray *f = array(a);
    return f != nullptr ? &f->ints : nullptr;
}

// Counts a call made after a failed array allocation has left an exception pending.
void FakeJni::noteCall() {
    if (current_->pending_) ++current_->callsWhilePending_;
}

jbyteArray JNICALL FakeJni::newByteArray(JNIEnv *, jsize length) {
    noteCall();
    // A failure behaves like a thrown Java exception: null comes back and pending_ is set. As
    // noteCall ran before this, the failing call does not count itself.
    if (current_->failArrays_ || length < 0) {
        current_->pending_ = true;
        return nullptr;
    }
    current_->arrays_.push_back(FakeArray{std::vector<unsigned char>(static_cast<std::size_t>(length)), {}});
    return reinterpret_cast<jbyteArray>(&current_->arrays_.back());
}

jintArray JNICALL FakeJni::newIntArray(JNIEnv *, jsize length) {
    noteCall();
    if (current_->failArrays_ || length < 0) {
        current_->pending_ = true;
        return nullptr;
    }
    current_->arrays_.push_back(FakeArray{{}, std::vector<jint>(static_cast<std::size_t>(length))});
    return reinterpret_cast<jintArray>(&current_->arrays_.back());
}

jsize JNICALL FakeJni::getArrayLength(JNIEnv *, jarray a) {
    noteCall();
    FakeArray *f = current_->array(a);
    // Nonempty ints mark an int array. An int array of length 0 falls through to its bytes, which
    // are empty too, so the answer is still 0.
    return static_cast<jsize>(f->ints.empty() ? f->bytes.size() : f->ints.size());
}

void JNICALL FakeJni::setByteArrayRegion(JNIEnv *, jbyteArray a, jsize start, jsize length,
                                         const jbyte *from) {
    noteCall();
    FakeArray *f = current_->array(a);
    // The handle must come from this object and the range must lie inside the array, as a plain
    // memcpy does the work.
    std::memcpy(f->bytes.data() + start, from, static_cast<std::size_t>(length));
}

void JNICALL FakeJni::getByteArrayRegion(JNIEnv *, jbyteArray a, jsize start, jsize length,
                                         jbyte *to) {
    noteCall();
    FakeArray *f = current_->array(a);
    std::memcpy(to, f->bytes.data() + start, static_cast<std::size_t>(length));
}

void JNICALL FakeJni::setIntArrayRegion(JNIEnv *, jintArray a, jsize start, jsize length,
                                        const jint *from) {
    noteCall();
    FakeArray *f = current_->array(a);
    // start counts elements, because data() is a jint pointer, while memcpy wants bytes: start 2
    // and length 3 write 12 bytes over elements 2 to 4.
    std::memcpy(f->ints.data() + start, from, static_cast<std::size_t>(length) * sizeof(jint));
}

const char *JNICALL FakeJni::getStringUTFChars(JNIEnv *, jstring s, jboolean *isCopy) {
    if (isCopy != nullptr) *isCopy = JNI_TRUE;
    FakeString *f = reinterpret_cast<FakeString *>(s);
    // Returns before gets_ goes up, since a null result leaves the caller nothing to release.
    if (f->noChars) return nullptr;
    ++current_->gets_;
    // A fresh heap copy, so that a read past its end or a use after release
    // shows under the sanitizers and valgrind.
    char *chars = static_cast<char *>(std::malloc(f->bytes.size() + 1));
    // The extra byte copies the terminator, which C callers need to find the end.
    std::memcpy(chars, f->bytes.c_str(), f->bytes.size() + 1);
    return chars;
}

// Frees what getStringUTFChars took from malloc; tests compare releases_ with gets_ to find a
// missing or surplus release.
void JNICALL FakeJni::releaseStringUTFChars(JNIEnv *, jstring, const char *chars) {
    ++current_->releases_;
    std::free(const_cast<char *>(chars));
}

jstring JNICALL FakeJni::newStringUTF(JNIEnv *, const char *bytes) {
    if (bytes == nullptr) return nullptr;
    std::string s(bytes);
    // A badly encoded string is counted but still stored, so the test can look at its bytes as
    // well.
    if (!isModifiedUtf8(s)) ++current_->invalidNewStrings_;
    return current_->string(s);
}

// Walks the bytes one sequence at a time, checking that a sequence fits in the string before
// reading its later bytes. An empty string is valid.
bool isModifiedUtf8(const std::string &bytes) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(bytes.data());
    std::size_t n = bytes.size(), i = 0;
    while (i < n) {
        unsigned char c = p[i];
        // A raw zero byte is refused because modified UTF-8 writes U+0000 as C0 80.
        if (c == 0) return false;
        if (c < 0x80) {
            ++i;
        } else if ((c & 0xE0) == 0xC0) {
            if (i + 1 >= n || (p[i + 1] & 0xC0) != 0x80) return false;
            // C3 A9 gives 0xE9 and passes; C1 81 gives 0x41, which fits in one byte, and is
            // refused.
            unsigned cp = ((c & 0x1Fu) << 6) | (p[i + 1] & 0x3Fu);
            if (cp < 0x80 && cp != 0) return false;  // overlong, except C0 80 for NUL
            i += 2;
        } else if ((c & 0xF0) == 0xE0) {
            if (i + 2 >= n || (p[i + 1] & 0xC0) != 0x80 || (p[i + 2] & 0xC0) != 0x80) return false;
            // Surrogate halves pass, as modified UTF-8 writes each as its own sequence: ED A0 BD
            // gives 0xD83D. Values below 0x800 have a shorter form and are refused, such as E0 80
            // 80, which gives 0.
            unsigned cp = ((c & 0x0Fu) << 12) | ((p[i + 1] & 0x3Fu) << 6) | (p[i + 2] & 0x3Fu);
            if (cp < 0x800) return false;
            i += 3;
        } else {
            return false;  // 4-byte forms and stray continuation bytes
        }
    }
    return true;
}
