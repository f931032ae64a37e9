package com.quorvel.imagelib;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.RandomAccessFile;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.FileTime;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.List;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * A commit that fails leaves the editor open with its changes, and a later commit writes them;
 * a commit into a photo that someone else changed since the editor read it is refused with
 * CHANGED_SINCE_OPENED and leaves their change; close() without a commit writes nothing.
 */
class RetriedCommitTest {
    @TempDir Path dir;

    static final String CHANGED = "the photo was changed by someone else since the editor read it: ";

    /** Canon_40D as the library writes it, so that a small edit is a patch of its own file. */
    Path photoIn(Path folder) throws Exception {
        Path photo = TestFiles.copyOf("Canon_40D.jpg", folder);
        try (ExifEditor editor = ExifEditor.open(photo.toString())) {
            editor.commit();
        }
        return photo;
    }

    /** The photo after the edits RetryingEditor makes, made by a first commit that succeeds. */
    byte[] editedAsAFirstCommitWrites(Path photo) throws Exception {
        Path copy = Files.createDirectories(dir.resolve("reference")).resolve("copy.jpg");
        Files.copy(photo, copy);
        try (ExifEditor editor = ExifEditor.open(copy.toString())) {
            editor.set(ExifTag.ORIENTATION, 6);
            editor.set(ExifTag.RESOLUTION_UNIT, 3);
            editor.commit();
        }
        return Files.readAllBytes(copy);
    }

    static void chmod(Path path, String mode) throws Exception {
        Files.setPosixFilePermissions(path, PosixFilePermissions.fromString(mode));
    }

    static void exiftool(String... args) throws Exception {
        List<String> command = new java.util.ArrayList<>(List.of("exiftool", "-q"));
        command.addAll(List.of(args));
        Process p = new ProcessBuilder(command).redirectErrorStream(true).start();
        String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        assertTrue(p.waitFor(60, TimeUnit.SECONDS));
        assertEquals(0, p.exitValue(), String.join(" ", command) + ": " + out);
    }

    @Test
    void aCommitRefusedForAReadOnlyPhotoSucceedsOnTheSameEditorOnceWriteAccessIsGranted() throws Exception {
        assumeTrue(AsAnotherUser.available(), "no JVM can be started as nobody here");
        Path photo = photoIn(AsAnotherUser.openFolder(dir, "shared"));
        byte[] expected = editedAsAFirstCommitWrites(photo);
        chmod(photo, "r--r--r--");
        byte[] before = Files.readAllBytes(photo);
        try (RetryingEditor editor = new RetryingEditor(photo)) {
            assertEquals("ACCESS_DENIED\taccess denied: " + photo, editor.send("commit"));
            assertArrayEquals(before, Files.readAllBytes(photo), "the refused commit wrote nothing");
            chmod(photo, "rw-rw-rw-");  // as a user asked for write access grants it
            assertEquals("OK", editor.send("commit"), "the retry on the same editor");
            assertEquals("IllegalStateException\tExifEditor of " + photo + " is closed", editor.send("commit"),
                    "a commit that succeeded ends the editor, as before");
        }
        assertArrayEquals(expected, Files.readAllBytes(photo), "the changes made before the failure, and nothing else");
        try (ExifReader exif = ExifReader.open(photo.toString())) {
            assertEquals(6, exif.getInt(ExifTag.ORIENTATION));
            assertEquals(3, exif.getInt(ExifTag.RESOLUTION_UNIT));
        }
        assertEquals("6", TestFiles.exiftool(photo, "Orientation"));
    }

