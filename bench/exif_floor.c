/* The floor reader of the gallery scan (see exif_floor.h). */
#define _GNU_SOURCE
#include "exif_floor.h"

#include <errno.h>
#include <fcntl.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

/* The type codes of TIFF fields. They are compared with numbers read from the file, so the values
   are fixed by the format. */
enum { TYPE_BYTE = 1, TYPE_ASCII = 2, TYPE_SHORT = 3, TYPE_LONG = 4, TYPE_RATIONAL = 5,
       TYPE_SBYTE = 6, TYPE_UNDEFINED = 7, TYPE_SSHORT = 8, TYPE_SLONG = 9, TYPE_SRATIONAL = 10,
       TYPE_FLOAT = 11, TYPE_DOUBLE = 12 };

/* One IFD entry, its value located inside the block. */
struct entry {
    /* The tag, type and count are kept as stored, even when the type is unknown or the value
       cannot be located. */
    unsigned tag;
    unsigned type;
    uint32_t count;
    const unsigned char *field; /* the 4-byte value field */
    const unsigned char *value; /* the value's bytes, or NULL when they lie outside the block */
};

/* A borrowed view of the TIFF data. Offsets in the block count from data, and the pointers in an
   entry point into it, so they last only as long as the caller's buffer. */
struct block {
    const unsigned char *data;
    size_t size;
    int big_endian;
};

/* Reads two bytes in the block's order; the caller makes sure they lie inside. The bytes 01 12 are
   0x0112 in a big-endian block and 0x1201 in a little-endian one. */
static unsigned get16(const struct block *b, const unsigned char *p) {
    return b->big_endian ? (unsigned)(p[0] << 8 | p[1]) : (unsigned)(p[1] << 8 | p[0]);
}

static uint32_t get32(const struct block *b, const unsigned char *p) {
    /* Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not
       fit a signed int. */
    return b->big_endian ? (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3]
                         : (uint32_t)p[3] << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
}

static size_t type_size(unsigned type) {
    switch (type) {
    case TYPE_BYTE: case TYPE_ASCII: case TYPE_SBYTE: case TYPE_UNDEFINED: return 1;
    case TYPE_SHORT: case TYPE_SSHORT: return 2;
    case TYPE_LONG: case TYPE_SLONG: case TYPE_FLOAT: return 4;
    case TYPE_RATIONAL: case TYPE_SRATIONAL: case TYPE_DOUBLE: return 8;
    /* An unknown type has size 0, which read_entry takes as a sign to leave the value NULL. */
    default: return 0;
    }
}

/* The entry at p (12 bytes inside the block). Its value is found when its
 * type is known and all its bytes lie in the block. */
static struct entry read_entry(const struct block *b, const unsigned char *p) {
    struct entry e;
    e.tag = get16(b, p);
    e.type = get16(b, p + 2);
    e.count = get32(b, p + 4);
    e.field = p + 8;
    e.value = NULL;
    size_t unit = type_size(e.type);
    /* Dividing instead of multiplying keeps the next line from overflowing. With a 32-bit size_t,
       0x20000001 items of 8 bytes would wrap to 8 and look small. A count of zero gets no value
       either, so a located value has at least one component. */
    if (unit == 0 || e.count == 0 || e.count > b->size / unit) return e;
    size_t bytes = unit * e.count;
    /* Up to 4 bytes sit in the field itself, such as two SHORTs; a RATIONAL takes 8, so its field
       holds an offset into the block. */
    if (bytes <= 4) {
        e.value = e.field;
    } else {
        uint32_t at = get32(b, e.field);
        /* The offset is checked first, so that the subtraction cannot wrap below zero. */
        if (at <= b->size && bytes <= b->size - at) e.value = b->data + at;
    }
    return e;
}

/* The entries of the IFD at offset that fit in the block (a table cut
 * short by the block's end keeps its whole entries), or 0. */
static unsigned ifd_entries(const struct block *b, uint32_t offset, const unsigned char **first) {
    /* The first 8 bytes are the TIFF header, so no IFD starts there. On this return *first stays
       unset; callers loop over zero entries and never use it. */
    if (offset < 8 || offset > b->size || b->size - offset < 2) return 0;
    unsigned n = get16(b, b->data + offset);
    /* Each entry takes 12 bytes after the 2-byte count. In a block of 50 bytes with the IFD at 8,
       room is (50 - 8 - 2) / 12 = 3, so a stored count of 5 is cut to 3. */
    size_t room = (b->size - offset - 2) / 12;
    *first = b->data + offset + 2;
    return n < room ? n : (unsigned)room;
}

