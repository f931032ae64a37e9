package com.quorvel.imagelib;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.params.provider.Arguments.arguments;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import java.util.function.Function;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

class ExifReaderTest {
    @TempDir Path dir;

    @BeforeEach
    void captureLog() {
        LogCapture.install();
    }

    /**
     * A tag of a corpus photo and what the reader gives for it: text, an integer, a number
     * (the first component of a rational), or null.
     */
    static Stream<Arguments> corpusTags() {
        String canon = "Canon_40D.jpg";
        String gps = "tests_67-0_length_string.jpg";
        return Stream.of(
                arguments(canon, ExifTag.MAKE, "Canon"),
                arguments(canon, ExifTag.MODEL, "Canon EOS 40D"),
                arguments(canon, ExifTag.SOFTWARE, "GIMP 2.4.5"),
                arguments(canon, ExifTag.DATE_TIME, "2008:07:31 10:38:11"),
                arguments(canon, ExifTag.ORIENTATION, 1),
                arguments(canon, ExifTag.X_RESOLUTION, 72.0),
                arguments(canon, ExifTag.ISO, 100),
                arguments(canon, ExifTag.F_NUMBER, 7.1),
                arguments(canon, ExifTag.EXPOSURE_TIME, 1 / 160.0),
                arguments(canon, ExifTag.EXPOSURE_BIAS_VALUE, 0.0),
                arguments(canon, ExifTag.PIXEL_Y_DIMENSION, 68),
                arguments(canon, ExifTag.INTEROPERABILITY_INDEX, "R98"),
                arguments(canon, ExifTag.THUMBNAIL_COMPRESSION, 6),
                // UNDEFINED: neither text nor a number.
                arguments(canon, ExifTag.of(ExifTag.INTEROPERABILITY, 0x0002), null),
                // Absent, and present only in another IFD than the one named.
                arguments(canon, ExifTag.GPS_LATITUDE, null),
                arguments(canon, ExifTag.of(ExifTag.EXIF, ExifTag.MAKE.tag()), null),
                arguments(canon, ExifTag.of(ExifTag.IFD1, ExifTag.ORIENTATION.tag()), null),
                arguments(gps, ExifTag.MAKE, "samsung"),
                arguments(gps, ExifTag.GPS_VERSION_ID, 2),
                arguments(gps, ExifTag.GPS_LATITUDE_REF, "N"),
                arguments(gps, ExifTag.GPS_LATITUDE, 51.0),
                arguments(gps, ExifTag.GPS_ALTITUDE_REF, 0),
                arguments(gps, ExifTag.GPS_ALTITUDE, 340.0),
                arguments("orientation_landscape_6.jpg", ExifTag.ORIENTATION, 6));
    }

    @ParameterizedTest(name = "{0} {1}: {2}")
    @MethodSource("corpusTags")
    void readsEachTagAsItsKindAndNullAsAnother(String photo, ExifTag tag, Object expected) throws IOException {
        Path path = TestFiles.corpusPhoto(photo);
        int live = NativeHandle.liveCount();
        try (ExifReader exif = ExifReader.open(path.toString())) {
            assertEquals(expected instanceof String ? expected : null, exif.getString(tag), "getString");
            assertEquals(expected instanceof Integer ? expected : null, exif.getInt(tag), "getInt");
            // Integers are numbers too.
            Double number = expected instanceof Integer ? Double.valueOf((Integer) expected)
                    : expected instanceof Double ? (Double) expected : null;
            assertEquals(number, exif.getDouble(tag), "getDouble");
        }
        assertEquals(live, NativeHandle.liveCount());
        assertEquals(List.of(), LogCapture.take(), "no getter logs");
    }

