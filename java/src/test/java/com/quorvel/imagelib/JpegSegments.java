package com.quorvel.imagelib;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

/** The marker segments of a JPEG file up to SOS, and the bytes behind it. */
final class JpegSegments {
    /** One marker segment: its code and its payload (behind the length). */
    record Segment(int marker, byte[] payload) {
        boolean payloadStartsWith(String text) {
            byte[] t = text.getBytes(StandardCharsets.ISO_8859_1);
            return payload.length >= t.length && Arrays.equals(Arrays.copyOf(payload, t.length), t);
        }

        boolean isExif() {
            return marker == 0xE1 && payloadStartsWith("Exif");
        }

        boolean isXmp() {
            return marker == 0xE1 && payloadStartsWith("http:");
        }
    }

    final List<Segment> segments = new ArrayList<>();
    final byte[] imageData;

    private JpegSegments(byte[] file) {
        if ((file[0] & 0xFF) != 0xFF || (file[1] & 0xFF) != 0xD8) {
            throw new IllegalArgumentException("not a JPEG file");
        }
        int i = 2;
        while (true) {
            while ((file[i] & 0xFF) == 0xFF) {
                i++;
            }
            int marker = file[i] & 0xFF;
            int length = ((file[i + 1] & 0xFF) << 8) | (file[i + 2] & 0xFF);
            segments.add(new Segment(marker, Arrays.copyOfRange(file, i + 3, i + 1 + length)));
            i += 1 + length;
            if (marker == 0xDA) {
                break;
            }
        }
        imageData = Arrays.copyOfRange(file, i, file.length);
    }

    static JpegSegments of(Path path) throws IOException {
        return new JpegSegments(Files.readAllBytes(path));
    }

    long count(java.util.function.Predicate<Segment> which) {
        return segments.stream().filter(which).count();
    }
}
