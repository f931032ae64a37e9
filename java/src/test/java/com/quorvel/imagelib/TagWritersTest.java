package com.quorvel.imagelib;

import static com.quorvel.imagelib.LogCapture.imglib;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.List;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

class TagWritersTest {
    static final int IFD0 = 0;
    static final int EXIF = 1;
    static final int GPS = 3;
    static final int MAKE = 0x010F;
    static final int ORIENTATION = 0x0112;
    static final int ISO = 0x8827;
    static final int GPS_ALTITUDE_REF = 5;

    @TempDir Path dir;

    @BeforeEach
    void captureLog() {
        LogCapture.install();
    }

    static String exif(Path photo, String ifd, int tag) throws Exception {
        byte[] value = ExifCommand.value(photo, ifd, tag);
        return value == null ? null : new String(value, StandardCharsets.UTF_8);
    }

    @Test
    void storedIntegersReachTheFileAsLibexifReadsThem() throws Exception {
        Path photo = TestFiles.copyOf("Canon_40D.jpg", dir);
        int h = ImageLib.modifyExifDataBegin(photo.toString());
        assertNotEquals(0, h);
        assertEquals(0, ImageLib.setExifTagInt(h, IFD0, ORIENTATION, 3));
        assertEquals(0, ImageLib.setExifTagInt(h, EXIF, ISO, 0x10000 + 800), "only the low 16 bits fit");
        // Canon_40D's GPS IFD holds only GPSVersionID; the new entry goes beside it.
        assertEquals(0, ImageLib.setExifTagInt(h, GPS, GPS_ALTITUDE_REF, 1));
        assertEquals(0, ImageLib.modifyExifDataEnd(h, photo.toString()));
        assertEquals(List.of(), LogCapture.take().stream().filter(l -> l.priority() >= 5).toList());

        int r = ImageLib.readExifDataBegin(photo.toString());
        assertEquals(3, ImageLib.getExifTagInt(r, IFD0, ORIENTATION));
        assertEquals(800, ImageLib.getExifTagInt(r, EXIF, ISO));
        assertEquals(1, ImageLib.getExifTagInt(r, GPS, GPS_ALTITUDE_REF));
        assertEquals(0, ImageLib.readExifDataEnd(r));

        assumeTrue(ExifCommand.available(), "libexif's exif command is not installed");
        assertEquals("Bottom-right", exif(photo, "0", ORIENTATION));
        assertEquals("800", exif(photo, "EXIF", ISO));
        assertEquals("Sea level reference", exif(photo, "GPS", GPS_ALTITUDE_REF));
    }

    @Test
    void failuresGiveTheirStatusAndMessage() {
        int h = ImageLib.modifyExifDataBegin(TestFiles.corpusPhoto("Nikon_D70.jpg").toString());
        assertNotEquals(0, h);
        LogCapture.take();
        assertEquals(-1, ImageLib.setExifTagInt(h, IFD0, MAKE, 1));
        assertEquals(-1, ImageLib.setExifTagInt(h, 5, ORIENTATION, 1));
        assertEquals(-1, ImageLib.setExifTagInt(h, -1, ORIENTATION, 1));
        assertEquals(List.of(imglib(6, "NG - Tag is not in int type"), imglib(6, "entry init is NULL"),
                imglib(6, "entry init is NULL")), LogCapture.take());
        assertEquals(0, ImageLib.readExifDataEnd(h), "ending a modify handle unwritten");

        assertEquals(-3, ImageLib.setExifTagInt(h, IFD0, ORIENTATION, 1));
        assertEquals(-3, ImageLib.setExifTagInt(0, IFD0, ORIENTATION, 1));
        assertEquals(List.of(imglib(6, "NG - Invalid handle."), imglib(6, "NG - Invalid handle.")),
                LogCapture.take());

        int empty = ImageLib.readExifDataBegin("");
        assertEquals(-3, ImageLib.setExifTagInt(empty, IFD0, ORIENTATION, 1));
        assertEquals(List.of(imglib(6, "NG - ExifData not initialized.")), LogCapture.take());
        assertEquals(0, ImageLib.readExifDataEnd(empty));
    }
}
