package com.quorvel.imagelib;

import java.nio.charset.Charset;

/**
 * Text given to ExifAttributes.setAttribute, taken as androidx ExifInterface takes it
 * ("1/160", "0.00625" for the tags it gives as decimals, "12:05:30" for GPSTimeStamp,
 * "2024:05:18 16:42:07" for the dates, integers and rationals comma-separated without spaces)
 * and stored in the tag's standard format: where ExifInterface would pick another format for
 * a value (ASCII for an UNDEFINED tag, SRATIONAL for a negative GPSLatitude), the value is
 * stored in the standard's or, when that cannot hold it, ignored as ExifInterface ignores the
 * values its tables refuse.
 */
final class InterfaceValues {
    private static final Charset UTF_8 = Charset.forName("UTF-8");
    private static final long UINT32_MAX = 0xFFFFFFFFL;

    private InterfaceValues() {}

    /**
     * The entry to store for the value, or null when ExifInterface would ignore it (the
     * caller then changes nothing).
     */
    static NewEntry parse(InterfaceTags.Attribute attribute, String value) {
        String name = attribute.name;
        if (InterfaceStrings.isDecimal(name) && value.indexOf('/') < 0) {
            return decimal(value);
        }
        if (name.equals("GPSTimeStamp")) {
            return gpsTime(value);
        }
        if (name.equals("DateTime") || name.equals("DateTimeOriginal") || name.equals("DateTimeDigitized")) {
            return date(value);
        }
        if (name.equals("UserComment")) {
            byte[] text = ascii(value, false);
            byte[] data = new byte[8 + text.length];
            System.arraycopy(new byte[] {'A', 'S', 'C', 'I', 'I', 0, 0, 0}, 0, data, 0, 8);
            System.arraycopy(text, 0, data, 8, text.length);
            return NewEntry.of(ExifNative.FORMAT_UNDEFINED, data.length, data);
        }
        if (name.equals("Xmp")) {
            byte[] data = value.getBytes(UTF_8);
            return NewEntry.of(ExifNative.FORMAT_BYTE, data.length, data);
        }
        if (name.equals("ExifVersion")) {
            // ExifInterface's table says ASCII; the standard's format is four UNDEFINED bytes.
            byte[] data = ascii(value, false);
            return NewEntry.of(ExifNative.FORMAT_UNDEFINED, data.length, data);
        }
        switch (attribute.primary) {
            case ExifNative.FORMAT_ASCII: {
                byte[] data = ascii(value, true);
                return NewEntry.of(ExifNative.FORMAT_ASCII, data.length, data);
            }
            case ExifNative.FORMAT_UNDEFINED: {
                byte[] data = ascii(value, false);
                return NewEntry.of(ExifNative.FORMAT_UNDEFINED, data.length, data);
            }
            case ExifNative.FORMAT_BYTE:
                return integers(value, ExifNative.FORMAT_BYTE, 0, 255);
            case ExifNative.FORMAT_SHORT:
                if (attribute.allows(ExifNative.FORMAT_LONG)) {
                    NewEntry shorts = integers(value, ExifNative.FORMAT_SHORT, 0, 0xFFFF);
                    return shorts != null ? shorts : integers(value, ExifNative.FORMAT_LONG, 0, UINT32_MAX);
                }
                return integers(value, ExifNative.FORMAT_SHORT, 0, 0xFFFF);
            case ExifNative.FORMAT_LONG:
                return integers(value, ExifNative.FORMAT_LONG, 0, UINT32_MAX);
            case ExifNative.FORMAT_RATIONAL:
                return rationals(value, false);
            case ExifNative.FORMAT_SRATIONAL:
                return rationals(value, true);
            default:
                return null;
        }
    }

    /**
     * A decimal as ExifInterface turns it into a rational: the continued fraction of the
     * value, term by term, until it is within 1e-8 of it relatively (0.000625 is 1/1600, 2.8
     * is 14/5). Text that is no number, a negative number (these tags are RATIONAL) and one
     * whose fraction needs terms beyond 32 bits are ignored.
     */
    static NewEntry decimal(String value) {
        double x;
        try {
            x = Double.parseDouble(value);
        } catch (NumberFormatException e) {
            return null;
        }
        if (Double.isNaN(x) || Double.isInfinite(x) || x < 0) {
            return null;
        }
        long[] fraction = continuedFraction(x);
        if (fraction == null || fraction[0] > UINT32_MAX || fraction[1] > UINT32_MAX) {
            return null;
        }
        byte[] data = new byte[8];
        Rationals.put(fraction, data, 0);
        return NewEntry.of(ExifNative.FORMAT_RATIONAL, 1, data);
    }

    /** {numerator, denominator} of x ≥ 0; null when the terms outgrow a long. */
    static long[] continuedFraction(double x) {
        if (x >= 0x1p63) {
            return new long[] {Long.MAX_VALUE, 1};
        }
        long a = (long) Math.floor(x);
        long h = a, k = 1, hPrev = 1, kPrev = 0;
        double rest = x - a;
        while (Math.abs(x - (double) h / k) > 1e-8 * Math.abs(x) && rest != 0) {
            double inverse = 1 / rest;
            a = (long) Math.floor(inverse);
            rest = inverse - a;
            double hNext = (double) a * h + hPrev;
            double kNext = (double) a * k + kPrev;
            if (hNext >= 0x1p63 || kNext >= 0x1p63) {
                return null;
            }
            hPrev = h;
            kPrev = k;
            h = (long) hNext;
            k = (long) kNext;
        }
        return new long[] {h, k};
    }

