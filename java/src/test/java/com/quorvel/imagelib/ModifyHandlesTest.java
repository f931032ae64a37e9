package com.quorvel.imagelib;

import static com.quorvel.imagelib.LogCapture.imglib;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

class ModifyHandlesTest {
    static final int IFD0 = 0;
    static final int EXIF = 1;
    static final int ORIENTATION = 0x0112;
    static final int PIXEL_X_DIMENSION = 0xA002;
    static final int COMMENT = 0xFE;
    static final int APP13 = 0xED;

    @TempDir Path dir;

    static int readInt(Path photo, int ifd, int tag) {
        int h = ImageLib.readExifDataBegin(photo.toString());
        assertNotEquals(0, h, "no EXIF data in " + photo);
        try {
            return ImageLib.getExifTagInt(h, ifd, tag);
        } finally {
            assertEquals(0, ImageLib.readExifDataEnd(h));
        }
    }


    @ParameterizedTest
    @ValueSource(strings = {"Nikon_D70.jpg", "xmp_BlueSquare.jpg", "exif-org_nikon-e950.jpg",
                            "exif-org_kodak-dc210.jpg", "Canon_40D.jpg"})
    void changesAreWrittenAndEverythingElseIsKept(String name) throws Exception {
        Path photo = TestFiles.copyOf(name, dir);
        JpegSegments before = JpegSegments.of(photo);

        int h = ImageLib.modifyExifDataBegin(photo.toString());
        assertNotEquals(0, h);
        assertEquals(0, ImageLib.setExifTagInt(h, IFD0, ORIENTATION, 6));
        assertEquals(0, ImageLib.setExifTagInt(h, EXIF, PIXEL_X_DIMENSION, 4000));
        assertEquals(0, ImageLib.modifyExifDataEnd(h, photo.toString()));

        assertEquals(6, readInt(photo, IFD0, ORIENTATION));
        assertEquals(4000, readInt(photo, EXIF, PIXEL_X_DIMENSION));
        String tool = TestFiles.exiftool(photo, "Orientation");
        if (tool != null) {
            assertEquals("6", tool);
            assertEquals("4000", TestFiles.exiftool(photo, "ExifImageWidth"));
            assertEquals("", TestFiles.exiftool(photo, "ThumbnailImage"), "the written block has no thumbnail");
        }

        JpegSegments after = JpegSegments.of(photo);
        assertArrayEquals(before.imageData, after.imageData, "image data behind SOS");
        assertEquals(1, after.count(JpegSegments.Segment::isExif), "exactly one EXIF block");
        assertTrue(after.segments.get(0).isExif(), "the new EXIF block comes first");
        assertEquals(before.count(JpegSegments.Segment::isXmp), after.count(JpegSegments.Segment::isXmp));
        assertEquals(before.count(s -> s.marker() == APP13), after.count(s -> s.marker() == APP13));
        assertEquals(Math.min(1, before.count(s -> s.marker() == COMMENT)),
                after.count(s -> s.marker() == COMMENT));
        assertFalse(Files.exists(Path.of(photo + ".t")));
    }

    @Test
    void nullPathBeginWritesABlockOfOnlyTheEntriesSet() throws Exception {
        Path photo = TestFiles.copyOf("Canon_40D.jpg", dir);
        int h = ImageLib.modifyExifDataBegin(null);
        assertNotEquals(0, h);
        assertEquals(0, ImageLib.setExifTagInt(h, IFD0, ORIENTATION, 8));
        assertEquals(0, ImageLib.setExifTagInt(h, EXIF, PIXEL_X_DIMENSION, 70000));
        assertEquals(0, ImageLib.modifyExifDataEnd(h, photo.toString()));

        assertEquals(8, readInt(photo, IFD0, ORIENTATION));
        assertEquals(70000, readInt(photo, EXIF, PIXEL_X_DIMENSION));
        int r = ImageLib.readExifDataBegin(photo.toString());
        assertEquals(null, ImageLib.getExifTagString(r, IFD0, 0x010F), "the old Make is gone");
        ImageLib.readExifDataEnd(r);
    }

    @ParameterizedTest
    @ValueSource(strings = {"missing.jpg", "invalid_image01137.jpg"})
    void beginWithoutExifInTheFileWorksOnAnEmptySet(String name) throws Exception {
        Path source = name.equals("missing.jpg") ? dir.resolve(name) : TestFiles.copyOf(name, dir);
        Path target = TestFiles.copyOf("Fujifilm_FinePix_E500.jpg", dir);
        LogCapture.install();
        int h = ImageLib.modifyExifDataBegin(source.toString());
        assertNotEquals(0, h);
        assertEquals(List.of(), LogCapture.take());
        assertEquals(-1, ImageLib.getExifTagInt(h, IFD0, ORIENTATION), "nothing in the set");
        assertEquals(0, ImageLib.setExifTagInt(h, IFD0, ORIENTATION, 3));
        assertEquals(0, ImageLib.modifyExifDataEnd(h, target.toString()));
        assertEquals(3, readInt(target, IFD0, ORIENTATION));
    }

