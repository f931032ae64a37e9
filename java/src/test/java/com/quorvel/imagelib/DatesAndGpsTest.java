package com.quorvel.imagelib;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Path;
import java.time.Instant;
import java.time.LocalDateTime;
import java.time.OffsetDateTime;
import java.time.ZoneOffset;
import java.time.format.DateTimeFormatter;

import java.util.List;
import java.util.Map;
import java.util.TreeSet;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** Offsets of dates, dates set from instants, the GPS time and position, orientation and thumbnail size. */
class DatesAndGpsTest {
    private static final DateTimeFormatter EXIF_DATE = DateTimeFormatter.ofPattern("yyyy:MM:dd HH:mm:ss");

    @TempDir
    Path dir;

    @Test
    void offsetsOfEachDateAreReadFromTheirOffsetTags() throws Exception {
        Path photo = TestFiles.copyOf("Canon_40D.jpg", dir);
        try (ExifReader exif = ExifReader.open(photo.toString())) {
            assertNull(exif.getOffsetMinutes(ExifTag.DATE_TIME_ORIGINAL), "no OffsetTimeOriginal yet");
        }
        Tools.run(null, "exiftool", "-q", "-overwrite_original", "-OffsetTime=+09:00",
                "-OffsetTimeOriginal=-05:30", "-OffsetTimeDigitized=+00:00", photo.toString());
        try (ExifReader exif = ExifReader.open(photo.toString())) {
            assertEquals(540, exif.getOffsetMinutes(ExifTag.DATE_TIME));
            assertEquals(-330, exif.getOffsetMinutes(ExifTag.DATE_TIME_ORIGINAL));
            assertEquals(0, exif.getOffsetMinutes(ExifTag.DATE_TIME_DIGITIZED));
            assertNull(exif.getOffsetMinutes(ExifTag.MAKE), "no date tag");
            // The instant counts the offset: the wall-clock time at -05:30.
            String original = String.valueOf(Tools.exiftoolJson("-DateTimeOriginal", photo.toString()).get("DateTimeOriginal"));
            long expected = LocalDateTime.parse(original, EXIF_DATE).toInstant(ZoneOffset.ofHoursMinutes(-5, -30)).toEpochMilli();
            assertEquals(expected, exif.getDateTime(ExifTag.DATE_TIME_ORIGINAL));
        }
    }

    @Test
    void aDateSetFromAnInstantWritesTheDateItsSubSecondsAndItsOffset() throws Exception {
        long instant = Instant.parse("2024-02-29T07:04:56.789Z").toEpochMilli();
        record Case(ExifTag tag, int offset, String prefix) {}
        List<Case> cases = List.of(new Case(ExifTag.DATE_TIME_ORIGINAL, 330, "Original"),
                new Case(ExifTag.DATE_TIME_DIGITIZED, -420, "Digitized"), new Case(ExifTag.DATE_TIME, 0, ""));
        for (String name : List.of("Canon_40D.jpg", "Fujifilm_FinePix_E500.jpg")) {
            Path photo = TestFiles.copyOf(name, dir);
            try (ExifEditor editor = ExifEditor.open(photo.toString())) {
                for (Case c : cases) editor.setDateTime(c.tag(), instant, c.offset());
                editor.commit();
            }
            Map<String, Object> tool = Tools.exiftoolJson("-DateTimeOriginal", "-SubSecTimeOriginal",
                    "-OffsetTimeOriginal", "-CreateDate", "-SubSecTimeDigitized", "-OffsetTimeDigitized",
                    "-ModifyDate", "-SubSecTime", "-OffsetTime", photo.toString());
            try (ExifReader exif = ExifReader.open(photo.toString())) {
                for (Case c : cases) {
                    ZoneOffset zone = ZoneOffset.ofTotalSeconds(c.offset() * 60);
                    OffsetDateTime local = Instant.ofEpochMilli(instant).atOffset(zone);
                    String dateKey = c.prefix().equals("Original") ? "DateTimeOriginal"
                            : c.prefix().equals("Digitized") ? "CreateDate" : "ModifyDate";
                    assertEquals(local.format(EXIF_DATE), String.valueOf(tool.get(dateKey)), name + " " + c.tag());
                    assertEquals("789", String.valueOf(tool.get("SubSecTime" + c.prefix())), name + " " + c.tag());
                    assertEquals(zone.getId().equals("Z") ? "+00:00" : zone.getId(),
                            String.valueOf(tool.get("OffsetTime" + c.prefix())), name + " " + c.tag());
                    assertEquals(instant, exif.getDateTime(c.tag()), name + " " + c.tag());
                    assertEquals(c.offset(), exif.getOffsetMinutes(c.tag()), name + " " + c.tag());
                }
            }
        }
    }

