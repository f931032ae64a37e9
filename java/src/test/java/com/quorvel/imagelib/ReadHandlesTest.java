package com.quorvel.imagelib;

import static com.quorvel.imagelib.LogCapture.imglib;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;

import java.nio.file.Path;
import java.util.List;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

class ReadHandlesTest {
    @TempDir Path dir;

    @BeforeEach
    void captureLog() {
        LogCapture.install();
    }

    @Test
    void opensACorpusPhotoAndEndsIt() {
        Path photo = TestFiles.corpusPhoto("Canon_40D.jpg");
        LogCapture.install();
        int handle = ImageLib.readExifDataBegin(photo.toString());
        assertNotEquals(0, handle);
        assertEquals(0, ImageLib.readExifDataEnd(handle));
        assertEquals(List.of(imglib(3, "load exif from file:" + photo)), LogCapture.take());
    }

    @Test
    void nullPathGivesZeroAndTheMessage() {
        assertEquals(0, ImageLib.readExifDataBegin(null));
        assertEquals(List.of(imglib(6, "NG - filePath is null.")), LogCapture.take());
    }

    @Test
    void missingFileGivesZeroAfterTheDebugLineAndTheWarning() {
        String missing = dir.resolve("missing.jpg").toString();
        assertEquals(0, ImageLib.readExifDataBegin(missing));
        assertEquals(
                List.of(imglib(3, "load exif from file:" + missing), imglib(5, "new pitem->exifData NG")),
                LogCapture.take());
    }

    @Test
    void emptyPathGivesAHandleThatEndsCleanly() {
        int handle = ImageLib.readExifDataBegin("");
        assertNotEquals(0, handle);
        assertEquals(0, ImageLib.readExifDataEnd(handle));
        assertEquals(List.of(), LogCapture.take());
    }

    @Test
    void zeroStaleAndForgedHandlesAreRefusedWithoutACrash() {
        int handle = ImageLib.readExifDataBegin("");
        assertEquals(0, ImageLib.readExifDataEnd(handle));
        LogCapture.take();

        int[] bad = {0, handle, -1, 0x7FFFFFFF, Integer.MIN_VALUE, 0x12345678};
        for (int h : bad) {
            assertEquals(-3, ImageLib.readExifDataEnd(h), "handle " + h);
        }
        List<LogCapture.Line> lines = LogCapture.take();
        assertEquals(bad.length, lines.size());
        for (LogCapture.Line line : lines) {
            assertEquals(imglib(6, "NG - Invalid handle."), line);
        }
    }
}
