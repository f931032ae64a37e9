package com.quorvel.imagelib;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.io.FileDescriptor;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.IOException;
import java.io.RandomAccessFile;
import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.FileTime;
import java.nio.file.attribute.UserDefinedFileAttributeView;
import java.util.List;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * Readers and editors on a photo handed over as a descriptor, as Android's shared storage hands
 * one out, and commits into the file an editor was opened from: the descriptor stays open and
 * where it was, the photo keeps its own file and gets the bytes a commit by path gives, and
 * descriptors that cannot serve are refused with their reason.
 */
class DescriptorEditsTest {
    @TempDir Path dir;
    Path journals;

    @BeforeEach
    void setUp() throws IOException {
        LogCapture.install();
        journals = TestJournals.newFolder();
        ExifEditor.setJournalDirectory(journals.toFile());
    }

    @AfterEach
    void backToTheDefaultFolder() {
        ExifEditor.setJournalDirectory(null);
        TestJournals.removeIfEmpty(journals);
    }

    static Object inode(Path p) throws IOException {
        return Files.getAttribute(p, "unix:ino");
    }

    /** What a commit by path makes of the photo: Orientation 6, Artist set. */
    byte[] committedByPath(Path photo) throws IOException {
        Path copy = dir.resolve("by-path-" + photo.getFileName());
        Files.copy(photo, copy);
        try (ExifEditor editor = ExifEditor.open(copy.toString())) {
            edit(editor);
            editor.commit(copy.toString());
        }
        byte[] bytes = Files.readAllBytes(copy);
        Files.delete(copy);
        return bytes;
    }

    static void edit(ExifEditor editor) {
        editor.set(ExifTag.ORIENTATION, 6);
        editor.set(ExifTag.ARTIST, "Through a descriptor");
    }

    @Test
    void aCommitThroughTheDescriptorGivesTheBytesOfACommitByPathInTheSameFile() throws Exception {
        Path photo = TestFiles.copyOf("Canon_40D.jpg", dir);
        FileTime time = FileTime.from(1400000000L, TimeUnit.SECONDS);
        Files.setLastModifiedTime(photo, time);
        byte[] expected = committedByPath(photo);
        assertNotEquals(Files.size(photo), (long) expected.length, "the first edit changes the layout");
        Object inode = inode(photo);
        try (RandomAccessFile file = new RandomAccessFile(photo.toFile(), "rw")) {
            file.seek(4321);
            try (ExifEditor editor = ExifEditor.open(file.getFD())) {
                edit(editor);
                editor.commit();
            }
            assertEquals(4321, file.getFilePointer(), "the caller's position moved");
            assertTrue(file.getFD().valid());
            assertEquals(expected[4321] & 0xFF, file.read(), "the descriptor reads the new file");
        }
        assertArrayEquals(expected, Files.readAllBytes(photo));
        assertEquals(inode, inode(photo));
        assertEquals(time, Files.getLastModifiedTime(photo));
        assertEquals(List.of("Canon_40D.jpg"), Files.list(dir).map(p -> p.getFileName().toString())
                .sorted().toList());
        assertEquals(List.of(), TestJournals.names(journals), "no journal left");
        try (ExifReader exif = ExifReader.open(photo.toString())) {
            assertEquals(6, exif.getInt(ExifTag.ORIENTATION));
            assertEquals("Through a descriptor", exif.getString(ExifTag.ARTIST));
        }
    }

    @Test
    void aReaderOnADescriptorNumberLeavesItOpenWhereItWas() throws Exception {
        Path photo = TestFiles.copyOf("Nikon_D70.jpg", dir);
        try (FileInputStream in = new FileInputStream(photo.toFile())) {
            in.skip(100);
            int fd = ExifNative.descriptorNumber(in.getFD());
            assertTrue(fd > 2, "a real descriptor number: " + fd);
            try (ExifReader exif = ExifReader.open(fd)) {
                assertEquals("NIKON CORPORATION", exif.getString(ExifTag.MAKE));
            }
            try (ExifReader exif = ExifReader.open(in.getFD())) {
                assertEquals("NIKON CORPORATION", exif.getString(ExifTag.MAKE));
            }
            assertEquals(100, in.getChannel().position());
            assertTrue(in.getFD().valid());
        }
        assertEquals(List.of(), LogCapture.take(), "a read logs nothing");
    }

