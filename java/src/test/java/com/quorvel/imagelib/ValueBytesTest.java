package com.quorvel.imagelib;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.RandomAccessFile;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * Values as bytes: getBytes and getAttributeRange against exiftool's raw dump of every corpus
 * photo, setBytes with its checks, UserComment in each character code, several rationals.
 */
class ValueBytesTest {
    private static final ExifTag USER_COMMENT = ExifTag.of(ExifTag.EXIF, 0x9286);
    private static final ExifTag EXIF_VERSION = ExifTag.of(ExifTag.EXIF, 0x9000);
    private static final ExifTag LENS_SPECIFICATION = ExifTag.of(ExifTag.EXIF, 0xA432);
    private static final ExifTag WHITE_POINT = ExifTag.of(ExifTag.IFD0, 0x013E);
    private static final ExifTag EXIF_POINTER = ExifTag.of(ExifTag.IFD0, 0x8769);

    @TempDir
    Path dir;

    /** exiftool's names of the formats every photo together must show at least once. */
    private static final List<String> TYPES = List.of("int8u", "string", "int16u", "int32u",
            "rational64u", "rational64s", "undef");

    @Test
    void everyStoredValueOfEveryCorpusPhotoIsExiftoolsRawBytesAtExiftoolsOffset() throws Exception {
        Map<String, Integer> compared = new TreeMap<>();
        List<String> wrong = new ArrayList<>();
        for (String name : TestFiles.listedPhotos()) {
            Path photo = TestFiles.corpusPhoto(name);
            byte[] file = Files.readAllBytes(photo);
            try (ExifReader exif = ExifReader.open(photo.toString())) {
                for (ExiftoolRawValues.Value v : ExiftoolRawValues.of(photo)) {
                    // libexif takes the thumbnail's place out of IFD1 when it loads.
                    if (v.selector() == ExifTag.IFD1 && (v.tag() == 0x0201 || v.tag() == 0x0202)) continue;
                    // The pointers to the sub-IFDs are the structure, not values: no entry holds them.
                    if (isPointer(v)) continue;
                    String where = name + " " + v.exifTag() + " " + v.type();
                    byte[] bytes = exif.getBytes(v.exifTag());
                    if (!Arrays.equals(v.bytes(), bytes)) {
                        wrong.add(where + ": " + Arrays.toString(bytes) + " for " + Arrays.toString(v.bytes()));
                        continue;
                    }
                    long[] range = exif.getAttributeRange(v.exifTag());
                    if (range == null || range[0] != v.offset() || range[1] != v.bytes().length) {
                        wrong.add(where + ": range " + Arrays.toString(range) + " for " + v.offset());
                        continue;
                    }
                    byte[] there = Arrays.copyOfRange(file, (int) range[0], (int) (range[0] + range[1]));
                    if (!Arrays.equals(bytes, there)) wrong.add(where + ": the file's bytes at the range differ");
                    compared.merge(v.type(), 1, Integer::sum);
                }
            }
        }
        assertEquals(List.of(), wrong);
        for (String type : TYPES) {
            assertTrue(compared.getOrDefault(type, 0) > 0, "no " + type + " value compared: " + compared);
        }
    }

    @Test
    void aReaderGivesNoRangeOfATagTheFileLacks() throws Exception {
        try (ExifReader exif = ExifReader.open(TestFiles.corpusPhoto("Canon_40D.jpg").toString())) {
            assertNull(exif.getAttributeRange(LENS_SPECIFICATION));
            assertNull(exif.getBytes(LENS_SPECIFICATION));
        }
    }

