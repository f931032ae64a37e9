/* JPEG layer: the process-wide section table, the segment reader, the
 * writer and the rewrite of a file's EXIF block. Exported under bare names.
 *
 * The table is process-wide; ModifyExif serialises its own use of it (a
 * rewrite in place reads into a table of its own and leaves this one
 * alone), the lower-level functions expect one caller at a time. */
#ifndef IMAGELIB_JPEG_LAYER_H
#define IMAGELIB_JPEG_LAYER_H

#include <libexif/exif-data.h>
#include <stdio.h>

#include "imagelib_export.h"

/* Read-mode bits. */
#define READ_META 1       /* keep EXIF and XMP APP1, APP13 and the first COM */
#define READ_IMAGE_DATA 2 /* hold everything behind SOS as one section */

/* Pseudo segment types. */
#define IMAGE_DATA_MARKER 0x123 /* the data behind SOS */
#define XMP_MARKER 0x10E1       /* an APP1 whose payload begins with "http:" */

typedef struct {
    unsigned char *Data; /* length field and payload (malloc) */
    int Type;            /* marker code, or a pseudo type */
    int Offset;          /* file position of Data[0] */
    int Size;            /* bytes at Data */
} Section_t;

#ifdef __cplusplus
extern "C" {
#endif

IMGLIB_API void ResetJpgfile(void);
IMGLIB_API void CheckSectionsAllocated(void);
IMGLIB_API void DiscardData(void);

IMGLIB_API int ReadJpegSections(FILE *infile, int mode);
IMGLIB_API int ReadJpegFile(const char *path, int mode);

IMGLIB_API int WriteJpegFile(const char *path, ExifData *exifData);

IMGLIB_API int saveJPGFile(const char *path, const char *outputPath, ExifData *exifData);
IMGLIB_API int ModifyExif(const char *path, const char *outputPath, ExifData *exifData);

#ifdef __cplusplus
}
#endif

#endif /* IMAGELIB_JPEG_LAYER_H */
