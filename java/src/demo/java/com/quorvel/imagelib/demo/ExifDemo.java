package com.quorvel.imagelib.demo;

import com.quorvel.imagelib.ExifEditor;
import com.quorvel.imagelib.ExifReader;
import com.quorvel.imagelib.ExifTag;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.List;

/**
 * Prints the main EXIF tags of a JPEG photo, each read through an {@link ExifReader}.
 *
 * <pre>ExifDemo [PHOTO]
 * ExifDemo --set-orientation N [PHOTO]</pre>
 *
 * Without a photo it shows the sample photo that comes with the project (the system
 * property {@code imagelib.samplePhoto}, or demo/sample.jpg). With {@code --set-orientation} it
 * first writes Orientation N into the photo, in place, through an {@link ExifEditor}, then
 * shows its tags; without a photo it works on a copy of the sample in a new temporary folder
 * (under {@code java.io.tmpdir}), never on the sample itself, and removes that folder again. Exits 0 after printing the table, 1 when the photo cannot be
 * read, has no EXIF data or could not be rewritten, 2 for a wrong command line.
 */
public final class ExifDemo {
    private static final String NAME = "exif-demo";

    private enum Kind { TEXT, INT }

    /** One row of the table: the tag, and how its value is shown. */
    private record Row(ExifTag tag, Kind kind, String unit, boolean onlyIfPresent) {}

    private static final List<Row> ROWS = List.of(
            new Row(ExifTag.MAKE, Kind.TEXT, "", false),
            new Row(ExifTag.MODEL, Kind.TEXT, "", false),
            new Row(ExifTag.ORIENTATION, Kind.INT, "", false),
            new Row(ExifTag.DATE_TIME_ORIGINAL, Kind.TEXT, "", false),
            new Row(ExifTag.EXPOSURE_TIME, Kind.TEXT, " s", false),
            new Row(ExifTag.F_NUMBER, Kind.TEXT, "", false),
            new Row(ExifTag.ISO, Kind.INT, "", false),
            new Row(ExifTag.EXPOSURE_BIAS_VALUE, Kind.TEXT, " EV", false),
            new Row(ExifTag.FOCAL_LENGTH, Kind.TEXT, "", false),
            new Row(ExifTag.PIXEL_X_DIMENSION, Kind.INT, "", false),
            new Row(ExifTag.PIXEL_Y_DIMENSION, Kind.INT, "", false),
            new Row(ExifTag.GPS_LATITUDE_REF, Kind.TEXT, "", true),
            new Row(ExifTag.GPS_LATITUDE, Kind.TEXT, "", true),
            new Row(ExifTag.GPS_LONGITUDE_REF, Kind.TEXT, "", true),
            new Row(ExifTag.GPS_LONGITUDE, Kind.TEXT, "", true));

    private static final String[] ORIENTATIONS = {"top-left", "top-right", "bottom-right",
        "bottom-left", "left-top", "right-top", "right-bottom", "left-bottom"};

    private ExifDemo() {}

    public static void main(String[] args) {
        List<String> rest = new ArrayList<>(List.of(args));
        Integer orientation = null;
        if (!rest.isEmpty() && rest.get(0).equals("--set-orientation")) {
            if (rest.size() < 2) {
                fail(2, USAGE);
            }
            orientation = parseOrientation(rest.get(1));
            rest = rest.subList(2, rest.size());
        }
        if (rest.size() > 1 || (!rest.isEmpty() && rest.get(0).startsWith("--"))) {
            fail(2, USAGE);
        }
        Path sample = Path.of(System.getProperty("imagelib.samplePhoto", "demo/sample.jpg"));
        Path photo = rest.isEmpty() ? sample : Path.of(rest.get(0));
        if (!Files.isRegularFile(photo) || !Files.isReadable(photo)) {
            fail(1, NAME + ": cannot read " + photo);
        }
        Path temporaryFolder = null;
        String error = null;
        try {
            if (orientation != null) {
                if (rest.isEmpty()) {
                    temporaryFolder = Files.createTempDirectory(NAME + "-");
                    photo = copyInto(temporaryFolder, sample);
                }
                setOrientation(photo, orientation);
            }
            print(photo, readTable(photo));
        } catch (IOException e) {
            error = NAME + ": " + e.getMessage();
        } catch (LinkageError e) {
            error = NAME + ": cannot load the native library: " + e.getMessage();
        } finally {
            removeFolder(temporaryFolder);
        }
        if (error != null) {
            fail(1, error);
        }
    }

