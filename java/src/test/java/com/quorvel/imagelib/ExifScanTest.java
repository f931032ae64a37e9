package com.quorvel.imagelib;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.FileDescriptor;
import java.io.FileInputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * ExifReader.scan against ExifReader.open of the same photos, getter by getter: the corpus,
 * photos that cannot be read among them, descriptors, entries too long for the scan's first
 * array.
 */
class ExifScanTest {
    /** Tags of every kind: integers, texts, rationals, UNDEFINED data, a maker note's bytes. */
    static final ExifTag[] TAGS = {ExifTag.ORIENTATION, ExifTag.DATE_TIME_ORIGINAL, ExifTag.MAKE,
        ExifTag.MODEL, ExifTag.F_NUMBER, ExifTag.EXPOSURE_TIME, ExifTag.forName("ExifVersion"),
        ExifTag.forName("UserComment"), ExifTag.of(ExifTag.EXIF, 0x927C), ExifTag.GPS_ALTITUDE,
        ExifTag.forName("PixelXDimension"), ExifTag.of(ExifTag.IFD1, 0x0103)};

    @TempDir Path dir;

    @BeforeEach
    void captureLog() {
        LogCapture.install();
    }

    /** Every getter of the scan's photo i answers as the reader of the same file does. */
    static void assertSameAsReader(ExifScan scan, int i, String path) {
        ExifReader exif;
        try {
            exif = ExifReader.open(path);
        } catch (ExifException e) {
            assertFalse(scan.opened(i), path);
            assertEquals(e.reason(), scan.failure(i), path);
            for (ExifTag tag : TAGS) assertNull(scan.getAttribute(i, tag), path);
            assertNull(scan.getLatLong(i), path);
            return;
        }
        try (ExifReader reader = exif) {
            assertTrue(scan.opened(i), path);
            assertNull(scan.failure(i), path);
            for (ExifTag tag : TAGS) {
                String what = path + " " + tag;
                assertEquals(reader.getInt(tag), scan.getInt(i, tag), what);
                assertEquals(reader.getString(tag), scan.getString(i, tag), what);
                assertEquals(reader.getDouble(tag), scan.getDouble(i, tag), what);
                assertEquals(reader.getAttribute(tag), scan.getAttribute(i, tag), what);
            }
            assertArrayEquals(reader.getLatLong(), scan.getLatLong(i), path);
        }
    }

    List<String> photosAndFailures() throws Exception {
        List<String> paths = new ArrayList<>();
        for (String name : TestFiles.listedPhotos()) paths.add(TestFiles.corpusPhoto(name).toString());
        Path text = dir.resolve("notes.txt");
        Files.write(text, "not a photo".getBytes("US-ASCII"));
        Path plain = dir.resolve("plain.jpg");
        Files.write(plain, jpegWithoutExif());
        paths.add(1, dir.resolve("missing.jpg").toString());
        paths.add(3, text.toString());
        paths.add(5, plain.toString());
        paths.add(dir.toString()); // a folder
        return paths;
    }

    /** SOI, a DQT, SOS and a little scan data, EOI. */
    static byte[] jpegWithoutExif() {
        byte[] out = new byte[2 + 4 + 65 + 10 + 2 + 2];
        int at = 0;
        for (int b : new int[] {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43}) out[at++] = (byte) b;
        at += 65;
        for (int b : new int[] {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00}) out[at++] = (byte) b;
        out[at++] = 0x12;
        out[at++] = 0x34;
        out[at++] = (byte) 0xFF;
        out[at] = (byte) 0xD9;
        return out;
    }

    @Test
    void everyPhotoReadsAsItsReaderReadsIt() throws Exception {
        List<String> paths = photosAndFailures();
        ExifScan scan = ExifReader.scan(paths, TAGS);
        assertEquals(paths.size(), scan.size());
        for (int i = 0; i < paths.size(); i++) assertSameAsReader(scan, i, paths.get(i));
        assertEquals(ExifException.Reason.NO_SUCH_FILE, scan.failure(1));
        assertEquals(ExifException.Reason.NOT_A_REGULAR_FILE, scan.failure(paths.size() - 1));
        assertTrue(scan.opened(5), "a JPEG without EXIF is read, without tags");
        assertNull(scan.getInt(5, ExifTag.ORIENTATION));
        assertEquals(List.of(), LogCapture.take(), "nothing logged for the photos it gives reasons for");
    }