    @Test
    void bytesSetInTheBlocksOwnOrderAreWrittenAsGiven() throws Exception {
        // Canon_40D is little-endian, Fujifilm_FinePix_E500 big-endian.
        for (String name : List.of("Canon_40D.jpg", "Fujifilm_FinePix_E500.jpg")) {
            Path photo = TestFiles.copyOf(name, dir);
            boolean little;
            try (ExifEditor editor = ExifEditor.open(photo.toString())) {
                little = editor.isLittleEndian();
                editor.setBytes(EXIF_VERSION, "0231".getBytes(StandardCharsets.US_ASCII));
                editor.setBytes(ExifTag.ORIENTATION, little ? new byte[] {6, 0} : new byte[] {0, 6});
                editor.setBytes(WHITE_POINT, rationalBytes(little, 3127, 10000, 3290, 10000));
                editor.commit();
            }
            assertEquals(name.startsWith("Canon"), little, name);
            try (ExifReader exif = ExifReader.open(photo.toString())) {
                assertEquals("0231", exif.getAttribute(EXIF_VERSION));
                assertEquals(6, exif.getInt(ExifTag.ORIENTATION));
                assertArrayEquals(new long[][] {{3127, 10000}, {3290, 10000}}, exif.getRationals(WHITE_POINT));
            }
            Map<String, Object> tool = Tools.exiftoolJson("-n", "-ExifVersion", "-Orientation", "-WhitePoint",
                    photo.toString());
            assertEquals("0231", String.valueOf(tool.get("ExifVersion")), name);
            assertEquals("6", String.valueOf(tool.get("Orientation")), name);
            assertEquals("0.3127 0.329", String.valueOf(tool.get("WhitePoint")), name);
        }
    }

    @Test
    void bytesThatTheTagCannotHoldAreRefusedAndChangeNothing() throws Exception {
        Path photo = TestFiles.copyOf("Canon_40D.jpg", dir);
        record Case(ExifTag tag, byte[] bytes, String message) {}
        List<Case> cases = List.of(
                new Case(ExifTag.ORIENTATION, new byte[3], "components of 2 bytes"),
                new Case(ExifTag.ORIENTATION, new byte[4], "holds 1 component, not 2"),
                new Case(ExifTag.GPS_LATITUDE, new byte[16], "holds 3 components, not 2"),
                new Case(ExifTag.DATE_TIME, "2024:01:01\0".getBytes(StandardCharsets.US_ASCII), "holds 20"),
                // The rules of the typed setters hold for bytes as well: listed values, patterns.
                new Case(ExifTag.ORIENTATION, new byte[] {9, 9}, "cannot hold 2313: it accepts 1 to 8"),
                new Case(ExifTag.DATE_TIME, "yesterday          \0".getBytes(StandardCharsets.US_ASCII),
                        "cannot hold \"yesterday          \": it accepts \"YYYY:MM:DD HH:MM:SS\""),
                new Case(ExifTag.GPS_LATITUDE_REF, "X\0".getBytes(StandardCharsets.US_ASCII),
                        "cannot hold \"X\": it accepts \"N\" or \"S\""),
                new Case(ExifTag.ARTIST, "no NUL".getBytes(StandardCharsets.US_ASCII), "end with a NUL"),
                new Case(ExifTag.of(ExifTag.EXIF, 0xBEEF), new byte[2], "format is not known"),
                new Case(EXIF_POINTER, new byte[4], "pointer to a sub-IFD"));
        try (ExifEditor editor = ExifEditor.open(photo.toString())) {
            for (Case c : cases) {
                byte[] was = bytesIn(editor, c.tag());
                IllegalArgumentException e = assertThrows(IllegalArgumentException.class,
                        () -> editor.setBytes(c.tag(), c.bytes()), c.tag().toString());
                assertTrue(e.getMessage().contains(c.message()), e.getMessage());
                assertArrayEquals(was, bytesIn(editor, c.tag()), c.tag().toString());
            }
        }
    }

