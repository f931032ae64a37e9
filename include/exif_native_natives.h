/* The native methods of com.quorvel.imagelib.ExifNative, which the Java
 * reader and editor use beside ImageLib's seven: opening a handle with a
 * reason when it fails, whole entries as bytes, the list of tags, the
 * thumbnail, typed writes and libexif's tag names. Handles are ImageLib's.
 *
 * IFDs are named by ImageLib's selectors: 0 IFD0, 1 EXIF, 2
 * Interoperability, 3 GPS, 4 IFD1. Failure reasons are ExifNative.REASON_*.
 * No call lets an exception out; a JNI failure (no memory for an array)
 * gives null with the VM's exception pending. */
#ifndef IMAGELIB_EXIF_NATIVE_NATIVES_H
#define IMAGELIB_EXIF_NATIVE_NATIVES_H

#include <jni.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A read handle: the file's EXIF data, or none for a JPEG without EXIF;
 * 0 when no handle was opened, lastFailure then says why. */
JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_openReader(JNIEnv *env, jclass cls,
                                                                       jstring path);
/* A modify handle: the file's tags, or none for a JPEG without EXIF, a
 * missing file or an empty path; 0 (with the reason) for something other
 * than a regular file or a file that cannot be read. */
JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_openEditor(JNIEnv *env, jclass cls,
                                                                       jstring path);
/* Ends a handle without writing anything: 0, or -3 for an invalid handle. */
JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_close(JNIEnv *env, jclass cls,
                                                                  jint handle);
/* Writes the handle's tags into the file and ends the handle whatever the
 * result: into the photo read at that very path its edits, everything else
 * kept (the photo as it stands under the lock, not compared with the
 * open); 0, else the reason; -3 for an invalid handle. */
JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_commit(JNIEnv *env, jclass cls,
                                                                   jint handle, jstring path);
/* Why this thread's last failed call failed; 0 when none did. */
JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_lastFailure(JNIEnv *env, jclass cls);

/* Commit that keeps the handle live when the write fails; 0 or the reason. */
JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_commitKeeping(JNIEnv *env, jclass cls,
                                                                          jint handle, jstring path);

/* What the last failure was about beside the photo (a folder), or null. */
JNIEXPORT jstring JNICALL Java_com_quorvel_imagelib_ExifNative_lastFailureDetail(JNIEnv *env,
                                                                                jclass cls);
/* format (1 byte), components (4 bytes, big-endian), then the components
 * each in big-endian order; null when there is no such entry. */
JNIEXPORT jbyteArray JNICALL Java_com_quorvel_imagelib_ExifNative_getEntry(JNIEnv *env,
                                                                           jclass cls,
                                                                           jint handle, jint ifd,
                                                                           jint tag);
/* (ifd << 16) | tag of every entry, IFD by IFD in selector order, each
 * IFD's entries as stored; null for an invalid handle. */
JNIEXPORT jintArray JNICALL Java_com_quorvel_imagelib_ExifNative_listTags(JNIEnv *env,
                                                                          jclass cls,
                                                                          jint handle);
/* The thumbnail's bytes; null when there is none. */
JNIEXPORT jbyteArray JNICALL Java_com_quorvel_imagelib_ExifNative_getThumbnail(JNIEnv *env,
                                                                               jclass cls,
                                                                               jint handle);
/* Creates or replaces an entry from big-endian components: 0 stored, -1
 * refused (nothing changed), -3 invalid handle. */
JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_setEntry(JNIEnv *env, jclass cls,
                                                                     jint handle, jint ifd,
                                                                     jint tag, jint format,
                                                                     jint components,
                                                                     jbyteArray data);
/* Stores value into the first component of an integer entry, adding the
 * entry when it is absent, as ImageLib's setExifTagInt does: 0, -1
 * refused, -3 invalid handle. */
JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_setInt(JNIEnv *env, jclass cls,
                                                                   jint handle, jint ifd, jint tag,
                                                                   jint value);
