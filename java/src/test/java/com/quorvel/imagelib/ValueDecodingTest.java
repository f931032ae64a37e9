package com.quorvel.imagelib;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.params.provider.Arguments.arguments;

import java.io.ByteArrayOutputStream;
import java.util.TimeZone;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** The decoding of entry bytes, rationals, GPS positions and dates, on hand-made values. */
class ValueDecodingTest {
    /** An entry as the native side gives it: format, count big-endian, then the data. */
    static byte[] entry(int format, int count, int... data) {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        out.write(format);
        out.write(count >>> 24);
        out.write(count >>> 16);
        out.write(count >>> 8);
        out.write(count);
        for (int b : data) out.write(b);
        return out.toByteArray();
    }

    static EntryValue parse(byte[] b) {
        return EntryValue.parse(b);
    }

    /** Entry bytes, and the attribute text, the first double and the integer they give. */
    static Stream<Arguments> entries() {
        return Stream.of(
                arguments("BYTE 2,2,0,0", entry(1, 4, 2, 2, 0, 0), "2,2,0,0", 2.0, 2),
                arguments("BYTE 255", entry(1, 1, 0xFF), "255", 255.0, 255),
                arguments("SBYTE -1", entry(6, 1, 0xFF), "-1", -1.0, -1),
                arguments("SHORT 65535", entry(3, 1, 0xFF, 0xFF), "65535", 65535.0, 65535),
                arguments("SSHORT -2,3", entry(8, 2, 0xFF, 0xFE, 0, 3), "-2,3", -2.0, -2),
                arguments("LONG 2^32-1", entry(4, 1, 0xFF, 0xFF, 0xFF, 0xFF), "4294967295", 4294967295.0, -1),
                arguments("SLONG -1", entry(9, 1, 0xFF, 0xFF, 0xFF, 0xFF), "-1", -1.0, -1),
                arguments("RATIONAL 71/10", entry(5, 1, 0, 0, 0, 71, 0, 0, 0, 10), "71/10", 7.1, null),
                arguments("RATIONAL 2^32-1/1", entry(5, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1),
                        "4294967295/1", 4294967295.0, null),
                arguments("RATIONAL 1/0", entry(5, 1, 0, 0, 0, 1, 0, 0, 0, 0), "1/0", Double.POSITIVE_INFINITY, null),
                arguments("SRATIONAL -7/10", entry(10, 1, 0xFF, 0xFF, 0xFF, 0xF9, 0, 0, 0, 10), "-7/10", -0.7, null),
                arguments("GPS d,m,s", entry(5, 3, 0, 0, 0, 48, 0, 0, 0, 1, 0, 0, 0, 51, 0, 0, 0, 1,
                        0, 0, 0x90, 0x87, 0, 0, 0x04, 0xE2), "48/1,51/1,36999/1250", 48.0, null),
                arguments("FLOAT 1.5", entry(11, 1, 0x3F, 0xC0, 0, 0), "1.5", 1.5, null),
                arguments("FLOAT 0.1", entry(11, 1, 0x3D, 0xCC, 0xCC, 0xCD), "0.1", (double) 0.1f, null),
                arguments("DOUBLE -2.25", entry(12, 1, 0xC0, 0x02, 0, 0, 0, 0, 0, 0), "-2.25", -2.25, null),
                arguments("ASCII", entry(2, 6, 'C', 'a', 'n', 'o', 'n', 0), "Canon", null, null),
                arguments("ASCII without its NUL", entry(2, 2, 'N', 'E'), "NE", null, null),
                arguments("ASCII cut at the first NUL", entry(2, 5, 'A', 0, 'B', 0, 0), "A", null, null),
                arguments("UNDEFINED ExifVersion", entry(7, 4, '0', '2', '3', '0'), "0230", null, null),
                arguments("UNDEFINED components", entry(7, 4, 1, 2, 3, 0), "1,2,3,0", null, null),
                arguments("UNDEFINED empty", entry(7, 0), "", null, null),
                arguments("SHORT without components", entry(3, 0), "", null, null));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("entries")
    void decodesEachFormat(String what, byte[] bytes, String attribute, Double first, Integer integer) {
        EntryValue v = parse(bytes);
        assertEquals(attribute, AttributeText.of(v), "attribute");
        assertEquals(first, v.isNumber() && v.count() > 0 ? v.doubleAt(0) : null, "first number");
        assertEquals(integer, v.isInteger() && v.count() > 0 ? (Integer) (int) v.integerAt(0) : null, "integer");
    }

    @Test
    void textIsUtf8WithBadBytesReplacedAndOnlyForAscii() {
        assertEquals("Café", parse(entry(2, 6, 'C', 'a', 'f', 0xC3, 0xA9, 0)).text());
        assertEquals("a\uFFFDb", parse(entry(2, 4, 'a', 0xFF, 'b', 0)).text());
        assertNull(parse(entry(7, 4, '0', '2', '3', '0')).text(), "UNDEFINED is no text");
        assertNull(parse(entry(5, 1, 0, 0, 0, 1, 0, 0, 0, 1)).text());
    }

    @Test
    void aHeadThatDisagreesWithItsLengthIsNoEntry() {
        assertNull(EntryValue.parse(null));
        assertNull(EntryValue.parse(new byte[] {3, 0, 0}));
        assertNull(EntryValue.parse(entry(3, 2, 0, 1)), "two SHORTs need four bytes");
        assertNull(EntryValue.parse(entry(13, 1, 0)), "no format 13");
        assertNull(EntryValue.parse(entry(1, -1, 0)), "a count beyond any array");
    }

    /** A value, the kind of rational, and the fraction it is to be stored as. */
    static Stream<Arguments> fractions() {
        return Stream.of(
                arguments(7.1, false, 71L, 10L),
                arguments(0.0, false, 0L, 1L),
                arguments(1 / 3.0, false, 1L, 3L),
                arguments(1 / 160.0, false, 1L, 160L),
                arguments(4294967295.0, false, 4294967295L, 1L),
                arguments(29.5992, false, 36999L, 1250L),
                arguments(-0.7, true, -7L, 10L),
                arguments(-2147483647.0, true, -2147483647L, 1L));
    }

    @ParameterizedTest(name = "{0} signed {1}: {2}/{3}")
    @MethodSource("fractions")
    void rationalsAreTheSimplestCloseFraction(double value, boolean signed, long numerator, long denominator) {
        assertArrayEquals(new long[] {numerator, denominator}, Rationals.encode(value, signed, "T"));
    }

    @Test
    void everyRationalKeepsSevenSignificantDigits() {
        java.util.Random random = new java.util.Random(15);
        for (int i = 0; i < 20000; i++) {
            // Magnitudes from 1e-4 to 1e9.
            double value = Math.pow(10, -4 + 13 * random.nextDouble());
            long[] f = Rationals.encode(value, false, "T");
            assertTrue(f[0] >= 0 && f[0] <= 0xFFFFFFFFL && f[1] > 0 && f[1] <= 0xFFFFFFFFL, value + " as " + f[0] + "/" + f[1]);
            assertEquals(value, (double) f[0] / f[1], Math.abs(value) * 5e-8, value + " as " + f[0] + "/" + f[1]);
            long[] s = Rationals.encode(-value / 2, true, "T");
            assertTrue(s[1] > 0 && s[1] <= Integer.MAX_VALUE && s[0] >= -Integer.MAX_VALUE);
            assertEquals(-value / 2, (double) s[0] / s[1], Math.abs(value) * 5e-8);
        }
    }

    @Test
    void aRationalThatCannotHoldTheValueIsRefused() {
        String[] messages = {
            assertThrows(IllegalArgumentException.class, () -> Rationals.encode(-1, false, "FNumber")).getMessage(),
            assertThrows(IllegalArgumentException.class, () -> Rationals.encode(Double.NaN, true, "T")).getMessage(),
            assertThrows(IllegalArgumentException.class, () -> Rationals.encode(Double.POSITIVE_INFINITY, false, "T")).getMessage(),
            assertThrows(IllegalArgumentException.class, () -> Rationals.encode(4294967296.0, false, "T")).getMessage(),
            assertThrows(IllegalArgumentException.class, () -> Rationals.encode(2147483648.0, true, "T")).getMessage(),
            assertThrows(IllegalArgumentException.class, () -> Rationals.encode(1e-12, false, "T")).getMessage(),
        };
        assertEquals("FNumber holds no negative number, not -1.0", messages[0]);
        assertEquals("T cannot hold NaN", messages[1]);
        assertEquals("T cannot hold 4.294967296E9 to 7 significant digits in a fraction of 32-bit terms", messages[3]);
    }

    static EntryValue dms(long d, long dd, long m, long md, long s, long sd) {
        long[] v = {d, dd, m, md, s, sd};
        int[] bytes = new int[24];
        for (int i = 0; i < 6; i++) {
            for (int b = 0; b < 4; b++) bytes[4 * i + b] = (int) (v[i] >>> (24 - 8 * b)) & 0xFF;
        }
        return parse(entry(5, 3, bytes));
    }

    @Test
    void gpsDegreesAreSignedByTheirReferenceAndNullWhenMalformed() {
        EntryValue paris = dms(48, 1, 51, 1, 36999, 1250);
        double degrees = 48 + 51 / 60.0 + 29.5992 / 3600;
        assertEquals(degrees, GpsCoordinates.decimalDegrees(paris, "N", 'N', 'S'), 1e-12);
        assertEquals(-degrees, GpsCoordinates.decimalDegrees(paris, "S", 'N', 'S'), 1e-12);
        assertEquals(-degrees, GpsCoordinates.decimalDegrees(paris, "S ", 'N', 'S'), 1e-12);
        assertNull(GpsCoordinates.decimalDegrees(paris, "E", 'N', 'S'), "a longitude's letter");
        assertNull(GpsCoordinates.decimalDegrees(paris, "", 'N', 'S'));
        assertNull(GpsCoordinates.decimalDegrees(paris, null, 'N', 'S'));
        assertNull(GpsCoordinates.decimalDegrees(null, "N", 'N', 'S'));
        assertNull(GpsCoordinates.decimalDegrees(dms(48, 0, 0, 1, 0, 1), "N", 'N', 'S'), "a zero denominator");
        assertNull(GpsCoordinates.decimalDegrees(parse(entry(5, 1, 0, 0, 0, 48, 0, 0, 0, 1)), "N", 'N', 'S'),
                "one component");
        assertNull(GpsCoordinates.decimalDegrees(parse(entry(2, 2, 'N', 0)), "N", 'N', 'S'), "text");
        assertArrayEquals(new double[] {48, 51, 29.5992}, GpsCoordinates.toDms(-degrees), 1e-9);
    }

    @Test
    void gpsPositionsOutOfRangeAreRefused() {
        GpsCoordinates.check(90, 180);
        GpsCoordinates.check(-90, -180);
        for (double[] bad : new double[][] {{90.0001, 0}, {-91, 0}, {0, 180.5}, {0, -181}, {Double.NaN, 0},
                {0, Double.NaN}, {Double.POSITIVE_INFINITY, 0}}) {
            assertThrows(IllegalArgumentException.class, () -> GpsCoordinates.check(bad[0], bad[1]),
                    bad[0] + ", " + bad[1]);
        }
    }

    static long utc(int y, int mo, int d, int h, int mi, int s, int ms) {
        java.util.GregorianCalendar c = new java.util.GregorianCalendar(TimeZone.getTimeZone("UTC"));
        c.clear();
        c.set(y, mo - 1, d, h, mi, s);
        return c.getTimeInMillis() + ms;
    }

    /** A date, its sub-seconds and offset, and the instant as UTC fields (null: malformed). */
    static Stream<Arguments> dates() {
        long base = utc(2008, 7, 31, 10, 38, 11, 0);
        return Stream.of(
                arguments("2008:07:31 10:38:11", null, "+00:00", base),
                arguments("2008:07:31 10:38:11", "52", "+00:00", base + 520),
                arguments("2008:07:31 10:38:11", "5", "+00:00", base + 500),
                arguments("2008:07:31 10:38:11", "123456", "+00:00", base + 123),
                arguments("2008:07:31 10:38:11", "00 ", "+00:00", base),
                arguments("2008:07:31 10:38:11", "x1", "+00:00", base),
                arguments("2008:07:31 10:38:11", null, "+09:00", base - 9 * 3_600_000L),
                arguments("2008:07:31 10:38:11", null, "-05:30", base + 5 * 3_600_000L + 30 * 60_000L),
                arguments("2008-07-31 10:38:11", null, "+00:00", base),
                arguments("2000:02:29 00:00:00", null, "+00:00", utc(2000, 2, 29, 0, 0, 0, 0)),
                arguments("2001:02:29 00:00:00", null, "+00:00", null),
                arguments("0000:00:00 00:00:00", null, "+00:00", null),
                arguments("    :  :     :  :  ", null, "+00:00", null),
                arguments("2008:07:31 24:00:00", null, "+00:00", null),
                arguments("2008:07:31", null, "+00:00", null),
                arguments("2008:07:31 10:38:11 extra", null, "+00:00", null));
    }

    @ParameterizedTest(name = "{0} {1} {2}")
    @MethodSource("dates")
    void datesAreInstantsWithTheirFractionAndOffset(String date, String sub, String offset, Long expected) {
        assertEquals(expected, ExifDates.toEpochMillis(date, sub, offset));
    }

    @Test
    void aDateWithoutAWellFormedOffsetIsTheJvmsLocalTime() {
        TimeZone saved = TimeZone.getDefault();
        try {
            TimeZone.setDefault(TimeZone.getTimeZone("Asia/Tokyo"));
            long tokyo = utc(2008, 7, 31, 1, 38, 11, 0);
            assertEquals(tokyo, ExifDates.toEpochMillis("2008:07:31 10:38:11", null, null));
            assertEquals(tokyo, ExifDates.toEpochMillis("2008:07:31 10:38:11", null, "+9"));
            assertEquals(tokyo, ExifDates.toEpochMillis("2008:07:31 10:38:11", null, "+15:00"));
        } finally {
            TimeZone.setDefault(saved);
        }
    }
}