    @Test
    void userCommentInEachCharacterCodeIsReadBackByANewReaderAndByExiftool() throws Exception {
        record Case(String photo, String text, CharacterCode code) {}
        List<Case> cases = List.of(
                new Case("Canon_40D.jpg", "Sunset over the bay", CharacterCode.ASCII),
                new Case("Canon_40D.jpg", "Überfahrt nach Åre, 東京", CharacterCode.UNICODE),
                new Case("Fujifilm_FinePix_E500.jpg", "Überfahrt nach Åre, 東京", CharacterCode.UNICODE),
                new Case("Nikon_D70.jpg", "no code given", CharacterCode.UNDEFINED));
        for (Case c : cases) {
            Path photo = TestFiles.copyOf(c.photo(), dir);
            boolean little;
            try (ExifEditor editor = ExifEditor.open(photo.toString())) {
                little = editor.isLittleEndian();
                if (c.code() == CharacterCode.UNDEFINED) {
                    editor.setText(USER_COMMENT, c.text(), c.code());
                } else {
                    editor.setUserComment(c.text()); // the code is chosen from the text
                }
                editor.commit();
            }
            String where = c.photo() + " " + c.code();
            try (ExifReader exif = ExifReader.open(photo.toString())) {
                assertEquals(c.text(), exif.getUserComment(), where);
                assertEquals(c.text(), exif.getAttribute(USER_COMMENT), where);
                assertEquals(c.code(), exif.getCharacterCode(USER_COMMENT), where);
                byte[] stored = exif.getBytes(USER_COMMENT);
                byte[] prefix = switch (c.code()) {
                    case ASCII -> "ASCII\0\0\0".getBytes(StandardCharsets.US_ASCII);
                    case UNICODE -> "UNICODE\0".getBytes(StandardCharsets.US_ASCII);
                    case UNDEFINED -> new byte[8];
                };
                assertArrayEquals(prefix, Arrays.copyOf(stored, 8), where);
                byte[] body = Arrays.copyOfRange(stored, 8, stored.length);
                byte[] expected = c.code() == CharacterCode.UNICODE
                        ? c.text().getBytes(little ? StandardCharsets.UTF_16LE : StandardCharsets.UTF_16BE)
                        : c.text().getBytes(StandardCharsets.UTF_8);
                assertArrayEquals(expected, body, where);
            }
            Map<String, Object> tool = Tools.exiftoolJson("-n", "-UserComment", photo.toString());
            assertEquals(c.text(), tool.get("UserComment"), where);
        }
    }

    @Test
    void storedUserCommentsReadAsExiftoolReadsThem() throws Exception {
        for (String name : TestFiles.listedPhotos()) {
            Path photo = TestFiles.corpusPhoto(name);
            Object tool = Tools.exiftoolJson("-n", "-UserComment", photo.toString()).get("UserComment");
            try (ExifReader exif = ExifReader.open(photo.toString())) {
                if (tool == null) {
                    assertNull(exif.getBytes(USER_COMMENT), name);
                    continue;
                }
                assertEquals(String.valueOf(tool), exif.getAttribute(USER_COMMENT), name);
            }
        }
    }

    @Test
    void aUserCommentPaddedWithNulsAndSpacesReadsWithoutThem() throws Exception {
        Path photo = TestFiles.copyOf("Canon_40D.jpg", dir);
        byte[] padded = "ASCII\0\0\0Harbour at dawn   \0\0\0".getBytes(StandardCharsets.US_ASCII);
        try (ExifEditor editor = ExifEditor.open(photo.toString())) {
            editor.setBytes(USER_COMMENT, padded);
            editor.commit();
        }
        try (ExifReader exif = ExifReader.open(photo.toString())) {
            assertEquals("Harbour at dawn", exif.getUserComment());
        }
        assertEquals("Harbour at dawn", Tools.exiftoolJson("-UserComment", photo.toString()).get("UserComment"));
    }

