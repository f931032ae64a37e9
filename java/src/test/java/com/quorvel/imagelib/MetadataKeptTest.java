package com.quorvel.imagelib;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.stream.Collectors;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/** Through the Java entry points: a rewrite keeps maker notes and every tag it was not asked to change. */
class MetadataKeptTest {
    static final int IFD0 = 0;
    static final int EXIF = 1;
    static final int MAKE = 0x010F;
    static final int X_RESOLUTION = 0x011A;
    static final int ORIENTATION = 0x0112;
    static final int COLOR_SPACE = 0xA001;

    @TempDir Path dir;

    Path copyOf(String name) throws IOException {
        return TestFiles.copyOf(name, dir);
    }

    /** What exiftool prints with these options; skips the test without exiftool. */
    static List<String> exiftool(Path photo, String... options) throws IOException, InterruptedException {
        List<String> command = new ArrayList<>(List.of("exiftool"));
        command.addAll(Arrays.asList(options));
        command.add(photo.toString());
        Process p;
        try {
            p = new ProcessBuilder(command).redirectError(ProcessBuilder.Redirect.DISCARD).start();
        } catch (IOException e) {
            assumeTrue(false, "exiftool is not installed");
            throw e;
        }
        String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        assertTrue(p.waitFor(60, TimeUnit.SECONDS));
        return out.lines().collect(Collectors.toList());
    }

    /** exiftool's lines of one group ("Canon", "IFD0"), tag IDs and values as stored. */
    static List<String> groupTags(Path photo, String group) throws Exception {
        return exiftool(photo, "-a", "-u", "-G1", "-n", "-s", "-H").stream()
                .filter(l -> l.startsWith("[" + group + "]")).collect(Collectors.toList());
    }

    static void setOrientation(Path photo, int value) {
        int h = ImageLib.modifyExifDataBegin(photo.toString());
        assertNotEquals(0, h);
        assertEquals(0, ImageLib.setExifTagInt(h, IFD0, ORIENTATION, value));
        assertEquals(0, ImageLib.modifyExifDataEnd(h, photo.toString()));
    }

    @ParameterizedTest
    @ValueSource(strings = {"Canon_DIGITAL_IXUS_400.jpg:Canon", "exif-org_nikon-e950.jpg:Nikon",
                            "Fujifilm_FinePix_E500.jpg:FujiFilm"})
    void makerNotesSurviveAnEdit(String photoAndGroup) throws Exception {
        String[] parts = photoAndGroup.split(":");
        Path photo = copyOf(parts[0]);
        List<String> before = groupTags(photo, parts[1]);
        assertTrue(before.size() > 5, "the photo has maker-note tags");
        setOrientation(photo, 6);
        assertEquals(before, groupTags(photo, parts[1]));
        assertEquals(List.of(), exiftool(photo, "-validate", "-warning", "-a", "-s3").stream()
                .filter(l -> l.contains("maker notes")).collect(Collectors.toList()));
    }

    @Test
    void readersAnswerOnlyForWhatTheFileHolds() throws Exception {
        Path photo = TestFiles.corpusPhoto("orientation_landscape_6.jpg");
        int h = ImageLib.readExifDataBegin(photo.toString());
        assertNotEquals(0, h);
        try {
            assertEquals(6, ImageLib.getExifTagInt(h, IFD0, ORIENTATION));
            assertEquals(-1, ImageLib.getExifTagInt(h, EXIF, COLOR_SPACE), "the file holds no ColorSpace");
        } finally {
            assertEquals(0, ImageLib.readExifDataEnd(h));
        }
    }

    /** APP3 is one of the markers that hide EXIF from libexif's own file loader. */
    @Test
    void aSegmentBeforeTheExifBlockHidesNothing() throws Exception {
        byte[] original = Files.readAllBytes(TestFiles.corpusPhoto("Canon_40D.jpg"));
        byte[] app3 = {(byte) 0xFF, (byte) 0xE3, 0, 6, 'Q', 'R', 'V', 'L'};
        byte[] file = new byte[original.length + app3.length];
        System.arraycopy(original, 0, file, 0, 2);
        System.arraycopy(app3, 0, file, 2, app3.length);
        System.arraycopy(original, 2, file, 2 + app3.length, original.length - 2);
        Path photo = dir.resolve("app3.jpg");
        Files.write(photo, file);
        List<String> before = groupTags(photo, "IFD0");

        setOrientation(photo, 3);
        int h = ImageLib.readExifDataBegin(photo.toString());
        assertNotEquals(0, h);
        try {
            assertEquals("Canon", ImageLib.getExifTagString(h, IFD0, MAKE));
            assertEquals(3, ImageLib.getExifTagInt(h, IFD0, ORIENTATION));
            assertNotNull(ImageLib.getExifTagString(h, IFD0, X_RESOLUTION));
        } finally {
            assertEquals(0, ImageLib.readExifDataEnd(h));
        }
        List<String> after = groupTags(photo, "IFD0");
        before.removeIf(l -> l.contains(" Orientation ") || l.contains(" ExifOffset ") || l.contains(" GPSInfo "));
        after.removeIf(l -> l.contains(" Orientation ") || l.contains(" ExifOffset ") || l.contains(" GPSInfo "));
        assertEquals(before, after, "IFD0 as it was, but for Orientation");
    }

