package com.quorvel.imagelib;

import java.nio.charset.Charset;

/** The format, number of components and big-endian data of an entry to store. */
final class NewEntry {
    private static final Charset UTF_8 = Charset.forName("UTF-8");

    final int format;
    final int count;
    final byte[] data;

    private NewEntry(int format, int count, byte[] data) {
        this.format = format;
        this.count = count;
        this.data = data;
    }

    /** An entry of any format: data holds count components, big-endian. */
    static NewEntry of(int format, int count, byte[] data) {
        return new NewEntry(format, count, data);
    }

    /** ASCII: the text in UTF-8 and its closing NUL; text holding U+0000 is refused. */
    static NewEntry ascii(String text, String what) {
        if (text.indexOf('\0') >= 0) {
            throw new IllegalArgumentException(what + " cannot hold text with U+0000 in it");
        }
        byte[] bytes = text.getBytes(UTF_8);
        byte[] data = new byte[bytes.length + 1];
        System.arraycopy(bytes, 0, data, 0, bytes.length);
        return new NewEntry(ExifNative.FORMAT_ASCII, data.length, data);
    }

    /** One SHORT, 0 to 65535. */
    static NewEntry shortValue(int value) {
        byte[] data = new byte[2];
        Bytes.putShort(data, 0, value);
        return new NewEntry(ExifNative.FORMAT_SHORT, 1, data);
    }

    /** One LONG, 0 to 4294967295 (an int from 0 up). */
    static NewEntry longValue(long value) {
        byte[] data = new byte[4];
        Bytes.putInt(data, 0, value);
        return new NewEntry(ExifNative.FORMAT_LONG, 1, data);
    }

    /** One BYTE, 0 to 255. */
    static NewEntry byteValue(int value) {
        return new NewEntry(ExifNative.FORMAT_BYTE, 1, new byte[] {(byte) value});
    }

    /** RATIONAL (signed false) or SRATIONAL components; see {@link Rationals#encode}. */
    static NewEntry rationals(double[] values, boolean signed, String what) {
        byte[] data = new byte[8 * values.length];
        for (int i = 0; i < values.length; i++) {
            Rationals.put(Rationals.encode(values[i], signed, what), data, 8 * i);
        }
        return new NewEntry(signed ? ExifNative.FORMAT_SRATIONAL : ExifNative.FORMAT_RATIONAL,
                values.length, data);
    }
}
