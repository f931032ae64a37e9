package com.quorvel.imagelib;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import com.quorvel.imagelib.ExifException.Reason;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * Each reason an open or a commit can fail for, provoked for real: the exception's reason, a
 * message naming the file and the cause, and the file as it was.
 */
class FailureReasonsTest {
    @TempDir Path dir;

    static void assertReason(Reason reason, String path, ExifException e) {
        assertEquals(reason, e.reason(), e.getMessage());
        assertEquals(reason.cause() + ": " + path, e.getMessage());
        assertEquals(path, e.path());
    }

    static ExifException readFails(String path) {
        return assertThrows(ExifException.class, () -> ExifReader.open(path));
    }

    static ExifException editFails(String path) {
        return assertThrows(ExifException.class, () -> ExifEditor.open(path));
    }

    /** A commit of an editor holding the tags of source, into target, which fails. */
    static ExifException commitFails(Path source, String target) throws IOException {
        ExifEditor editor = ExifEditor.open(source.toString());
        editor.set(ExifTag.ORIENTATION, 6);
        ExifException e = assertThrows(ExifException.class, () -> editor.commit(target));
        // The editor stays open with its change: a retry meets the same cause.
        assertEquals(e.reason(), assertThrows(ExifException.class, () -> editor.commit(target)).reason());
        editor.close();
        return e;
    }

    static void run(String... command) throws Exception {
        Process p = new ProcessBuilder(command).redirectErrorStream(true).start();
        String out = new String(p.getInputStream().readAllBytes());
        assertTrue(p.waitFor(60, TimeUnit.SECONDS));
        assertEquals(0, p.exitValue(), String.join(" ", command) + ": " + out);
    }

    static boolean tryRun(String... command) throws Exception {
        try {
            Process p = new ProcessBuilder(command).redirectErrorStream(true).start();
            p.getInputStream().readAllBytes();
            return p.waitFor(60, TimeUnit.SECONDS) && p.exitValue() == 0;
        } catch (IOException e) {
            return false;
        }
    }

    @Test
    void noSuchFile() throws Exception {
        Path source = TestFiles.copyOf("Canon_40D.jpg", dir);
        String missing = dir.resolve("missing.jpg").toString();
        assertReason(Reason.NO_SUCH_FILE, missing, readFails(missing));
        assertReason(Reason.NO_SUCH_FILE, missing, commitFails(source, missing));
        String underAFile = source.resolve("inside.jpg").toString();
        assertReason(Reason.NO_SUCH_FILE, underAFile, readFails(underAFile));
        assertFalse(Files.exists(Path.of(missing)), "no file was made");
        try (ExifEditor editor = ExifEditor.open(missing)) {
            assertEquals(0, editor.handleValue() == 0 ? 1 : 0, "a missing file opens an editor without tags");
        }
    }

    @Test
    void notARegularFile() throws Exception {
        Path source = TestFiles.copyOf("Canon_40D.jpg", dir);
        Path fifo = dir.resolve("fifo.jpg");
        boolean haveFifo = tryRun("mkfifo", fifo.toString());
        for (String path : haveFifo ? List.of(dir.toString(), "/dev/zero", fifo.toString())
                : List.of(dir.toString(), "/dev/zero")) {
            assertReason(Reason.NOT_A_REGULAR_FILE, path, readFails(path));
            assertReason(Reason.NOT_A_REGULAR_FILE, path, editFails(path));
            assertReason(Reason.NOT_A_REGULAR_FILE, path, commitFails(source, path));
        }
    }

    @Test
    void notAJpeg() throws Exception {
        Path source = TestFiles.copyOf("Canon_40D.jpg", dir);
        Path text = Files.writeString(dir.resolve("notes.txt"), "not a photo");
        Path empty = Files.write(dir.resolve("empty.jpg"), new byte[0]);
        for (Path p : List.of(text, empty)) {
            byte[] before = Files.readAllBytes(p);
            assertReason(Reason.NOT_A_JPEG, p.toString(), readFails(p.toString()));
            assertReason(Reason.NOT_A_JPEG, p.toString(), commitFails(source, p.toString()));
            assertArrayEquals(before, Files.readAllBytes(p));
        }
    }

    @Test
    void aPhotoCutShortOpensWithItsTagsButCannotBeRewritten() throws Exception {
        Path source = TestFiles.copyOf("Canon_40D.jpg", dir);
        byte[] whole = Files.readAllBytes(source);
        // The EXIF block (bytes 20 to 2498) is whole; the file stops inside the ICC profile after
        // it, long before the image data.
        Path cut = Files.write(dir.resolve("cut.jpg"), Arrays.copyOf(whole, 3000));
        byte[] before = Files.readAllBytes(cut);
        try (ExifReader exif = ExifReader.open(cut.toString())) {
            assertEquals("Canon EOS 40D", exif.getString(ExifTag.MODEL));
        }
        assertReason(Reason.NOT_A_JPEG, cut.toString(), commitFails(source, cut.toString()));
        assertArrayEquals(before, Files.readAllBytes(cut));
    }

