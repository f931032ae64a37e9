package com.quorvel.imagelib;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Path;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * A program that prints every tag of every photo through the high-level API, and edits each,
 * as a gallery would: nothing that succeeds logs an error or a warning (the older getters
 * logged "NG - Not a String type" for a tag asked for as the other kind).
 */
class QuietLogTest {
    @TempDir Path dir;

    static List<LogCapture.Line> warningsAndErrors(List<LogCapture.Line> lines) {
        return lines.stream().filter(l -> l.priority() >= 5).toList();
    }

    @Test
    void printingEveryTagOfEveryPhotoLogsNothing() throws Exception {
        LogCapture.install();
        // The capture works: a line the library is known to log is seen, so the empty list at the
        // end means nothing was logged, not nothing captured.
        assertEquals(-3, ImageLib.getExifTagInt(0, ExifTag.IFD0, ExifTag.ORIENTATION.tag()));
        assertEquals(List.of(Handles.INVALID_HANDLE), LogCapture.take());
        StringBuilder printed = new StringBuilder();
        int tags = 0;
        for (String name : TestFiles.listedPhotos()) {
            try (ExifReader exif = ExifReader.open(TestFiles.corpusPhoto(name).toString())) {
                for (ExifTag tag : exif.tags()) {
                    // Every getter on every tag, whatever its kind: most answer null.
                    printed.append(tag).append(' ').append(exif.getAttribute(tag)).append(' ')
                            .append(exif.getString(tag)).append(' ').append(exif.getInt(tag)).append(' ')
                            .append(exif.getDouble(tag)).append(' ').append(exif.getDoubles(tag) != null)
                            .append(' ').append(exif.getDateTime(tag)).append('\n');
                    if (tag.name() != null) assertEquals(tag.tag(), ExifTag.forName(tag.name()).tag());
                    tags++;
                }
                printed.append(java.util.Arrays.toString(exif.getLatLong())).append(exif.getAltitude())
                        .append(exif.getRotationDegrees()).append(exif.isFlipped()).append(exif.hasThumbnail())
                        .append(exif.getThumbnailBytes() != null).append('\n');
            }
        }
        assertTrue(tags > 300, "tags printed: " + tags);
        // One line a tag and one a photo, and a known photo's lines as every getter answers.
        List<String> lines = List.of(printed.toString().split("\n"));
        assertEquals(tags + TestFiles.listedPhotos().size(), lines.size());
        assertTrue(lines.contains("Make (IFD0 0x010F) Canon Canon null null false null"), "Canon 40D's Make");
        assertTrue(lines.contains("Model (IFD0 0x0110) Canon EOS 40D Canon EOS 40D null null false null"),
                "Canon 40D's Model");
        assertEquals(List.of(), LogCapture.take(), "reads log nothing at all");
    }

    @Test
    void editingEveryPhotoLogsNoErrorOrWarning() throws Exception {
        LogCapture.install();
        for (String name : TestFiles.listedPhotos()) {
            Path photo = TestFiles.copyOf(name, dir);
            try (ExifEditor editor = ExifEditor.open(photo.toString())) {
                editor.set(ExifTag.ARTIST, "A. Person");
                editor.set(ExifTag.ORIENTATION, 1);
                editor.setDouble(ExifTag.F_NUMBER, 2.8);
                editor.setDouble(ExifTag.EXPOSURE_BIAS_VALUE, -1 / 3.0);
                editor.setLatLong(-33.8688, 151.2093);
                editor.setAltitude(-3.5);
                editor.rotate(90);
                editor.flipHorizontally();
                editor.remove(ExifTag.SOFTWARE);
                editor.commit(photo.toString());
            }
            try (ExifReader exif = ExifReader.open(photo.toString())) {
                assertEquals("A. Person", exif.getString(ExifTag.ARTIST), name);
                assertEquals(7, exif.getInt(ExifTag.ORIENTATION), name);
            }
        }
        assertEquals(List.of(), warningsAndErrors(LogCapture.take()));
    }
}
