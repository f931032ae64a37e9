// File paths from Java. The VM hands a string's characters out as modified
// UTF-8, where a character outside the Basic Multilingual Plane is its two
// UTF-16 halves, each as its own three-byte sequence, and U+0000 is C0 80.
// The file system wants the UTF-8 that every other program writes, so a
// path is converted before it reaches it; other strings keep the VM's bytes
// (allocAndConvertString, java_string_copy.h).
#ifndef IMAGELIB_BINDING_JAVA_PATH_H
#define IMAGELIB_BINDING_JAVA_PATH_H

#include <jni.h>

#include <string>

namespace imglib {

// Converts a path's modified UTF-8 into out: each surrogate pair becomes
// the four-byte sequence of its character, and every other byte is kept
// as it is (four-byte sequences, which some VMs hand out, among them).
// False, with out empty, when the path holds U+0000: no file can have that
// name, and cutting the name there would name another file.
bool pathFromModifiedUtf8(const char *modifiedUtf8, std::string &out);

struct JavaPath {
    enum Status {
        Usable,    // utf8 holds the path (possibly empty)
        NoChars,   // the VM gave no characters, or memory ran out
        HoldsNul,  // the path holds U+0000; logged
    };
    Status status;
    std::string utf8;
};

// The path that a Java string names, for the file system. A null env or
// string gives NoChars. A path holding U+0000 logs
// "NG - filePath holds U+0000." at error priority.
JavaPath javaPath(JNIEnv *env, jstring path) noexcept;

// The path that a Java string names, for an open or a commit of the Java
// API: false, with the reason noted, for no string (NoSuchFile), no env or
// no characters from the VM (IoError), or a path holding U+0000
// (NoSuchFile, logged as above). Logs nothing else.
bool pathForJavaApi(JNIEnv *env, jstring path, std::string *utf8) noexcept;

}  // namespace imglib

#endif  // IMAGELIB_BINDING_JAVA_PATH_H
