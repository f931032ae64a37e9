package com.quorvel.imagelib;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.params.provider.Arguments.arguments;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.function.Consumer;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/** Every setter, read back through a new reader and through exiftool. */
class ExifWritersTest {
    @TempDir Path dir;

    @BeforeEach
    void captureLog() {
        LogCapture.install();
    }

    /** A copy of a corpus photo with the editor's changes committed into it. */
    Path edited(String name, Consumer<ExifEditor> change) throws Exception {
        Path photo = TestFiles.copyOf(name, Files.createTempDirectory(dir, "p"));
        try (ExifEditor editor = ExifEditor.open(photo.toString())) {
            change.accept(editor);
            editor.commit(photo.toString());
        }
        return photo;
    }

    static Map<String, Object> tool(Path photo) throws Exception {
        return Exiftool.all(photo);
    }

    static String repeat(String s, int n) {
        return s.repeat(n);
    }

    /** A text tag, the text, and exiftool's key for it. */
    static Stream<Arguments> texts() {
        return Stream.of(
                // Longer than the 24 characters the older reader gave.
                arguments(ExifTag.IMAGE_DESCRIPTION, "A long view over the harbour at dawn, from the old lighthouse, " + repeat("x", 200),
                        "IFD0:ImageDescription"),
                arguments(ExifTag.ARTIST, "Ana María Łukasiewicz", "IFD0:Artist"),
                arguments(ExifTag.COPYRIGHT, "(c) 2024 Quorvel", "IFD0:Copyright"),
                arguments(ExifTag.MAKE, "Q", "IFD0:Make"),
                arguments(ExifTag.MAKE, "", "IFD0:Make"),
                arguments(ExifTag.DATE_TIME, "2024:01:02 03:04:05", "IFD0:ModifyDate"),
                arguments(ExifTag.DATE_TIME_ORIGINAL, "2023:12:31 23:59:59", "ExifIFD:DateTimeOriginal"),
                // libexif creates these two empty; the writer gives them their text.
                arguments(ExifTag.GPS_LATITUDE_REF, "S", "GPS:GPSLatitudeRef"),
                arguments(ExifTag.GPS_LONGITUDE_REF, "W", "GPS:GPSLongitudeRef"),
                arguments(ExifTag.forName("ImageUniqueID"), "0123456789abcdef0123456789abcdef", "ExifIFD:ImageUniqueID"),
                arguments(ExifTag.forName("SubSecTimeOriginal"), "52", "ExifIFD:SubSecTimeOriginal"));
    }

    @ParameterizedTest(name = "{0} = {1}")
    @MethodSource("texts")
    void setTextIsReadBackWhole(ExifTag tag, String text, String toolKey) throws Exception {
        for (String photoName : List.of("Canon_40D.jpg", "Fujifilm_FinePix_E500.jpg")) {
            Path photo = edited(photoName, e -> e.set(tag, text));
            try (ExifReader exif = ExifReader.open(photo.toString())) {
                assertEquals(text, exif.getString(tag), photoName);
                assertEquals(text, exif.getAttribute(tag), photoName);
            }
            assertEquals(text, String.valueOf(Exiftool.value(tool(photo), toolKey)), photoName);
        }
        assertEquals(List.of(), LogCapture.take().stream().filter(l -> l.priority() >= 5).toList());
    }

    @Test
    void aDateSetAsTextReadsAsItsInstant() throws Exception {
        Path photo = edited("Canon_40D.jpg", e -> {
            e.set(ExifTag.DATE_TIME_ORIGINAL, "2024:05:18 16:42:07");
            e.set(ExifTag.forName("SubSecTimeOriginal"), "25");
            e.set(ExifTag.forName("OffsetTimeOriginal"), "+02:00");
        });
        try (ExifReader exif = ExifReader.open(photo.toString())) {
            assertEquals(java.time.OffsetDateTime.parse("2024-05-18T16:42:07.25+02:00").toInstant().toEpochMilli(),
                    exif.getDateTime(ExifTag.DATE_TIME_ORIGINAL));
        }
        assertEquals("2024:05:18 16:42:07.25+02:00",
                String.valueOf(Exiftool.value(tool(photo), "Composite:SubSecDateTimeOriginal")));
    }

