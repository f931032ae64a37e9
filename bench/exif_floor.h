/* The floor of a gallery scan: the least a reader of a photo's Orientation,
 * DateTimeOriginal, OffsetTimeOriginal and GPS position can do. It opens the
 * file, reads (pread, no stdio) the JPEG segments up to the end of the
 * first EXIF APP1, walks IFD0, the EXIF IFD and the GPS IFD for those tags
 * alone, and closes the file. No allocation, no library but the C one.
 *
 * The benchmark measures the other readers against it, and its values are
 * what they must all give; tests/exif_floor_test.cpp checks them against
 * exiftool and on blocks of odd layouts.
 *
 * The values follow the rules the library's ExifReader states: an
 * integer-typed Orientation's first component; an ASCII text up to its
 * first NUL; a position only when GPSLatitude and GPSLongitude are three
 * RATIONALs each, their refs "N"/"S" and "E"/"W" (spaces around ignored),
 * and the degrees finite. Within a block the first entry of a tag counts,
 * and the pointers to the EXIF and GPS IFDs are the 4 bytes of their value
 * fields whatever type they are stored with (as libexif and
 * metadata-extractor read them). */
#ifndef IMAGELIB_BENCH_EXIF_FLOOR_H
#define IMAGELIB_BENCH_EXIF_FLOOR_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Longest text kept of a tag, without its NUL; longer texts are cut. */
#define FLOOR_TEXT_MAX 127

struct floor_tags {
    int has_orientation;
    int orientation;
    int has_date;
    char date[FLOOR_TEXT_MAX + 1];
    int has_offset;
    char offset[FLOOR_TEXT_MAX + 1];
    int has_position;
    double latitude;  /* decimal degrees, south negative */
    double longitude; /* decimal degrees, west negative */
};

/* Clears every value. */
void floor_clear(struct floor_tags *tags);

/* The tags of a TIFF block (an EXIF APP1's payload behind "Exif\0\0").
 * Returns 1 when it has a TIFF header, else 0 (and no tags). */
int floor_parse_tiff(const unsigned char *tiff, size_t size, struct floor_tags *tags);

/* The tags of the first EXIF APP1 of the JPEG open on fd, read from its
 * start with pread (the file position does not move). Returns 1 when the
 * file holds such a segment, 0 when it holds none (or is no JPEG), -1 on a
 * read error. */
int floor_read_fd(int fd, struct floor_tags *tags);

/* open, floor_read_fd, close. -1 when the file cannot be opened. */
int floor_read_path(const char *path, struct floor_tags *tags);

/* What a careful reader adds: fstat (a regular file only), a shared flock
 * (released by close), one fgetxattr of "user.imglib.journal" (a pending
 * rewrite's journal; its absence is the usual answer), then as
 * floor_read_path. -1 when the file cannot be opened, is not regular or
 * cannot be locked. */
int floor_read_path_safe(const char *path, struct floor_tags *tags);

/* The sign of a GPS ref: +1 for the positive letter alone ("N", "E"),
 * -1 for the negative one ("S", "W"), spaces around ignored; 0 for any
 * other text. */
int floor_ref_sign(const char *ref, char positive, char negative);

/* One line of text (no newline) that says the values: orientation, date,
 * offset, latitude and longitude, tab-separated, "-" for an absent value,
 * texts with bytes below 0x20, 0x7F and '\\' written as \xNN, degrees with
 * 9 decimals. The benchmark compares every reader's lines with these. */
void floor_format(const struct floor_tags *tags, char *line, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* IMAGELIB_BENCH_EXIF_FLOOR_H */
