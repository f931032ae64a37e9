// A JNIEnv for one thread, as the VM gives each thread its own: the string
// calls that the library makes, with counts to show that every string
// handed out comes back. (FakeJni serves one thread only.) A test may slow
// NewStringUTF down to catch a call in the middle.
#ifndef IMAGELIB_TESTS_THREAD_JNI_H
#define IMAGELIB_TESTS_THREAD_JNI_H

#include <jni.h>

#include <deque>
#include <functional>
#include <string>

struct ThreadJni {
    JNIEnv env{};  // first, so that the JNIEnv* the library passes back finds the rest
    JNINativeInterface_ table{};
    std::deque<std::string> strings;
    int handedOut = 0;
    int handedBack = 0;
    // Runs inside every NewStringUTF, before the string is made.
    std::function<void()> onNewString;

    ThreadJni();
    ThreadJni(const ThreadJni &) = delete;
    ThreadJni &operator=(const ThreadJni &) = delete;

    jstring string(const std::string &text);
    std::string text(jstring s) const;
};

#endif
