package com.quorvel.imagelib;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.params.provider.Arguments.arguments;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;
import org.junit.jupiter.params.provider.ValueSource;

class ExifEditorTest {
    @TempDir Path dir;

    @BeforeEach
    void captureLog() {
        LogCapture.install();
    }

    static String text(ExifTag tag, Path photo) throws IOException {
        try (ExifReader exif = ExifReader.open(photo.toString())) {
            return exif.getString(tag);
        }
    }

    static Integer integer(ExifTag tag, Path photo) throws IOException {
        try (ExifReader exif = ExifReader.open(photo.toString())) {
            return exif.getInt(tag);
        }
    }


    /** Asserts that the editor is ended: calls throw, close does nothing, its handle is refused. */
    static void assertEnded(ExifEditor editor, int handle, String description) {
        assertEquals(0, editor.handleValue());
        IllegalStateException e = assertThrows(IllegalStateException.class, () -> editor.set(ExifTag.ORIENTATION, 1));
        assertEquals(description + " is closed", e.getMessage());
        e = assertThrows(IllegalStateException.class, () -> editor.commit("any.jpg"));
        assertEquals(description + " is closed", e.getMessage());
        LogCapture.take();
        editor.close();
        editor.close();
        assertEquals(List.of(), LogCapture.take(), "close after the end reaches nothing");
        Handles.assertRefused(handle);
    }

    @ParameterizedTest
    @ValueSource(strings = {"Canon_40D.jpg", "Nikon_D70.jpg", "exif-org_nikon-e950.jpg", "xmp_BlueSquare.jpg"})
    void editsACopyInPlaceAndKeepsTheRest(String name) throws Exception {
        Path photo = TestFiles.copyOf(name, dir);
        String software = text(ExifTag.SOFTWARE, photo);
        String dateTime = text(ExifTag.DATE_TIME, photo);
        assertNotEquals(null, software);
        assertNotEquals(null, dateTime);
        JpegSegments before = JpegSegments.of(photo);
        int live = NativeHandle.liveCount();

        ExifEditor kept;
        int handle;
        try (ExifEditor editor = ExifEditor.open(photo.toString())) {
            kept = editor;
            handle = editor.handleValue();
            editor.set(ExifTag.ORIENTATION, 6);
            editor.set(ExifTag.PIXEL_X_DIMENSION, 4000);
            editor.set(ExifTag.ORIENTATION, 8); // the last value set is the one written
            editor.commit(photo.toString());
        }
        assertEquals(live, NativeHandle.liveCount());
        assertEnded(kept, handle, "ExifEditor of " + photo);

        assertEquals(8, integer(ExifTag.ORIENTATION, photo));
        assertEquals(4000, integer(ExifTag.PIXEL_X_DIMENSION, photo));
        assertEquals(software, text(ExifTag.SOFTWARE, photo), "the other tags are kept");
        assertEquals(dateTime, text(ExifTag.DATE_TIME, photo));
        String tool = TestFiles.exiftool(photo, "Orientation");
        if (tool != null) {
            assertEquals("8", tool);
            assertEquals("4000", TestFiles.exiftool(photo, "ExifImageWidth"));
        }
        assertArrayEquals(before.imageData, JpegSegments.of(photo).imageData, "image data behind SOS");
        assertFalse(Files.exists(Path.of(photo + ".t")), "no backup left");
    }

    @Test
    void theTagsOfOneFileAreWrittenIntoAnother() throws Exception {
        Path source = TestFiles.copyOf("Nikon_D70.jpg", dir);
        Path target = TestFiles.copyOf("Canon_40D.jpg", dir);
        byte[] sourceBytes = Files.readAllBytes(source);
        try (ExifEditor editor = ExifEditor.open(source.toString())) {
            editor.set(ExifTag.ORIENTATION, 3);
            editor.commit(target.toString());
        }
        assertArrayEquals(sourceBytes, Files.readAllBytes(source), "the source is not touched");
        assertEquals("NIKON D70", text(ExifTag.MODEL, target));
        assertEquals(3, integer(ExifTag.ORIENTATION, target));
    }

