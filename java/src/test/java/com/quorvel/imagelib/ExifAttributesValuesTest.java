package com.quorvel.imagelib;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * ExifInterface's text and numbers for stored values that the corpus does not hold: zero
 * denominators, lists where one value is expected, formats a tag does not take, character
 * codes, bytes outside ASCII; and its decimal-to-rational conversion.
 */
class ExifAttributesValuesTest {
    static final int DEF = -7;

    @TempDir Path dir;

    /** An entry stored as given, and what getAttribute, getAttributeInt and getAttributeDouble give. */
    record Stored(ExifTag tag, int format, int count, byte[] data, String name, String text, int integer,
                  double number, boolean has) {}

    static byte[] rationals(long... terms) {
        byte[] data = new byte[4 * terms.length];
        for (int i = 0; i < terms.length; i++) Bytes.putInt(data, 4 * i, terms[i]);
        return data;
    }

    static byte[] shorts(int... values) {
        byte[] data = new byte[2 * values.length];
        for (int i = 0; i < values.length; i++) Bytes.putShort(data, 2 * i, values[i]);
        return data;
    }

    static byte[] bytes(String latin1) {
        return latin1.getBytes(StandardCharsets.ISO_8859_1);
    }

    static Stored of(ExifTag tag, int format, int count, byte[] data, String name, String text, int integer,
                     double number) {
        return new Stored(tag, format, count, data, name, text, integer, number, true);
    }

    static final List<Stored> TABLE = List.of(
            of(ExifTag.EXPOSURE_TIME, 5, 1, rationals(1, 1600), "ExposureTime", "6.25E-4", DEF, 6.25E-4),
            of(ExifTag.F_NUMBER, 5, 1, rationals(28, 10), "FNumber", "2.8", DEF, 2.8),
            of(ExifTag.SUBJECT_DISTANCE, 5, 1, rationals(0, 0), "SubjectDistance", "0.0", DEF, 0.0),
            of(ExifTag.DIGITAL_ZOOM_RATIO, 5, 2, rationals(1, 1, 2, 1), "DigitalZoomRatio", null, DEF, DEF),
            of(ExifTag.GPS_TIME_STAMP, 5, 3, rationals(12, 1, 5, 1, 3050, 100), "GPSTimeStamp", "12:05:30", DEF, DEF),
            of(ExifTag.X_RESOLUTION, 5, 1, rationals(72, 0), "XResolution", "0/1", DEF, 0.0),
            of(ExifTag.EXPOSURE_BIAS_VALUE, 10, 1, rationals(-1 & 0xFFFFFFFFL, 3), "ExposureBiasValue", "-1/3", DEF,
                    -1 / 3.0),
            of(ExifTag.GPS_LATITUDE, 10, 3, rationals(-37 & 0xFFFFFFFFL, 1, 46, 1, 3028, 100), "GPSLatitude",
                    "-37/1,46/1,3028/100", DEF, DEF),
            of(ExifTag.COMPONENTS_CONFIGURATION, 7, 4, new byte[] {1, 2, 3, 0}, "ComponentsConfiguration", "???",
                    DEF, DEF),
            of(ExifTag.USER_COMMENT, 7, 12, bytes("UNICODE\0h\0i\0"), "UserComment", "UNICODE", DEF, DEF),
            of(ExifTag.EXIF_VERSION, 7, 4, bytes("0230"), "ExifVersion", "0230", 230, 230.0),
            of(ExifTag.GPS_ALTITUDE_REF, 1, 1, new byte[] {1}, "GPSAltitudeRef", "1", 1, 1.0),
            of(ExifTag.GPS_VERSION_ID, 1, 4, new byte[] {2, 3, 0, 0}, "GPSVersionID", "\u0002\u0003\u0000\u0000",
                    DEF, DEF),
            of(ExifTag.ISO, 3, 1, shorts(200), "ISOSpeedRatings", "200", 200, 200.0),
            of(ExifTag.SUBJECT_AREA, 3, 3, shorts(1, 2, 3), "SubjectArea", "1,2,3", DEF, DEF),
            of(ExifTag.ARTIST, 2, 6, bytes("Jos\u00c3\u00a9\0"), "Artist", "Jos??", DEF, DEF),
            of(ExifTag.IMAGE_DESCRIPTION, 2, 4, bytes("a\tb\0"), "ImageDescription", "a?b", DEF, DEF),
            of(ExifTag.SOFTWARE, 2, 4, bytes("42\0\0"), "Software", "42", 42, 42.0));

    @Test
    void storedValuesReadAsExifInterfaceReadsThem() throws Exception {
        Path photo = TestFiles.copyOf("Canon_40D.jpg", dir);
        try (ExifEditor editor = ExifEditor.open(photo.toString())) {
            for (Stored s : TABLE) editor.storeEntry(s.tag(), NewEntry.of(s.format(), s.count(), s.data()));
            editor.remove(ExifTag.LIGHT_SOURCE);
            editor.remove(ExifTag.ORIENTATION);
            editor.commit(photo.toString());
        }
        List<String> want = new ArrayList<>();
        List<String> got = new ArrayList<>();
        try (ExifAttributes attributes = ExifAttributes.open(photo.toString())) {
            for (Stored s : TABLE) {
                want.add(s.name() + " " + s.text() + " " + s.integer() + " " + s.number() + " " + s.has());
                got.add(s.name() + " " + attributes.getAttribute(s.name()) + " "
                        + attributes.getAttributeInt(s.name(), DEF) + " " + attributes.getAttributeDouble(s.name(), DEF)
                        + " " + attributes.hasAttribute(s.name()));
            }
            // Filled in when absent, as ExifInterface does.
            want.add("LightSource 0 Orientation 0 0");
            got.add("LightSource " + attributes.getAttribute("LightSource") + " Orientation "
                    + attributes.getAttribute("Orientation") + " " + attributes.getAttributeInt("Orientation", 1));
        }
        assertEquals(want, got);
    }

    @ParameterizedTest
    @CsvSource({
        "0.125, 1, 8", "0.5, 1, 2", "2.8, 14, 5", "1.7, 17, 10", "0.3333, 3333, 10000",
        "0.000625, 1, 1600", "0, 0, 1", "1, 1, 1", "0.004, 1, 250", "1e-3, 1, 1000",
    })
    void aDecimalBecomesExifInterfacesContinuedFraction(String decimal, long n, long d) throws Exception {
        Path photo = TestFiles.copyOf("Canon_40D.jpg", dir);
        try (ExifAttributes attributes = ExifAttributes.open(photo.toString())) {
            attributes.setAttribute(ExifAttributes.TAG_EXPOSURE_TIME, decimal);
            attributes.saveAttributes();
        }
        try (ExifReader reader = ExifReader.open(photo.toString())) {
            EntryValue value = reader.entryOf(ExifTag.EXPOSURE_TIME);
            assertEquals(n + "/" + d, value.numeratorAt(0) + "/" + value.denominatorAt(0));
        }
    }

    @Test
    void theLongestDecimalOfExifInterfacesOwnTestKeepsItsNumerator() {
        assertEquals(150549, InterfaceValues.continuedFraction(0.12345678)[0]);
    }
}
