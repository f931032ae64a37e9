package com.quorvel.imagelib;

import static com.quorvel.imagelib.LogCapture.imglib;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

class TagReadersTest {
    static final int IFD0 = 0;
    static final int EXIF = 1;
    static final int GPS = 3;
    static final int MAKE = 0x010F;
    static final int MODEL = 0x0110;
    static final int ORIENTATION = 0x0112;
    static final int EXPOSURE_TIME = 0x829A;
    static final int EXPOSURE_BIAS = 0x9204;

    enum Kind { TEXT, INT }

    /** A tag as the demo prints it: IFD selector, the same IFD's name for `exif`, tag number. */
    record DemoTag(String name, int selector, String exifIfd, int tag, Kind kind) {}

    static final List<DemoTag> DEMO_TAGS = List.of(
            new DemoTag("Make", IFD0, "0", MAKE, Kind.TEXT),
            new DemoTag("Model", IFD0, "0", MODEL, Kind.TEXT),
            new DemoTag("Orientation", IFD0, "0", ORIENTATION, Kind.INT),
            new DemoTag("DateTimeOriginal", EXIF, "EXIF", 0x9003, Kind.TEXT),
            new DemoTag("ExposureTime", EXIF, "EXIF", EXPOSURE_TIME, Kind.TEXT),
            new DemoTag("FNumber", EXIF, "EXIF", 0x829D, Kind.TEXT),
            new DemoTag("ISO", EXIF, "EXIF", 0x8827, Kind.INT),
            new DemoTag("ExposureBiasValue", EXIF, "EXIF", EXPOSURE_BIAS, Kind.TEXT),
            new DemoTag("FocalLength", EXIF, "EXIF", 0x920A, Kind.TEXT),
            new DemoTag("PixelXDimension", EXIF, "EXIF", 0xA002, Kind.INT),
            new DemoTag("PixelYDimension", EXIF, "EXIF", 0xA003, Kind.INT),
            new DemoTag("GPSLatitudeRef", GPS, "GPS", 1, Kind.TEXT),
            new DemoTag("GPSLatitude", GPS, "GPS", 2, Kind.TEXT),
            new DemoTag("GPSLongitudeRef", GPS, "GPS", 3, Kind.TEXT),
            new DemoTag("GPSLongitude", GPS, "GPS", 4, Kind.TEXT));

    /** libexif's names of the orientations 1 to 8, as `exif` prints them. */
    static final List<String> ORIENTATIONS = List.of("Top-left", "Top-right", "Bottom-right",
            "Bottom-left", "Left-top", "Right-top", "Right-bottom", "Left-bottom");

    @TempDir Path dir;

    @BeforeEach
    void captureLog() {
        LogCapture.install();
    }

    /** `exif`'s text as the library returns it: 24 bytes at most, then the unit cut. */
    static String expectedText(int tag, byte[] printed) {
        String text = new String(Arrays.copyOf(printed, Math.min(printed.length, 24)), StandardCharsets.UTF_8);
        String suffix = tag == EXPOSURE_TIME ? " sec." : tag == EXPOSURE_BIAS ? " EV" : null;
        if (suffix != null && text.contains(suffix)) {
            text = text.substring(0, text.indexOf(suffix));
        }
        return text;
    }

    /** `exif`'s rendering of an integer tag, as the number the library returns. */
    static int expectedInt(int tag, byte[] printed) {
        String text = new String(printed, StandardCharsets.UTF_8);
        if (tag == ORIENTATION) {
            int index = ORIENTATIONS.indexOf(text);
            assertTrue(index >= 0, "unexpected orientation text " + text);
            return index + 1;
        }
        // The first component of a list such as "100, 200".
        return Integer.parseInt(text.split(",")[0].trim());
    }

    @ParameterizedTest
    @ValueSource(strings = {"Canon_40D.jpg", "Canon_DIGITAL_IXUS_400.jpg", "Fujifilm_FinePix_E500.jpg",
                            "Nikon_D70.jpg", "Reconyx_HC500_Hyperfire.jpg", "exif-org_fujifilm-mx1700.jpg",
                            "exif-org_kodak-dc210.jpg", "exif-org_nikon-e950.jpg", "long_description.jpg",
                            "orientation_landscape_6.jpg", "tests_67-0_length_string.jpg",
                            "xmp_BlueSquare.jpg"})
    void everyDemoTagAgreesWithLibexifsExifCommand(String name) throws Exception {
        Path photo = TestFiles.corpusPhoto(name);
        assumeTrue(ExifCommand.available(), "libexif's exif command is not installed");
        int h = ImageLib.readExifDataBegin(photo.toString());
        assertNotEquals(0, h);
        List<String> mismatches = new ArrayList<>();
        try {
            for (DemoTag t : DEMO_TAGS) {
                byte[] printed = ExifCommand.value(photo, t.exifIfd(), t.tag());
                Object expected;
                Object actual;
                if (t.kind() == Kind.TEXT) {
                    expected = printed == null ? null : expectedText(t.tag(), printed);
                    actual = ImageLib.getExifTagString(h, t.selector(), t.tag());
                } else {
                    expected = printed == null ? -1 : expectedInt(t.tag(), printed);
                    actual = ImageLib.getExifTagInt(h, t.selector(), t.tag());
                }
                if (!java.util.Objects.equals(expected, actual)) {
                    mismatches.add(t.name() + ": exif says [" + expected + "], library [" + actual + "]");
                }
            }
        } finally {
            assertEquals(0, ImageLib.readExifDataEnd(h));
        }
        assertEquals(List.of(), mismatches);
        LogCapture.take().forEach(line -> assertNotEquals(6, line.priority(), line.toString()));
    }

