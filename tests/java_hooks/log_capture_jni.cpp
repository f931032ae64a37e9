// Test-only native side of com.quorvel.imagelib.LogCapture: collects what
// the library hands to the Android log in this process, through liblog's
// logger hook, so that Java tests can assert priority, tag and text.
#include <android/log.h>
#include <jni.h>

#include <mutex>
#include <string>

namespace {

std::mutex g_mutex;
std::string g_lines;  // "priority<TAB>tag<TAB>text\n" per line

void captureLogger(const struct __android_logger_data *data, const char *message) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines += std::to_string(data->priority);
    g_lines += '\t';
    g_lines += data->tag ? data->tag : "";
    g_lines += '\t';
    g_lines += message ? message : "";
    g_lines += '\n';
}

}  // namespace

extern "C" {

JNIEXPORT void JNICALL Java_com_quorvel_imagelib_LogCapture_install(JNIEnv *, jclass) {
    __android_log_set_logger(captureLogger);
    __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
    std::lock_guard<std::mutex> lock(g_mutex);
    g_lines.clear();
}

// Returns the captured lines as bytes, so that any byte in a message
// survives; the Java side decodes them.
JNIEXPORT jbyteArray JNICALL Java_com_quorvel_imagelib_LogCapture_drain(JNIEnv *env, jclass) {
    std::string taken;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        taken.swap(g_lines);
    }
    jbyteArray out = env->NewByteArray(static_cast<jsize>(taken.size()));
    if (out != nullptr) {
        env->SetByteArrayRegion(out, 0, static_cast<jsize>(taken.size()),
                                reinterpret_cast<const jbyte *>(taken.data()));
    }
    return out;
}

}  // extern "C"