    /** "hh:mm:ss", two digits each (no range check, as ExifInterface): h/1,m/1,s/1. */
    private static NewEntry gpsTime(String value) {
        if (value.length() != 8 || value.charAt(2) != ':' || value.charAt(5) != ':'
                || !digits(value, 0, 2) || !digits(value, 3, 5) || !digits(value, 6, 8)) {
            return null;
        }
        byte[] data = new byte[24];
        for (int i = 0; i < 3; i++) {
            Rationals.put(new long[] {Integer.parseInt(value.substring(3 * i, 3 * i + 2)), 1}, data, 8 * i);
        }
        return NewEntry.of(ExifNative.FORMAT_RATIONAL, 3, data);
    }

    /**
     * A date as ExifInterface takes it: 19 characters, "dddd:dd:dd dd:dd:dd" or
     * "dddd-dd-dd dd:dd:dd" (any one white space of a regular expression's \s between), the
     * dashes stored as colons.
     */
    private static NewEntry date(String value) {
        if (value.length() != 19 || " \t\n\u000B\f\r".indexOf(value.charAt(10)) < 0
                || !digits(value, 0, 4) || !digits(value, 5, 7) || !digits(value, 8, 10)
                || !digits(value, 11, 13) || !digits(value, 14, 16) || !digits(value, 17, 19)
                || value.charAt(13) != ':' || value.charAt(16) != ':') {
            return null;
        }
        char a = value.charAt(4);
        char b = value.charAt(7);
        if (!((a == ':' && b == ':') || (a == '-' && b == '-'))) {
            return null;
        }
        byte[] data = ascii(value.replace('-', ':'), true);
        return NewEntry.of(ExifNative.FORMAT_ASCII, data.length, data);
    }

    private static boolean digits(String value, int from, int to) {
        for (int i = from; i < to; i++) {
            char c = value.charAt(i);
            if (c < '0' || c > '9') {
                return false;
            }
        }
        return true;
    }

    /** Integers split at ',' (no spaces), each from min to max; null when any is not. */
    private static NewEntry integers(String value, int format, long min, long max) {
        String[] items = split(value);
        int size = EntryValue.componentSize(format);
        byte[] data = new byte[items.length * size];
        for (int i = 0; i < items.length; i++) {
            long n;
            try {
                n = Long.parseLong(items[i]);
            } catch (NumberFormatException e) {
                return null;
            }
            if (n < min || n > max) {
                return null;
            }
            if (size == 1) {
                data[i] = (byte) n;
            } else if (size == 2) {
                Bytes.putShort(data, 2 * i, (int) n);
            } else {
                Bytes.putInt(data, 4 * i, n);
            }
        }
        return NewEntry.of(format, items.length, data);
    }

    /**
     * "n/d" items split at ','; each term through Double.parseDouble and truncated, as
     * ExifInterface does ("1.9/2" is 1/2), a zero denominator stored as 0/1. Null when an item
     * is not two terms, or a term does not fit the format (negative for RATIONAL).
     */
    private static NewEntry rationals(String value, boolean signed) {
        String[] items = split(value);
        byte[] data = new byte[8 * items.length];
        long min = signed ? Integer.MIN_VALUE : 0;
        long max = signed ? Integer.MAX_VALUE : UINT32_MAX;
        for (int i = 0; i < items.length; i++) {
            String[] terms = items[i].split("/", -1);
            if (terms.length != 2) {
                return null;
            }
            long n;
            long d;
            try {
                double nd = Double.parseDouble(terms[0]);
                double dd = Double.parseDouble(terms[1]);
                if (Double.isNaN(nd) || Double.isNaN(dd)) {
                    return null;
                }
                n = (long) nd;
                d = (long) dd;
            } catch (NumberFormatException e) {
                return null;
            }
            if (n < min || n > max || d < min || d > max) {
                return null;
            }
            if (d == 0) {
                n = 0;
                d = 1;
            }
            Rationals.put(new long[] {n, d}, data, 8 * i);
        }
        return NewEntry.of(signed ? ExifNative.FORMAT_SRATIONAL : ExifNative.FORMAT_RATIONAL,
                items.length, data);
    }

    private static String[] split(String value) {
        return value.split(",", -1);
    }

    /**
     * The text in US-ASCII, as ExifInterface writes it (a character it cannot hold becomes
     * '?'), with a closing NUL when nul is true.
     */
    private static byte[] ascii(String value, boolean nul) {
        byte[] data = new byte[value.length() + (nul ? 1 : 0)];
        for (int i = 0; i < value.length(); i++) {
            char c = value.charAt(i);
            data[i] = (byte) (c < 0x80 ? c : '?');
        }
        return data;
    }
}