    /** A path that no reader can open, and the reason it gives. */
    static Stream<Arguments> unopenable() {
        return Stream.of(
                arguments("a missing file", (Function<Path, String>) d -> d.resolve("missing.jpg").toString(),
                        ExifException.Reason.NO_SUCH_FILE),
                arguments("a text file", (Function<Path, String>) d -> write(d, "notes.txt", "not a photo"),
                        ExifException.Reason.NOT_A_JPEG),
                arguments("an empty file", (Function<Path, String>) d -> write(d, "empty.jpg", ""),
                        ExifException.Reason.NOT_A_JPEG),
                arguments("a directory", (Function<Path, String>) Path::toString,
                        ExifException.Reason.NOT_A_REGULAR_FILE));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("unopenable")
    void openThrowsTheReasonNamingTheFile(String what, Function<Path, String> make, ExifException.Reason reason) {
        String path = make.apply(dir);
        int live = NativeHandle.liveCount();
        ExifException e = assertThrows(ExifException.class, () -> ExifReader.open(path));
        assertEquals(reason, e.reason());
        assertEquals(reason.cause() + ": " + path, e.getMessage());
        assertEquals(live, NativeHandle.liveCount(), "no handle left open");
    }

    @Test
    void aJpegWithoutExifOpensAsAReaderWithoutTags() throws IOException {
        String path = copy(dir, "invalid_image01137.jpg");
        try (ExifReader exif = ExifReader.open(path)) {
            assertEquals(List.of(), exif.tags());
            assertNull(exif.getString(ExifTag.MAKE));
            assertNull(exif.getInt(ExifTag.ORIENTATION));
            assertNull(exif.getAttribute(ExifTag.ORIENTATION));
            assertNull(exif.getLatLong());
            assertNull(exif.getDateTime(ExifTag.DATE_TIME_ORIGINAL));
            assertEquals(0, exif.getRotationDegrees());
            assertFalse(exif.isFlipped());
            assertFalse(exif.hasThumbnail());
            assertNull(exif.getThumbnailBytes());
        }
        assertEquals(List.of(), LogCapture.take());
    }

    @Test
    void openRefusesAnEmptyOrNullPathWithoutOpeningAHandle() {
        int live = NativeHandle.liveCount();
        ExifException e = assertThrows(ExifException.class, () -> ExifReader.open(""));
        assertEquals(ExifException.Reason.NO_SUCH_FILE, e.reason());
        assertEquals("no such file: the path is empty", e.getMessage());
        e = assertThrows(ExifException.class, () -> ExifReader.open("a\0b.jpg"));
        assertEquals(ExifException.Reason.NO_SUCH_FILE, e.reason());
        assertThrows(NullPointerException.class, () -> ExifReader.open((String) null));
        assertEquals(live, NativeHandle.liveCount());
        assertEquals(List.of(), LogCapture.take());
    }

    @Test
    void closeEndsTheHandleOnceAndLaterReadsThrow() throws IOException {
        Path photo = TestFiles.corpusPhoto("Canon_40D.jpg");
        int live = NativeHandle.liveCount();
        ExifReader exif = ExifReader.open(photo.toString());
        int handle = exif.handleValue();
        assertNotEquals(0, handle);
        assertEquals(live + 1, NativeHandle.liveCount());
        LogCapture.take();

        exif.close();
        exif.close();
        assertEquals(List.of(), LogCapture.take(), "neither close reached an ended handle");
        assertEquals(live, NativeHandle.liveCount());
        assertEquals(0, exif.handleValue());
        Handles.assertRefused(handle);

        for (Function<ExifReader, Object> read : List.<Function<ExifReader, Object>>of(
                r -> r.getString(ExifTag.MAKE), r -> r.getInt(ExifTag.ORIENTATION))) {
            IllegalStateException e = assertThrows(IllegalStateException.class, () -> read.apply(exif));
            assertEquals("ExifReader of " + photo + " is closed", e.getMessage());
        }
        assertEquals(List.of(), LogCapture.take(), "reads after close never reach the native side");
        try (ExifReader other = ExifReader.open(photo.toString())) {
            assertThrows(NullPointerException.class, () -> other.getString(null));
            assertThrows(NullPointerException.class, () -> other.getInt(null));
        }
    }

    /**
     * The value as stored in a tag of a file, and what getInt gives for it. Stored through
     * ImageLib's setExifTagInt, which keeps the low bits that the entry's format holds (the
     * editor refuses what a tag cannot hold), as other programs may have stored them.
     */
    static Stream<Arguments> storedIntegers() {
        return Stream.of(
                // PixelXDimension as libexif creates it: LONG.
                arguments(ExifTag.PIXEL_X_DIMENSION, 0, 0),
                arguments(ExifTag.PIXEL_X_DIMENSION, 65536, 65536),
                arguments(ExifTag.PIXEL_X_DIMENSION, Integer.MAX_VALUE, Integer.MAX_VALUE),
                arguments(ExifTag.PIXEL_X_DIMENSION, Integer.MIN_VALUE, Integer.MIN_VALUE),
                arguments(ExifTag.PIXEL_X_DIMENSION, -2, -2),
                // The native invalid-handle result, here a stored value.
                arguments(ExifTag.PIXEL_X_DIMENSION, -3, -3),
                // All 32 bits set: read from the entry's bytes, no longer mistaken for absent.
                arguments(ExifTag.PIXEL_X_DIMENSION, -1, -1),
                // SHORT: the low 16 bits, read unsigned.
                arguments(ExifTag.ORIENTATION, -1, 65535),
                arguments(ExifTag.ORIENTATION, 70000, 70000 & 0xFFFF),
                // BYTE: the low 8 bits.
                arguments(ExifTag.GPS_ALTITUDE_REF, 257, 1));
    }

    @ParameterizedTest(name = "{0} = {1}: {2}")
    @MethodSource("storedIntegers")
    void getIntGivesTheStoredValue(ExifTag tag, int stored, Integer expected) throws Exception {
        Path photo = TestFiles.copyOf("Fujifilm_FinePix_E500.jpg", dir);
        int handle = ImageLib.modifyExifDataBegin(null);
        assertEquals(0, ImageLib.setExifTagInt(handle, tag.ifdSelector(), tag.tag(), stored));
        assertEquals(0, ImageLib.modifyExifDataEnd(handle, photo.toString()));
        try (ExifReader exif = ExifReader.open(photo.toString())) {
            assertEquals(expected, exif.getInt(tag));
        }
    }

    @Test
    void oneReaderSharedByThreadsAnswersRightUntilClosedThenThrows() throws Exception {
        Path photo = TestFiles.corpusPhoto("Canon_40D.jpg");
        ExifReader exif = ExifReader.open(photo.toString());
        int threads = 8;
        // Counted down by each thread's first answer: the close comes once every thread has read,
        // however long a busy machine keeps some of them from starting.
        CountDownLatch answeredOnce = new CountDownLatch(threads);
        ExecutorService pool = Executors.newFixedThreadPool(threads);
        List<Future<Integer>> results = new ArrayList<>();
        for (int t = 0; t < threads; t++) {
            results.add(pool.submit(() -> {
                int answered = 0;
                while (true) {
                    try {
                        assertEquals("Canon", exif.getString(ExifTag.MAKE));
                        assertEquals(1, exif.getInt(ExifTag.ORIENTATION));
                        if (answered++ == 0) answeredOnce.countDown();
                    } catch (IllegalStateException closed) {
                        assertEquals("ExifReader of " + photo + " is closed", closed.getMessage());
                        return answered;
                    }
                }
            }));
        }
        assertTrue(answeredOnce.await(120, TimeUnit.SECONDS), "a thread never read");
        exif.close();
        pool.shutdown();
        assertTrue(pool.awaitTermination(60, TimeUnit.SECONDS));
        for (Future<Integer> f : results) {
            assertTrue(f.get() > 0, "every thread read before the close");
        }
        // No call reached the native side with the ended handle.
        assertEquals(List.of(), LogCapture.take().stream().filter(Handles.INVALID_HANDLE::equals).toList());
    }

    static String copy(Path dir, String name) {
        try {
            return TestFiles.copyOf(name, dir).toString();
        } catch (IOException e) {
            throw new java.io.UncheckedIOException(e);
        }
    }

    static String write(Path dir, String name, String text) {
        try {
            return Files.writeString(dir.resolve(name), text, StandardCharsets.UTF_8).toString();
        } catch (IOException e) {
            throw new java.io.UncheckedIOException(e);
        }
    }
}
