package com.quorvel.imagelib.demo;

import com.quorvel.imagelib.ExifReader;
import com.quorvel.imagelib.ExifTag;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/**
 * Prints the main EXIF tags of a JPEG photo, each read through an {@link ExifReader}.
 *
 * <pre>ExifDemo [PHOTO]</pre>
 *
 * Without an argument it shows the sample photo that comes with the project (the system
 * property {@code imagelib.samplePhoto}, or demo/sample.jpg). Exits 0 after printing the table,
 * 1 when the photo cannot be read or has no EXIF data, 2 for a wrong command line.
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
        if (args.length > 1) {
            fail(2, "usage: " + NAME + " [PHOTO.jpg]");
        }
        Path photo = Path.of(args.length == 1 ? args[0]
                : System.getProperty("imagelib.samplePhoto", "demo/sample.jpg"));
        if (!Files.isRegularFile(photo) || !Files.isReadable(photo)) {
            fail(1, NAME + ": cannot read " + photo);
        }
        List<String[]> table;
        try {
            table = readTable(photo);
        } catch (IOException e) {
            fail(1, NAME + ": " + e.getMessage());
            return;
        } catch (LinkageError e) {
            fail(1, NAME + ": cannot load the native library: " + e.getMessage());
            return;
        }
        print(photo, table);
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