    @Test
    void theCallerMayCloseTheirsBeforeTheCommit() throws Exception {
        Path photo = TestFiles.copyOf("Canon_40D.jpg", dir);
        byte[] expected = committedByPath(photo);
        ExifEditor editor;
        try (RandomAccessFile file = new RandomAccessFile(photo.toFile(), "rw")) {
            editor = ExifEditor.open(ExifNative.descriptorNumber(file.getFD()));
        }
        edit(editor);
        editor.commit();
        assertArrayEquals(expected, Files.readAllBytes(photo));
        assertThrows(IllegalStateException.class, editor::commit);
    }

    @Test
    void aPhotoWithASecondHardLinkKeepsItsFile() throws Exception {
        Path photo = TestFiles.copyOf("Canon_40D.jpg", dir);
        byte[] expected = committedByPath(photo);
        Path other = Files.createLink(dir.resolve("also-this.jpg"), photo);
        Object inode = inode(photo);
        try (ExifEditor editor = ExifEditor.open(photo.toString())) {
            edit(editor);
            editor.commit();
        }
        assertArrayEquals(expected, Files.readAllBytes(photo));
        assertArrayEquals(expected, Files.readAllBytes(other));
        assertEquals(inode, inode(photo));
        assertEquals(2, Files.getAttribute(photo, "unix:nlink"));
        assertEquals(List.of("Canon_40D.jpg", "also-this.jpg"), Files.list(dir)
                .map(p -> p.getFileName().toString()).sorted().toList());
        assertEquals(List.of(), TestJournals.names(journals), "no journal left in the journal folder");
        assertEquals(List.of(), userAttributes(photo));
    }

    static List<String> userAttributes(Path p) throws IOException {
        return Files.getFileAttributeView(p, UserDefinedFileAttributeView.class).list();
    }

    /**
     * Links in two folders: a commit through one name keeps the file, and leaves neither a
     * journal in either folder or in the journal folder nor the pending-edit mark on the photo.
     * A stale mark (a rewrite that never began its copy, its journal gone) never fails a read
     * through the other name; the read, which may write the photo, removes it.
     */
    @Test
    void aPhotoLinkedFromAnotherFolderKeepsItsFileAndNoMark() throws Exception {
        Path a = Files.createDirectory(dir.resolve("a"));
        Path b = Files.createDirectory(dir.resolve("b"));
        Path photo = TestFiles.copyOf("Canon_40D.jpg", a);
        byte[] expected = committedByPath(photo);
        Path other = Files.createLink(b.resolve("photo.jpg"), photo);
        try (ExifEditor editor = ExifEditor.open(photo.toString())) {
            edit(editor);
            editor.commit();
        }
        assertArrayEquals(expected, Files.readAllBytes(other));
        assertEquals(inode(photo), inode(other));
        assertEquals(List.of(photo.getFileName().toString()), Files.list(a)
                .map(p -> p.getFileName().toString()).sorted().toList());
        assertEquals(List.of("photo.jpg"), Files.list(b).map(p -> p.getFileName().toString()).toList());
        assertEquals(List.of(), TestJournals.names(journals), "no journal left in the journal folder");
        assertEquals(List.of(), userAttributes(photo));

        String id = "0123456789abcdef0123456789abcdef";
        String gone = "imglib-journal 2 begun " + id + " 0 0 - "
                + journals.toAbsolutePath().resolve(id + ".imgjournal");
        Files.getFileAttributeView(other, UserDefinedFileAttributeView.class)
                .write("imglib.journal", ByteBuffer.wrap(gone.getBytes(StandardCharsets.UTF_8)));
        assertEquals(List.of("imglib.journal"), userAttributes(photo));
        try (ExifReader reader = ExifReader.open(other.toString())) {
            assertEquals(6, reader.getInt(ExifTag.ORIENTATION));
        }
        assertEquals(List.of(), userAttributes(photo));
        assertArrayEquals(expected, Files.readAllBytes(photo));
    }