    @Test
    void pathsThatNameNoFileAreMarkedAndTheScanGoesOn() throws Exception {
        String photo = TestFiles.corpusPhoto("Canon_40D.jpg").toString();
        ExifScan scan = ExifReader.scan(Arrays.asList(null, "", "a\0b", photo), ExifTag.MODEL);
        for (int i = 0; i < 3; i++) {
            assertFalse(scan.opened(i));
            assertEquals(ExifException.Reason.NO_SUCH_FILE, scan.failure(i));
            assertNull(scan.getString(i, ExifTag.MODEL));
        }
        assertEquals("Canon EOS 40D", scan.getString(3, ExifTag.MODEL));
    }

    @Test
    void descriptorsReadAsPathsAndStayWhereTheyWere() throws Exception {
        List<String> paths = new ArrayList<>();
        for (String name : TestFiles.listedPhotos()) paths.add(TestFiles.corpusPhoto(name).toString());
        List<FileInputStream> streams = new ArrayList<>();
        try {
            FileDescriptor[] fds = new FileDescriptor[paths.size() + 1];
            for (int i = 0; i < paths.size(); i++) {
                FileInputStream in = new FileInputStream(paths.get(i));
                streams.add(in);
                in.skip(3);
                fds[i] = in.getFD();
            }
            fds[paths.size()] = new FileDescriptor(); // holds no descriptor
            ExifScan scan = ExifReader.scan(fds, TAGS);
            for (int i = 0; i < paths.size(); i++) {
                assertSameAsReader(scan, i, paths.get(i));
                assertEquals(3, streams.get(i).getChannel().position(), "the position is not moved");
            }
            assertFalse(scan.opened(paths.size()));
        } finally {
            for (FileInputStream in : streams) in.close();
        }
    }

    @Test
    void aPipeAmongDescriptorsCannotBeRead() throws Exception {
        Path fifo = Tools.fifo(dir.resolve("fifo"));
        // Opened for reading and writing so that neither end waits for the other.
        try (java.io.RandomAccessFile pipe = new java.io.RandomAccessFile(fifo.toFile(), "rw")) {
            ExifScan scan = ExifReader.scan(new FileDescriptor[] {pipe.getFD()}, ExifTag.MODEL);
            assertFalse(scan.opened(0));
            assertEquals(ExifException.Reason.NOT_A_REGULAR_FILE, scan.failure(0));
        }
    }

    @Test
    void aTagThatWasNotScannedIsRefused() throws Exception {
        ExifScan scan = ExifReader.scan(List.of(TestFiles.corpusPhoto("Canon_40D.jpg").toString()),
                ExifTag.MODEL);
        assertThrows(IllegalArgumentException.class, () -> scan.getString(0, ExifTag.MAKE));
        assertThrows(IndexOutOfBoundsException.class, () -> scan.opened(1));
        assertThrows(NullPointerException.class, () -> ExifReader.scan(List.of("a"), (ExifTag) null));
        // The position's tags are always read.
        assertEquals(null, scan.getString(0, ExifTag.GPS_LATITUDE_REF));
    }

    @Test
    void manyPhotosWithLongEntriesGrowTheArray() throws Exception {
        // The corpus's longest value, many times over the first array's room.
        String photo = null;
        ExifTag longest = null;
        int length = 0;
        for (String name : TestFiles.listedPhotos()) {
            String path = TestFiles.corpusPhoto(name).toString();
            try (ExifReader exif = ExifReader.open(path)) {
                for (ExifTag tag : exif.tags()) {
                    byte[] bytes = exif.getBytes(tag);
                    if (bytes != null && bytes.length > length) {
                        photo = path;
                        longest = tag;
                        length = bytes.length;
                    }
                }
            } catch (ExifException e) {
                // not a photo the reader opens
            }
        }
        assertTrue(length > 500, "a long value: " + longest + " of " + length + " bytes");
        String value;
        try (ExifReader exif = ExifReader.open(photo)) {
            value = exif.getAttribute(longest);
        }
        List<String> paths = new ArrayList<>();
        for (int i = 0; i < 300; i++) paths.add(photo);
        ExifTag[] tags = Arrays.copyOf(TAGS, TAGS.length + 1);
        tags[TAGS.length] = longest;
        ExifScan scan = ExifReader.scan(paths, tags);
        for (int i = 0; i < paths.size(); i++) {
            assertEquals(value, scan.getAttribute(i, longest));
            assertSameAsReader(scan, i, photo);
        }
    }
}
