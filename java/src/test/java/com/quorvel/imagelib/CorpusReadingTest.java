package com.quorvel.imagelib;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Path;
import java.time.LocalDateTime;
import java.time.ZoneId;
import java.time.ZoneOffset;
import java.time.format.DateTimeFormatter;
import java.util.ArrayList;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Every getter over every corpus photo against exiftool (-n: values as stored, after
 * exiftool's own conversions): numbers within 1e-7, texts whole, the thumbnail byte for byte,
 * and the list of tags IFD by IFD.
 */
class CorpusReadingTest {
    static final double CLOSE = 1e-7;

    @BeforeEach
    void captureLog() {
        LogCapture.install();
    }

    static Stream<String> photos() throws Exception {
        TestFiles.corpus();
        return TestFiles.listedPhotos().stream();
    }

    static Path photo(String name) {
        return TestFiles.corpusPhoto(name);
    }

    /**
     * What exiftool lists that libexif, by design, does not keep as an entry: the thumbnail's
     * offset and length (libexif holds the thumbnail itself instead).
     */
    static boolean heldOtherwise(Exiftool.Tag t) {
        return t.selector() == ExifTag.IFD1 && (t.id() == 0x0201 || t.id() == 0x0202);
    }

    @ParameterizedTest
    @MethodSource("photos")
    void tagsAreTheOnesExiftoolFindsInTheFiveIfds(String name) throws Exception {
        Path photo = photo(name);
        Set<ExifTag> expected = new LinkedHashSet<>();
        Set<ExifTag> empty = new LinkedHashSet<>();
        for (Exiftool.Tag t : Exiftool.exifTags(Exiftool.all(photo))) {
            if (heldOtherwise(t)) continue;
            expected.add(t.tag());
            if (t.value().toString().isEmpty()) empty.add(t.tag());
        }
        try (ExifReader exif = ExifReader.open(photo.toString())) {
            List<ExifTag> tags = exif.tags();
            assertEquals(new LinkedHashSet<>(tags).size(), tags.size(), "each tag once: " + tags);
            Set<ExifTag> extra = new LinkedHashSet<>(tags);
            extra.removeAll(expected);
            assertEquals(List.of(), sorted(extra), "tags exiftool does not find");
            Set<ExifTag> missing = new LinkedHashSet<>(expected);
            tags.forEach(missing::remove);
            // libexif drops an entry without components when it loads a file (exiftool shows
            // it as empty text); the reader cannot list what the data does not hold.
            missing.removeAll(empty);
            assertEquals(List.of(), sorted(missing), "tags the reader does not list");
            // IFD by IFD, in selector order.
            for (int i = 1; i < tags.size(); i++) {
                assertTrue(tags.get(i - 1).ifdSelector() <= tags.get(i).ifdSelector(), tags.toString());
            }
        }
        assertEquals(List.of(), LogCapture.take());
    }

    static List<String> sorted(java.util.Collection<ExifTag> tags) {
        return tags.stream().sorted(java.util.Comparator.comparingInt(ExifTag::hashCode)).map(ExifTag::toString).toList();
    }

    /** The numbers of exiftool's value: one number, or several separated by spaces. */
    static double[] numbers(Object value) {
        if (value instanceof Json.Number n) return new double[] {n.value()};
        String[] parts = value.toString().trim().split(" +");
        double[] out = new double[parts.length];
        for (int i = 0; i < parts.length; i++) {
            // exiftool's words for a rational with a zero denominator: 0/0, n/0, -n/0.
            out[i] = switch (parts[i]) {
                case "undef" -> Double.NaN;
                case "inf" -> Double.POSITIVE_INFINITY;
                case "-inf" -> Double.NEGATIVE_INFINITY;
                default -> Double.parseDouble(parts[i]);
            };
        }
        return out;
    }

    static final String NUMBER = "(-?[0-9.]+(e[-+]?[0-9]+)?|undef|-?inf)";

    static boolean isNumbers(Object value) {
        return value instanceof Json.Number || value.toString().trim().matches(NUMBER + "( +" + NUMBER + ")*");
    }

    /**
     * exiftool's -n value of a tag whose stored value it converts: the reader's components
     * turned the same way. Null for a tag it gives as stored.
     */
    static Double converted(ExifTag tag, double[] stored) {
        if (tag.ifdSelector() == ExifTag.GPS && (tag.tag() == 2 || tag.tag() == 4 || tag.tag() == 20
                || tag.tag() == 22) && stored.length == 3) {
            return stored[0] + stored[1] / 60 + stored[2] / 3600; // degrees, minutes, seconds
        }
        if (tag.ifdSelector() == ExifTag.EXIF && tag.tag() == 0x9201) {
            return Math.abs(stored[0]) < 100 ? Math.pow(2, -stored[0]) : 0; // APEX shutter speed
        }
        if (tag.ifdSelector() == ExifTag.EXIF && (tag.tag() == 0x9202 || tag.tag() == 0x9205)) {
            return Math.pow(2, stored[0] / 2); // APEX aperture
        }
        return null;
    }

    /** StripOffsets, TileOffsets: positions, which exiftool gives from the file's start. */
    static final Set<Integer> OFFSETS = Set.of(0x0111, 0x0144);

    /** Where the first EXIF block's TIFF header stands in the file. */
    static int tiffHeaderAt(Path photo) throws java.io.IOException {
        byte[] bytes = java.nio.file.Files.readAllBytes(photo);
        byte[] exif = {'E', 'x', 'i', 'f', 0, 0};
        for (int i = 0; i + exif.length <= bytes.length; i++) {
            if (java.util.Arrays.equals(bytes, i, i + exif.length, exif, 0, exif.length)) return i + exif.length;
        }
        throw new AssertionError("no EXIF block in " + photo);
    }

    static void assertClose(double expected, double actual, String what) {
        if (Double.isNaN(expected) || Double.isInfinite(expected)) {
            assertEquals(expected, actual, what);
            return;
        }
        assertEquals(expected, actual, Math.max(CLOSE, Math.abs(expected) * 1e-9), what);
    }

    @ParameterizedTest
    @MethodSource("photos")
    void eachGetterAgreesWithExiftool(String name) throws Exception {
        Path photo = photo(name);
        List<String> checked = new ArrayList<>();
        try (ExifReader exif = ExifReader.open(photo.toString())) {
            for (Exiftool.Tag t : Exiftool.exifTags(Exiftool.all(photo))) {
                if (heldOtherwise(t)) continue;
                ExifTag tag = t.tag();
                String what = name + " " + t;
                String text = exif.getString(tag);
                String attribute = exif.getAttribute(tag);
                double[] doubles = exif.getDoubles(tag);
                if (attribute == null && t.value().toString().isEmpty()) {
                    // An entry without components, which libexif drops (see above): its bytes
                    // are none, where its range is known.
                    long[] range = exif.getAttributeRange(tag);
                    assertArrayEquals(range == null ? null : new byte[0], exif.getBytes(tag), what);
                    continue;
                }
                assertNotNull(attribute, what + ": every tag the file holds has an attribute");
                if (text != null) {
                    // exiftool cuts the blanks that pad some texts (Make, Model, Copyright);
                    // the reader gives the whole text.
                    String tool = t.value().toString();
                    if (!tool.equals(text)) assertEquals(tool, text.replaceAll(" +$", ""), what);
                    assertEquals(text, attribute, what);
                    assertNull(exif.getInt(tag), what);
                    assertNull(exif.getDouble(tag), what);
                    assertNull(doubles, what);
                } else if (doubles != null) {
                    Double conversion = converted(tag, doubles);
                    double[] tool = numbers(t.value());
                    if (OFFSETS.contains(tag.tag())) {
                        // exiftool counts offsets from the file's start, EXIF from its TIFF header.
                        for (int i = 0; i < tool.length; i++) tool[i] -= tiffHeaderAt(photo);
                    }
                    if (conversion != null) {
                        assertClose(tool[0], conversion, what);
                    } else {
                        assertEquals(tool.length, doubles.length, what + ": " + t.value());
                        for (int i = 0; i < tool.length; i++) assertClose(tool[i], doubles[i], what + " [" + i + "]");
                    }
                    if (doubles.length > 0) {
                        assertEquals(doubles[0], exif.getDouble(tag), what);
                    }
                    assertAttributeIsTheNumbers(attribute, doubles, what);
                    Integer integer = exif.getInt(tag);
                    if (integer != null) assertEquals((long) doubles[0], (long) integer, what);
                } else {
                    // UNDEFINED: neither text nor numbers; the attribute shows its bytes.
                    assertNull(exif.getInt(tag), what);
                    assertNull(exif.getDouble(tag), what);
                    assertUndefinedAttribute(attribute, t.value(), what);
                }
                checked.add(t.name());
            }
        }
        assertEquals(List.of(), LogCapture.take(), "the getters log nothing");
        if (!name.equals("invalid_image01137.jpg")) {
            assertTrue(checked.size() > 5, name + ": " + checked);
        }
    }

    /** "n/d" per rational or a decimal per integer, joined by ",", for the same numbers. */
    static void assertAttributeIsTheNumbers(String attribute, double[] doubles, String what) {
        String[] parts = attribute.isEmpty() ? new String[0] : attribute.split(",");
        assertEquals(doubles.length, parts.length, what + ": " + attribute);
        for (int i = 0; i < parts.length; i++) {
            String[] fraction = parts[i].split("/");
            double value = fraction.length == 2
                    ? Double.parseDouble(fraction[0]) / Double.parseDouble(fraction[1])
                    : Double.parseDouble(parts[i]);
            assertEquals(doubles[i], value, what + ": " + attribute);
        }
    }

    /**
     * An UNDEFINED tag's attribute against exiftool: printable text as exiftool gives it
     * (ExifVersion "0221"); bytes in decimal against exiftool's numbers where it gives numbers
     * (ComponentsConfiguration "1 2 3 0", FileSource 3). exiftool decodes others (a
     * UserComment's text without its character code, binary data), which only must be there.
     */
    static void assertUndefinedAttribute(String attribute, Object tool, String what) {
        java.util.regex.Matcher binary = java.util.regex.Pattern.compile("^\\(Binary data (\\d+) bytes").matcher(tool.toString());
        if (binary.find() && !what.contains("MakerNote")) {
            // (exiftool's maker note block is the one it would write, not the stored entry.)
            assertEquals(Integer.parseInt(binary.group(1)), attribute.split(",").length, what + ": the bytes");
        } else if (attribute.matches("[0-9]+(,[0-9]+)*")) {
            if (isNumbers(tool)) {
                double[] numbers = numbers(tool);
                String[] bytes = attribute.split(",");
                if (numbers.length == bytes.length) {
                    for (int i = 0; i < bytes.length; i++) assertEquals(numbers[i], Double.parseDouble(bytes[i]), what);
                }
            }
        } else {
            assertEquals(tool.toString(), attribute, what);
        }
    }

    @ParameterizedTest
    @MethodSource("photos")
    void theThumbnailIsExiftoolsByteForByte(String name) throws Exception {
        Path photo = photo(name);
        byte[] tool = Exiftool.binary(photo, "ThumbnailImage");
        try (ExifReader exif = ExifReader.open(photo.toString())) {
            assertEquals(tool.length > 0, exif.hasThumbnail(), name);
            assertArrayEquals(tool.length > 0 ? tool : null, exif.getThumbnailBytes(), name);
        }
    }

    @ParameterizedTest
    @MethodSource("photos")
    void positionAltitudeOrientationAndDatesAgreeWithExiftool(String name) throws Exception {
        Path photo = photo(name);
        Map<String, Object> all = Exiftool.all(photo);
        try (ExifReader exif = ExifReader.open(photo.toString())) {
            Object lat = Exiftool.value(all, "Composite:GPSLatitude");
            Object lon = Exiftool.value(all, "Composite:GPSLongitude");
            double[] latLong = exif.getLatLong();
            if (lat == null || lon == null) {
                assertNull(latLong, name);
            } else {
                assertNotNull(latLong, name);
                assertClose(numbers(lat)[0], latLong[0], name + " latitude");
                assertClose(numbers(lon)[0], latLong[1], name + " longitude");
            }
            Object altitude = Exiftool.value(all, "Composite:GPSAltitude");
            if (altitude == null) {
                assertNull(exif.getAltitude(), name);
            } else {
                assertClose(numbers(altitude)[0], exif.getAltitude(), name + " altitude");
            }

            Object orientation = Exiftool.value(all, "IFD0:Orientation");
            int o = orientation == null ? 1 : (int) numbers(orientation)[0];
            int degrees = switch (o) { case 6, 7 -> 90; case 3, 4 -> 180; case 5, 8 -> 270; default -> 0; };
            assertEquals(degrees, exif.getRotationDegrees(), name);
            assertEquals(o == 2 || o == 4 || o == 5 || o == 7, exif.isFlipped(), name);

            String[][] dates = {
                {"IFD0:ModifyDate", "ExifIFD:SubSecTime", "ExifIFD:OffsetTime"},
                {"ExifIFD:DateTimeOriginal", "ExifIFD:SubSecTimeOriginal", "ExifIFD:OffsetTimeOriginal"},
                {"ExifIFD:CreateDate", "ExifIFD:SubSecTimeDigitized", "ExifIFD:OffsetTimeDigitized"}};
            ExifTag[] tags = {ExifTag.DATE_TIME, ExifTag.DATE_TIME_ORIGINAL, ExifTag.DATE_TIME_DIGITIZED};
            for (int i = 0; i < 3; i++) {
                assertEquals(instant(all, dates[i]), exif.getDateTime(tags[i]), name + " " + tags[i]);
            }
            assertNull(exif.getDateTime(ExifTag.MAKE));
        }
        assertEquals(List.of(), LogCapture.take());
    }

    /** The instant of exiftool's date, sub-seconds and offset, worked out with java.time. */
    static Long instant(Map<String, Object> all, String[] keys) {
        Object date = Exiftool.value(all, keys[0]);
        if (date == null) return null;
        LocalDateTime local;
        try {
            local = LocalDateTime.parse(date.toString().trim(), DateTimeFormatter.ofPattern("uuuu:MM:dd HH:mm:ss")
                    .withResolverStyle(java.time.format.ResolverStyle.STRICT));
        } catch (java.time.format.DateTimeParseException e) {
            return null;
        }
        Object sub = Exiftool.value(all, keys[1]);
        if (sub != null && sub.toString().trim().matches("[0-9]+")) {
            String digits = (sub.toString().trim() + "000").substring(0, 3);
            local = local.plusNanos(Integer.parseInt(digits) * 1_000_000L);
        }
        Object offset = Exiftool.value(all, keys[2]);
        ZoneId zone = offset != null ? ZoneOffset.of(offset.toString().trim()) : ZoneId.systemDefault();
        return local.atZone(zone).toInstant().toEpochMilli();
    }
}
