// A small stand-in for the JNI environment: enough of the function table for
// the library's string calls (GetStringUTFChars, ReleaseStringUTFChars,
// GetStringUTFLength, NewStringUTF) and array calls (New/Set/GetByteArrayRegion, NewIntArray,
// SetIntArrayRegion, GetArrayLength), with counts so tests can check that
// every string handed out is handed back, and a VM that runs out of memory
// for arrays: it then gives null, "throws", and counts every later call
// made while that exception is pending.
#ifndef IMAGELIB_TESTS_FAKE_JNI_H
#define IMAGELIB_TESTS_FAKE_JNI_H

#include <jni.h>

#include <deque>
#include <string>
#include <vector>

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

    // A Java byte[] holding these bytes.
    jbyteArray byteArray(const std::vector<unsigned char> &bytes);
    // The elements of an array this environment made, or null when the
    // value is not one of its arrays.
    const std::vector<unsigned char> *bytes(jbyteArray a) const;
    const std::vector<jint> *ints(jintArray a) const;

    // From now on NewByteArray and NewIntArray give null with an
    // OutOfMemoryError pending, as a VM out of memory does.
    void failNewArrays() { failArrays_ = true; }
    bool exceptionPending() const { return pending_; }
    // JNI calls made while an exception was pending (misuse).
    int callsWhilePending() const { return callsWhilePending_; }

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
    static jsize JNICALL getStringUTFLength(JNIEnv *, jstring);
    static jbyteArray JNICALL newByteArray(JNIEnv *, jsize);
    static jintArray JNICALL newIntArray(JNIEnv *, jsize);
    static jsize JNICALL getArrayLength(JNIEnv *, jarray);
    static void JNICALL setByteArrayRegion(JNIEnv *, jbyteArray, jsize, jsize, const jbyte *);
    static void JNICALL getByteArrayRegion(JNIEnv *, jbyteArray, jsize, jsize, jbyte *);
    static void JNICALL setIntArrayRegion(JNIEnv *, jintArray, jsize, jsize, const jint *);
    // Counts a call made while an exception is pending.
    static void noteCall();

    struct FakeArray {
        std::vector<unsigned char> bytes;
        std::vector<jint> ints;
    };
    FakeArray *array(void *a);
    const FakeArray *array(const void *a) const;

    JNINativeInterface_ table_{};
    JNIEnv env_{};
    std::deque<FakeString> strings_;
    std::deque<FakeArray> arrays_;
    bool failArrays_ = false;
    bool pending_ = false;
    int callsWhilePending_ = 0;
    int gets_ = 0;
    int releases_ = 0;
    int invalidNewStrings_ = 0;
};

// True when bytes are valid modified UTF-8 (no NUL, no 4-byte forms, no
// overlong forms), as NewStringUTF requires.
bool isModifiedUtf8(const std::string &bytes);

#endif