    /** A rational tag, the value, what a reader gives as its attribute, and exiftool's key. */
    static Stream<Arguments> rationals() {
        return Stream.of(
                arguments(ExifTag.F_NUMBER, 7.1, "71/10", "ExifIFD:FNumber"),
                arguments(ExifTag.FOCAL_LENGTH, 135.0, "135/1", "ExifIFD:FocalLength"),
                arguments(ExifTag.EXPOSURE_TIME, 1 / 3200.0, "1/3200", "ExifIFD:ExposureTime"),
                arguments(ExifTag.X_RESOLUTION, 299.9999, "2999999/10000", "IFD0:XResolution"),
                arguments(ExifTag.EXPOSURE_BIAS_VALUE, -0.7, "-7/10", "ExifIFD:ExposureCompensation"),
                arguments(ExifTag.EXPOSURE_BIAS_VALUE, 1 / 3.0, "1/3", "ExifIFD:ExposureCompensation"),
                arguments(ExifTag.GPS_ALTITUDE, 0.0, "0/1", "GPS:GPSAltitude"),
                arguments(ExifTag.forName("FocalPlaneXResolution"), 4438.356164, null, "ExifIFD:FocalPlaneXResolution"));
    }

    @ParameterizedTest(name = "{0} = {1}")
    @MethodSource("rationals")
    void setDoubleIsReadBackToSevenDigits(ExifTag tag, double value, String attribute, String toolKey) throws Exception {
        Path photo = edited("Canon_40D.jpg", e -> e.setDouble(tag, value));
        try (ExifReader exif = ExifReader.open(photo.toString())) {
            assertEquals(value, exif.getDouble(tag), Math.abs(value) * 5e-8);
            if (attribute != null) assertEquals(attribute, exif.getAttribute(tag));
        }
        double tool = CorpusReadingTest.numbers(Exiftool.value(tool(photo), toolKey))[0];
        assertEquals(value, tool, Math.max(1e-7, Math.abs(value) * 5e-8));
    }

    /** Positions in decimal degrees and the references they are written with. */
    static Stream<Arguments> positions() {
        return Stream.of(
                arguments(48.858222, 2.2945, "N", "E"),
                arguments(-33.868820, 151.209290, "S", "E"),
                arguments(-22.906847, -43.172897, "S", "W"),
                arguments(40.689247, -74.044502, "N", "W"),
                arguments(0.0, 0.0, "N", "E"),
                arguments(90.0, 180.0, "N", "E"),
                arguments(-90.0, -180.0, "S", "W"),
                arguments(12.999999999, -0.000001, "N", "W"),
                // Whole minutes, whose seconds come out of the arithmetic as 5e-12
                // rather than 0 (they were refused as no 32-bit fraction); and seconds
                // that round up to a whole minute.
                arguments(48.1, 2.2, "N", "E"),
                arguments(51.5, -0.1, "N", "W"),
                arguments(10.49999999999, -20.4999999999999, "N", "W"));
    }

