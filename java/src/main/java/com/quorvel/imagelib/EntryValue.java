package com.quorvel.imagelib;

import java.nio.charset.Charset;

/**
 * One EXIF entry as {@link ExifNative#getEntry} gives it: the format, the number of
 * components, and the components' bytes, each in big-endian order.
 *
 * <p>Readers turn it into what a caller asks for; every accessor answers null (never throws)
 * when the entry does not hold that kind of value.
 */
final class EntryValue {
    private static final Charset UTF_8 = Charset.forName("UTF-8");
    private static final int HEAD = 5;

    private final int format;
    private final int count;
    private final byte[] bytes; // the buffer; components from first to end
    private final int first;
    private final int end;

    private EntryValue(int format, int count, byte[] bytes, int at, int length) {
        this.format = format;
        this.count = count;
        this.bytes = bytes;
        this.first = at + HEAD;
        this.end = at + length;
    }

    /**
     * The entry in buffer, or null for null or for a buffer whose head does not agree with its
     * length (which a well-behaved native side never gives; a reader then treats the entry as
     * absent rather than guess).
     */
    static EntryValue parse(byte[] buffer) {
        return buffer == null ? null : parse(buffer, 0, buffer.length);
    }

    /**
     * The entry that stands in buffer[at] to buffer[at + length - 1], in the same layout (a
     * scan's buffer holds many); null as {@link #parse(byte[])}.
     */
    static EntryValue parse(byte[] buffer, int at, int length) {
        if (length < HEAD || at < 0 || at > buffer.length - length) {
            return null;
        }
        int format = buffer[at] & 0xFF;
        long count = ((buffer[at + 1] & 0xFFL) << 24) | ((buffer[at + 2] & 0xFF) << 16)
                | ((buffer[at + 3] & 0xFF) << 8) | (buffer[at + 4] & 0xFF);
        int size = componentSize(format);
        if (size == 0 || count * size != length - HEAD) {
            return null;
        }
        return new EntryValue(format, (int) count, buffer, at, length);
    }

    /** The length of the entry whose head stands at buffer[at]: HEAD and its components. */
    static long lengthAt(byte[] buffer, int at) {
        long count = ((buffer[at + 1] & 0xFFL) << 24) | ((buffer[at + 2] & 0xFF) << 16)
                | ((buffer[at + 3] & 0xFF) << 8) | (buffer[at + 4] & 0xFF);
        return HEAD + count * componentSize(buffer[at] & 0xFF);
    }

    /** The size of one component of the format in bytes, 0 for a format that EXIF lacks. */
    static int componentSize(int format) {
        switch (format) {
            case ExifNative.FORMAT_BYTE:
            case ExifNative.FORMAT_ASCII:
            case ExifNative.FORMAT_SBYTE:
            case ExifNative.FORMAT_UNDEFINED:
                return 1;
            case ExifNative.FORMAT_SHORT:
            case ExifNative.FORMAT_SSHORT:
                return 2;
            case ExifNative.FORMAT_LONG:
            case ExifNative.FORMAT_SLONG:
            case ExifNative.FORMAT_FLOAT:
                return 4;
            case ExifNative.FORMAT_RATIONAL:
            case ExifNative.FORMAT_SRATIONAL:
            case ExifNative.FORMAT_DOUBLE:
                return 8;
            default:
                return 0;
        }
    }

    int format() {
        return format;
    }

    int count() {
        return count;
    }

    boolean isInteger() {
        return isIntegerFormat(format);
    }

    /** Whether entries of the format hold integers: BYTE, SHORT, LONG and their signed forms. */
    static boolean isIntegerFormat(int format) {
        switch (format) {
            case ExifNative.FORMAT_BYTE:
            case ExifNative.FORMAT_SHORT:
            case ExifNative.FORMAT_LONG:
            case ExifNative.FORMAT_SBYTE:
            case ExifNative.FORMAT_SSHORT:
            case ExifNative.FORMAT_SLONG:
                return true;
            default:
                return false;
        }
    }

    boolean isRational() {
        return format == ExifNative.FORMAT_RATIONAL || format == ExifNative.FORMAT_SRATIONAL;
    }

    boolean isNumber() {
        return isInteger() || isRational() || format == ExifNative.FORMAT_FLOAT
                || format == ExifNative.FORMAT_DOUBLE;
    }

    /**
     * The text of an ASCII entry up to its first NUL (all of it when it has none), decoded as
     * UTF-8 with invalid bytes replaced; null for another format.
     */
    String text() {
        if (format != ExifNative.FORMAT_ASCII) {
            return null;
        }
        int nul = first;
        while (nul < end && bytes[nul] != 0) {
            nul++;
        }
        return new String(bytes, first, nul - first, UTF_8);
    }

    /** The raw bytes of the components. */
    byte[] data() {
        byte[] data = new byte[end - first];
        System.arraycopy(bytes, first, data, 0, data.length);
        return data;
    }

    /**
     * Component i of an integer entry: BYTE, SHORT and LONG unsigned, SBYTE, SSHORT and SLONG
     * signed.
     */
    long integerAt(int i) {
        int at = first + i * componentSize(format);
        switch (format) {
            case ExifNative.FORMAT_BYTE: return bytes[at] & 0xFF;
            case ExifNative.FORMAT_SBYTE: return bytes[at];
            case ExifNative.FORMAT_SHORT: return u16(at);
            case ExifNative.FORMAT_SSHORT: return (short) u16(at);
            case ExifNative.FORMAT_LONG: return u32(at);
            case ExifNative.FORMAT_SLONG: return (int) u32(at);
            default: throw new IllegalStateException("format " + format + " holds no integer");
        }
    }

    /** The numerator of component i of a rational entry: unsigned for RATIONAL. */
    long numeratorAt(int i) {
        long n = u32(first + 8 * i);
        return format == ExifNative.FORMAT_SRATIONAL ? (int) n : n;
    }

    /** The denominator of component i of a rational entry: unsigned for RATIONAL. */
    long denominatorAt(int i) {
        long d = u32(first + 8 * i + 4);
        return format == ExifNative.FORMAT_SRATIONAL ? (int) d : d;
    }

    /**
     * Component i of a number entry as a double: a rational as its quotient (a zero
     * denominator gives an infinity, or NaN for 0/0, as the division does).
     */
    double doubleAt(int i) {
        switch (format) {
            case ExifNative.FORMAT_RATIONAL:
            case ExifNative.FORMAT_SRATIONAL:
                return (double) numeratorAt(i) / (double) denominatorAt(i);
            case ExifNative.FORMAT_FLOAT:
                return Float.intBitsToFloat((int) u32(first + 4 * i));
            case ExifNative.FORMAT_DOUBLE:
                return Double.longBitsToDouble((u32(first + 8 * i) << 32) | u32(first + 8 * i + 4));
            default:
                return integerAt(i);
        }
    }

    /** Every component of a number entry as a double, null for another format. */
    double[] doubles() {
        if (!isNumber()) {
            return null;
        }
        double[] values = new double[count];
        for (int i = 0; i < count; i++) {
            values[i] = doubleAt(i);
        }
        return values;
    }

    private int u16(int at) {
        return ((bytes[at] & 0xFF) << 8) | (bytes[at + 1] & 0xFF);
    }

    private long u32(int at) {
        return ((bytes[at] & 0xFFL) << 24) | ((bytes[at + 1] & 0xFF) << 16)
                | ((bytes[at + 2] & 0xFF) << 8) | (bytes[at + 3] & 0xFF);
    }
}
