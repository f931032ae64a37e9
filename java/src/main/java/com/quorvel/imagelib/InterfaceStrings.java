package com.quorvel.imagelib;

import java.nio.charset.Charset;

/**
 * Entry values as androidx ExifInterface gives them through getAttribute, getAttributeInt and
 * getAttributeDouble: which stored entries it keeps for a tag, and the text and numbers it
 * makes of them.
 */
final class InterfaceStrings {
    private static final Charset US_ASCII = Charset.forName("US-ASCII");
    private static final byte[] ASCII_CODE = {'A', 'S', 'C', 'I', 'I', 0, 0, 0};

    private InterfaceStrings() {}

    /**
     * The format ExifInterface sees the entry as (an UNDEFINED entry takes the tag's own
     * format), or -1 for an entry it drops: one whose format the tag does not accept.
     */
    static int formatSeen(InterfaceTags.Attribute attribute, EntryValue value) {
        int format = value.format();
        if (!attribute.accepts(format)) {
            return -1;
        }
        if (format == ExifNative.FORMAT_UNDEFINED && attribute.primary != ExifNative.FORMAT_UNDEFINED) {
            // The count stays and the size follows the new format: only one-byte formats
            // still describe the bytes stored.
            return EntryValue.componentSize(attribute.primary) == 1 ? attribute.primary : -1;
        }
        return format;
    }

    /** Whether the tag is one of those ExifInterface gives as a decimal, not "n/d". */
    static boolean isDecimal(String name) {
        return name.equals("ExposureTime") || name.equals("FNumber")
                || name.equals("DigitalZoomRatio") || name.equals("SubjectDistance");
    }

    /** getAttribute's text of a kept entry (formatSeen not -1); null where it gives none. */
    static String text(String name, int format, EntryValue value) {
        int count = value.count();
        boolean rational = format == ExifNative.FORMAT_RATIONAL || format == ExifNative.FORMAT_SRATIONAL;
        if (name.equals("GPSTimeStamp")) {
            if (!rational || count != 3) {
                return null;
            }
            StringBuilder out = new StringBuilder();
            for (int i = 0; i < 3; i++) {
                long n = numerator(value, i);
                long d = denominator(value, i);
                int part = d == 0 ? 0 : (int) ((float) n / d);
                if (i > 0) {
                    out.append(':');
                }
                if (part >= 0 && part < 10) {
                    out.append('0');
                }
                out.append(part);
            }
            return out.toString();
        }
        if (isDecimal(name)) {
            if (count != 1 || !rational) {
                return null;
            }
            return Double.toString(quotient(value, 0));
        }
        switch (format) {
            case ExifNative.FORMAT_ASCII:
            case ExifNative.FORMAT_UNDEFINED:
                return asText(value.data());
            case ExifNative.FORMAT_BYTE:
            case ExifNative.FORMAT_SBYTE: {
                byte[] data = value.data();
                if (data.length == 1 && (data[0] == 0 || data[0] == 1)) {
                    return data[0] == 0 ? "0" : "1";
                }
                return new String(data, US_ASCII);
            }
            default:
                break;
        }
        StringBuilder out = new StringBuilder();
        for (int i = 0; i < count; i++) {
            if (i > 0) {
                out.append(',');
            }
            if (rational) {
                long d = denominator(value, i);
                out.append(d == 0 ? 0 : numerator(value, i)).append('/').append(d == 0 ? 1 : d);
            } else if (format == ExifNative.FORMAT_FLOAT || format == ExifNative.FORMAT_DOUBLE) {
                out.append(value.doubleAt(i));
            } else {
                out.append(value.integerAt(i));
            }
        }
        return out.toString();
    }

    /**
     * ASCII and UNDEFINED data as ExifInterface reads it: an "ASCII\0\0\0" character code
     * skipped, then up to the first NUL, bytes 0x20 to 0x7F as themselves and every other as
     * '?'.
     */
    static String asText(byte[] data) {
        int start = 0;
        if (data.length >= ASCII_CODE.length) {
            start = ASCII_CODE.length;
            for (int i = 0; i < ASCII_CODE.length; i++) {
                if (data[i] != ASCII_CODE[i]) {
                    start = 0;
                    break;
                }
            }
        }
        StringBuilder out = new StringBuilder();
        for (int i = start; i < data.length && data[i] != 0; i++) {
            int b = data[i] & 0xFF;
            out.append(b >= 0x20 && b <= 0x7F ? (char) b : '?');
        }
        return out.toString();
    }

    /** getAttributeInt's number, or null where it gives the default. */
    static Integer integer(String name, int format, EntryValue value) {
        switch (format) {
            case ExifNative.FORMAT_SHORT:
            case ExifNative.FORMAT_SSHORT:
            case ExifNative.FORMAT_LONG:
            case ExifNative.FORMAT_SLONG:
                return value.count() == 1 ? Integer.valueOf((int) value.integerAt(0)) : null;
            case ExifNative.FORMAT_ASCII:
            case ExifNative.FORMAT_UNDEFINED:
            case ExifNative.FORMAT_BYTE:
            case ExifNative.FORMAT_SBYTE:
                try {
                    return Integer.valueOf(Integer.parseInt(text(name, format, value)));
                } catch (NumberFormatException e) {
                    return null;
                }
            default:
                return null; // rationals, floating point
        }
    }

    /** getAttributeDouble's number, or null where it gives the default. */
    static Double number(String name, int format, EntryValue value) {
        switch (format) {
            case ExifNative.FORMAT_ASCII:
            case ExifNative.FORMAT_UNDEFINED:
            case ExifNative.FORMAT_BYTE:
            case ExifNative.FORMAT_SBYTE:
                String text = text(name, format, value);
                if (text == null) {
                    return null;
                }
                try {
                    return Double.valueOf(Double.parseDouble(text));
                } catch (NumberFormatException e) {
                    return null;
                }
            case ExifNative.FORMAT_RATIONAL:
            case ExifNative.FORMAT_SRATIONAL:
                return value.count() == 1 ? Double.valueOf(quotient(value, 0)) : null;
            default:
                return value.count() == 1 ? Double.valueOf(value.doubleAt(0)) : null;
        }
    }

    /** n/d, a zero denominator read as 0/1. */
    private static double quotient(EntryValue value, int i) {
        long d = denominator(value, i);
        return d == 0 ? 0.0 : numerator(value, i) / (double) d;
    }

    private static long numerator(EntryValue value, int i) {
        return value.numeratorAt(i);
    }

    private static long denominator(EntryValue value, int i) {
        return value.denominatorAt(i);
    }
}
