package com.quorvel.imagelib.demo;

import com.quorvel.imagelib.ExifEditor;
import com.quorvel.imagelib.ExifReader;
import com.quorvel.imagelib.ExifTag;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.time.Instant;
import java.time.LocalDateTime;
import java.time.OffsetDateTime;
import java.time.ZoneId;
import java.time.ZoneOffset;
import java.time.format.DateTimeFormatter;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;

/**
 * Prints every EXIF tag of a JPEG photo through an {@link ExifReader}: when it was taken, as an
 * ISO time, where, in decimal degrees, its thumbnail, then a table of all its tags, IFD by IFD,
 * each value as {@link ExifReader#getAttribute} gives it.
 *
 * <pre>ExifDemo [PHOTO]
 * ExifDemo --set-orientation N [PHOTO]</pre>
 *
 * Without a photo it shows the sample photo that comes with the project (the system
 * property {@code imagelib.samplePhoto}, or demo/sample.jpg). With {@code --set-orientation} it
 * first writes Orientation N into the photo, in place, through an {@link ExifEditor}, then
 * shows its tags; without a photo it works on a copy of the sample in a new temporary folder
 * (under {@code java.io.tmpdir}), never on the sample itself, and removes that folder again.
 * Exits 0 after printing the table, 1 when the photo cannot be read or holds neither EXIF data
 * nor a JPEG structure, or could not be rewritten, 2 for a wrong command line.
 */
public final class ExifDemo {
    private static final String NAME = "exif-demo";

    private static final String[] IFD_NAMES = {"IFD0", "EXIF", "Interoperability", "GPS", "IFD1"};

    private static final String[] ORIENTATIONS = {"top-left", "top-right", "bottom-right",
        "bottom-left", "left-top", "right-top", "right-bottom", "left-bottom"};

    /** Width of a tag's name and of its value in the two-column table. */
    private static final int NAME_WIDTH = 24;
    private static final int VALUE_WIDTH = 22;
    /** Longer values (maker notes, long texts) are cut to this many characters. */
    private static final int LONGEST_VALUE = 2 * (NAME_WIDTH + VALUE_WIDTH) - NAME_WIDTH;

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
            show(photo);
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

    /** One line of the table: a tag's name and its value as shown. */
    private record Cell(String name, String value) {
        boolean fitsHalfALine() {
            return name.length() < NAME_WIDTH && value.length() <= VALUE_WIDTH;
        }
    }

    private static void show(Path photo) throws IOException {
        try (ExifReader exif = ExifReader.open(photo.toString())) {
            List<ExifTag> tags = exif.tags();
            System.out.println("EXIF tags of " + photo + ": " + tags.size());
            System.out.println("Taken      " + orDash(takenAt(exif)));
            System.out.println("Position   " + orDash(position(exif)));
            System.out.println("Thumbnail  " + (exif.hasThumbnail()
                    ? exif.getThumbnailBytes().length + " bytes" : "-"));
            System.out.println();
            printTable(exif, tags);
        }
    }

    private static String orDash(String text) {
        return text == null ? "-" : text;
    }

    /**
     * DateTimeOriginal (else DateTime) as an ISO time: with the photo's offset when it records
     * one, else as the local time it is.
     */
    private static String takenAt(ExifReader exif) {
        for (String[] dated : new String[][] {{"DateTimeOriginal", "OffsetTimeOriginal"},
                                              {"DateTime", "OffsetTime"}}) {
            ExifTag tag = ExifTag.forName(dated[0]);
            Long millis = exif.getDateTime(tag);
            if (millis == null) {
                continue;
            }
            Instant instant = Instant.ofEpochMilli(millis);
            String offset = exif.getString(ExifTag.forName(dated[1]));
            if (offset != null) {
                try {
                    return OffsetDateTime.ofInstant(instant, ZoneOffset.of(offset.trim()))
                            .format(DateTimeFormatter.ISO_OFFSET_DATE_TIME) + " (" + dated[0] + ")";
                } catch (RuntimeException e) {
                    // An offset that java.time cannot read: shown as local time below.
                }
            }
            return LocalDateTime.ofInstant(instant, ZoneId.systemDefault())
                    .format(DateTimeFormatter.ISO_LOCAL_DATE_TIME)
                    + " (" + dated[0] + ", local time)";
        }
        return null;
    }

    /** Latitude and longitude in decimal degrees, and the altitude when there is one. */
    private static String position(ExifReader exif) {
        double[] latLong = exif.getLatLong();
        if (latLong == null) {
            return null;
        }
        String where = String.format(Locale.ROOT, "%.6f, %.6f (decimal degrees)",
                latLong[0], latLong[1]);
        Double altitude = exif.getAltitude();
        return altitude == null ? where
                : where + String.format(Locale.ROOT, ", %.1f m", altitude);
    }

    /** Every tag, IFD by IFD, two to a line where both fit. */
    private static void printTable(ExifReader exif, List<ExifTag> tags) {
        int ifd = -1;
        Cell waiting = null;
        for (ExifTag tag : tags) {
            if (tag.ifdSelector() != ifd) {
                flush(waiting);
                waiting = null;
                ifd = tag.ifdSelector();
                System.out.println(IFD_NAMES[ifd]);
            }
            Cell cell = new Cell(nameOf(tag), valueOf(exif, tag));
            if (!cell.fitsHalfALine()) {
                flush(waiting);
                waiting = null;
                System.out.println("  " + pad(cell.name(), NAME_WIDTH) + cell.value());
            } else if (waiting == null) {
                waiting = cell;
            } else {
                System.out.println("  " + pad(waiting.name(), NAME_WIDTH)
                        + pad(waiting.value(), VALUE_WIDTH + 2) + pad(cell.name(), NAME_WIDTH)
                        + cell.value());
                waiting = null;
            }
        }
        flush(waiting);
    }

    private static void flush(Cell cell) {
        if (cell != null) {
            System.out.println("  " + pad(cell.name(), NAME_WIDTH) + cell.value());
        }
    }

    private static String nameOf(ExifTag tag) {
        return tag.name() != null ? tag.name() : String.format(Locale.ROOT, "0x%04X", tag.tag());
    }

    private static String valueOf(ExifReader exif, ExifTag tag) {
        String value = exif.getAttribute(tag);
        if (value == null) {
            return "-";
        }
        if (tag.equals(ExifTag.ORIENTATION)) {
            Integer n = exif.getInt(tag);
            if (n != null && n >= 1 && n <= ORIENTATIONS.length) {
                return value + " (" + ORIENTATIONS[n - 1] + ")";
            }
        }
        if (value.length() > LONGEST_VALUE) {
            return value.substring(0, LONGEST_VALUE - 3) + "...";
        }
        return value;
    }

    private static String pad(String text, int width) {
        return text.length() >= width ? text + " " : text + " ".repeat(width - text.length());
    }

    private static void fail(int status, String message) {
        System.err.println(message);
        System.exit(status);
    }
}