    /** Every segment but the EXIF APP1, in order, as its bytes (marker, length, payload). */
    static List<String> otherSegments(byte[] file) {
        List<String> out = new ArrayList<>();
        int at = 2;
        boolean exifSeen = false;
        while (at + 4 <= file.length && (file[at + 1] & 0xFF) != 0xDA) {
            int length = ((file[at + 2] & 0xFF) << 8) | (file[at + 3] & 0xFF);
            boolean exif = !exifSeen && (file[at + 1] & 0xFF) == 0xE1 && file[at + 4] == 'E' && file[at + 5] == 'x';
            exifSeen |= exif;
            out.add(exif ? "EXIF" : Arrays.toString(Arrays.copyOfRange(file, at, at + 2 + length)));
            at += 2 + length;
        }
        return out;
    }

    /**
     * Through ExifEditor, by path and through a descriptor: Orientation set, a GPS position added
     * and removed, each commit keeps the maker note's tags, the thumbnail byte for byte, APP0 and
     * every other segment in its place.
     */
    @ParameterizedTest
    @ValueSource(strings = {"Canon_DIGITAL_IXUS_400.jpg:Canon", "exif-org_nikon-e950.jpg:Nikon",
                            "Fujifilm_FinePix_E500.jpg:FujiFilm", "Canon_40D.jpg:ICC_Profile"})
    void editorEditsKeepWhatTheyWereNotAskedToChange(String photoAndGroup) throws Exception {
        String[] parts = photoAndGroup.split(":");
        for (boolean byDescriptor : new boolean[] {false, true}) {
            Path photo = dir.resolve((byDescriptor ? "fd-" : "path-") + parts[0]);
            Files.copy(TestFiles.corpusPhoto(parts[0]), photo);
            List<String> note = groupTags(photo, parts[1]);
            byte[] thumbnail = Exiftool.binary(photo, "ThumbnailImage");
            List<String> segments = otherSegments(Files.readAllBytes(photo));
            assertTrue(note.size() > 5, "the photo has tags of the group (a maker note, an ICC profile)");
            for (int step = 0; step < 3; step++) {
                ExifEditor editor;
                java.io.RandomAccessFile file = null;
                if (byDescriptor) {
                    file = new java.io.RandomAccessFile(photo.toFile(), "rw");
                    editor = ExifEditor.open(file.getFD());
                } else {
                    editor = ExifEditor.open(photo.toString());
                }
                try (ExifEditor e = editor) {
                    if (step == 0) e.set(ExifTag.ORIENTATION, 6);
                    if (step == 1) e.setLatLong(48.858222, 2.2945);
                    if (step == 2) {
                        e.remove(ExifTag.GPS_LATITUDE_REF);
                        e.remove(ExifTag.GPS_LATITUDE);
                        e.remove(ExifTag.GPS_LONGITUDE_REF);
                        e.remove(ExifTag.GPS_LONGITUDE);
                    }
                    e.commit();
                } finally {
                    if (file != null) file.close();
                }
                assertEquals(note, groupTags(photo, parts[1]), "step " + step);
                assertArrayEquals(thumbnail, Exiftool.binary(photo, "ThumbnailImage"), "step " + step);
                assertEquals(segments, otherSegments(Files.readAllBytes(photo)), "step " + step);
            }
            try (ExifReader reader = ExifReader.open(photo.toString())) {
                assertEquals(6, reader.getInt(ExifTag.ORIENTATION));
                assertEquals(null, reader.getLatLong());
            }
        }
    }

    @Test
    void removeThumbnailTakesOutIfd1AndNothingElse() throws Exception {
        Path photo = copyOf("Canon_40D.jpg");
        List<String> ifd0 = groupTags(photo, "IFD0");
        assertTrue(Exiftool.binary(photo, "ThumbnailImage").length > 0, "the photo has a thumbnail");
        try (ExifEditor editor = ExifEditor.open(photo.toString())) {
            editor.removeThumbnail();
            editor.commit();
        }
        assertEquals(0, Exiftool.binary(photo, "ThumbnailImage").length);
        assertEquals(List.of(), groupTags(photo, "IFD1"));
        ifd0.removeIf(l -> l.contains(" ExifOffset ") || l.contains(" GPSInfo "));
        List<String> after = groupTags(photo, "IFD0");
        after.removeIf(l -> l.contains(" ExifOffset ") || l.contains(" GPSInfo "));
        assertEquals(ifd0, after);
    }
}