    @Test
    void aDescriptorOpenForAppendingIsRefused() throws Exception {
        Path photo = TestFiles.copyOf("Canon_40D.jpg", dir);
        byte[] before = Files.readAllBytes(photo);
        try (FileOutputStream out = new FileOutputStream(photo.toFile(), true)) {
            int fd = ExifNative.descriptorNumber(out.getFD());
            IllegalArgumentException e = assertThrows(IllegalArgumentException.class,
                    () -> ExifEditor.open(out.getFD()));
            assertTrue(e.getMessage().contains("open for appending"), e.getMessage());
            // The exception says it all: the Java API logs nothing besides.
            assertEquals(List.of(), LogCapture.take());
            assertThrows(IllegalArgumentException.class, () -> ExifReader.open(fd));
            assertTrue(out.getFD().valid());
        }
        assertArrayEquals(before, Files.readAllBytes(photo));
    }

    @Test
    void aReadOnlyDescriptorReadsButCannotCommit() throws Exception {
        Path photo = TestFiles.copyOf("Canon_40D.jpg", dir);
        byte[] before = Files.readAllBytes(photo);
        try (FileInputStream in = new FileInputStream(photo.toFile())) {
            int fd = ExifNative.descriptorNumber(in.getFD());
            ExifEditor editor = ExifEditor.open(in.getFD());
            edit(editor);
            LogCapture.take();
            ExifException e = assertThrows(ExifException.class, editor::commit);
            assertEquals(ExifException.Reason.ACCESS_DENIED, e.reason());
            assertEquals("descriptor " + fd, e.path());
            assertEquals(List.of(), LogCapture.take(), "the exception says it all");
            assertEquals(ExifException.Reason.ACCESS_DENIED, assertThrows(ExifException.class, editor::commit).reason(),
                    "the editor stays open, and a retry meets the same cause");
            editor.close();
        }
        assertArrayEquals(before, Files.readAllBytes(photo));
    }

    @Test
    void descriptorsThatNameNoPhoto() throws Exception {
        FileDescriptor closed = new FileDescriptor();
        assertThrows(IllegalArgumentException.class, () -> ExifReader.open(closed));
        assertThrows(NullPointerException.class, () -> ExifEditor.open((FileDescriptor) null));
        ExifException e = assertThrows(ExifException.class, () -> ExifReader.open(100000));
        assertEquals(ExifException.Reason.IO_ERROR, e.reason());
        assertEquals(List.of(), LogCapture.take(), "the exception says it all");
        Path text = Files.writeString(dir.resolve("notes.jpg"), "not a photo");
        try (FileInputStream in = new FileInputStream(text.toFile())) {
            e = assertThrows(ExifException.class, () -> ExifReader.open(in.getFD()));
            assertEquals(ExifException.Reason.NOT_A_JPEG, e.reason());
        }
    }

    @Test
    void aJournalFolderThatIsNotThereFailsTheCommitAndLeavesThePhoto() throws Exception {
        Path photo = TestFiles.copyOf("Canon_40D.jpg", dir);
        byte[] before = Files.readAllBytes(photo);
        ExifEditor.setJournalDirectory(new File(dir.toFile(), "no-such-folder"));
        try (RandomAccessFile file = new RandomAccessFile(photo.toFile(), "rw");
                ExifEditor editor = ExifEditor.open(file.getFD())) {
            edit(editor);
            ExifException e = assertThrows(ExifException.class, editor::commit);
            assertEquals(ExifException.Reason.NO_SUCH_FILE, e.reason());
        }
        assertArrayEquals(before, Files.readAllBytes(photo));
    }

    @Test
    void commitWithoutAPathWritesWhereThePathEditorCameFrom() throws Exception {
        Path photo = TestFiles.copyOf("Canon_40D.jpg", dir);
        byte[] expected = committedByPath(photo);
        try (ExifEditor editor = ExifEditor.open(photo.toString())) {
            edit(editor);
            editor.commit();
        }
        assertArrayEquals(expected, Files.readAllBytes(photo));
        try (ExifEditor empty = ExifEditor.empty()) {
            IllegalStateException e = assertThrows(IllegalStateException.class, empty::commit);
            assertTrue(e.getMessage().contains("opened from no file"), e.getMessage());
            empty.set(ExifTag.ORIENTATION, 3); // still open
        }
    }
}
