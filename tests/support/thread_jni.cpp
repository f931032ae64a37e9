/*
 * Fills a JNI function table whose string calls take std::string objects as jstrings. Each
 * callback casts its JNIEnv back to the ThreadJni around it to reach the strings and counters.
 */
#include "thread_jni.h"

#include <cstring>

ThreadJni::ThreadJni() {
    table.GetStringUTFChars = [](JNIEnv *e, jstring s, jboolean *isCopy) -> const char * {
        if (isCopy != nullptr) *isCopy = JNI_TRUE;
        ++reinterpret_cast<ThreadJni *>(e)->handedOut;
        const std::string *text = reinterpret_cast<const std::string *>(s);
        char *chars = new char[text->size() + 1];
        std::memcpy(chars, text->c_str(), text->size() + 1);
        return chars;
    };
    table.ReleaseStringUTFChars = [](JNIEnv *e, jstring, const char *chars) {
        ++reinterpret_cast<ThreadJni *>(e)->handedBack;
        delete[] chars;
    };
    table.NewStringUTF = [](JNIEnv *e, const char *bytes) -> jstring {
        ThreadJni *self = reinterpret_cast<ThreadJni *>(e);
        if (self->onNewString) self->onNewString();
        return self->string(bytes);
    };
    env.functions = &table;
}

jstring ThreadJni::string(const std::string &text) {
    strings.push_back(text);
    // A deque keeps references to its elements valid on push_back, so jstrings handed out earlier
    // stay usable; a vector could move them.
    return reinterpret_cast<jstring>(&strings.back());
}

std::string ThreadJni::text(jstring s) const {
    return s ? *reinterpret_cast<const std::string *>(s) : "(null)";
}