    @Test
    void textThatIsNotUtf8ComesBackWithReplacementCharactersAndTheJvmKeepsRunning() throws Exception {
        byte[] latin1 = "Caf\u00e9 \u00c4".getBytes(StandardCharsets.ISO_8859_1);
        byte[] euroCut = ("a".repeat(23) + "\u20ac").getBytes(StandardCharsets.UTF_8);
        byte[] emoji = "smile \ud83d\ude00".getBytes(StandardCharsets.UTF_8);
        byte[] utf8 = "Zo\u00eb".getBytes(StandardCharsets.UTF_8);
        Path photo = dir.resolve("latin1.jpg");
        Files.write(photo, ExifJpegs.withAsciiTags(Map.of(MAKE, latin1, MODEL, utf8, 0x010E, euroCut, 0x013B, emoji)));

        for (int round = 0; round < 3; round++) {
            int h = ImageLib.readExifDataBegin(photo.toString());
            assertNotEquals(0, h);
            assertEquals("Caf\ufffd \ufffd", ImageLib.getExifTagString(h, IFD0, MAKE));
            assertEquals("Zo\u00eb", ImageLib.getExifTagString(h, IFD0, MODEL));
            assertEquals("a".repeat(23) + "\ufffd", ImageLib.getExifTagString(h, IFD0, 0x010E),
                    "the 24-byte cut splits the euro sign");
            assertEquals("smile \ud83d\ude00", ImageLib.getExifTagString(h, IFD0, 0x013B));
            assertEquals(0, ImageLib.readExifDataEnd(h));
        }
    }

    @Test
    void failuresGiveNullOrTheirValueWithTheirMessage() {
        Path photo = TestFiles.corpusPhoto("Canon_40D.jpg");
        int h = ImageLib.readExifDataBegin(photo.toString());
        assertNotEquals(0, h);
        LogCapture.take();
        try {
            assertNull(ImageLib.getExifTagString(h, IFD0, ORIENTATION));
            assertEquals(-1, ImageLib.getExifTagInt(h, IFD0, MAKE));
            assertEquals(List.of(imglib(6, "NG - Not a String type"), imglib(6, "NG - Not a int type")),
                    LogCapture.take());

            // Absent from the selected IFD, or a selector that names none: nothing logged.
            assertNull(ImageLib.getExifTagString(h, EXIF, MAKE));
            assertEquals(-1, ImageLib.getExifTagInt(h, GPS, ORIENTATION));
            for (int selector : new int[] {5, -1, Integer.MAX_VALUE}) {
                assertNull(ImageLib.getExifTagString(h, selector, MAKE));
                assertEquals(-1, ImageLib.getExifTagInt(h, selector, ORIENTATION));
            }
            assertEquals(List.of(), LogCapture.take());

            assertEquals("Canon", ImageLib.getExifTagString(h, IFD0, MAKE));
            assertEquals(1, ImageLib.getExifTagInt(h, IFD0, ORIENTATION));
            assertEquals("1/160", ImageLib.getExifTagString(h, EXIF, EXPOSURE_TIME));
            assertEquals("0.00", ImageLib.getExifTagString(h, EXIF, EXPOSURE_BIAS));
        } finally {
            assertEquals(0, ImageLib.readExifDataEnd(h));
        }

        assertNull(ImageLib.getExifTagString(h, IFD0, MAKE));
        assertEquals(-3, ImageLib.getExifTagInt(h, IFD0, ORIENTATION));
        assertEquals(List.of(imglib(6, "NG - Invalid handle."), imglib(6, "NG - Invalid handle.")),
                LogCapture.take());

        int empty = ImageLib.readExifDataBegin("");
        assertNull(ImageLib.getExifTagString(empty, IFD0, MAKE));
        assertEquals(-1, ImageLib.getExifTagInt(empty, IFD0, ORIENTATION));
        assertEquals(List.of(imglib(6, "NG - exifdata == null"), imglib(6, "NG - exifdata == 0")),
                LogCapture.take());
        assertEquals(0, ImageLib.readExifDataEnd(empty));
    }
}