/* Keeps the first usable text: once *has is set, later entries are ignored, while an entry of
   another type or without a value leaves it unset. out needs FLOOR_TEXT_MAX + 1 bytes. */
static void copy_text(const struct entry *e, char *out, int *has) {
    if (*has || e->type != TYPE_ASCII || e->value == NULL) return;
    size_t n = 0;
    /* The count bounds the loop because a stored text need not end in a NUL. */
    while (n < e->count && n < FLOOR_TEXT_MAX && e->value[n] != '\0') {
        out[n] = (char)e->value[n];
        ++n;
    }
    out[n] = '\0';
    *has = 1;
}

/* Says which types first_integer can read; floor_parse_tiff checks this and the value before
   calling it. */
static int integer_type(unsigned type) {
    return type == TYPE_BYTE || type == TYPE_SBYTE || type == TYPE_SHORT || type == TYPE_SSHORT ||
           type == TYPE_LONG || type == TYPE_SLONG;
}

/* The type decides the sign: the bytes FF FF give 65535 as a SHORT but -1 as an SSHORT. An
   unsigned LONG goes through int32_t too, so values from 0x80000000 up come out negative. */
static int first_integer(const struct block *b, const struct entry *e) {
    switch (e->type) {
    case TYPE_BYTE: return e->value[0];
    case TYPE_SBYTE: return (signed char)e->value[0];
    case TYPE_SHORT: return (int)get16(b, e->value);
    case TYPE_SSHORT: return (int16_t)get16(b, e->value);
    default: return (int32_t)get32(b, e->value);
    }
}

/* Degrees, minutes and seconds of a RATIONAL[3] entry; 0 when it is not one. */
static int three_rationals(const struct block *b, const struct entry *e, double *degrees) {
    if (e->type != TYPE_RATIONAL || e->count != 3 || e->value == NULL) return 0;
    double v[3];
    for (int i = 0; i < 3; ++i) {
        /* A zero denominator is not caught here: the division gives infinity or NaN, which
           walk_gps rejects. 51/1, 1/1 and 30/1 become 51 + 1/60 + 30/3600 = 51.025 degrees. */
        v[i] = (double)get32(b, e->value + 8 * i) / (double)get32(b, e->value + 8 * i + 4);
    }
    *degrees = v[0] + v[1] / 60 + v[2] / 3600;
    return 1;
}

int floor_ref_sign(const char *ref, char positive, char negative) {
    while (*ref == ' ') ++ref;
    /* Only one letter may stand between the spaces: " N " gives the sign of N, while "NE", an
       empty text or spaces alone give 0. */
    char letter = *ref;
    if (letter == '\0') return 0;
    ++ref;
    while (*ref == ' ') ++ref;
    if (*ref != '\0') return 0;
    return letter == positive ? 1 : letter == negative ? -1 : 0;
}

struct gps {
    /* has_lat and has_lon have three states: 0 while no entry was seen, 1 when it was read, -1
       when the first one was malformed. The -1 keeps a later duplicate from taking its place. */
    int has_lat_ref, has_lon_ref, has_lat, has_lon;
    char lat_ref[FLOOR_TEXT_MAX + 1], lon_ref[FLOOR_TEXT_MAX + 1];
    double lat, lon;
};

/* Gathers the two refs and two coordinates first and judges them after the loop, so their order in
   the IFD does not matter. A position is stored as a whole or not at all. */
static void walk_gps(const struct block *b, uint32_t offset, struct floor_tags *tags) {
    const unsigned char *p = NULL;
    unsigned n = ifd_entries(b, offset, &p);
    struct gps g;
    memset(&g, 0, sizeof g);
    for (unsigned i = 0; i < n; ++i, p += 12) {
        struct entry e = read_entry(b, p);
        switch (e.tag) {
        case 0x0001: copy_text(&e, g.lat_ref, &g.has_lat_ref); break;
        case 0x0003: copy_text(&e, g.lon_ref, &g.has_lon_ref); break;
        case 0x0002: if (!g.has_lat) g.has_lat = three_rationals(b, &e, &g.lat) ? 1 : -1; break;
        case 0x0004: if (!g.has_lon) g.has_lon = three_rationals(b, &e, &g.lon) ? 1 : -1; break;
        default: break;
        }
    }
    if (!g.has_lat_ref || !g.has_lon_ref || g.has_lat != 1 || g.has_lon != 1) return;
    int lat_sign = floor_ref_sign(g.lat_ref, 'N', 'S'), lon_sign = floor_ref_sign(g.lon_ref, 'E', 'W');
    /* Also drops the infinities and NaNs that zero denominators leave behind. */
    if (lat_sign == 0 || lon_sign == 0 || !isfinite(g.lat) || !isfinite(g.lon)) return;
    tags->has_position = 1;
    tags->latitude = lat_sign * g.lat;
    tags->longitude = lon_sign * g.lon;
}

