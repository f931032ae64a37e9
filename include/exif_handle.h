/* Handle layer: the record behind every Java handle, read and modify
 * handles, and typed access to one tag of one IFD.
 *
 * These are ordinary C++ functions (their symbols carry their parameter
 * types); the Java entry points in image_lib_natives.h forward to them. */
#ifndef IMAGELIB_EXIF_HANDLE_H
#define IMAGELIB_EXIF_HANDLE_H

#include <jni.h>
#include <libexif/exif-data.h>
#include <stdint.h>

#include "imagelib_export.h"
/* getIfd and allocAndConvertString were declared here once: programs that
 * use them through this header keep compiling. */
#include "ifd_selector.h"
#include "java_string_copy.h"

/* Signature words of a live record. */
#define EXIF_HANDLE_SIGN_HEAD 0x45584946u /* "EXIF" */
#define EXIF_HANDLE_SIGN_TAIL 0x48444C45u /* "HDLE" */

typedef struct {
    uint32_t signHead;  /* EXIF_HANDLE_SIGN_HEAD while live, 0 once released */
    char *filePath;     /* owned (array new), or null */
    ExifData *exifData; /* owned (exif_data_free), or null */
    uint32_t signTail;  /* EXIF_HANDLE_SIGN_TAIL while live, 0 once released */
} EXIF_HANDLE;

/* Handle record. A handle is a 32-bit value that names a record; it is not
 * the record's address. handleToRecord gives the live record that a handle
 * names, or null for 0, a stale or a forged value. checkSign gives 1 only for
 * a pointer to a live record with both signature words, and releaseResource
 * frees only such a record (after any call that is using it has returned);
 * any other pointer is refused without reading the memory it names. */
IMGLIB_API EXIF_HANDLE *handleToRecord(jint handle);
IMGLIB_API int checkSign(EXIF_HANDLE *handle);
IMGLIB_API void releaseResource(JNIEnv *env, EXIF_HANDLE *handle);

/* Read handles. */
IMGLIB_API jint readExifDataBegin(JNIEnv *env, jobject obj, jstring path);
IMGLIB_API jint readExifDataEnd(JNIEnv *env, jobject obj, jint handle);

/* Tag readers. The IFD selector is 0 IFD0, 1 EXIF, 2 Interoperability,
 * 3 GPS, 4 IFD1 (ifd_selector.h). */
IMGLIB_API jstring getExifTagString(JNIEnv *env, jobject obj, jint handle, jint ifd, jint tag);
IMGLIB_API jint getExifTagInt(JNIEnv *env, jobject obj, jint handle, jint ifd, jint tag);
IMGLIB_API float getExifTagFloat(JNIEnv *env, jobject obj, jint handle, jint ifd, jint tag);
IMGLIB_API double getExifTagDouble(JNIEnv *env, jobject obj, jint handle, jint ifd, jint tag);

/* Tag writers. */
IMGLIB_API jint setExifTagString(JNIEnv *env, jobject obj, jint handle, jint ifd, jint tag,
                                 jstring value);
IMGLIB_API jint setExifTagInt(JNIEnv *env, jobject obj, jint handle, jint ifd, jint tag,
                              jint value);

/* Modify handles. */
IMGLIB_API jint modifyExifDataBegin(JNIEnv *env, jobject obj, jstring path);
IMGLIB_API jint modifyExifDataEnd(JNIEnv *env, jobject obj, jint handle, jstring path);

#endif /* IMAGELIB_EXIF_HANDLE_H */