    private static final String USAGE = "usage: " + NAME + " [--set-orientation N] [PHOTO.jpg]";

    private static int parseOrientation(String text) {
        try {
            int value = Integer.parseInt(text);
            if (value >= 1 && value <= ORIENTATIONS.length) {
                return value;
            }
        } catch (NumberFormatException e) {
            // reported below
        }
        fail(2, NAME + ": an orientation is a number from 1 to " + ORIENTATIONS.length
                + ", not " + text);
        return 0;
    }

    private static Path copyInto(Path dir, Path sample) throws IOException {
        Path copy = dir.resolve(sample.getFileName());
        Files.copy(sample, copy, StandardCopyOption.COPY_ATTRIBUTES);
        return copy;
    }

    /** Removes the demo's own temporary folder and what it made in it; null does nothing. */
    private static void removeFolder(Path dir) {
        if (dir == null) {
            return;
        }
        try (var entries = Files.list(dir)) {
            for (Path p : (Iterable<Path>) entries::iterator) {
                Files.deleteIfExists(p);
            }
            Files.deleteIfExists(dir);
        } catch (IOException e) {
            System.err.println(NAME + ": could not remove " + dir + ": " + e.getMessage());
        }
    }

    /** Writes Orientation into the photo's EXIF block, in place, keeping its other tags. */
    private static void setOrientation(Path photo, int orientation) throws IOException {
        try (ExifEditor editor = ExifEditor.open(photo.toString())) {
            editor.set(ExifTag.ORIENTATION, orientation);
            editor.commit(photo.toString());
        }
        System.out.println("Orientation set to " + orientation + " in " + photo);
        System.out.println();
    }

    /** Label and value of every row to show. */
    private static List<String[]> readTable(Path photo) throws IOException {
        List<String[]> table = new ArrayList<>();
        try (ExifReader exif = ExifReader.open(photo.toString())) {
            for (Row row : ROWS) {
                String value = valueOf(exif, row);
                if (value == null && row.onlyIfPresent()) {
                    continue;
                }
                table.add(new String[] {row.tag().name(), value == null ? "-" : value});
            }
        }
        return table;
    }

    /** The row's value as shown, or null when the photo does not hold the tag. */
    private static String valueOf(ExifReader exif, Row row) {
        if (row.kind() == Kind.TEXT) {
            String text = exif.getString(row.tag());
            return text == null ? null : text + row.unit();
        }
        Integer value = exif.getInt(row.tag());
        if (value == null) {
            return null;
        }
        if (row.tag().equals(ExifTag.ORIENTATION) && value >= 1 && value <= ORIENTATIONS.length) {
            return value + " (" + ORIENTATIONS[value - 1] + ")";
        }
        return Integer.toString(value);
    }

    private static void print(Path photo, List<String[]> table) {
        int width = "Tag".length();
        for (String[] row : table) {
            width = Math.max(width, row[0].length());
        }
        String format = "%-" + width + "s  %s%n";
        System.out.println("EXIF tags of " + photo);
        System.out.println();
        System.out.printf(format, "Tag", "Value");
        System.out.printf(format, "-".repeat(width), "-".repeat(24));
        for (String[] row : table) {
            System.out.printf(format, row[0], row[1]);
        }
    }

    private static void fail(int status, String message) {
        System.err.println(message);
        System.exit(status);
    }
}