    /** Ways to get an editor that starts from no tags. */
    static Stream<Arguments> startsFromNone() {
        return Stream.of(
                arguments("empty()", null),
                arguments("open of a missing file", "missing.jpg"),
                arguments("open of a JPEG without EXIF data", "invalid_image01137.jpg"),
                arguments("open of an empty path", ""));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("startsFromNone")
    void anEditorWithoutTagsWritesOnlyTheTagsSet(String how, String source) throws Exception {
        Path target = TestFiles.copyOf("Canon_40D.jpg", dir);
        Path sourcePath = source == null || source.isEmpty() ? null
                : source.equals("missing.jpg") ? dir.resolve(source) : TestFiles.copyOf(source, dir);
        byte[] sourceBytes = sourcePath != null && Files.exists(sourcePath) ? Files.readAllBytes(sourcePath) : null;

        try (ExifEditor editor = source == null ? ExifEditor.empty()
                : ExifEditor.open(sourcePath == null ? "" : sourcePath.toString())) {
            editor.set(ExifTag.ORIENTATION, 5);
            editor.set(ExifTag.GPS_ALTITUDE_REF, 1);
            editor.commit(target.toString());
        }
        assertEquals(5, integer(ExifTag.ORIENTATION, target));
        assertEquals(1, integer(ExifTag.GPS_ALTITUDE_REF, target));
        assertNull(text(ExifTag.MAKE, target), "the target's own tags are gone");
        assertNull(integer(ExifTag.ISO, target));
        if (sourcePath != null) {
            if (sourceBytes == null) {
                assertFalse(Files.exists(sourcePath), "a missing source is not made");
            } else {
                assertArrayEquals(sourceBytes, Files.readAllBytes(sourcePath));
            }
        }
    }

    @Test
    void closeWithoutCommitLeavesTheFileByteForByte() throws Exception {
        Path photo = TestFiles.copyOf("Canon_40D.jpg", dir);
        byte[] bytes = Files.readAllBytes(photo);
        long modified = Files.getLastModifiedTime(photo).toMillis();
        ExifEditor kept;
        int handle;
        try (ExifEditor editor = ExifEditor.open(photo.toString())) {
            kept = editor;
            handle = editor.handleValue();
            editor.set(ExifTag.ORIENTATION, 6);
            editor.set(ExifTag.ISO, 3200);
        }
        assertArrayEquals(bytes, Files.readAllBytes(photo));
        assertEquals(modified, Files.getLastModifiedTime(photo).toMillis());
        assertEquals(List.of(), LogCapture.take().stream().filter(l -> l.priority() >= 5).toList());
        assertEnded(kept, handle, "ExifEditor of " + photo);
        assertArrayEquals(bytes, Files.readAllBytes(photo));
        try (var files = Files.list(dir)) {
            assertEquals(List.of(photo), files.toList(), "no other file was made");
        }
    }

    /** Tags that cannot take an integer, refused before anything changes. */
    static Stream<ExifTag> textAndRationalTags() {
        return Stream.of(ExifTag.MAKE, ExifTag.of(ExifTag.IFD0, 0x010F), ExifTag.DATE_TIME,
                ExifTag.GPS_LATITUDE, ExifTag.GPS_LATITUDE_REF, ExifTag.EXPOSURE_TIME,
                ExifTag.EXPOSURE_BIAS_VALUE, ExifTag.INTEROPERABILITY_INDEX);
    }

    @ParameterizedTest
    @MethodSource("textAndRationalTags")
    void setRefusesATextOrRationalTagAndAddsNothing(ExifTag tag) throws Exception {
        Path target = TestFiles.copyOf("Fujifilm_FinePix_E500.jpg", dir);
        try (ExifEditor editor = ExifEditor.empty()) {
            IllegalArgumentException e = assertThrows(IllegalArgumentException.class, () -> editor.set(tag, 1));
            assertEquals(tag + " cannot hold an integer", e.getMessage());
            editor.set(ExifTag.ORIENTATION, 2);
            editor.commit(target.toString());
        }
        assertEquals(2, integer(ExifTag.ORIENTATION, target), "the editor still works");
        assertNull(text(tag, target), "no entry was added for the refused tag");
        assertEquals(List.of(), LogCapture.take().stream().filter(l -> l.priority() >= 5).toList());
    }

    @Test
    void setOfATagWithoutAConstantIsRefusedByItsFormatInTheFile() throws Exception {
        // Canon_40D's InteroperabilityVersion is UNDEFINED: the native side refuses it.
        Path photo = TestFiles.copyOf("Canon_40D.jpg", dir);
        ExifTag version = ExifTag.of(ExifTag.INTEROPERABILITY, 0x0002);
        try (ExifEditor editor = ExifEditor.open(photo.toString())) {
            IllegalArgumentException e = assertThrows(IllegalArgumentException.class, () -> editor.set(version, 1));
            assertEquals(version + " cannot hold an integer", e.getMessage());
            assertEquals(List.of(LogCapture.imglib(6, "NG - Tag is not in int type")), LogCapture.take());
        }
        // ExifVersion, UNDEFINED too, has a constant that knows it: refused before the native
        // side, which logs nothing.
        try (ExifEditor editor = ExifEditor.open(photo.toString())) {
            IllegalArgumentException e = assertThrows(IllegalArgumentException.class,
                    () -> editor.set(ExifTag.of(ExifTag.EXIF, 0x9000), 1));
            assertEquals("ExifVersion (EXIF 0x9000) cannot hold an integer", e.getMessage());
            assertEquals(List.of(), LogCapture.take());
        }
        // A tag without a constant that holds an integer: ExposureProgram (SHORT).
        try (ExifEditor editor = ExifEditor.open(photo.toString())) {
            editor.set(ExifTag.of(ExifTag.EXIF, 0x8822), 2);
            editor.commit(photo.toString());
        }
        assertEquals(2, integer(ExifTag.of(ExifTag.EXIF, 0x8822), photo));
    }

    /** A commit target that cannot be rewritten: its name (how the test makes it), and why. */
    static Stream<Arguments> unwritableTargets() {
        return Stream.of(
                arguments("a missing file", "missing.jpg", ExifException.Reason.NO_SUCH_FILE),
                arguments("a text file", "notes.txt", ExifException.Reason.NOT_A_JPEG),
                arguments("an empty file", "empty.jpg", ExifException.Reason.NOT_A_JPEG),
                arguments("a directory", "sub", ExifException.Reason.NOT_A_REGULAR_FILE),
                arguments("an empty path", "", ExifException.Reason.NO_SUCH_FILE));
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("unwritableTargets")
    void commitThatWritesNothingThrowsTheReasonNamingTheFileAndLeavesTheEditorOpen(
            String what, String name, ExifException.Reason reason) throws Exception {
        Path source = TestFiles.copyOf("Canon_40D.jpg", dir);
        byte[] sourceBytes = Files.readAllBytes(source);
        Path target = dir.resolve(name);
        byte[] targetBytes = null;
        switch (name) {
            case "notes.txt" -> Files.writeString(target, "not a photo");
            case "empty.jpg" -> Files.write(target, new byte[0]);
            case "sub" -> Files.createDirectory(target);
            default -> { }
        }
        if (Files.isRegularFile(target)) {
            targetBytes = Files.readAllBytes(target);
        }
        String path = name.isEmpty() ? "" : target.toString();

        ExifEditor editor = ExifEditor.open(source.toString());
        int handle = editor.handleValue();
        editor.set(ExifTag.ORIENTATION, 6);
        ExifException e = assertThrows(ExifException.class, () -> editor.commit(path));
        assertEquals(reason, e.reason());
        assertEquals(reason.cause() + ": " + (path.isEmpty() ? "the path is empty" : path), e.getMessage());
        assertEquals(handle, editor.handleValue(), "the failed commit left the editor open");
        assertEquals(reason, assertThrows(ExifException.class, () -> editor.commit(path)).reason(),
                "a retry fails the same way");
        Path elsewhere = TestFiles.copyOf("Canon_40D.jpg", Files.createDirectory(dir.resolve("elsewhere")));
        editor.commit(elsewhere.toString());
        try (ExifReader exif = ExifReader.open(elsewhere.toString())) {
            assertEquals(6, exif.getInt(ExifTag.ORIENTATION), "the editor kept its change");
        }
        assertEnded(editor, handle, "ExifEditor of " + source);

        assertArrayEquals(sourceBytes, Files.readAllBytes(source));
        if (targetBytes != null) {
            assertArrayEquals(targetBytes, Files.readAllBytes(target), "the target is as it was");
        } else if (!name.equals("sub") && !name.isEmpty()) {
            assertFalse(Files.exists(target), "no file was made");
        }
        assertFalse(Files.exists(Path.of(target + ".t")), "no backup left");
    }

    @Test
    void commitOfANullPathThrowsAndLeavesTheEditorOpen() throws Exception {
        Path photo = TestFiles.copyOf("Canon_40D.jpg", dir);
        try (ExifEditor editor = ExifEditor.open(photo.toString())) {
            editor.set(ExifTag.ORIENTATION, 7);
            assertThrows(NullPointerException.class, () -> editor.commit(null));
            assertThrows(NullPointerException.class, () -> editor.set(null, 1));
            editor.commit(photo.toString());
        }
        assertEquals(7, integer(ExifTag.ORIENTATION, photo));
        assertThrows(NullPointerException.class, () -> ExifEditor.open((String) null));
    }

    @Test
    void openOfADirectoryThrowsNamingIt() {
        int live = NativeHandle.liveCount();
        ExifException e = assertThrows(ExifException.class, () -> ExifEditor.open(dir.toString()));
        assertEquals(ExifException.Reason.NOT_A_REGULAR_FILE, e.reason());
        assertEquals("not a regular file: " + dir, e.getMessage());
        assertEquals(live, NativeHandle.liveCount());
    }
}