    @Test
    void aDateThatNoTagCanHoldIsRefusedAndChangesNothing() throws Exception {
        Path photo = TestFiles.copyOf("Canon_40D.jpg", dir);
        long year10000 = Instant.parse("+10000-01-01T00:00:00Z").toEpochMilli();
        try (ExifEditor editor = ExifEditor.open(photo.toString())) {
            byte[] before = ExifNative.getEntry(editor.handleValue(), ExifTag.EXIF, 0x9003);
            assertThrows(IllegalArgumentException.class, () -> editor.setDateTime(ExifTag.DATE_TIME_ORIGINAL, 0, 841));
            assertThrows(IllegalArgumentException.class, () -> editor.setDateTime(ExifTag.DATE_TIME_ORIGINAL, 0, -841));
            assertThrows(IllegalArgumentException.class, () -> editor.setDateTime(ExifTag.DATE_TIME_ORIGINAL, year10000, 0));
            assertThrows(IllegalArgumentException.class, () -> editor.setDateTime(ExifTag.MAKE, 0, 0));
            assertArrayEquals(before, ExifNative.getEntry(editor.handleValue(), ExifTag.EXIF, 0x9003));
            assertNull(ExifNative.getEntry(editor.handleValue(), ExifTag.EXIF, 0x9011), "OffsetTimeOriginal");
        }
    }

    @Test
    void theGpsTimeIsExiftoolsGpsDateTime() throws Exception {
        // No corpus photo holds a GPS date: each gets one from exiftool, of both byte orders.
        for (String name : TestFiles.listedPhotos()) {
            Path original = TestFiles.corpusPhoto(name);
            try (ExifReader exif = ExifReader.open(original.toString())) {
                assertNull(Tools.exiftoolJson("-GPSDateTime", original.toString()).get("GPSDateTime"), name);
                assertNull(exif.getGpsDateTime(), name);
            }
        }
        record Case(String photo, String date, String time) {}
        List<Case> cases = List.of(new Case("Canon_40D.jpg", "2020:01:02", "12:34:56.25"),
                new Case("Fujifilm_FinePix_E500.jpg", "1999:12:31", "23:59:59"),
                new Case("tests_67-0_length_string.jpg", "2016:02:29", "00:00:00"));
        for (Case c : cases) {
            Path photo = TestFiles.copyOf(c.photo(), dir);
            Tools.run(null, "exiftool", "-q", "-overwrite_original", "-GPSDateStamp=" + c.date(),
                    "-GPSTimeStamp=" + c.time(), photo.toString());
            String tool = String.valueOf(Tools.exiftoolJson("-n", "-GPSDateTime", photo.toString()).get("GPSDateTime"));
            long expected = OffsetDateTime.parse(tool.replaceFirst("^(\\d+):(\\d+):(\\d+) ", "$1-$2-$3T")
                    .replace("Z", "+00:00")).toInstant().toEpochMilli();
            try (ExifReader exif = ExifReader.open(photo.toString())) {
                assertEquals(expected, exif.getGpsDateTime(), c.photo() + " " + tool);
            }
        }
    }

    @Test
    void aPositionSetAtOnceIsExiftoolsAndAddsNoValidationWarning() throws Exception {
        long fix = Instant.parse("2023-07-14T21:05:09.250Z").toEpochMilli();
        // Fujifilm_FinePix_E500 has no GPS IFD, Canon_40D one with GPSVersionID 2.2.0.0 only.
        record Case(String photo, String version) {}
        for (Case c : List.of(new Case("Fujifilm_FinePix_E500.jpg", "2.3.0.0"), new Case("Canon_40D.jpg", "2.2.0.0"))) {
            Path photo = TestFiles.copyOf(c.photo(), dir);
            Path baseline = dir.resolve("baseline-" + c.photo());
            java.nio.file.Files.copy(photo, baseline);
            try (ExifEditor editor = ExifEditor.open(baseline.toString())) {
                editor.set(ExifTag.ARTIST, "A. Person"); // the same rewrite without GPS
                editor.commit();
            }
            try (ExifEditor editor = ExifEditor.open(photo.toString())) {
                editor.set(ExifTag.ARTIST, "A. Person");
                editor.setGps(-33.856784, 151.215297, -12.5, fix);
                editor.commit();
            }
            Map<String, Object> tool = Tools.exiftoolJson("-n", "-GPS:all", photo.toString());
            assertEquals(c.version(), String.valueOf(tool.get("GPSVersionID")).replace(' ', '.'), c.photo());
            // The GPS group's values are magnitudes, beside their references.
            assertEquals(33.856784, Double.parseDouble(String.valueOf(tool.get("GPSLatitude"))), 1e-7);
            assertEquals(151.215297, Double.parseDouble(String.valueOf(tool.get("GPSLongitude"))), 1e-7);
            assertEquals("S", String.valueOf(tool.get("GPSLatitudeRef")));
            assertEquals("E", String.valueOf(tool.get("GPSLongitudeRef")));
            assertEquals("12.5", String.valueOf(tool.get("GPSAltitude")));
            assertEquals("1", String.valueOf(tool.get("GPSAltitudeRef")));
            assertEquals("2023:07:14", String.valueOf(tool.get("GPSDateStamp")));
            assertEquals("21:05:09.25", String.valueOf(tool.get("GPSTimeStamp")));
            assertEquals(warnings(baseline), warnings(photo), c.photo() + ": exiftool -validate");
            assertTrue(warnings(photo).stream().noneMatch(w -> w.contains("GPS")), warnings(photo).toString());
            try (ExifReader exif = ExifReader.open(photo.toString())) {
                assertEquals(fix, exif.getGpsDateTime());
                assertEquals(-12.5, exif.getAltitude());
                double[] position = exif.getLatLong();
                assertEquals(-33.856784, position[0], 1e-7);
                assertEquals(151.215297, position[1], 1e-7);
            }
        }
    }

