package com.quorvel.imagelib;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.atomic.AtomicInteger;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** ExifNative's natives in a real JVM (run with -Xcheck:jni). */
class ExifNativeTest {
    private static final int IFD0 = 0, GPS = 3, ORIENTATION = 0x0112, MAKE = 0x010F;

    @TempDir Path dir;

    @BeforeEach
    void captureLog() {
        LogCapture.install();
    }

    private static byte[] text(String s) {
        byte[] b = s.getBytes(StandardCharsets.US_ASCII);
        return Arrays.copyOf(b, b.length + 1);
    }

    private static byte[] entry(int format, int components, byte... data) {
        byte[] out = new byte[5 + data.length];
        out[0] = (byte) format;
        out[1] = (byte) (components >>> 24);
        out[2] = (byte) (components >>> 16);
        out[3] = (byte) (components >>> 8);
        out[4] = (byte) components;
        System.arraycopy(data, 0, out, 5, data.length);
        return out;
    }

    @Test
    void readsTheEntriesOfACorpusPhotoAndLogsNothing() {
        Path photo = TestFiles.corpusPhoto("Canon_40D.jpg");
        int handle = ExifNative.openReader(photo.toString());
        assertNotEquals(0, handle);
        assertEquals(ExifNative.REASON_NONE, ExifNative.lastFailure());
        int[] tags = ExifNative.listTags(handle);
        assertNotNull(tags);
        assertTrue(Arrays.stream(tags).anyMatch(t -> t == ((IFD0 << 16) | ORIENTATION)));
        byte[] orientation = ExifNative.getEntry(handle, IFD0, ORIENTATION);
        assertEquals(ExifNative.FORMAT_SHORT, orientation[0]);
        assertEquals(1, orientation[4]);
        assertEquals(7, orientation.length);
        assertArrayEquals(entry(ExifNative.FORMAT_ASCII, 6, text("Canon")), ExifNative.getEntry(handle, IFD0, MAKE));
        assertNotNull(ExifNative.getThumbnail(handle));
        assertEquals(0, ImageLib.readExifDataEnd(handle));
        assertEquals(List.of(), LogCapture.take());
    }

    @Test
    void editsCommitsAndReadsBack() throws Exception {
        Path photo = TestFiles.copyOf("Canon_40D.jpg", dir);
        int editor = ExifNative.openEditor(photo.toString());
        assertNotEquals(0, editor);
        assertEquals(0, ExifNative.setEntry(editor, IFD0, ORIENTATION, ExifNative.FORMAT_SHORT, 1, new byte[] {0, 6}));
        assertEquals(0, ExifNative.setEntry(editor, GPS, 1, ExifNative.FORMAT_ASCII, 2, text("S")));
        assertEquals(-1, ExifNative.setEntry(editor, IFD0, ORIENTATION, ExifNative.FORMAT_ASCII, 2, text("6")));
        assertEquals(0, ExifNative.removeEntry(editor, IFD0, MAKE));
        assertEquals(ExifNative.REASON_NONE, ExifNative.commit(editor, photo.toString()));
        assertEquals(-3, ExifNative.commit(editor, photo.toString()));

        int reader = ExifNative.openReader(photo.toString());
        assertArrayEquals(entry(ExifNative.FORMAT_SHORT, 1, (byte) 0, (byte) 6), ExifNative.getEntry(reader, IFD0, ORIENTATION));
        assertArrayEquals(entry(ExifNative.FORMAT_ASCII, 2, text("S")), ExifNative.getEntry(reader, GPS, 1));
        assertNull(ExifNative.getEntry(reader, IFD0, MAKE));
        assertEquals(0, ImageLib.readExifDataEnd(reader));
        String tool = TestFiles.exiftool(photo, "GPSLatitudeRef");
        if (tool != null) assertEquals("S", tool);
    }

    @Test
    void failuresSayWhyOnTheirOwnThread() throws Exception {
        Path text = dir.resolve("text.jpg");
        Files.write(text, "no JPEG".getBytes(StandardCharsets.US_ASCII));
        assertEquals(0, ExifNative.openReader(dir.resolve("missing.jpg").toString()));
        assertEquals(ExifNative.REASON_NO_SUCH_FILE, ExifNative.lastFailure());
        assertEquals(0, ExifNative.openReader(dir.toString()));
        assertEquals(ExifNative.REASON_NOT_A_REGULAR_FILE, ExifNative.lastFailure());
        assertEquals(0, ExifNative.openReader(text.toString()));
        assertEquals(ExifNative.REASON_NOT_A_JPEG, ExifNative.lastFailure());

        AtomicInteger seen = new AtomicInteger(-1);
        Thread other = new Thread(() -> seen.set(ExifNative.lastFailure()));
        other.start();
        other.join();
        assertEquals(ExifNative.REASON_NONE, seen.get());
        assertEquals(ExifNative.REASON_NOT_A_JPEG, ExifNative.lastFailure());

        int editor = ExifNative.openEditor(text.toString());
        assertNotEquals(0, editor);
        assertEquals(ExifNative.REASON_NOT_A_JPEG, ExifNative.commit(editor, text.toString()));
        assertEquals("no JPEG", new String(Files.readAllBytes(text), StandardCharsets.US_ASCII));
    }

    @Test
    void namesComeFromLibexif() {
        int latitude = ExifNative.tagByName("GPSLatitude");
        assertEquals((3 << 24) | (ExifNative.FORMAT_RATIONAL << 16) | 2, latitude);
        assertEquals((2 << 24) | 1, ExifNative.tagByName("InteroperabilityIndex"));
        assertEquals(-1, ExifNative.tagByName("NoSuchTag"));
        assertEquals("GPSLatitudeRef", ExifNative.tagName(3, 1));
        assertEquals("InteroperabilityIndex", ExifNative.tagName(2, 1));
        assertNull(ExifNative.tagName(1, ORIENTATION));
    }

    @Test
    void invalidHandlesGiveTheDocumentedResults() {
        for (int handle : new int[] {0, -1, 0x7FFFFFF0}) {
            assertNull(ExifNative.getEntry(handle, IFD0, ORIENTATION));
            assertNull(ExifNative.listTags(handle));
            assertNull(ExifNative.getThumbnail(handle));
            assertEquals(-3, ExifNative.setEntry(handle, IFD0, ORIENTATION, ExifNative.FORMAT_SHORT, 1, new byte[2]));
            assertEquals(-3, ExifNative.removeEntry(handle, IFD0, ORIENTATION));
            assertEquals(-3, ExifNative.commit(handle, dir.resolve("x.jpg").toString()));
        }
    }
}