static void walk_exif(const struct block *b, uint32_t offset, struct floor_tags *tags) {
    const unsigned char *p = NULL;
    unsigned n = ifd_entries(b, offset, &p);
    for (unsigned i = 0; i < n; ++i, p += 12) {
        struct entry e = read_entry(b, p);
        /* 0x9003 is DateTimeOriginal and 0x9011 is OffsetTimeOriginal. */
        if (e.tag == 0x9003) copy_text(&e, tags->date, &tags->has_date);
        else if (e.tag == 0x9011) copy_text(&e, tags->offset, &tags->has_offset);
    }
}

void floor_clear(struct floor_tags *tags) { memset(tags, 0, sizeof *tags); }

/* Reads the byte order and IFD0, then follows the pointers found there to the EXIF and GPS IFDs. A
   1 says only that the header was valid; each tag's has_ field tells whether it was found. */
int floor_parse_tiff(const unsigned char *tiff, size_t size, struct floor_tags *tags) {
    floor_clear(tags);
    if (size < 8) return 0;
    struct block b = {tiff, size, 0};
    if (tiff[0] == 'M' && tiff[1] == 'M') b.big_endian = 1;
    else if (tiff[0] != 'I' || tiff[1] != 'I') return 0;
    /* 42 is TIFF's fixed check number; read in the declared byte order, it also confirms that
       order. */
    if (get16(&b, tiff + 2) != 42) return 0;
    const unsigned char *p = NULL;
    unsigned n = ifd_entries(&b, get32(&b, tiff + 4), &p);
    int have_exif = 0, have_gps = 0;
    uint32_t exif_at = 0, gps_at = 0;
    for (unsigned i = 0; i < n; ++i, p += 12) {
        struct entry e = read_entry(&b, p);
        if (e.tag == 0x0112 && !tags->has_orientation && integer_type(e.type) && e.value != NULL) {
            tags->orientation = first_integer(&b, &e);
            tags->has_orientation = 1;
        } else if (e.tag == 0x8769 && !have_exif) {
            /* Taken from the raw field rather than from value, so the pointer is used whatever
               type or count the entry states. ifd_entries checks the offset later. */
            exif_at = get32(&b, e.field);
            have_exif = 1;
        } else if (e.tag == 0x8825 && !have_gps) {
            gps_at = get32(&b, e.field);
            have_gps = 1;
        }
    }
    if (have_exif) walk_exif(&b, exif_at, tags);
    if (have_gps) walk_gps(&b, gps_at, tags);
    return 1;
}

/* ---- the file -------------------------------------------------------- */

/* The bytes of the file read so far: [start, start + length) of the file
 * in data. An EXIF APP1 (at most 65,535 bytes) and its marker fit. */
struct window {
    int fd;
    off_t start;
    size_t length;
    /* The largest request is a marker of 2 bytes and a segment of 65,535, or 65,537 bytes, which
       fits in these 65,552. */
    unsigned char data[65536 + 16];
};

/* Makes [at, at + n) of the file stand in the window; 1 when it does, 0
 * when the file ends first, -1 on a read error. Reads at least 4 KiB, so
 * that the segments that follow one another come in one read. */
