package com.quorvel.imagelib;

/**
 * The entries that {@link ExifEditor#setBytes} and {@link ExifEditor#setRationals} store,
 * built only from values the tag can hold: the format's whole components, then the rules of
 * {@link TagValueRules} (counts, terms, listed values, text patterns).
 */
final class CheckedEntries {
    private CheckedEntries() {}

    /**
     * An entry of format from bytes in the block's byte order.
     *
     * @throws IllegalArgumentException naming the tag and what it holds
     */
    static NewEntry fromStoredBytes(ExifTag tag, int format, byte[] bytes, boolean littleEndian) {
        if (isSubIfdPointer(tag)) {
            throw new IllegalArgumentException(tag + " is the pointer to a sub-IFD, which the"
                    + " library writes itself");
        }
        int size = EntryValue.componentSize(format);
        if (size == 0) {
            throw new IllegalArgumentException(tag + ": its format is not known, so bytes cannot be"
                    + " stored into it (set the entry with a typed setter first)");
        }
        if (bytes.length % size != 0) {
            throw new IllegalArgumentException(tag + " holds components of " + size
                    + " bytes: " + bytes.length + " bytes are not a whole number of them");
        }
        int count = bytes.length / size;
        if (format == ExifNative.FORMAT_ASCII && (count == 0 || bytes[count - 1] != 0)) {
            throw new IllegalArgumentException(tag + " holds ASCII text, whose bytes end with a NUL");
        }
        NewEntry entry = NewEntry.of(format, count, ComponentOrder.convert(bytes, format, littleEndian));
        TagValueRules.checkEntry(tag, entry, null);
        return entry;
    }

    /**
     * A RATIONAL (signed false) or SRATIONAL entry of numerators[i] / denominators[i].
     *
     * @throws IllegalArgumentException naming the tag and what it holds
     */
    static NewEntry rationals(ExifTag tag, boolean signed, long[] numerators, long[] denominators) {
        if (numerators.length != denominators.length) {
            throw new IllegalArgumentException(tag + ": " + numerators.length + " numerators but "
                    + denominators.length + " denominators");
        }
        TagValueRules.checkCount(tag, numerators.length, "rational");
        byte[] data = new byte[8 * numerators.length];
        for (int i = 0; i < numerators.length; i++) {
            long n = numerators[i];
            long d = denominators[i];
            TagValueRules.checkRationalTerms(tag, signed, n, d);
            Rationals.put(new long[] {n, d}, data, 8 * i);
        }
        return NewEntry.of(signed ? ExifNative.FORMAT_SRATIONAL : ExifNative.FORMAT_RATIONAL,
                numerators.length, data);
    }

    private static boolean isSubIfdPointer(ExifTag tag) {
        int t = tag.tag();
        return (tag.ifdSelector() == ExifTag.IFD0 && (t == 0x8769 || t == 0x8825))
                || (tag.ifdSelector() == ExifTag.EXIF && t == 0xA005);
    }
}