    @Test
    void aPositionWithoutAltitudeOrTimeLeavesNoneOfTheOldOnes() throws Exception {
        Path photo = TestFiles.copyOf("Canon_40D.jpg", dir);
        try (ExifEditor editor = ExifEditor.open(photo.toString())) {
            editor.setGps(48.858222, 2.2945, 330.0, 0L);
            editor.commit();
        }
        try (ExifEditor editor = ExifEditor.open(photo.toString())) {
            editor.setGps(51.5, -0.12, null, null);
            editor.commit();
        }
        Map<String, Object> tool = Tools.exiftoolJson("-n", "-GPS:all", photo.toString());
        assertEquals("51.5", String.valueOf(tool.get("GPSLatitude")));
        assertEquals("0.12", String.valueOf(tool.get("GPSLongitude")));
        assertEquals("W", String.valueOf(tool.get("GPSLongitudeRef")));
        for (String gone : List.of("GPSAltitude", "GPSAltitudeRef", "GPSDateStamp", "GPSTimeStamp")) {
            assertNull(tool.get(gone), gone);
        }
        try (ExifEditor editor = ExifEditor.open(photo.toString())) {
            assertThrows(IllegalArgumentException.class, () -> editor.setGps(91, 0, null, null));
            assertThrows(IllegalArgumentException.class, () -> editor.setGps(0, 0, Double.NaN, null));
            assertThrows(IllegalArgumentException.class,
                    () -> editor.setGps(0, 0, null, Instant.parse("+10000-01-01T00:00:00Z").toEpochMilli()));
        }
    }

    @Test
    void resetOrientationWritesOne() throws Exception {
        Path photo = TestFiles.copyOf("orientation_landscape_6.jpg", dir);
        try (ExifEditor editor = ExifEditor.open(photo.toString())) {
            editor.resetOrientation();
            editor.commit();
        }
        assertEquals("1", TestFiles.exiftool(photo, "Orientation"));
        try (ExifReader exif = ExifReader.open(photo.toString())) {
            assertEquals(0, exif.getRotationDegrees());
        }
    }

    @Test
    void theThumbnailsSizeIsThatOfItsImageAsExiftoolDecodesIt() throws Exception {
        int compared = 0;
        for (String name : TestFiles.listedPhotos()) {
            Path photo = TestFiles.corpusPhoto(name);
            byte[] thumbnail = Tools.run(null, "exiftool", "-b", "-ThumbnailImage", photo.toString());
            try (ExifReader exif = ExifReader.open(photo.toString())) {
                if (thumbnail.length == 0) {
                    assertNull(exif.getThumbnailSize(), name);
                    continue;
                }
                String size = new String(Tools.run(thumbnail, "exiftool", "-s3", "-ImageSize", "-"),
                        java.nio.charset.StandardCharsets.UTF_8).trim();
                int[] ours = exif.getThumbnailSize();
                assertEquals(size, ours[0] + "x" + ours[1], name);
                compared++;
            }
        }
        assertTrue(compared >= 5, "thumbnails compared: " + compared);
    }

    /** exiftool's validation warnings of the photo, without the file-system ones. */
    private static TreeSet<String> warnings(Path photo) throws Exception {
        TreeSet<String> out = new TreeSet<>();
        String text = Tools.text("exiftool", "-validate", "-warning", "-a", "-s3", photo.toString());
        for (String line : text.split("\n")) {
            if (!line.isBlank()) out.add(line.trim());
        }
        return out;
    }

}
