package com.quorvel.imagelib;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;

/** exiftool's view of a photo's EXIF tags, for comparison with the reader's. */
final class Exiftool {
    private Exiftool() {}

    /** One tag as exiftool reads it: its IFD selector, number, exiftool's name and value. */
    record Tag(int selector, int id, String name, Object value) {
        ExifTag tag() {
            return ExifTag.of(selector, id);
        }

        @Override
        public String toString() {
            return name + " (" + tag() + ")";
        }
    }

    /** The selector of exiftool's family-1 group of an EXIF IFD, -1 for other groups. */
    static int selectorOf(String group) {
        return switch (group) {
            case "IFD0" -> ExifTag.IFD0;
            case "ExifIFD" -> ExifTag.EXIF;
            case "InteropIFD" -> ExifTag.INTEROPERABILITY;
            case "GPS" -> ExifTag.GPS;
            case "IFD1" -> ExifTag.IFD1;
            default -> -1;
        };
    }

    /**
     * Every tag of the photo (-a -u -G1 -n -D -j), in exiftool's order, with the Composite ones,
     * and the maker note and PrintIM entries themselves, which exiftool otherwise shows only
     * decoded in groups of their own.
     */
    static Map<String, Object> all(Path photo) throws IOException, InterruptedException {
        List<String> command = new ArrayList<>(List.of("exiftool", "-a", "-u", "-G1", "-n", "-D", "-j",
                "-All", "-MakerNotes", "-PrintIM"));
        command.add(photo.toString());
        Process p = new ProcessBuilder(command).redirectError(ProcessBuilder.Redirect.DISCARD).start();
        String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        assertTrue(p.waitFor(60, TimeUnit.SECONDS));
        @SuppressWarnings("unchecked")
        List<Map<String, Object>> files = (List<Map<String, Object>>) Json.parse(out);
        assertEquals(1, files.size());
        return files.get(0);
    }

    /** The tags of the five EXIF IFDs that exiftool finds, as entries of the file. */
    static List<Tag> exifTags(Map<String, Object> all) {
        List<Tag> tags = new ArrayList<>();
        for (Map.Entry<String, Object> e : all.entrySet()) {
            int colon = e.getKey().indexOf(':');
            if (colon < 0 || !(e.getValue() instanceof Map<?, ?> v)) continue;
            int selector = selectorOf(e.getKey().substring(0, colon));
            // Tags without a number (ThumbnailImage) are exiftool's own views of other tags.
            if (selector < 0 || !(v.get("id") instanceof Json.Number id)) continue;
            tags.add(new Tag(selector, Integer.parseInt(id.text()), e.getKey().substring(colon + 1), v.get("val")));
        }
        return tags;
    }

    /** The value of a tag such as "Composite:GPSLatitude", null when exiftool gives none. */
    static Object value(Map<String, Object> all, String key) {
        return all.get(key) instanceof Map<?, ?> v ? v.get("val") : null;
    }

    /** The bytes exiftool gives for -b -TAG, empty when it has none. */
    static byte[] binary(Path photo, String tag) throws IOException, InterruptedException {
        Process p = new ProcessBuilder("exiftool", "-b", "-" + tag, photo.toString())
                .redirectError(ProcessBuilder.Redirect.DISCARD).start();
        byte[] out = p.getInputStream().readAllBytes();
        assertTrue(p.waitFor(60, TimeUnit.SECONDS));
        return out;
    }
}
