package com.quorvel.imagelib;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.io.RandomAccessFile;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.security.MessageDigest;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HexFormat;
import java.util.List;
import java.util.Map;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** The XMP packet read and written as its bytes, and extended XMP kept whole. */
class XmpTest {
    private static final String MAIN_NS = "http://ns.adobe.com/xap/1.0/\0";
    private static final String EXTENSION_NS = "http://ns.adobe.com/xmp/extension/\0";

    @TempDir
    Path dir;

    @Test
    void everyCorpusPhotosPacketIsExiftoolsXmp() throws Exception {
        int withXmp = 0;
        for (String name : TestFiles.listedPhotos()) {
            Path photo = TestFiles.corpusPhoto(name);
            byte[] tool = Tools.run(null, "exiftool", "-b", "-XMP", photo.toString());
            try (ExifReader exif = ExifReader.open(photo.toString())) {
                if (tool.length == 0) {
                    assertNull(exif.getXmp(), name);
                } else {
                    assertArrayEquals(tool, exif.getXmp(), name);
                    withXmp++;
                }
            }
        }
        assertTrue(withXmp >= 4, "photos with XMP: " + withXmp);
    }

    @Test
    void aNewPacketReplacesThePhotosOwnAndNothingElseMoves() throws Exception {
        Path photo = TestFiles.copyOf("Nikon_D70.jpg", dir);
        JpegSegments before = JpegSegments.of(photo);
        byte[] packet = packet("<dc:format>image/jpeg</dc:format>", null);
        try (ExifEditor editor = ExifEditor.open(photo.toString())) {
            editor.setXmp(packet);
            editor.commit();
        }
        assertReadBack(photo, packet);
        JpegSegments after = JpegSegments.of(photo);
        assertEquals(markers(before), markers(after), "the segments' order (APP0 aside)");
        assertEquals(others(before), others(after), "the segments other than EXIF and XMP");
        assertArrayEquals(before.imageData, after.imageData);
    }

    @Test
    void aPhotoWithoutXmpGetsItRightBehindTheExifSegment() throws Exception {
        for (String name : List.of("Canon_40D.jpg", "orientation_landscape_6.jpg")) {
            Path photo = TestFiles.copyOf(name, dir);
            JpegSegments before = JpegSegments.of(photo);
            byte[] packet = packet("<dc:format>image/jpeg</dc:format>", null);
            try (ExifEditor editor = ExifEditor.open(photo.toString())) {
                editor.setXmp(packet);
                editor.commit();
            }
            assertReadBack(photo, packet);
            JpegSegments after = JpegSegments.of(photo);
            int exif = indexOf(after, JpegSegments.Segment::isExif);
            assertTrue(after.segments.get(exif + 1).payloadStartsWith(MAIN_NS), name);
            assertEquals(others(before), others(after), name);
        }
    }

    @Test
    void aPhotoWithoutExifGetsThePacketAndNoExifBlock() throws Exception {
        Path photo = TestFiles.copyOf("Canon_40D.jpg", dir);
        Tools.run(null, "exiftool", "-q", "-overwrite_original", "-EXIF:All=", "-XMP:All=", photo.toString());
        JpegSegments before = JpegSegments.of(photo);
        assertEquals(-1, indexOf(before, JpegSegments.Segment::isExif), "the photo has no EXIF");
        String warnings = Tools.text("exiftool", "-validate", "-warning", "-a", photo.toString());
        byte[] packet = packet("<dc:format>image/jpeg</dc:format>", null);
        try (ExifEditor editor = ExifEditor.open(photo.toString())) {
            editor.setXmp(packet);
            editor.commit();
        }
        assertReadBack(photo, packet);
        JpegSegments after = JpegSegments.of(photo);
        // An EXIF block made for nothing would lack IFD0's required tags.
        assertEquals(-1, indexOf(after, JpegSegments.Segment::isExif), "no EXIF block is made");
        int xmp = indexOf(after, s -> s.marker() == 0xE1 && s.payloadStartsWith(MAIN_NS));
        assertEquals(before.segments.get(0).marker() == 0xE0 ? 1 : 0, xmp, "behind SOI or the JFIF APP0");
        assertEquals(others(before), others(after));
        assertArrayEquals(before.imageData, after.imageData);
        assertEquals(warnings, Tools.text("exiftool", "-validate", "-warning", "-a", photo.toString()));
    }