    @Test
    void unicodeTextWithAByteOrderMarkAndAnAsciiUserCommentReadAsText() throws Exception {
        // Canon_40D is little-endian: the mark says big-endian, and wins.
        Path photo = TestFiles.copyOf("Canon_40D.jpg", dir);
        byte[] marked = concat("UNICODE\0".getBytes(StandardCharsets.US_ASCII), new byte[] {(byte) 0xFE, (byte) 0xFF},
                "Åre".getBytes(StandardCharsets.UTF_16BE));
        try (ExifEditor editor = ExifEditor.open(photo.toString())) {
            editor.setBytes(USER_COMMENT, marked);
            editor.commit();
        }
        try (ExifReader exif = ExifReader.open(photo.toString())) {
            assertEquals("Åre", exif.getUserComment());
        }
        assertEquals("Åre", Tools.exiftoolJson("-UserComment", photo.toString()).get("UserComment"));
        // ExifInterface writes UserComment as ASCII.
        Path ascii = TestFiles.copyOf("Nikon_D70.jpg", dir);
        try (ExifEditor editor = ExifEditor.open(ascii.toString())) {
            byte[] text = "as ASCII\0".getBytes(StandardCharsets.US_ASCII);
            assertEquals(0, ExifNative.setEntry(editor.handleValue(), ExifTag.EXIF, 0x9286,
                    ExifNative.FORMAT_ASCII, text.length, text));
            editor.commit();
        }
        try (ExifReader exif = ExifReader.open(ascii.toString())) {
            assertEquals(ExifNative.FORMAT_ASCII, ExifNative.getEntry(exif.handleValue(), ExifTag.EXIF, 0x9286)[0]);
            assertEquals("as ASCII", exif.getUserComment());
            assertEquals("as ASCII", exif.getAttribute(USER_COMMENT));
        }
    }

    private static byte[] concat(byte[]... parts) {
        java.io.ByteArrayOutputStream out = new java.io.ByteArrayOutputStream();
        for (byte[] p : parts) out.writeBytes(p);
        return out.toByteArray();
    }

    @Test
    void textThatTheCodeOrTheTagCannotHoldIsRefused() throws Exception {
        try (ExifEditor editor = ExifEditor.open(TestFiles.copyOf("Canon_40D.jpg", dir).toString())) {
            byte[] was = bytesIn(editor, USER_COMMENT);
            assertThrows(IllegalArgumentException.class, () -> editor.setText(USER_COMMENT, "Åre", CharacterCode.ASCII));
            assertThrows(IllegalArgumentException.class, () -> editor.setText(ExifTag.MAKE, "Canon"));
            assertArrayEquals(was, bytesIn(editor, USER_COMMENT));
        }
    }

    @Test
    void severalRationalsAreWrittenAndReadBackByANewReaderAndByExiftool() throws Exception {
        Path photo = TestFiles.copyOf("Nikon_D70.jpg", dir);
        try (ExifEditor editor = ExifEditor.open(photo.toString())) {
            editor.setRationals(LENS_SPECIFICATION, new long[] {24, 70, 28, 4}, new long[] {1, 1, 10, 1});
            editor.setDoubles(ExifTag.GPS_TIME_STAMP, new double[] {12, 34, 56.5});
            editor.commit();
        }
        try (ExifReader exif = ExifReader.open(photo.toString())) {
            assertArrayEquals(new long[][] {{24, 1}, {70, 1}, {28, 10}, {4, 1}}, exif.getRationals(LENS_SPECIFICATION));
            assertArrayEquals(new double[] {24, 70, 2.8, 4}, exif.getDoubles(LENS_SPECIFICATION));
            assertArrayEquals(new double[] {12, 34, 56.5}, exif.getDoubles(ExifTag.GPS_TIME_STAMP));
        }
        Map<String, Object> tool = Tools.exiftoolJson("-n", "-LensInfo", "-GPSTimeStamp", photo.toString());
        assertEquals("24 70 2.8 4", String.valueOf(tool.get("LensInfo")));
        assertEquals("12:34:56.5", String.valueOf(tool.get("GPSTimeStamp")));
    }

