// The native method of com.quorvel.imagelib.ExifNative that names the
// app's journal folder for every rewrite of the process, by path and
// through descriptors alike.
#include <jni.h>

#include <string>

#include "failure_reason.h"
#include "java_path.h"
#include "journal_folder.h"

extern "C" {

// dir null: back to the per-user default. False (a Java false) when dir
// holds U+0000, which no folder's name can: the folder stays as it was.
JNIEXPORT jboolean JNICALL Java_com_quorvel_imagelib_ExifNative_setJournalFolder(JNIEnv *env, jclass /*cls*/,
                                                                                 jstring dir) {
    try {
        if (dir == nullptr) {
            imglib::setJournalFolder(std::string());
            return JNI_TRUE;
        }
        imglib::JavaPath path = imglib::javaPath(env, dir);
        if (path.status != imglib::JavaPath::Usable) return JNI_FALSE;
        imglib::setJournalFolder(path.utf8);
        return JNI_TRUE;
    } catch (...) {
        return JNI_FALSE;
    }
}

}  // extern "C"