    @Test
    void extendedXmpIsKeptWholeByEveryCommit() throws Exception {
        byte[] extension = ("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf="
                + "\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\""
                + " xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\"><photoshop:Instructions>"
                + "Kept in the extension" + "-".repeat(300) + "</photoshop:Instructions></rdf:Description>"
                + "</rdf:RDF></x:xmpmeta>").getBytes(StandardCharsets.UTF_8);
        String guid = HexFormat.of().withUpperCase().formatHex(MessageDigest.getInstance("MD5").digest(extension));
        Path photo = withExtendedXmp(TestFiles.copyOf("Canon_40D.jpg", dir), packet("", guid), extension, guid);
        List<byte[]> extended = extendedSegments(JpegSegments.of(photo));
        assertEquals(2, extended.size());
        String instructions = "Kept in the extension" + "-".repeat(300);
        assertEquals(instructions, Tools.exiftoolJson("-Instructions", photo.toString()).get("Instructions"),
                "the fixture as exiftool reads it");

        // A commit of EXIF tags alone, then one of a new main packet (naming the same extension),
        // through the path and through a descriptor.
        try (ExifEditor editor = ExifEditor.open(photo.toString())) {
            editor.set(ExifTag.ARTIST, "A. Person");
            editor.commit();
        }
        assertSegmentsEqual(extended, extendedSegments(JpegSegments.of(photo)));
        byte[] packet = packet("<dc:format>image/jpeg</dc:format>", guid);
        try (RandomAccessFile file = new RandomAccessFile(photo.toFile(), "rw");
                ExifEditor editor = ExifEditor.open(file.getFD())) {
            editor.setXmp(packet);
            editor.commit();
        }
        assertSegmentsEqual(extended, extendedSegments(JpegSegments.of(photo)));
        assertReadBack(photo, packet);
        Map<String, Object> tool = Tools.exiftoolJson("-Instructions", "-Artist", "-Format", photo.toString());
        assertEquals(instructions, tool.get("Instructions"));
        assertEquals("A. Person", tool.get("Artist"));
        assertEquals("image/jpeg", tool.get("Format"));
    }

    @Test
    void aNewPacketIsWrittenWhenTheExifBlockItselfIsUnchanged() throws Exception {
        // After a first commit the photo holds the very block the next one makes: without the
        // XMP that commit would find nothing to write.
        for (boolean throughDescriptor : new boolean[] {false, true}) {
            Path photo = TestFiles.copyOf("Nikon_D70.jpg", dir);
            try (ExifEditor editor = ExifEditor.open(photo.toString())) {
                editor.commit();
            }
            byte[] settled = Files.readAllBytes(photo);
            try (ExifEditor editor = ExifEditor.open(photo.toString())) {
                editor.commit();
            }
            assertArrayEquals(settled, Files.readAllBytes(photo), "a commit of nothing changed the photo");
            byte[] packet = packet("<dc:format>image/jpeg</dc:format>", null);
            if (throughDescriptor) {
                try (RandomAccessFile file = new RandomAccessFile(photo.toFile(), "rw");
                        ExifEditor editor = ExifEditor.open(file.getFD())) {
                    editor.setXmp(packet);
                    editor.commit();
                }
            } else {
                try (ExifEditor editor = ExifEditor.open(photo.toString())) {
                    editor.setXmp(packet);
                    editor.commit();
                }
            }
            assertReadBack(photo, packet);
        }
    }

    @Test
    void aPacketLargerThanOneSegmentIsRefused() throws Exception {
        Path photo = TestFiles.copyOf("Nikon_D70.jpg", dir);
        byte[] before = Files.readAllBytes(photo);
        try (ExifEditor editor = ExifEditor.open(photo.toString())) {
            assertThrows(IllegalArgumentException.class, () -> editor.setXmp(new byte[65505]));
            editor.setXmp(new byte[65504]); // the largest that fits
            assertThrows(NullPointerException.class, () -> editor.setXmp(null));
        }
        assertArrayEquals(before, Files.readAllBytes(photo), "an editor closed without a commit wrote");
    }

    private static void assertReadBack(Path photo, byte[] packet) throws Exception {
        try (ExifReader exif = ExifReader.open(photo.toString())) {
            assertArrayEquals(packet, exif.getXmp(), "a new reader");
        }
        assertArrayEquals(packet, Tools.run(null, "exiftool", "-b", "-XMP", photo.toString()), "exiftool -b -XMP");
        JpegSegments segments = JpegSegments.of(photo);
        assertEquals(1, segments.count(s -> s.marker() == 0xE1 && s.payloadStartsWith(MAIN_NS)), "main XMP segments");
    }

