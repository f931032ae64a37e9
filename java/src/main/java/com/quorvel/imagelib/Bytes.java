package com.quorvel.imagelib;

/** Big-endian components for {@link ExifNative#setEntry}. */
final class Bytes {
    private Bytes() {}

    /** The low 32 bits of value at into[at..at+3]. */
    static void putInt(byte[] into, int at, long value) {
        into[at] = (byte) (value >>> 24);
        into[at + 1] = (byte) (value >>> 16);
        into[at + 2] = (byte) (value >>> 8);
        into[at + 3] = (byte) value;
    }

    /** The low 16 bits of value at into[at..at+1]. */
    static void putShort(byte[] into, int at, int value) {
        into[at] = (byte) (value >>> 8);
        into[at + 1] = (byte) value;
    }
}
