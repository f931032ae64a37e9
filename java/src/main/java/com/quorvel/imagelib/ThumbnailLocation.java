package com.quorvel.imagelib;

/**
 * The thumbnail's offset and length as IFD1 stores them (JPEGInterchangeFormat and
 * JPEGInterchangeFormatLength), read from the EXIF block's bytes: libexif takes both out of
 * IFD1 when it loads the block, and androidx ExifInterface gives them as stored.
 */
final class ThumbnailLocation {
    private static final int TIFF = 6; // behind "Exif\0\0"

    private ThumbnailLocation() {}

    /**
     * IFD1's entry tag (0x0201 or 0x0202) as one LONG or SHORT, or null when block (an APP1
     * payload) holds none or cannot be followed that far.
     */
    static EntryValue of(byte[] block, int tag) {
        if (block == null || (tag != 0x0201 && tag != 0x0202) || block.length < TIFF + 8) {
            return null;
        }
        boolean little = block[TIFF] == 'I';
        long ifd0 = u32(block, TIFF + 4, little);
        long count0 = u16(block, TIFF + ifd0, little);
        if (count0 < 0) {
            return null;
        }
        long ifd1 = u32(block, TIFF + ifd0 + 2 + 12 * count0, little);
        long count1 = u16(block, TIFF + ifd1, little);
        if (ifd1 <= 0 || count1 < 0) {
            return null;
        }
        for (long i = 0; i < count1; i++) {
            long at = TIFF + ifd1 + 2 + 12 * i;
            if (u16(block, at, little) != tag) {
                continue;
            }
            long format = u16(block, at + 2, little);
            long components = u32(block, at + 4, little);
            if (components != 1 || (format != ExifNative.FORMAT_LONG && format != ExifNative.FORMAT_SHORT)) {
                return null;
            }
            long value = format == ExifNative.FORMAT_LONG ? u32(block, at + 8, little) : u16(block, at + 8, little);
            if (value < 0) {
                return null;
            }
            byte[] data = new byte[format == ExifNative.FORMAT_LONG ? 4 : 2];
            if (data.length == 4) {
                Bytes.putInt(data, 0, value);
            } else {
                Bytes.putShort(data, 0, (int) value);
            }
            return FilledIn.entry((int) format, 1, data);
        }
        return null;
    }

    /** -1 when the two bytes lie outside the block. */
    private static long u16(byte[] b, long at, boolean little) {
        if (at < 0 || at + 2 > b.length) {
            return -1;
        }
        int i = (int) at;
        return little ? (b[i] & 0xFF) | ((b[i + 1] & 0xFF) << 8) : ((b[i] & 0xFF) << 8) | (b[i + 1] & 0xFF);
    }

    /** -1 when the four bytes lie outside the block. */
    private static long u32(byte[] b, long at, boolean little) {
        if (at < 0 || at + 4 > b.length) {
            return -1;
        }
        int i = (int) at;
        long v = little
                ? (b[i] & 0xFFL) | ((b[i + 1] & 0xFFL) << 8) | ((b[i + 2] & 0xFFL) << 16) | ((b[i + 3] & 0xFFL) << 24)
                : ((b[i] & 0xFFL) << 24) | ((b[i + 1] & 0xFFL) << 16) | ((b[i + 2] & 0xFFL) << 8) | (b[i + 3] & 0xFFL);
        return v;
    }
}