    /** An XMP packet with body in its description, and HasExtendedXMP when guid is given. */
    private static byte[] packet(String body, String guid) {
        return ("<?xpacket begin=\"\ufeff\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
                + "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                + "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
                + " xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\""
                + (guid == null ? "" : " xmpNote:HasExtendedXMP=\"" + guid + "\"") + ">" + body
                + "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>").getBytes(StandardCharsets.UTF_8);
    }

    /** The photo with a main XMP segment and the extension in two segments right behind its EXIF. */
    private static Path withExtendedXmp(Path photo, byte[] main, byte[] extension, String guid) throws Exception {
        byte[] file = Files.readAllBytes(photo);
        int at = 2;
        while (true) {
            int length = ((file[at + 2] & 0xFF) << 8) | (file[at + 3] & 0xFF);
            boolean exif = (file[at + 1] & 0xFF) == 0xE1 && file[at + 4] == 'E';
            at += 2 + length;
            if (exif) break;
        }
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        out.write(file, 0, at);
        out.write(segment(concat(MAIN_NS.getBytes(StandardCharsets.ISO_8859_1), main)));
        int half = extension.length / 2;
        for (int[] part : new int[][] {{0, half}, {half, extension.length}}) {
            ByteArrayOutputStream payload = new ByteArrayOutputStream();
            payload.write(EXTENSION_NS.getBytes(StandardCharsets.ISO_8859_1));
            payload.write(guid.getBytes(StandardCharsets.US_ASCII));
            payload.write(int32(extension.length));
            payload.write(int32(part[0]));
            payload.write(extension, part[0], part[1] - part[0]);
            out.write(segment(payload.toByteArray()));
        }
        out.write(file, at, file.length - at);
        Files.write(photo, out.toByteArray());
        return photo;
    }

    private static byte[] segment(byte[] payload) {
        byte[] s = new byte[4 + payload.length];
        s[0] = (byte) 0xFF;
        s[1] = (byte) 0xE1;
        s[2] = (byte) ((payload.length + 2) >> 8);
        s[3] = (byte) (payload.length + 2);
        System.arraycopy(payload, 0, s, 4, payload.length);
        return s;
    }

    private static byte[] int32(int v) {
        return new byte[] {(byte) (v >>> 24), (byte) (v >>> 16), (byte) (v >>> 8), (byte) v};
    }

    private static byte[] concat(byte[] a, byte[] b) {
        byte[] c = Arrays.copyOf(a, a.length + b.length);
        System.arraycopy(b, 0, c, a.length, b.length);
        return c;
    }

    private static List<byte[]> extendedSegments(JpegSegments segments) {
        List<byte[]> out = new ArrayList<>();
        for (JpegSegments.Segment s : segments.segments) {
            if (s.marker() == 0xE1 && s.payloadStartsWith(EXTENSION_NS)) out.add(s.payload());
        }
        return out;
    }

    private static void assertSegmentsEqual(List<byte[]> expected, List<byte[]> actual) {
        assertEquals(expected.size(), actual.size(), "extended XMP segments");
        for (int i = 0; i < expected.size(); i++) assertArrayEquals(expected.get(i), actual.get(i), "extended segment " + i);
    }

    private static List<Integer> markers(JpegSegments segments) {
        List<Integer> out = new ArrayList<>();
        // APP0 aside: whether the writer keeps it is not this test's business.
        for (JpegSegments.Segment s : segments.segments) if (s.marker() != 0xE0) out.add(s.marker());
        return out;
    }

    /** The payloads of every segment but EXIF, main XMP and APP0 (which the writer drops), as text for the assertion. */
    private static List<String> others(JpegSegments segments) {
        List<String> out = new ArrayList<>();
        for (JpegSegments.Segment s : segments.segments) {
            if (s.isExif() || s.marker() == 0xE0 || (s.marker() == 0xE1 && s.payloadStartsWith(MAIN_NS))) continue;
            out.add(Integer.toHexString(s.marker()) + ":" + HexFormat.of().formatHex(s.payload()));
        }
        return out;
    }

    private static int indexOf(JpegSegments segments, java.util.function.Predicate<JpegSegments.Segment> which) {
        for (int i = 0; i < segments.segments.size(); i++) {
            if (which.test(segments.segments.get(i))) return i;
        }
        return -1;
    }
}
