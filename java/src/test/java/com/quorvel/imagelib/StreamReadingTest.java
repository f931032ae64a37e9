package com.quorvel.imagelib;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.ByteArrayInputStream;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.FilterInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.io.RandomAccessFile;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Photos read as streams: an InputStream, a pipe; and descriptors that cannot be read, which
 * say why.
 */
class StreamReadingTest {
    @TempDir Path dir;

    /** A stream that counts what it hands out, and never more than it is asked for. */
    static final class CountingStream extends FilterInputStream {
        long count;

        CountingStream(InputStream in) {
            super(in);
        }

        @Override
        public int read() throws IOException {
            int b = super.read();
            if (b >= 0) count++;
            return b;
        }

        @Override
        public int read(byte[] into, int offset, int length) throws IOException {
            int n = super.read(into, offset, length);
            if (n > 0) count += n;
            return n;
        }

        @Override
        public long skip(long n) throws IOException {
            long skipped = super.skip(n);
            count += skipped;
            return skipped;
        }
    }

    /** Where the bytes behind the SOS marker start: its header, then the image data. */
    static long behindSosMarker(Path photo) throws IOException {
        JpegSegments segments = JpegSegments.of(photo);
        JpegSegments.Segment sos = segments.segments.get(segments.segments.size() - 1);
        assertEquals(0xDA, sos.marker());
        return Files.size(photo) - segments.imageData.length - 2 - sos.payload().length;
    }

    /** Everything a reader answers, to compare two readers of one photo. */
    static List<String> everything(ExifReader exif) {
        List<String> out = new ArrayList<>();
        for (ExifTag tag : exif.tags()) {
            out.add(tag + " = " + exif.getAttribute(tag));
        }
        byte[] thumbnail = exif.getThumbnailBytes();
        out.add("thumbnail " + (thumbnail == null ? "none" : java.util.Arrays.hashCode(thumbnail) + "/" + thumbnail.length));
        return out;
    }

