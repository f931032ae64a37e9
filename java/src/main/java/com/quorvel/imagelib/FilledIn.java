package com.quorvel.imagelib;

/**
 * The values that androidx ExifInterface gives for tags a JPEG lacks, which ExifAttributes
 * gives the same way: Orientation, ImageWidth, ImageLength and LightSource as LONG 0,
 * DateTime as DateTimeOriginal's text, UserComment as the text of the JPEG's comment segment.
 */
final class FilledIn {
    private FilledIn() {}

    /**
     * The value filled in for the attribute, or null for one that is not filled in.
     *
     * @param dateTimeOriginal DateTimeOriginal's text, for DateTime
     * @param head the JPEG's segments, null when they could not be read
     */
    static EntryValue value(String attribute, String dateTimeOriginal, JpegHead head) {
        switch (attribute) {
            case "Orientation":
            case "ImageWidth":
            case "ImageLength":
            case "LightSource":
                return longValue(0);
            case "DateTime":
                return dateTimeOriginal == null ? null : ascii(latin(dateTimeOriginal), false);
            case "UserComment":
                return head == null || head.comment == null ? null : ascii(head.comment, true);
            case "Xmp":
                return head == null || head.xmp == null ? null
                        : entry(ExifNative.FORMAT_BYTE, head.xmp.length, head.xmp);
            default:
                return null;
        }
    }

    /** The chars of text that holds only ASCII (and '?'), one byte each. */
    private static byte[] latin(String text) {
        byte[] bytes = new byte[text.length()];
        for (int i = 0; i < bytes.length; i++) {
            bytes[i] = (byte) text.charAt(i);
        }
        return bytes;
    }

    /** One LONG. */
    static EntryValue longValue(long value) {
        byte[] data = new byte[4];
        Bytes.putInt(data, 0, value);
        return entry(ExifNative.FORMAT_LONG, 1, data);
    }

    /**
     * ASCII text and its closing NUL; from a comment (raw true), bytes 0x80 and above become
     * '?', as ExifInterface's decoding and encoding of it in US-ASCII leaves them.
     */
    private static EntryValue ascii(byte[] text, boolean raw) {
        byte[] data = new byte[text.length + 1];
        for (int i = 0; i < text.length; i++) {
            data[i] = raw && (text[i] & 0xFF) >= 0x80 ? (byte) '?' : text[i];
        }
        return entry(ExifNative.FORMAT_ASCII, data.length, data);
    }

    /** An entry in ExifNative.getEntry's layout: components big-endian. */
    static EntryValue entry(int format, int count, byte[] data) {
        byte[] buffer = new byte[5 + data.length];
        buffer[0] = (byte) format;
        Bytes.putInt(buffer, 1, count);
        System.arraycopy(data, 0, buffer, 5, data.length);
        return EntryValue.parse(buffer);
    }
}