    @Test
    void exifDataOfOneFileIsWrittenIntoAnother() throws Exception {
        Path source = TestFiles.copyOf("Nikon_D70.jpg", dir);
        Path target = TestFiles.copyOf("invalid_image01137.jpg", dir);
        byte[] sourceBytes = Files.readAllBytes(source);
        int h = ImageLib.modifyExifDataBegin(source.toString());
        assertEquals(0, ImageLib.modifyExifDataEnd(h, target.toString()));
        assertArrayEquals(sourceBytes, Files.readAllBytes(source));
        int r = ImageLib.readExifDataBegin(target.toString());
        assertNotEquals(0, r);
        assertEquals("NIKON D70", ImageLib.getExifTagString(r, IFD0, 0x0110));
        ImageLib.readExifDataEnd(r);
    }

    @Test
    void endWithoutAUsablePathFreesTheHandleAndTouchesNothing() throws Exception {
        Path photo = TestFiles.copyOf("Canon_40D.jpg", dir);
        byte[] bytes = Files.readAllBytes(photo);
        for (String endPath : new String[] {null, ""}) {
            int h = ImageLib.modifyExifDataBegin(photo.toString());
            assertEquals(0, ImageLib.setExifTagInt(h, IFD0, ORIENTATION, 6));
            assertEquals(-1, ImageLib.modifyExifDataEnd(h, endPath));
            LogCapture.install();
            assertEquals(-3, ImageLib.readExifDataEnd(h), "the handle was freed");
            assertEquals(List.of(imglib(6, "NG - Invalid handle.")), LogCapture.take());
        }
        assertArrayEquals(bytes, Files.readAllBytes(photo));
    }

    @Test
    void endOnAFileThatIsNotAJpegFailsAndLeavesItByteForByte() throws Exception {
        Path notes = dir.resolve("notes.txt");
        Files.writeString(notes, "not a photo");
        int h = ImageLib.modifyExifDataBegin(null);
        assertEquals(0, ImageLib.setExifTagInt(h, IFD0, ORIENTATION, 6));
        LogCapture.install();
        assertEquals(-1, ImageLib.modifyExifDataEnd(h, notes.toString()));
        assertEquals(List.of(imglib(3, "Cannot parse JPEG sections for file: " + notes)), LogCapture.take());
        assertEquals("not a photo", Files.readString(notes));
        assertFalse(Files.exists(Path.of(notes + ".t")));
    }

    @Test
    void endOfZeroIsRefused() {
        LogCapture.install();
        assertEquals(-3, ImageLib.modifyExifDataEnd(0, dir.resolve("x.jpg").toString()));
        assertEquals(List.of(imglib(6, "NG - Invalid handle.")), LogCapture.take());
    }

    @Test
    void manyThreadsRewriteTheirOwnCopiesAtOnce() throws Exception {
        String[] names = {"Canon_40D.jpg", "Nikon_D70.jpg", "xmp_BlueSquare.jpg", "Fujifilm_FinePix_E500.jpg"};
        TestFiles.corpusPhoto(names[0]);
        int threads = 8;
        int rounds = 6;
        ExecutorService pool = Executors.newFixedThreadPool(threads);
        List<Future<?>> results = new ArrayList<>();
        for (int t = 0; t < threads; t++) {
            final int id = t;
            results.add(pool.submit(() -> {
                Path own = Files.createDirectory(dir.resolve("t" + id));
                Path photo = TestFiles.copyOf(names[id % names.length], own);
                byte[] image = JpegSegments.of(photo).imageData;
                for (int round = 1; round <= rounds; round++) {
                    int value = 1 + (id + round) % 8;
                    int h = ImageLib.modifyExifDataBegin(photo.toString());
                    assertNotEquals(0, h);
                    assertEquals(0, ImageLib.setExifTagInt(h, IFD0, ORIENTATION, value));
                    assertEquals(0, ImageLib.modifyExifDataEnd(h, photo.toString()));
                    assertEquals(value, readInt(photo, IFD0, ORIENTATION));
                    assertArrayEquals(image, JpegSegments.of(photo).imageData);
                }
                return null;
            }));
        }
        pool.shutdown();
        assertTrue(pool.awaitTermination(120, TimeUnit.SECONDS));
        for (Future<?> f : results) {
            f.get();
        }
    }
}
