/*
 * Copies a Java string's modified UTF-8, NUL included, into a new[] buffer that the caller must
 * delete[]; null means a null argument, no characters or no memory.
 */
#include <cstring>
#include <new>

#include "java_string_copy.h"

char *allocAndConvertString(JNIEnv *env, jstring &str) {
    if (env == nullptr || str == nullptr) {
        return nullptr;
    }
    const char *chars = env->GetStringUTFChars(str, nullptr);
    if (chars == nullptr) {
        return nullptr;
    }
    std::size_t length = std::strlen(chars);
    char *copy = new (std::nothrow) char[length + 1];
    if (copy != nullptr) {
        std::memcpy(copy, chars, length + 1);
    }
    env->ReleaseStringUTFChars(str, chars);
    return copy;
}