static int have(struct window *w, off_t at, size_t n) {
    /* The first test keeps the subtraction from going negative before it is cast to an unsigned
       type. */
    if (at >= w->start && (size_t)(at - w->start) + n <= w->length) return 1;
    size_t want = n < 4096 ? 4096 : n;
    if (want > sizeof w->data) return 0;
    size_t got = 0;
    /* pread may return fewer bytes than asked, so it is repeated until the buffer has enough or
       the file ends. */
    while (got < want) {
        ssize_t r = pread(w->fd, w->data + got, want - got, at + (off_t)got);
        if (r < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (r == 0) break;
        got += (size_t)r;
    }
    w->start = at;
    w->length = got;
    /* Coming up short of the 4 KiB is fine near the end of the file, as long as the n bytes asked
       for are there. */
    return got >= n ? 1 : 0;
}

/* Valid only for offsets that have() just confirmed, and only until the next have(), which may
   refill the buffer. */
static const unsigned char *at_file(const struct window *w, off_t at) {
    return w->data + (at - w->start);
}

int floor_read_fd(int fd, struct floor_tags *tags) {
    /* Keeps the 64 KiB buffer off the stack and gives each thread its own. It still holds the last
       file's bytes, so start and length are reset for every call. */
    static __thread struct window w;
    w.fd = fd;
    w.start = 0;
    w.length = 0;
    floor_clear(tags);
    int ok = have(&w, 0, 2);
    if (ok <= 0) return ok;
    if (w.data[0] != 0xFF || w.data[1] != 0xD8) return 0;
    off_t pos = 2;
    for (;;) {
        if ((ok = have(&w, pos, 4)) <= 0) return ok;
        const unsigned char *m = at_file(&w, pos);
        if (m[0] != 0xFF) return 0;
        if (m[1] == 0xFF) {  /* fill byte */
            ++pos;
            continue;
        }
        unsigned marker = m[1];
        /* Start of scan or end of image: the search ends where the compressed picture begins. */
        if (marker == 0xDA || marker == 0xD9) return 0;
        /* TEM and the restart markers stand alone, with no length behind them. */
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            pos += 2;
            continue;
        }
        size_t length = (size_t)(m[2] << 8 | m[3]);
        if (length < 2) return 0;
        /* Room for the 2 length bytes, the 6 of "Exif\0\0" and the 8 of a TIFF header; a shorter
           APP1 is passed over. */
        if (marker == 0xE1 && length >= 2 + 6 + 8) {
            /* This may refill the window and make m stale, so the payload pointer is taken afresh
               below. */
            if ((ok = have(&w, pos, 2 + length)) <= 0) return ok;
            const unsigned char *payload = at_file(&w, pos) + 4;
            if (memcmp(payload, "Exif\0\0", 6) == 0) {
                /* The result is not used: a segment with a bad TIFF header still counts as found,
                   with all tags clear. */
                floor_parse_tiff(payload + 6, length - 2 - 6, tags);
                return 1;
            }
        }
        /* The length leaves out the 2 marker bytes: a segment at 2 with length 16 is followed by
           one at 2 + 2 + 16 = 20. */
        pos += 2 + (off_t)length;
    }
}

int floor_read_path(const char *path, struct floor_tags *tags) {
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        /* floor_read_fd would have cleared the tags; on this path it is never called. */
        floor_clear(tags);
        return -1;
    }
    int r = floor_read_fd(fd, tags);
    close(fd);
    return r;
}

int floor_read_path_safe(const char *path, struct floor_tags *tags) {
    floor_clear(tags);
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st;
    /* The lock is taken before the first byte is read and held until close, so a writer that takes
       an exclusive flock has to wait. */
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || flock(fd, LOCK_SH) != 0) {
        close(fd);
        return -1;
    }
    char journal[256];
    ssize_t j = fgetxattr(fd, "user.imglib.journal", journal, sizeof journal);
    (void)j; /* a photo without a pending rewrite has none (ENODATA) */
    int r = floor_read_fd(fd, tags);
    close(fd);
    return r;
}

/* ---- the values as text ---------------------------------------------- */

static size_t put_text(char *out, size_t at, size_t size, const char *text) {
    /* An escape such as \x09 takes 4 characters and a NUL, so the loop stops before one might not
       fit. Escaping tabs and newlines keeps a line at five columns. The caller must pass at <
       size. */
    for (const unsigned char *c = (const unsigned char *)text; *c != '\0' && at + 5 < size; ++c) {
        if (*c < 0x20 || *c == 0x7F || *c == '\\') {
            at += (size_t)snprintf(out + at, size - at, "\\x%02X", *c);
        } else {
            out[at++] = (char)*c;
        }
    }
    out[at] = '\0';
    return at;
}

/* Drops the character when only the NUL would fit, so at stays below size for the calls that
   follow. */
static size_t put_char(char *out, size_t at, size_t size, char c) {
    if (at + 1 < size) out[at++] = c;
    out[at] = '\0';
    return at;
}

void floor_format(const struct floor_tags *t, char *line, size_t size) {
    if (size == 0) return;
    char number[64];
    line[0] = '\0';
    size_t at = 0;
    if (t->has_orientation) snprintf(number, sizeof number, "%d", t->orientation);
    at = put_text(line, at, size, t->has_orientation ? number : "-");
    at = put_char(line, at, size, '\t');
    at = put_text(line, at, size, t->has_date ? t->date : "-");
    at = put_char(line, at, size, '\t');
    at = put_text(line, at, size, t->has_offset ? t->offset : "-");
    /* Both coordinates go in as one piece with their leading tabs, so an absent position still
       fills two columns. A full line reads "1", the date, the offset, "51.025000000" and
       "-0.125000000", separated by tabs. */
    if (t->has_position) snprintf(number, sizeof number, "\t%.9f\t%.9f", t->latitude, t->longitude);
    else snprintf(number, sizeof number, "\t-\t-");
    snprintf(line + at, size - at, "%s", number);
}
