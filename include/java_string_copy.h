/* A copy of a Java string's bytes as the VM hands them out (modified
 * UTF-8), for callers that keep the handle layer's use of them. Exported
 * under its bare name. Paths for the file system are converted to standard
 * UTF-8 instead, inside the library. */
#ifndef IMAGELIB_JAVA_STRING_COPY_H
#define IMAGELIB_JAVA_STRING_COPY_H

#include <jni.h>

#include "imagelib_export.h"

/* A NUL-terminated copy of the string's modified UTF-8 bytes, allocated
 * with array new and owned by the caller; null when the VM gives no
 * characters or memory runs out, and for a null env or string. */
IMGLIB_API char *allocAndConvertString(JNIEnv *env, jstring &str);

#endif /* IMAGELIB_JAVA_STRING_COPY_H */
