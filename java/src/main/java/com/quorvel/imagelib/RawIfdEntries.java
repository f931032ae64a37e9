package com.quorvel.imagelib;

/**
 * Entries read straight from an EXIF block's bytes, for the few that libexif does not keep
 * when it loads a block but androidx ExifInterface gives as stored: the thumbnail's offset and
 * length in IFD1 (JPEGInterchangeFormat, JPEGInterchangeFormatLength), which libexif takes
 * out, and entries without components (an empty Copyright), which it drops.
 *
 * <p>Every offset is checked against the block; anything that cannot be followed gives null.
 */
final class RawIfdEntries {
    private static final int TIFF = 6; // behind "Exif\0\0"
    private static final int EXIF_POINTER = 0x8769;
    private static final int GPS_POINTER = 0x8825;
    private static final int INTEROPERABILITY_POINTER = 0xA005;

    private final byte[] block;
    private final boolean little;

    private RawIfdEntries(byte[] block) {
        this.block = block;
        this.little = block[TIFF] == 'I';
    }

    /**
     * The entry of the IFD that selector names, its components big-endian; null when block
     * (an APP1 payload, or null) holds none that can be read.
     */
    static EntryValue entry(byte[] block, int selector, int tag) {
        if (block == null || block.length < TIFF + 8) {
            return null;
        }
        RawIfdEntries raw = new RawIfdEntries(block);
        long ifd = raw.ifdOffset(selector);
        return ifd < 0 ? null : raw.find(ifd, tag);
    }

    /** The offset (from the TIFF header) of the IFD, -1 when there is none. */
    private long ifdOffset(int selector) {
        long ifd0 = u32(TIFF + 4);
        switch (selector) {
            case ExifTag.IFD0:
                return ifd0;
            case ExifTag.IFD1: {
                long count = u16(TIFF + ifd0);
                long next = count < 0 ? -1 : u32(TIFF + ifd0 + 2 + 12 * count);
                return next == 0 ? -1 : next;
            }
            case ExifTag.EXIF:
                return pointer(ifd0, EXIF_POINTER);
            case ExifTag.GPS:
                return pointer(ifd0, GPS_POINTER);
            case ExifTag.INTEROPERABILITY: {
                long exif = pointer(ifd0, EXIF_POINTER);
                return exif < 0 ? -1 : pointer(exif, INTEROPERABILITY_POINTER);
            }
            default:
                return -1;
        }
    }

    private long pointer(long ifd, int tag) {
        long at = entryAt(ifd, tag);
        return at < 0 ? -1 : u32(at + 8);
    }

    /** The position in the block of the IFD's entry for tag, -1 when it has none. */
    private long entryAt(long ifd, int tag) {
        if (ifd < 0) {
            return -1;
        }
        long count = u16(TIFF + ifd);
        for (long i = 0; i < count; i++) {
            long at = TIFF + ifd + 2 + 12 * i;
            long number = u16(at);
            if (number < 0) {
                return -1;
            }
            if (number == tag) {
                return at;
            }
        }
        return -1;
    }

    private EntryValue find(long ifd, int tag) {
        long at = entryAt(ifd, tag);
        if (at < 0) {
            return null;
        }
        int format = (int) u16(at + 2);
        long count = u32(at + 4);
        int size = EntryValue.componentSize(format);
        if (size == 0 || count < 0 || count > 0xFFFF) {
            return null;
        }
        long length = count * size;
        long from = length <= 4 ? at + 8 : TIFF + u32(at + 8);
        if (from < 0 || from + length > block.length) {
            return null;
        }
        byte[] data = new byte[(int) length];
        int word = format == ExifNative.FORMAT_RATIONAL || format == ExifNative.FORMAT_SRATIONAL ? 4 : size;
        for (int i = 0; i < data.length; i++) {
            // Each word big-endian, as EntryValue holds components.
            int inWord = i % word;
            int source = little ? i - inWord + (word - 1 - inWord) : i;
            data[i] = block[(int) from + source];
        }
        return FilledIn.entry(format, (int) count, data);
    }

    /** -1 when the two bytes lie outside the block. */
    private long u16(long at) {
        if (at < 0 || at + 2 > block.length) {
            return -1;
        }
        int i = (int) at;
        return little ? (block[i] & 0xFF) | ((block[i + 1] & 0xFF) << 8)
                : ((block[i] & 0xFF) << 8) | (block[i + 1] & 0xFF);
    }

    /** -1 when the four bytes lie outside the block. */
    private long u32(long at) {
        if (at < 0 || at + 4 > block.length) {
            return -1;
        }
        int i = (int) at;
        return little
                ? (block[i] & 0xFFL) | ((block[i + 1] & 0xFFL) << 8) | ((block[i + 2] & 0xFFL) << 16)
                        | ((block[i + 3] & 0xFFL) << 24)
                : ((block[i] & 0xFFL) << 24) | ((block[i + 1] & 0xFFL) << 16) | ((block[i + 2] & 0xFFL) << 8)
                        | (block[i + 3] & 0xFFL);
    }
}