    @Test
    void aRetryAfterAnotherProgramChangedThePhotoFailsAndLeavesThatChange() throws Exception {
        assumeTrue(AsAnotherUser.available(), "no JVM can be started as nobody here");
        Path photo = photoIn(AsAnotherUser.openFolder(dir, "shared"));
        chmod(photo, "r--r--r--");
        try (RetryingEditor editor = new RetryingEditor(photo)) {
            assertEquals("ACCESS_DENIED\taccess denied: " + photo, editor.send("commit"));
            exiftool("-overwrite_original", "-Artist=Someone Else", photo.toString());
            chmod(photo, "rw-rw-rw-");
            byte[] theirs = Files.readAllBytes(photo);
            assertEquals("CHANGED_SINCE_OPENED\t" + CHANGED + photo, editor.send("commit"));
            assertArrayEquals(theirs, Files.readAllBytes(photo), "the other program's change stays");
            assertEquals("CHANGED_SINCE_OPENED\t" + CHANGED + photo, editor.send("commit"),
                    "the editor stays open, and its set stays older than the photo");
            assertEquals("closed", editor.send("close"));
            assertArrayEquals(theirs, Files.readAllBytes(photo));
        }
        assertEquals("Someone Else", TestFiles.exiftool(photo, "Artist"));
        assertEquals("1", TestFiles.exiftool(photo, "Orientation"));
    }

    @Test
    void closeAfterAFailedCommitDiscardsTheChanges() throws Exception {
        assumeTrue(AsAnotherUser.available(), "no JVM can be started as nobody here");
        Path photo = photoIn(AsAnotherUser.openFolder(dir, "shared"));
        chmod(photo, "r--r--r--");
        byte[] before = Files.readAllBytes(photo);
        try (RetryingEditor editor = new RetryingEditor(photo)) {
            assertEquals("ACCESS_DENIED\taccess denied: " + photo, editor.send("commit"));
            chmod(photo, "rw-rw-rw-");
            assertEquals("closed", editor.send("close"));
            assertEquals("IllegalStateException\tExifEditor of " + photo + " is closed", editor.send("commit"));
        }
        assertArrayEquals(before, Files.readAllBytes(photo));
    }

    @Test
    void closeWithoutACommitDiscards() throws Exception {
        Path photo = photoIn(dir);
        byte[] before = Files.readAllBytes(photo);
        ExifEditor editor = ExifEditor.open(photo.toString());
        editor.set(ExifTag.ORIENTATION, 6);
        editor.set(ExifTag.ARTIST, "Nobody");
        editor.close();
        assertThrows(IllegalStateException.class, editor::commit);
        assertArrayEquals(before, Files.readAllBytes(photo));
    }

    /**
     * A change that keeps the file, its size and its modification time (a program writing one
     * byte of the Make in place, then putting the time back) is still seen: the bytes ahead of
     * the image data are compared, not the times alone.
     */
    @Test
    void aChangeInPlaceThatKeepsSizeAndTimeIsSeenByTheFirstCommit() throws Exception {
        Path photo = photoIn(dir);
        FileTime modified = Files.getLastModifiedTime(photo);
        try (ExifEditor editor = ExifEditor.open(photo.toString())) {
            editor.set(ExifTag.ORIENTATION, 6);
            byte[] bytes = Files.readAllBytes(photo);
            int make = indexOf(bytes, "Canon EOS 40D".getBytes(StandardCharsets.US_ASCII));
            assertTrue(make > 0 && make < 4096, "the Model in the head: " + make);
            try (RandomAccessFile file = new RandomAccessFile(photo.toFile(), "rw")) {
                file.seek(make + 10);
                file.write('5');
            }
            Files.setLastModifiedTime(photo, modified);
            byte[] theirs = Files.readAllBytes(photo);
            ExifException e = assertThrows(ExifException.class, editor::commit);
            assertEquals(ExifException.Reason.CHANGED_SINCE_OPENED, e.reason());
            assertEquals(CHANGED + photo, e.getMessage());
            assertArrayEquals(theirs, Files.readAllBytes(photo));
        }
        assertEquals("Canon EOS 50D", TestFiles.exiftool(photo, "Model"));
    }