    @ParameterizedTest(name = "{0}, {1}")
    @MethodSource("positions")
    void setLatLongIsReadBackWithItsReferences(double latitude, double longitude, String latRef, String lonRef)
            throws Exception {
        // A photo with a GPS IFD, and one without any.
        for (String name : List.of("tests_67-0_length_string.jpg", "Fujifilm_FinePix_E500.jpg")) {
            Path photo = edited(name, e -> e.setLatLong(latitude, longitude));
            try (ExifReader exif = ExifReader.open(photo.toString())) {
                double[] latLong = exif.getLatLong();
                assertEquals(latitude, latLong[0], 1e-7, name);
                assertEquals(longitude, latLong[1], 1e-7, name);
                assertEquals(latRef, exif.getString(ExifTag.GPS_LATITUDE_REF));
                assertEquals(lonRef, exif.getString(ExifTag.GPS_LONGITUDE_REF));
                double[] dms = exif.getDoubles(ExifTag.GPS_LATITUDE);
                assertEquals(3, dms.length);
                assertEquals(Math.floor(Math.abs(latitude)), dms[0], name + ": whole degrees");
                assertEquals(exif.getAttribute(ExifTag.GPS_LATITUDE).split(",")[0], (long) dms[0] + "/1");
            }
            Map<String, Object> tool = tool(photo);
            assertEquals(latitude, CorpusReadingTest.numbers(Exiftool.value(tool, "Composite:GPSLatitude"))[0], 1e-7);
            assertEquals(longitude, CorpusReadingTest.numbers(Exiftool.value(tool, "Composite:GPSLongitude"))[0], 1e-7);
            assertEquals(latRef, String.valueOf(Exiftool.value(tool, "GPS:GPSLatitudeRef")));
        }
    }

    @ParameterizedTest
    @org.junit.jupiter.params.provider.ValueSource(doubles = {340.5, -12.25, 0.0, 8848.86, -0.001})
    void setAltitudeIsReadBackSignedByItsReference(double metres) throws Exception {
        Path photo = edited("Fujifilm_FinePix_E500.jpg", e -> e.setAltitude(metres));
        try (ExifReader exif = ExifReader.open(photo.toString())) {
            assertEquals(metres, exif.getAltitude(), 1e-7);
            assertEquals(metres < 0 ? 1 : 0, exif.getInt(ExifTag.GPS_ALTITUDE_REF));
            assertEquals(Math.abs(metres), exif.getDouble(ExifTag.GPS_ALTITUDE), 1e-7);
        }
        Map<String, Object> tool = tool(photo);
        assertEquals(metres, CorpusReadingTest.numbers(Exiftool.value(tool, "Composite:GPSAltitude"))[0], 1e-7);
        assertEquals(metres < 0 ? "1" : "0", String.valueOf(Exiftool.value(tool, "GPS:GPSAltitudeRef")));
    }

    @Test
    void removeTakesTagsOutAndAMissingOneIsNoError() throws Exception {
        Path photo = edited("tests_67-0_length_string.jpg", e -> {
            e.remove(ExifTag.ORIENTATION);
            e.remove(ExifTag.GPS_ALTITUDE);
            e.remove(ExifTag.GPS_ALTITUDE_REF);
            e.remove(ExifTag.ARTIST); // not there
        });
        try (ExifReader exif = ExifReader.open(photo.toString())) {
            assertNull(exif.getAttribute(ExifTag.ORIENTATION));
            assertNull(exif.getAltitude());
            assertEquals("samsung", exif.getString(ExifTag.MAKE), "the others stay");
            assertEquals(51.025, exif.getLatLong()[0], 1e-7);
        }
        Map<String, Object> tool = tool(photo);
        assertNull(Exiftool.value(tool, "IFD0:Orientation"));
        assertNull(Exiftool.value(tool, "GPS:GPSAltitude"));
        assertEquals("samsung", String.valueOf(Exiftool.value(tool, "IFD0:Make")));
    }

