package com.quorvel.imagelib;

import static com.quorvel.imagelib.LogCapture.imglib;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.FileInputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * A failure names its cause where that is not the photo (the folder that refuses the new file,
 * the journal folder that refuses the journal), and the Java API logs nothing for a failure
 * that its caller gets as an exception with the reason. ImageLib's own calls keep their lines.
 */
class CauseMessagesTest {
    @TempDir Path dir;

    /** The first bytes of files that are no JPEG, as a gallery's folder holds them. */
    static byte[] headOf(String kind) {
        return switch (kind) {
            case "heic" -> new byte[] {0, 0, 0, 0x18, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0, 0, 0,
                'm', 'i', 'f', '1', 'h', 'e', 'i', 'c', 0, 0, 0, 8, 'm', 'e', 't', 'a'};
            case "tiff" -> new byte[] {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 1, 3, 0, 1, 0, 0, 0, 1, 0, 0, 0,
                0, 0, 0, 0};
            case "png" -> new byte[] {(byte) 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H',
                'D', 'R', 0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0, (byte) 0x90, 0x77, 0x53, (byte) 0xDE};
            default -> throw new IllegalArgumentException(kind);
        };
    }

    @ParameterizedTest
    @ValueSource(strings = {"heic", "tiff", "png"})
    void aFileThatIsNoJpegLogsNothingThroughTheJavaApiButStillDoesThroughImageLib(String kind) throws Exception {
        Path file = Files.write(dir.resolve("photo." + kind), headOf(kind));
        byte[] before = Files.readAllBytes(file);
        LogCapture.install();

        ExifException e = assertThrows(ExifException.class, () -> ExifReader.open(file.toString()));
        assertEquals(ExifException.Reason.NOT_A_JPEG, e.reason());
        assertEquals("not a JPEG file: " + file, e.getMessage());
        try (FileInputStream in = new FileInputStream(file.toFile())) {
            assertEquals(ExifException.Reason.NOT_A_JPEG,
                    assertThrows(ExifException.class, () -> ExifReader.open(in.getFD())).reason());
        }
        try (ExifEditor editor = ExifEditor.open(file.toString())) {  // no tags to keep: an empty set
            editor.set(ExifTag.ORIENTATION, 6);
            assertEquals(ExifException.Reason.NOT_A_JPEG,
                    assertThrows(ExifException.class, () -> editor.commit()).reason());
        }
        assertEquals(List.of(), LogCapture.take(), "the exceptions say it all");
        assertArrayEquals(before, Files.readAllBytes(file));

        // The library's contract logs as it always has.
        assertEquals(0, ImageLib.readExifDataBegin(file.toString()));
        assertEquals(List.of(imglib(3, "load exif from file:" + file), imglib(5, "new pitem->exifData NG")),
                LogCapture.take());
    }

    @Test
    void aWritablePhotoInAFolderThatRefusesNewFilesNamesTheFolder() throws Exception {
        assumeTrue(AsAnotherUser.available(), "no JVM can be started as nobody here");
        Path folder = AsAnotherUser.openFolder(dir, "ro");
        Path photo = TestFiles.copyOf("Canon_40D.jpg", folder);
        // The other user's own photo: its edit puts a new file beside it and renames it over.
        Files.setOwner(photo, photo.getFileSystem().getUserPrincipalLookupService()
                .lookupPrincipalByName("nobody"));
        byte[] before = Files.readAllBytes(photo);
        try (RetryingEditor editor = new RetryingEditor(photo, "grow")) {
            assertEquals("", editor.send("log"), "the open logs nothing");
            assertEquals("ACCESS_DENIED\taccess denied: the folder " + folder + " refuses the new file of "
                    + photo, editor.send("commit"));
            assertEquals("", editor.send("log"), "the exception says it all");
            assertArrayEquals(before, Files.readAllBytes(photo));
            Files.setPosixFilePermissions(folder, PosixFilePermissions.fromString("rwxrwxrwx"));
            assertEquals("OK", editor.send("commit"), "the same editor, once the folder may be written");
        }
        assertEquals("6", TestFiles.exiftool(photo, "Orientation"));
        try (var files = Files.list(folder)) {
            assertEquals(1, files.count(), "nothing left beside the photo");
        }
    }

    @Test
    void aJournalFolderThatCannotBeWrittenIsNamedAndNotTheDescriptor() throws Exception {
        assumeTrue(AsAnotherUser.available(), "no JVM can be started as nobody here");
        Path folder = AsAnotherUser.openFolder(dir, "photos");
        Path journals = AsAnotherUser.openFolder(dir, "journals");
        Path photo = TestFiles.copyOf("Canon_40D.jpg", folder);
        Files.setPosixFilePermissions(photo, PosixFilePermissions.fromString("rw-rw-rw-"));
        byte[] before = Files.readAllBytes(photo);
        try (RetryingEditor editor = new RetryingEditor(photo, "grow", journals.toString())) {
            assertEquals("", editor.send("log"));
            String answer = editor.send("commit");
            assertEquals(true, answer.matches("ACCESS_DENIED\taccess denied: no journal folder may hold the"
                    + " journal of descriptor \\d+: " + java.util.regex.Pattern.quote(journals.toString())
                    + " is owned by uid 0, not by this user"), answer);
            assertEquals("", editor.send("log"), "the exception says it all");
            assertArrayEquals(before, Files.readAllBytes(photo));
            // The folder becomes the other user's own, writable by nobody else.
            Files.setOwner(journals, journals.getFileSystem().getUserPrincipalLookupService()
                    .lookupPrincipalByName("nobody"));
            Files.setPosixFilePermissions(journals, PosixFilePermissions.fromString("rwx------"));
            assertEquals("OK", editor.send("commit"), "the same editor, once the journal folder is its user's");
        }
        assertEquals("6", TestFiles.exiftool(photo, "Orientation"));
        try (var files = Files.list(journals)) {
            assertEquals(0, files.count(), "no journal left");
        }
    }
}
