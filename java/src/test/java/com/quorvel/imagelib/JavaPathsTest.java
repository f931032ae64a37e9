package com.quorvel.imagelib;

import static com.quorvel.imagelib.LogCapture.imglib;
import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** Paths as Java holds them, with characters beyond the Basic Multilingual Plane or U+0000. */
class JavaPathsTest {
    static final int IFD0 = 0;
    static final int ORIENTATION = 0x0112;
    static final String EMOJI = "\uD83D\uDE00"; // U+1F600, a surrogate pair in Java

    @TempDir Path dir;

    @BeforeEach
    void captureLog() {
        LogCapture.install();
    }

    static List<String> names(Path dir) throws IOException {
        try (Stream<Path> s = Files.list(dir)) {
            return s.map(p -> p.getFileName().toString()).sorted().collect(Collectors.toList());
        }
    }

    @Test
    void aPhotoNamedWithAnEmojiIsReadAndRewrittenUnderItsOwnName() throws Exception {
        assumeTrue("UTF-8".equals(System.getProperty("sun.jnu.encoding")),
                "this JVM does not name files in UTF-8");
        Path photo = dir.resolve("photo-" + EMOJI + ".jpg");
        Files.copy(TestFiles.corpusPhoto("Canon_40D.jpg"), photo);
        String path = photo.toString();

        int h = ImageLib.readExifDataBegin(path);
        assertNotEquals(0, h, "the photo was not found under its name");
        assertEquals(1, ImageLib.getExifTagInt(h, IFD0, ORIENTATION));
        assertEquals(0, ImageLib.readExifDataEnd(h));
        assertEquals(List.of(imglib(3, "load exif from file:" + path)), LogCapture.take());

        h = ImageLib.modifyExifDataBegin(path);
        assertEquals(0, ImageLib.setExifTagInt(h, IFD0, ORIENTATION, 6));
        assertEquals(0, ImageLib.modifyExifDataEnd(h, path));

        try (ExifReader reader = ExifReader.open(path)) {
            assertEquals(6, reader.getInt(ExifTag.ORIENTATION));
        }
        String tool = TestFiles.exiftool(photo, "Orientation");
        if (tool != null) {
            assertEquals("6", tool);
        }
        assertEquals(List.of(photo.getFileName().toString()), names(dir));
    }

    @Test
    void aPathHoldingU0000IsRefusedAndNoFileIsTouched() throws Exception {
        Path photo = dir.resolve("photo.jpg");
        Files.copy(TestFiles.corpusPhoto("Canon_40D.jpg"), photo);
        byte[] before = Files.readAllBytes(photo);
        String withNul = photo + "\u0000.txt";
        LogCapture.Line refused = imglib(6, "NG - filePath holds U+0000.");

        assertEquals(0, ImageLib.readExifDataBegin(withNul));
        assertEquals(0, ImageLib.modifyExifDataBegin(withNul));
        int h = ImageLib.modifyExifDataBegin(photo.toString());
        assertEquals(0, ImageLib.setExifTagInt(h, IFD0, ORIENTATION, 8));
        assertEquals(-1, ImageLib.modifyExifDataEnd(h, withNul));
        assertEquals(List.of(refused, refused, refused), LogCapture.take());
        Handles.assertRefused(h);

        assertThrows(IOException.class, () -> ExifEditor.open(withNul));
        assertThrows(IOException.class, () -> ExifReader.open(withNul));
        assertArrayEquals(before, Files.readAllBytes(photo));
        assertEquals(List.of("photo.jpg"), names(dir));
    }
}