    /** A value that the tag cannot hold, and the message that says so. */
    static Stream<Arguments> refused() {
        return Stream.of(
                arguments("text into a SHORT tag", (Consumer<ExifEditor>) e -> e.set(ExifTag.ORIENTATION, "6"),
                        "Orientation (IFD0 0x0112) does not hold text"),
                arguments("text into a rational tag", (Consumer<ExifEditor>) e -> e.set(ExifTag.F_NUMBER, "7.1"),
                        "FNumber (EXIF 0x829D) does not hold text"),
                arguments("text with U+0000", (Consumer<ExifEditor>) e -> e.set(ExifTag.ARTIST, "a\0b"),
                        "Artist (IFD0 0x013B) cannot hold text with U+0000 in it"),
                arguments("a number into a text tag", (Consumer<ExifEditor>) e -> e.setDouble(ExifTag.MAKE, 1),
                        "Make (IFD0 0x010F) does not hold a rational number"),
                arguments("a number into an integer tag", (Consumer<ExifEditor>) e -> e.setDouble(ExifTag.ISO, 100),
                        "ISO (EXIF 0x8827) does not hold a rational number"),
                arguments("a negative RATIONAL", (Consumer<ExifEditor>) e -> e.setDouble(ExifTag.F_NUMBER, -2.8),
                        "FNumber (EXIF 0x829D) holds no negative number, not -2.8"),
                arguments("NaN", (Consumer<ExifEditor>) e -> e.setDouble(ExifTag.EXPOSURE_BIAS_VALUE, Double.NaN),
                        "ExposureBiasValue (EXIF 0x9204) cannot hold NaN"),
                arguments("a RATIONAL beyond 32 bits", (Consumer<ExifEditor>) e -> e.setDouble(ExifTag.X_RESOLUTION, 5e9),
                        "XResolution (IFD0 0x011A) cannot hold 5.0E9 to 7 significant digits in a fraction of 32-bit terms"),
                arguments("latitude 90.5", (Consumer<ExifEditor>) e -> e.setLatLong(90.5, 0),
                        "a latitude is -90 to 90 degrees, not 90.5"),
                arguments("longitude -180.5", (Consumer<ExifEditor>) e -> e.setLatLong(0, -180.5),
                        "a longitude is -180 to 180 degrees, not -180.5"),
                arguments("latitude NaN", (Consumer<ExifEditor>) e -> e.setLatLong(Double.NaN, 0),
                        "a latitude is -90 to 90 degrees, not NaN"),
                arguments("altitude infinite", (Consumer<ExifEditor>) e -> e.setAltitude(Double.NEGATIVE_INFINITY),
                        "GPSAltitude cannot hold Infinity"),
                arguments("rotate(30)", (Consumer<ExifEditor>) e -> e.rotate(30),
                        "a rotation is a multiple of 90 degrees, not 30"));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("refused")
    void aValueTheTagCannotHoldIsRefusedBeforeAnythingChanges(String what, Consumer<ExifEditor> change, String message)
            throws Exception {
        String name = "tests_67-0_length_string.jpg";
        Path untouched = edited(name, e -> { });
        Path refused = edited(name, e -> {
            IllegalArgumentException x = assertThrows(IllegalArgumentException.class, () -> change.accept(e));
            assertEquals(message, x.getMessage());
        });
        assertEquals(attributes(untouched), attributes(refused));
        assertArrayEquals(Files.readAllBytes(untouched), Files.readAllBytes(refused), "byte for byte the same file");
        assertEquals(List.of(), LogCapture.take().stream().filter(l -> l.priority() >= 5).toList());
    }

    static Map<ExifTag, String> attributes(Path photo) throws Exception {
        Map<ExifTag, String> all = new LinkedHashMap<>();
        try (ExifReader exif = ExifReader.open(photo.toString())) {
            for (ExifTag t : exif.tags()) all.put(t, exif.getAttribute(t));
        }
        return all;
    }

    @Test
    void gpsRefsCreatedFromNothingHoldTheirText() throws Exception {
        // libexif's own entry for these has no data; the editor's has the text and its NUL.
        Path photo = TestFiles.copyOf("Fujifilm_FinePix_E500.jpg", dir);
        try (ExifEditor editor = ExifEditor.empty()) {
            editor.set(ExifTag.GPS_LATITUDE_REF, "N");
            editor.set(ExifTag.GPS_LONGITUDE_REF, "E");
            editor.commit(photo.toString());
        }
        try (ExifReader exif = ExifReader.open(photo.toString())) {
            assertEquals("N", exif.getString(ExifTag.GPS_LATITUDE_REF));
            assertEquals("E", exif.getString(ExifTag.GPS_LONGITUDE_REF));
        }
        byte[] tool = ExifCommand.available() ? ExifCommand.value(photo, "GPS", 1) : null;
        if (tool != null) assertEquals("N", new String(tool, java.nio.charset.StandardCharsets.US_ASCII));
    }
}
