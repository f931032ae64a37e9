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
import java.util.Locale;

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
 * read or holds neither EXIF data nor a JPEG structure, or could not be rewritten, 2 for a wrong
 * command line; a JPEG without EXIF data shows every row as "-".
 */
public final class ExifDemo {
    private static final String NAME = "exif-demo";

    /** How a row's value is read and shown. */
    private enum Kind {
        TEXT, INT,
        /** A fraction as stored: "1/250". */
        FRACTION,
        /** "f/" and the number with one decimal: "f/5.6". */
        F_NUMBER,
        /** The number with one decimal: "35.0". */
        ONE_DECIMAL,
        /** The number with two decimals: "-0.70". */
        TWO_DECIMALS,
        /** Degrees, minutes, seconds: "48, 51, 29.5992". */
        DMS
    }

    /** One row of the table: the tag, and how its value is shown. */
    private record Row(ExifTag tag, Kind kind, String unit, boolean onlyIfPresent) {}

    private static final List<Row> ROWS = List.of(
            new Row(ExifTag.MAKE, Kind.TEXT, "", false),
            new Row(ExifTag.MODEL, Kind.TEXT, "", false),
            new Row(ExifTag.ORIENTATION, Kind.INT, "", false),
            new Row(ExifTag.DATE_TIME_ORIGINAL, Kind.TEXT, "", false),
            new Row(ExifTag.EXPOSURE_TIME, Kind.FRACTION, " s", false),
            new Row(ExifTag.F_NUMBER, Kind.F_NUMBER, "", false),
            new Row(ExifTag.ISO, Kind.INT, "", false),
            new Row(ExifTag.EXPOSURE_BIAS_VALUE, Kind.TWO_DECIMALS, " EV", false),
            new Row(ExifTag.FOCAL_LENGTH, Kind.ONE_DECIMAL, " mm", false),
            new Row(ExifTag.PIXEL_X_DIMENSION, Kind.INT, "", false),
            new Row(ExifTag.PIXEL_Y_DIMENSION, Kind.INT, "", false),
            new Row(ExifTag.GPS_LATITUDE_REF, Kind.TEXT, "", true),
            new Row(ExifTag.GPS_LATITUDE, Kind.DMS, "", true),
            new Row(ExifTag.GPS_LONGITUDE_REF, Kind.TEXT, "", true),
            new Row(ExifTag.GPS_LONGITUDE, Kind.DMS, "", true));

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
        String shown = switch (row.kind()) {
            case TEXT -> exif.getString(row.tag());
            case FRACTION -> exif.getAttribute(row.tag());
            case F_NUMBER -> number(exif, row.tag(), "f/%.1f");
            case ONE_DECIMAL -> number(exif, row.tag(), "%.1f");
            case TWO_DECIMALS -> number(exif, row.tag(), "%.2f");
            case DMS -> degreesMinutesSeconds(exif.getAttribute(row.tag()));
            case INT -> integer(exif, row.tag());
        };
        return shown == null ? null : shown + row.unit();
    }

    private static String number(ExifReader exif, ExifTag tag, String format) {
        Double value = exif.getDouble(tag);
        return value == null ? null : String.format(Locale.ROOT, format, value);
    }

    /**
     * "48/1,51/1,36999/1250" as "48, 51, 29.5992": each number two wide, with about as many
     * decimals as its denominator has digits after the first.
     */
    private static String degreesMinutesSeconds(String fractions) {
        if (fractions == null) {
            return null;
        }
        List<String> parts = new ArrayList<>();
        for (String fraction : fractions.split(",")) {
            String[] terms = fraction.split("/");
            if (terms.length != 2) {
                return fractions;
            }
            long numerator = Long.parseLong(terms[0]);
            long denominator = Long.parseLong(terms[1]);
            // As libexif shows a rational: about as many decimals as the denominator has digits.
            int decimals = denominator == 0 ? 0 : (int) (Math.log10(denominator) + 0.92);
            parts.add(String.format(Locale.ROOT, "%2." + decimals + "f", (double) numerator / denominator));
        }
        return String.join(", ", parts);
    }

    private static String integer(ExifReader exif, ExifTag tag) {
        Integer value = exif.getInt(tag);
        if (value == null) {
            return null;
        }
        if (tag.equals(ExifTag.ORIENTATION) && value >= 1 && value <= ORIENTATIONS.length) {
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
