package com.quorvel.imagelib;

import static com.quorvel.imagelib.LogCapture.imglib;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTimeoutPreemptively;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;
import java.time.Duration;
import java.util.List;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** The photo's file from Java: FIFOs and devices refused at once, links rewritten through. */
class PhotoFilesTest {
    static final int IFD0 = 0;
    static final int ORIENTATION = 0x0112;
    // A call that would wait for a FIFO's writer would never return.
    static final Duration AT_ONCE = Duration.ofSeconds(5);

    @TempDir Path dir;

    /** A FIFO in dir; skips the test where no process can be started. */
    Path fifo() throws IOException, InterruptedException {
        return Tools.fifo(dir.resolve("fifo.jpg"));
    }

    static void expectRefusedAtOnceAtEveryEntry(String path) {
        List<LogCapture.Line> refused = List.of(imglib(6, "Not a regular file: " + path));
        LogCapture.install();
        assertTimeoutPreemptively(AT_ONCE, () -> assertEquals(0, ImageLib.readExifDataBegin(path)));
        assertEquals(refused, LogCapture.take());
        assertTimeoutPreemptively(AT_ONCE, () -> assertEquals(0, ImageLib.modifyExifDataBegin(path)));
        assertEquals(refused, LogCapture.take());
        assertTimeoutPreemptively(AT_ONCE, () -> {
            int h = ImageLib.modifyExifDataBegin(null);
            assertNotEquals(0, h);
            assertEquals(0, ImageLib.setExifTagInt(h, IFD0, ORIENTATION, 6));
            assertEquals(-1, ImageLib.modifyExifDataEnd(h, path));
        });
        assertEquals(refused, LogCapture.take());
        assertTimeoutPreemptively(AT_ONCE, () -> assertThrows(IOException.class, () -> ExifReader.open(path)));
    }

    @Test
    void aDeviceIsRefusedAtOnceAtEveryEntry() {
        expectRefusedAtOnceAtEveryEntry("/dev/zero");
    }

    @Test
    void aFifoIsRefusedAtOnceAtEveryEntry() throws Exception {
        expectRefusedAtOnceAtEveryEntry(fifo().toString());
    }

    @Test
    void aLinkIsRewrittenThroughAndStaysALink() throws Exception {
        Path hidden = Files.createDirectory(dir.resolve("private"));
        Path target = TestFiles.copyOf("Canon_40D.jpg", hidden);
        Path link = Files.createSymbolicLink(dir.resolve("photo.jpg"), target);
        JpegSegments before = JpegSegments.of(target);

        try (ExifEditor editor = ExifEditor.open(link.toString())) {
            editor.set(ExifTag.ORIENTATION, 6);
            editor.commit(link.toString());
        }

        assertTrue(Files.isSymbolicLink(link));
        assertEquals(target, Files.readSymbolicLink(link));
        try (ExifReader reader = ExifReader.open(target.toString())) {
            assertEquals(6, reader.getInt(ExifTag.ORIENTATION));
        }
        assertArrayEquals(before.imageData, JpegSegments.of(target).imageData);
        assertEquals(List.of(target.getFileName()), Files.list(hidden).map(Path::getFileName).toList());
        assertTrue(Files.isRegularFile(target, LinkOption.NOFOLLOW_LINKS));
    }

    /**
     * A second commit of a photo that the library wrote changes a few bytes of its EXIF block in
     * its own file: same inode, a hard link sees the new tag, only bytes inside the block differ,
     * the modification time stays.
     */
    @Test
    void aSecondCommitPatchesThePhotosOwnFile() throws Exception {
        Path photo = TestFiles.copyOf("Canon_40D.jpg", dir);
        try (ExifEditor editor = ExifEditor.open(photo.toString())) {
            editor.set(ExifTag.ORIENTATION, 3);
            editor.commit(photo.toString());
        }
        Path link = Files.createLink(dir.resolve("second-name.jpg"), photo);
        Object inode = Files.getAttribute(photo, "unix:ino");
        Object mtime = Files.getLastModifiedTime(photo);
        byte[] before = Files.readAllBytes(photo);
        JpegSegments segments = JpegSegments.of(photo);

        try (ExifEditor editor = ExifEditor.open(photo.toString())) {
            editor.set(ExifTag.ORIENTATION, 6);
            editor.commit(photo.toString());
        }

        assertEquals(inode, Files.getAttribute(photo, "unix:ino"));
        assertEquals(mtime, Files.getLastModifiedTime(photo));
        try (ExifReader reader = ExifReader.open(link.toString())) {
            assertEquals(6, reader.getInt(ExifTag.ORIENTATION));
        }
        byte[] after = Files.readAllBytes(link);
        assertEquals(before.length, after.length);
        // The EXIF block is the payload of the first APP1, where the photo
        // had it (behind its APP0).
        int at = 2;
        while ((before[at + 1] & 0xFF) != 0xE1) at += 2 + (((before[at + 2] & 0xFF) << 8) | (before[at + 3] & 0xFF));
        int blockStart = at + 4;
        int blockEnd = at + 2 + (((before[at + 2] & 0xFF) << 8) | (before[at + 3] & 0xFF));
        int changed = 0;
        for (int i = 0; i < before.length; i++) {
            if (before[i] == after[i]) continue;
            changed++;
            assertTrue(i >= blockStart && i < blockEnd, "byte " + i + " outside the EXIF block changed");
        }
        assertTrue(changed > 0);
        assertArrayEquals(segments.imageData, JpegSegments.of(photo).imageData);
        assertEquals(List.of("Canon_40D.jpg", "second-name.jpg"),
                Files.list(dir).map(p -> p.getFileName().toString()).sorted().toList());
    }
}