    @Test
    void rationalsThatTheTagCannotHoldAreRefusedAndChangeNothing() throws Exception {
        record Case(ExifTag tag, long[] n, long[] d, String message) {}
        List<Case> cases = List.of(
                new Case(LENS_SPECIFICATION, new long[] {24, 70, 28}, new long[] {1, 1, 10}, "holds 4 rationals, not 3"),
                new Case(ExifTag.GPS_LATITUDE, new long[] {1, 2}, new long[] {1, 1}, "holds 3 rationals, not 2"),
                new Case(ExifTag.GPS_LATITUDE, new long[] {1, 2, 3}, new long[] {1, 1}, "3 numerators but 2"),
                new Case(ExifTag.F_NUMBER, new long[] {-28}, new long[] {10}, "outside 0 to 4294967295"),
                new Case(ExifTag.F_NUMBER, new long[] {1L << 32}, new long[] {1}, "outside 0 to 4294967295"),
                new Case(ExifTag.EXPOSURE_BIAS_VALUE, new long[] {1L << 31}, new long[] {3}, "outside -2147483648"),
                new Case(ExifTag.F_NUMBER, new long[] {28}, new long[] {0}, "28/0 has no value"),
                new Case(ExifTag.MAKE, new long[] {1}, new long[] {1}, "does not hold rational"));
        try (ExifEditor editor = ExifEditor.open(TestFiles.copyOf("Canon_40D.jpg", dir).toString())) {
            for (Case c : cases) {
                byte[] was = bytesIn(editor, c.tag());
                IllegalArgumentException e = assertThrows(IllegalArgumentException.class,
                        () -> editor.setRationals(c.tag(), c.n(), c.d()), c.message());
                assertTrue(e.getMessage().contains(c.message()), e.getMessage());
                assertArrayEquals(was, bytesIn(editor, c.tag()));
            }
            assertThrows(IllegalArgumentException.class,
                    () -> editor.setDoubles(ExifTag.GPS_TIME_STAMP, new double[] {12.5}));
            // 0/0 is the standard's "unknown", as for a lens whose f-number at one end is not known.
            editor.setRationals(LENS_SPECIFICATION, new long[] {24, 70, 0, 0}, new long[] {1, 1, 0, 0});
        }
    }

    private static boolean isPointer(ExiftoolRawValues.Value v) {
        return (v.selector() == ExifTag.IFD0 && (v.tag() == 0x8769 || v.tag() == 0x8825))
                || (v.selector() == ExifTag.EXIF && v.tag() == 0xA005);
    }

    /** The bytes of the tag that the editor's set holds now (null when it holds none). */
    private static byte[] bytesIn(ExifEditor editor, ExifTag tag) {
        synchronized (editor) {
            return editorEntry(editor, tag);
        }
    }

    private static byte[] editorEntry(ExifEditor editor, ExifTag tag) {
        return ExifNative.getEntry(editor.handleValue(), tag.ifdSelector(), tag.tag());
    }

    private static byte[] rationalBytes(boolean little, long... terms) {
        byte[] out = new byte[4 * terms.length];
        for (int i = 0; i < terms.length; i++) {
            for (int b = 0; b < 4; b++) {
                int shift = little ? 8 * b : 8 * (3 - b);
                out[4 * i + b] = (byte) (terms[i] >>> shift);
            }
        }
        return out;
    }

    @Test
    void aFileReadThroughADescriptorGivesTheSameRanges() throws Exception {
        Path photo = TestFiles.corpusPhoto("exif-org_nikon-e950.jpg");
        try (RandomAccessFile file = new RandomAccessFile(photo.toFile(), "r");
                ExifReader byFd = ExifReader.open(file.getFD());
                ExifReader byPath = ExifReader.open(photo.toString())) {
            for (ExifTag tag : byPath.tags()) {
                assertArrayEquals(byPath.getAttributeRange(tag), byFd.getAttributeRange(tag), tag.toString());
            }
            assertNotNull(byPath.getAttributeRange(ExifTag.MAKE));
        }
    }
}
