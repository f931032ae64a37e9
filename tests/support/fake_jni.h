// A small stand-in for the JNI environment: enough of the function table for
// the library's string calls (GetStringUTFChars, ReleaseStringUTFChars,
// NewStringUTF), with counts so tests can check that every string handed out
// is handed back.
#ifndef IMAGELIB_TESTS_FAKE_JNI_H
#define IMAGELIB_TESTS_FAKE_JNI_H

#include <jni.h>

#include <deque>
#include <string>

class FakeJni {
public:
    FakeJni();
    ~FakeJni();
    FakeJni(const FakeJni &) = delete;
    FakeJni &operator=(const FakeJni &) = delete;

    JNIEnv *env() { return &env_; }

    // A Java string whose modified UTF-8 form is these bytes.
    jstring string(const std::string &modifiedUtf8);
    // A Java string for which the VM gives no characters.
    jstring stringWithoutChars();

    // What NewStringUTF was given for a string it made, or null when it is
    // not one of this environment's strings.
    const std::string *text(jstring s) const;

    int charsHandedOut() const { return gets_; }
    int charsHandedBack() const { return releases_; }
    // NewStringUTF calls whose bytes were not valid modified UTF-8.
    int invalidNewStrings() const { return invalidNewStrings_; }

private:
    struct FakeString {
        std::string bytes;
        bool noChars = false;
    };
    static FakeJni *current_;
    static const char *JNICALL getStringUTFChars(JNIEnv *, jstring, jboolean *);
    static void JNICALL releaseStringUTFChars(JNIEnv *, jstring, const char *);
    static jstring JNICALL newStringUTF(JNIEnv *, const char *);

    JNINativeInterface_ table_{};
    JNIEnv env_{};
    std::deque<FakeString> strings_;
    int gets_ = 0;
    int releases_ = 0;
    int invalidNewStrings_ = 0;
};

// True when bytes are valid modified UTF-8 (no NUL, no 4-byte forms, no
// overlong forms), as NewStringUTF requires.
bool isModifiedUtf8(const std::string &bytes);

#endif
