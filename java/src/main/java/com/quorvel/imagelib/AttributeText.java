package com.quorvel.imagelib;

/**
 * An entry's value as text, the way androidx ExifInterface writes attribute values: integers
 * in decimal, rationals as "n/d", floating-point numbers in Java's notation, components
 * joined by ",", ASCII as its text.
 *
 * <p>UNDEFINED data is shown as text when every byte is printable ASCII (a trailing NUL aside),
 * as ExifInterface shows ExifVersion ("0230") or FlashpixVersion; other UNDEFINED data (a maker
 * note, ComponentsConfiguration) as its bytes in decimal, joined by ",", where ExifInterface
 * would give text that holds control characters. (The reader gives the text tags behind a
 * character code, such as UserComment, as their text before it comes here.)
 */
final class AttributeText {
    private AttributeText() {}

    static String of(EntryValue value) {
        if (value.format() == ExifNative.FORMAT_ASCII) {
            return value.text();
        }
        if (value.format() == ExifNative.FORMAT_UNDEFINED) {
            String text = printable(value.data());
            if (text != null) {
                return text;
            }
        }
        StringBuilder out = new StringBuilder();
        for (int i = 0; i < value.count(); i++) {
            if (i > 0) {
                out.append(',');
            }
            appendComponent(out, value, i);
        }
        return out.toString();
    }

    private static void appendComponent(StringBuilder out, EntryValue value, int i) {
        if (value.isRational()) {
            out.append(value.numeratorAt(i)).append('/').append(value.denominatorAt(i));
        } else if (value.isInteger()) {
            out.append(value.integerAt(i));
        } else if (value.format() == ExifNative.FORMAT_FLOAT) {
            out.append((float) value.doubleAt(i)); // "0.1", not the double nearest the float
        } else if (value.format() == ExifNative.FORMAT_DOUBLE) {
            out.append(value.doubleAt(i));
        } else {
            out.append(value.data()[i] & 0xFF); // UNDEFINED that is not text
        }
    }

    /** The bytes as text when all are printable ASCII, NULs at the end left out; else null. */
    private static String printable(byte[] data) {
        int end = data.length;
        while (end > 0 && data[end - 1] == 0) {
            end--;
        }
        if (end == 0) {
            return data.length == 0 ? "" : null;
        }
        char[] chars = new char[end];
        for (int i = 0; i < end; i++) {
            int b = data[i] & 0xFF;
            if (b < 0x20 || b > 0x7E) {
                return null;
            }
            chars[i] = (char) b;
        }
        return new String(chars);
    }
}
