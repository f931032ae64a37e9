package com.quorvel.imagelib.demo;

import com.quorvel.imagelib.ImageLib;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;

/**
 * Prints the main EXIF tags of a JPEG photo, each read through ImageLib.
 *
 * <pre>ExifDemo [PHOTO]</pre>
 *
 * Without an argument it shows the sample photo that comes with the project (the system
 * property {@code imagelib.samplePhoto}, or demo/sample.jpg). Exits 0 after printing the table,
 * 1 when the photo cannot be read or has no EXIF data, 2 for a wrong command line.
 */
public final class ExifDemo {
    private static final String NAME = "exif-demo";

    private static final int IFD0 = 0;
    private static final int EXIF = 1;
    private static final int GPS = 3;

    private enum Kind { TEXT, INT }

    /** One row of the table: the tag, and how its value is shown. */
    private record Row(String label, int ifd, int tag, Kind kind, String unit, boolean onlyIfPresent) {}

    private static final List<Row> ROWS = List.of(
            new Row("Make", IFD0, 0x010F, Kind.TEXT, "", false),
            new Row("Model", IFD0, 0x0110, Kind.TEXT, "", false),
            new Row("Orientation", IFD0, 0x0112, Kind.INT, "", false),
            new Row("DateTimeOriginal", EXIF, 0x9003, Kind.TEXT, "", false),
            new Row("ExposureTime", EXIF, 0x829A, Kind.TEXT, " s", false),
            new Row("FNumber", EXIF, 0x829D, Kind.TEXT, "", false),
            new Row("ISO", EXIF, 0x8827, Kind.INT, "", false),
            new Row("ExposureBiasValue", EXIF, 0x9204, Kind.TEXT, " EV", false),
            new Row("FocalLength", EXIF, 0x920A, Kind.TEXT, "", false),
            new Row("PixelXDimension", EXIF, 0xA002, Kind.INT, "", false),
            new Row("PixelYDimension", EXIF, 0xA003, Kind.INT, "", false),
            new Row("GPSLatitudeRef", GPS, 1, Kind.TEXT, "", true),
            new Row("GPSLatitude", GPS, 2, Kind.TEXT, "", true),
            new Row("GPSLongitudeRef", GPS, 3, Kind.TEXT, "", true),
            new Row("GPSLongitude", GPS, 4, Kind.TEXT, "", true));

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
        } catch (LinkageError e) {
            fail(1, NAME + ": cannot load the native library: " + e.getMessage());
            return;
        }
        if (table == null) {
            fail(1, NAME + ": no EXIF data in " + photo);
        }
        print(photo, table);
    }

    /** Label and value of every row to show; null when the photo has no EXIF data. */
    private static List<String[]> readTable(Path photo) {
        int handle = ImageLib.readExifDataBegin(photo.toString());
        if (handle == 0) {
            return null;
        }
        List<String[]> table = new ArrayList<>();
        try {
            for (Row row : ROWS) {
                String value = valueOf(handle, row);
                if (value == null && row.onlyIfPresent()) {
                    continue;
                }
                table.add(new String[] {row.label(), value == null ? "-" : value});
            }
        } finally {
            ImageLib.readExifDataEnd(handle);
        }
        return table;
    }

    /** The row's value as shown, or null when the photo does not hold the tag. */
    private static String valueOf(int handle, Row row) {
        if (row.kind() == Kind.TEXT) {
            String text = ImageLib.getExifTagString(handle, row.ifd(), row.tag());
            return text == null ? null : text + row.unit();
        }
        int value = ImageLib.getExifTagInt(handle, row.ifd(), row.tag());
        if (value == -1 || value == -3) {
            return null;
        }
        if (row.tag() == 0x0112 && value >= 1 && value <= ORIENTATIONS.length) {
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