    static List<String> corpusPhotos() throws IOException {
        return TestFiles.listedPhotos();
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("corpusPhotos")
    void anInputStreamGivesWhatThePathGivesAndIsReadNoFurtherThanSos(String name) throws Exception {
        Path photo = TestFiles.corpusPhoto(name);
        List<String> byPath;
        try (ExifReader exif = ExifReader.open(photo.toString())) {
            byPath = everything(exif);
        }
        long sos = behindSosMarker(photo);
        byte[] file = Files.readAllBytes(photo);
        try (CountingStream in = new CountingStream(new FileInputStream(photo.toFile()));
             ExifReader exif = ExifReader.open(in)) {
            assertEquals(byPath, everything(exif));
            assertEquals(sos, in.count, "read up to the SOS marker and not one byte further");
            assertEquals(file[(int) sos] & 0xFF, in.read(), "the stream stands at the SOS segment's length");
        }
    }

    @Test
    void aStreamThatIsNoJpegOrFailsSaysSo() throws Exception {
        ExifException notJpeg = assertThrows(ExifException.class,
                () -> ExifReader.open(new ByteArrayInputStream("GIF89a....".getBytes())));
        assertEquals(ExifException.Reason.NOT_A_JPEG, notJpeg.reason());
        assertEquals("not a JPEG file: stream", notJpeg.getMessage());
        InputStream failing = new InputStream() {
            int n;

            @Override
            public int read() throws IOException {
                if (n++ < 2) return n == 1 ? 0xFF : 0xD8;
                throw new IOException("connection reset");
            }
        };
        ExifException broken = assertThrows(ExifException.class, () -> ExifReader.open(failing));
        assertEquals(ExifException.Reason.IO_ERROR, broken.reason());
        assertEquals("an input/output error: stream: connection reset", broken.getMessage());
        // A JPEG cut short before its image data still gives what it holds: here nothing.
        try (ExifReader exif = ExifReader.open(new ByteArrayInputStream(new byte[] {(byte) 0xFF, (byte) 0xD8}))) {
            assertEquals(List.of(), exif.tags());
        }
    }

    @Test
    void aStreamOfAPhotoWhoseSegmentsFillTheBufferManyTimesIsReadWhole() throws Exception {
        // An APP2 of 60 KiB before the EXIF segment: skipped through the small buffer.
        Path source = TestFiles.corpusPhoto("Canon_40D.jpg");
        byte[] file = Files.readAllBytes(source);
        byte[] app2 = new byte[4 + 60000];
        app2[0] = (byte) 0xFF;
        app2[1] = (byte) 0xE2;
        app2[2] = (byte) ((60002 >> 8) & 0xFF);
        app2[3] = (byte) (60002 & 0xFF);
        byte[] big = new byte[file.length + app2.length];
        big[0] = file[0];
        big[1] = file[1];
        System.arraycopy(app2, 0, big, 2, app2.length);
        System.arraycopy(file, 2, big, 2 + app2.length, file.length - 2);
        Path photo = dir.resolve("big-app2.jpg");
        Files.write(photo, big);
        try (ExifReader byPath = ExifReader.open(photo.toString());
             ExifReader byStream = ExifReader.open(new ByteArrayInputStream(big))) {
            assertEquals(everything(byPath), everything(byStream));
            assertEquals("Canon EOS 40D", byStream.getString(ExifTag.MODEL));
        }
    }

    Path fifo() throws IOException, InterruptedException {
        return Tools.fifo(dir.resolve("fifo"));
    }

    @Test
    void aPipeDescriptorIsReadAsAStreamAndCannotBeEdited() throws Exception {
        Path photo = TestFiles.corpusPhoto("Canon_40D.jpg");
        byte[] file = Files.readAllBytes(photo);
        Path fifo = fifo();
        Thread writer = new Thread(() -> {
            try (OutputStream out = new FileOutputStream(fifo.toFile())) {
                out.write(file);
            } catch (IOException e) {
                // The reader stops at SOS and closes its end: the rest finds no reader.
            }
        });
        writer.start();
        List<String> byPath;
        try (ExifReader exif = ExifReader.open(photo.toString())) {
            byPath = everything(exif);
        }
        try (FileInputStream pipe = new FileInputStream(fifo.toFile())) {
            try (ExifReader exif = ExifReader.open(pipe.getFD())) {
                assertEquals(byPath, everything(exif));
            }
            // What was read is gone from the pipe: the next byte is the SOS segment's length.
            assertEquals(file[(int) behindSosMarker(photo)] & 0xFF, pipe.read());
            ExifException edit = assertThrows(ExifException.class, () -> ExifEditor.open(pipe.getFD()));
            assertEquals(ExifException.Reason.NOT_A_REGULAR_FILE, edit.reason());
            assertTrue(edit.getMessage().contains("is a pipe or a socket"), edit.getMessage());
        }
        writer.join(TimeUnit.SECONDS.toMillis(60));
        assertTrue(!writer.isAlive());
    }

    @Test
    void aDescriptorOpenedWithOPathIsRefusedAsSuch() throws Exception {
        Path photo = TestFiles.copyOf("Canon_40D.jpg", dir);
        int fd = TestDescriptors.openPathOnly(photo.toString());
        assertTrue(fd >= 0, "open O_PATH");
        try {
            String expected = "descriptor " + fd + " was opened with O_PATH: it names a file but can be"
                    + " neither read nor written; open the photo for reading";
            ExifException read = assertThrows(ExifException.class, () -> ExifReader.open(fd));
            assertEquals(ExifException.Reason.ACCESS_DENIED, read.reason());
            assertEquals(expected, read.getMessage());
            ExifException edit = assertThrows(ExifException.class, () -> ExifEditor.open(fd));
            assertEquals(ExifException.Reason.ACCESS_DENIED, edit.reason());
            assertEquals(expected, edit.getMessage());
        } finally {
            TestDescriptors.close(fd);
        }
    }

    @Test
    void attributesFromAStreamOrAPipeAreReadOnly() throws Exception {
        Path photo = TestFiles.corpusPhoto("Canon_40D.jpg");
        try (ExifAttributes attributes = ExifAttributes.open(new FileInputStream(photo.toFile()))) {
            assertEquals("Canon EOS 40D", attributes.getAttribute(ExifAttributes.TAG_MODEL));
            assertThrows(UnsupportedOperationException.class,
                    () -> attributes.setAttribute(ExifAttributes.TAG_ARTIST, "Ana"));
            IOException save = assertThrows(IOException.class, attributes::saveAttributes);
            assertEquals("stream was opened read only: a stream, a pipe or a socket cannot be saved into",
                    save.getMessage());
        }
        try (RandomAccessFile file = new RandomAccessFile(photo.toFile(), "r");
             ExifAttributes attributes = ExifAttributes.open(file.getFD())) {
            assertEquals("Canon EOS 40D", attributes.getAttribute(ExifAttributes.TAG_MODEL));
            assertEquals(0, file.getFilePointer(), "the descriptor's position stays");
        }
    }
}