    @Test
    void accessDeniedToAnotherUser() throws Exception {
        Path folder = AsAnotherUser.openFolder(dir, "shared");
        Path secret = TestFiles.copyOf("Canon_40D.jpg", folder);
        Files.setPosixFilePermissions(secret, PosixFilePermissions.fromString("rw-------"));
        // Readable and writable by all, in a folder only root may write: nothing can be made beside it.
        Path photo = TestFiles.copyOf("Nikon_D70.jpg", folder);
        Files.setPosixFilePermissions(photo, PosixFilePermissions.fromString("rw-rw-rw-"));
        byte[] before = Files.readAllBytes(photo);

        assumeTrue(AsAnotherUser.available(), "no JVM can be started as nobody here");
        assertEquals("ACCESS_DENIED\taccess denied: " + secret, AsAnotherUser.run("read", secret.toString()));
        assertEquals("ACCESS_DENIED\taccess denied: " + secret, AsAnotherUser.run("edit", secret.toString()));
        assertEquals("OK", AsAnotherUser.run("read", photo.toString()), "the other user may read the photo");
        // Root's photo, which the other user may write in a folder it may not: its edit goes into
        // the photo's own file through a journal of its own, and the photo stays root's.
        Object inode = Files.getAttribute(photo, "unix:ino");
        assertEquals("OK", AsAnotherUser.run("commit", photo.toString()));
        assertEquals(false, java.util.Arrays.equals(before, Files.readAllBytes(photo)), "the photo was edited");
        assertEquals(inode, Files.getAttribute(photo, "unix:ino"), "the same file");
        assertEquals("root", Files.getOwner(photo).getName());
        try (var files = Files.list(folder)) {
            assertEquals(2, files.count(), "nothing left beside the photo");
        }
    }

    @Test
    void accessDeniedOnAReadOnlyMount() throws Exception {
        Path folder = Files.createDirectory(dir.resolve("rw"));
        Path photo = TestFiles.copyOf("Nikon_D70.jpg", folder);
        Path view = Files.createDirectory(dir.resolve("ro"));
        assumeTrue(tryRun("mount", "--bind", "-o", "ro", folder.toString(), view.toString()),
                "no bind mount can be made here");
        try {
            run("mount", "-o", "remount,bind,ro", view.toString());
            Path seen = view.resolve(photo.getFileName());
            byte[] before = Files.readAllBytes(seen);
            assertReason(Reason.ACCESS_DENIED, seen.toString(), commitFails(photo, seen.toString()));
            assertArrayEquals(before, Files.readAllBytes(photo));
        } finally {
            run("umount", view.toString());
        }
    }

    @Test
    void noSpace() throws Exception {
        Path mount = Files.createDirectory(dir.resolve("small"));
        assumeTrue(tryRun("mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", mount.toString()),
                "no tmpfs can be mounted here");
        try {
            Path photo = TestFiles.copyOf("exif-org_kodak-dc210.jpg", mount);
            byte[] before = Files.readAllBytes(photo);
            // Fill what is left: the rewritten copy has no room.
            try (var out = Files.newOutputStream(mount.resolve("filler"))) {
                byte[] block = new byte[4096];
                while (true) out.write(block);
            } catch (IOException full) {
                // the file system is full
            }
            Path source = TestFiles.copyOf("Canon_40D.jpg", dir);
            assertReason(Reason.NO_SPACE, photo.toString(), commitFails(source, photo.toString()));
            assertArrayEquals(before, Files.readAllBytes(photo));
        } finally {
            run("umount", mount.toString());
        }
    }

    @Test
    void exifTooLarge() throws Exception {
        Path photo = TestFiles.copyOf("Canon_40D.jpg", dir);
        byte[] before = Files.readAllBytes(photo);
        ExifEditor editor = ExifEditor.open(photo.toString());
        editor.set(ExifTag.IMAGE_DESCRIPTION, "x".repeat(70_000));
        ExifException e = assertThrows(ExifException.class, () -> editor.commit(photo.toString()));
        assertReason(Reason.EXIF_TOO_LARGE, photo.toString(), e);
        assertArrayEquals(before, Files.readAllBytes(photo));
    }

    @Test
    void ioErrorForWhatIsNeitherMissingNorDenied() throws Exception {
        // A link to itself: the open fails with ELOOP.
        Path loop = Files.createSymbolicLink(dir.resolve("loop.jpg"), Path.of("loop.jpg"));
        Path source = TestFiles.copyOf("Canon_40D.jpg", dir);
        assertReason(Reason.IO_ERROR, loop.toString(), readFails(loop.toString()));
        assertReason(Reason.IO_ERROR, loop.toString(), editFails(loop.toString()));
        assertReason(Reason.IO_ERROR, loop.toString(), commitFails(source, loop.toString()));
    }

    @Test
    void eachNativeCodeHasItsReasonAndAnAppendingDescriptorIsTheCallersMistake() {
        int[] codes = {ExifNative.REASON_NO_SUCH_FILE, ExifNative.REASON_NOT_A_REGULAR_FILE,
            ExifNative.REASON_NOT_A_JPEG, ExifNative.REASON_ACCESS_DENIED, ExifNative.REASON_NO_SPACE,
            ExifNative.REASON_EXIF_TOO_LARGE, ExifNative.REASON_IO_ERROR,
            ExifNative.REASON_CHANGED_SINCE_OPENED};
        assertEquals(Reason.values().length, codes.length);
        for (int i = 0; i < codes.length; i++) {
            assertEquals(Reason.values()[i], ExifException.fromNative(codes[i], "p.jpg").reason());
        }
        // A failure without a recorded reason (or one this layer does not know) is an I/O error.
        assertEquals(Reason.IO_ERROR, ExifException.fromNative(ExifNative.REASON_NONE, "p.jpg").reason());
        assertEquals(Reason.IO_ERROR, ExifException.fromNative(99, "p.jpg").reason());
        IllegalArgumentException e = assertThrows(IllegalArgumentException.class,
                () -> ExifException.fromNative(ExifNative.REASON_DESCRIPTOR_APPENDS, "p.jpg"));
        assertEquals("the descriptor of p.jpg is open for appending, so the photo cannot be rewritten through it",
                e.getMessage());
        assertTrue(new ExifException(Reason.NO_SPACE, "a.jpg") instanceof IOException);
    }
}