/* 0 when the entry is gone (or was not there), -3 for an invalid handle. */
JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_removeEntry(JNIEnv *env, jclass cls,
                                                                        jint handle, jint ifd,
                                                                        jint tag);
/* Takes the thumbnail and IFD1 out: 0 (also when there was none), -3 for
 * an invalid handle. */
JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_removeThumbnail(JNIEnv *env, jclass cls,
                                                                            jint handle);
/* (ifd << 24) | (format << 16) | tag of a tag libexif knows by name; -1
 * for any other name. */
JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_tagByName(JNIEnv *env, jclass cls,
                                                                      jstring name);
/* libexif's name of the tag in the IFD, or null. */
JNIEXPORT jstring JNICALL Java_com_quorvel_imagelib_ExifNative_tagName(JNIEnv *env, jclass cls,
                                                                       jint ifd, jint tag);

/* 0 when the handle's block is big-endian, 1 little-endian, -3 for an
 * invalid handle or one without data. */
JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_byteOrder(JNIEnv *env, jclass cls,
                                                                      jint handle);
/* {offset from the file start, length} of a stored value of a reader, or
 * null. */
JNIEXPORT jlongArray JNICALL Java_com_quorvel_imagelib_ExifNative_valueRange(JNIEnv *env, jclass cls,
                                                                            jint handle, jint ifd,
                                                                            jint tag);
/* The stored main XMP packet of a reader, or null. */
JNIEXPORT jbyteArray JNICALL Java_com_quorvel_imagelib_ExifNative_getXmp(JNIEnv *env, jclass cls,
                                                                         jint handle);
/* The XMP packet that a commit of the modify handle writes: 0 kept, -1
 * refused (too large for one APP1, or null), -3 invalid handle. */
JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_setXmp(JNIEnv *env, jclass cls,
                                                                   jint handle, jbyteArray packet);

/* Photos handed over as descriptors (journalDir: where a rewrite through
 * the descriptor keeps its journal; null for the folder set for the
 * process). A read or modify handle on the photo open at fd, read without
 * moving its position; 0 when none was opened, lastFailure then says why. */
JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_openReaderFd(JNIEnv *env, jclass cls,
                                                                         jint fd, jstring journalDir);
JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_openEditorFd(JNIEnv *env, jclass cls,
                                                                         jint fd, jstring journalDir);
/* Writes the handle's tags into the photo it was opened from (its
 * descriptor, else the path ImageLib's open kept): 0, else the reason; -3
 * for an invalid handle. commitToOrigin ends the handle whatever the
 * result; commitToOriginKeeping keeps it, and leaves a photo alone that
 * someone else changed since the open. */
JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_commitToOrigin(JNIEnv *env, jclass cls,
                                                                           jint handle,
                                                                           jstring journalDir);
JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_commitToOriginKeeping(JNIEnv *env,
                                                                                  jclass cls,
                                                                                  jint handle,
                                                                                  jstring journalDir);
/* One photo of ExifReader.scan: opened (at path, or on fd without moving
 * its position), the entries of keys ((ifd << 16) | tag) written in
 * getEntry's layout into out from outAt, closed; no handle is issued.
 * slots[slotAt] gets 1 (opened, big-endian or no block), 3 (opened,
 * little-endian) or minus the reason; the slots behind it each key's entry
 * index in out or -1. The bytes written; -1 when out has too little room
 * (slots[slotAt] then holds the bytes needed), -2 for arrays too short. */
JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_scanPath(JNIEnv *env, jclass cls, jstring path,
                                                                     jintArray keys, jbyteArray out,
                                                                     jint outAt, jintArray slots,
                                                                     jint slotAt);
JNIEXPORT jint JNICALL Java_com_quorvel_imagelib_ExifNative_scanDescriptor(JNIEnv *env, jclass cls, jint fd,
                                                                           jintArray keys, jbyteArray out,
                                                                           jint outAt, jintArray slots,
                                                                           jint slotAt);

#ifdef __cplusplus
}
#endif

#endif /* IMAGELIB_EXIF_NATIVE_NATIVES_H */
