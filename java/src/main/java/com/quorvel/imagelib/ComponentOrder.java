package com.quorvel.imagelib;

/**
 * Entry components between big-endian, the form in which {@link ExifNative} hands them over,
 * and the byte order of the EXIF block: each 16-, 32- or 64-bit word turned round (a rational
 * as its two 32-bit terms), single bytes left as they are.
 */
final class ComponentOrder {
    /** {@link ExifNative#byteOrder}'s answer for little-endian (Intel, "II") data. */
    static final int LITTLE_ENDIAN = 1;

    private ComponentOrder() {}

    /**
     * A copy of data with every word of the format turned round when littleEndian; the same
     * bytes (copied) otherwise. The operation is its own inverse.
     */
    static byte[] convert(byte[] data, int format, boolean littleEndian) {
        byte[] out = data.clone();
        int width = wordWidth(format);
        if (!littleEndian || width == 1) {
            return out;
        }
        for (int at = 0; at + width <= out.length; at += width) {
            for (int i = 0; i < width; i++) {
                out[at + i] = data[at + width - 1 - i];
            }
        }
        return out;
    }

    private static int wordWidth(int format) {
        switch (format) {
            case ExifNative.FORMAT_SHORT:
            case ExifNative.FORMAT_SSHORT:
                return 2;
            case ExifNative.FORMAT_LONG:
            case ExifNative.FORMAT_SLONG:
            case ExifNative.FORMAT_FLOAT:
            case ExifNative.FORMAT_RATIONAL:
            case ExifNative.FORMAT_SRATIONAL:
                return 4;
            case ExifNative.FORMAT_DOUBLE:
                return 8;
            default:
                return 1;
        }
    }
}