    @Test
    void aChangeOfModeOrOwnerAloneIsNoChange() throws Exception {
        Path photo = photoIn(dir);
        byte[] expected = editedAsAFirstCommitWrites(photo);
        try (ExifEditor editor = ExifEditor.open(photo.toString())) {
            editor.set(ExifTag.ORIENTATION, 6);
            editor.set(ExifTag.RESOLUTION_UNIT, 3);
            chmod(photo, "rw-------");
            Files.setOwner(photo, photo.getFileSystem().getUserPrincipalLookupService().lookupPrincipalByName("nobody"));
            editor.commit();
        }
        assertArrayEquals(expected, Files.readAllBytes(photo));
    }

    @Test
    void aChangeThroughTheSameFileIsSeenByACommitThroughADescriptor() throws Exception {
        Path photo = photoIn(dir);
        try (RandomAccessFile file = new RandomAccessFile(photo.toFile(), "rw");
             ExifEditor editor = ExifEditor.open(file.getFD())) {
            int fd = ExifNative.descriptorNumber(file.getFD());
            editor.set(ExifTag.ORIENTATION, 6);
            exiftool("-overwrite_original_in_place", "-Artist=Someone Else", photo.toString());
            byte[] theirs = Files.readAllBytes(photo);
            ExifException e = assertThrows(ExifException.class, editor::commit);
            assertEquals(ExifException.Reason.CHANGED_SINCE_OPENED, e.reason());
            assertEquals(CHANGED + "descriptor " + fd, e.getMessage());
            assertArrayEquals(theirs, Files.readAllBytes(photo));
        }
        assertEquals("Someone Else", TestFiles.exiftool(photo, "Artist"));
    }

    @Test
    void aPhotoPutWhereNoneStoodAtTheOpenIsNotWrittenOver() throws Exception {
        Path photo = dir.resolve("later.jpg");
        try (ExifEditor editor = ExifEditor.open(photo.toString())) {
            editor.set(ExifTag.ORIENTATION, 6);
            Files.copy(TestFiles.corpusPhoto("Canon_40D.jpg"), photo);
            ExifException e = assertThrows(ExifException.class, editor::commit);
            assertEquals(ExifException.Reason.CHANGED_SINCE_OPENED, e.reason());
        }
        assertArrayEquals(Files.readAllBytes(TestFiles.corpusPhoto("Canon_40D.jpg")), Files.readAllBytes(photo));
    }

    @Test
    void aCommitThroughAnotherNameOfThePhotoIsComparedAsWell() throws Exception {
        Path photo = photoIn(dir);
        Path link = Files.createSymbolicLink(dir.resolve("link.jpg"), photo.getFileName());
        try (ExifEditor editor = ExifEditor.open(photo.toString())) {
            editor.set(ExifTag.ORIENTATION, 6);
            exiftool("-overwrite_original_in_place", "-Artist=Someone Else", photo.toString());
            ExifException e = assertThrows(ExifException.class, () -> editor.commit(link.toString()));
            assertEquals(ExifException.Reason.CHANGED_SINCE_OPENED, e.reason());
        }
        assertEquals("Someone Else", TestFiles.exiftool(photo, "Artist"));
    }

    @Test
    void aCommitIntoAnotherFileIsNotComparedWithThePhotoRead() throws Exception {
        Path photo = photoIn(dir);
        Path other = Files.createDirectory(dir.resolve("other")).resolve("other.jpg");
        Files.copy(TestFiles.corpusPhoto("Nikon_D70.jpg"), other);
        try (ExifEditor editor = ExifEditor.open(photo.toString())) {
            editor.set(ExifTag.ORIENTATION, 6);
            exiftool("-overwrite_original", "-Artist=Someone Else", photo.toString());
            editor.commit(other.toString());
        }
        assertEquals("6", TestFiles.exiftool(other, "Orientation"));
        assertEquals("Canon EOS 40D", TestFiles.exiftool(other, "Model"), "the editor's set, as commit(path) always wrote");
    }

    static int indexOf(byte[] haystack, byte[] needle) {
        outer:
        for (int i = 0; i + needle.length <= haystack.length; i++) {
            for (int j = 0; j < needle.length; j++) {
                if (haystack[i + j] != needle[j]) continue outer;
            }
            return i;
        }
        return -1;
    }
}
