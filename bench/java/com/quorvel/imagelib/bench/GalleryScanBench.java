package com.quorvel.imagelib.bench;

import com.quorvel.imagelib.ExifException;
import com.quorvel.imagelib.ExifReader;
import com.quorvel.imagelib.ExifTag;
import java.io.FileOutputStream;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.List;
import java.util.Locale;

/**
 * One Java reader's run of the gallery scan, in a JVM of its own: a pass over the photos that
 * writes their values (which also warms the JIT and the page cache), a second untimed pass
 * for the JIT, then, after dropping the page cache when cold, the timed pass. Prints
 * "RESULT ns-per-photo VmHWM-KiB", or "RESULT n/a why" for a reader this build lacks.
 *
 * <p>Arguments: the reader (exifreader, scan, metadata-extractor), the file that lists the
 * photos, the file to write their values to, and warm or cold.
 */
public final class GalleryScanBench {
    /** What a reader hands over for each photo; nulls for what it does not hold. */
    interface Values {
        void photo(int index, Integer orientation, String date, String offset, double[] latLong);
    }

    /** One pass of a reader over every photo, in order. */
    interface Pass {
        void run(List<String> paths, Values out) throws Exception;
    }

    private GalleryScanBench() {}

    /** ExifReader as an app opens each photo of a gallery. */
    static final class ExifReaderPass implements Pass {
        @Override
        public void run(List<String> paths, Values out) {
            for (int i = 0; i < paths.size(); i++) {
                try (ExifReader exif = ExifReader.open(paths.get(i))) {
                    out.photo(i, exif.getInt(ExifTag.ORIENTATION), exif.getString(ExifTag.DATE_TIME_ORIGINAL),
                            exif.getString(ExifTag.OFFSET_TIME_ORIGINAL), exif.getLatLong());
                } catch (ExifException e) {
                    out.photo(i, null, null, null, null);
                }
            }
        }
    }

    /** The values as the floor writes them (bench/exif_floor.c, floor_format). */
    static final class Lines implements Values {
        private final String[] lines;

        Lines(int n) {
            lines = new String[n];
        }

        @Override
        public void photo(int index, Integer orientation, String date, String offset, double[] latLong) {
            StringBuilder b = new StringBuilder();
            b.append(orientation == null ? "-" : orientation.toString()).append('\t');
            text(b, date).append('\t');
            text(b, offset);
            if (latLong == null) {
                b.append("\t-\t-");
            } else {
                b.append(String.format(Locale.ROOT, "\t%.9f\t%.9f", latLong[0], latLong[1]));
            }
            lines[index] = b.toString();
        }

        private static StringBuilder text(StringBuilder b, String s) {
            if (s == null) {
                return b.append('-');
            }
            for (int i = 0; i < s.length(); i++) {
                char c = s.charAt(i);
                if (c < 0x20 || c == 0x7F || c == '\\') {
                    b.append(String.format(Locale.ROOT, "\\x%02X", (int) c));
                } else {
                    b.append(c);
                }
            }
            return b;
        }

        void write(String path) throws IOException {
            StringBuilder all = new StringBuilder();
            for (String line : lines) {
                all.append(line == null ? "(no values given)" : line).append('\n');
            }
            Files.write(Paths.get(path), all.toString().getBytes(StandardCharsets.UTF_8));
        }
    }

    /** Takes in every value, so that no read can be left out as unused. */
    static final class Sink implements Values {
        long sum;

        @Override
        public void photo(int index, Integer orientation, String date, String offset, double[] latLong) {
            sum += (orientation == null ? 0 : orientation) + (date == null ? 0 : date.length())
                    + (offset == null ? 0 : offset.length()) + (latLong == null ? 0 : (long) latLong[0]);
        }
    }

    /** The pass of a reader, or null when this build lacks it (why is then set). */
    private static Pass pass(String reader, String[] why) throws Exception {
        switch (reader) {
            case "exifreader":
                return new ExifReaderPass();
            case "scan":
                return optional("GalleryScanCall", "ExifReader.scan is not in this build", why);
            case "metadata-extractor":
                return optional("GalleryMetadataExtractor",
                        "metadata-extractor.jar was not found when the benchmarks were built", why);
            default:
                throw new IllegalArgumentException("unknown reader " + reader);
        }
    }

    // The readers whose sources are compiled only when what they call is at hand.
    private static Pass optional(String simpleName, String missing, String[] why) throws Exception {
        try {
            Class<?> c = Class.forName("com.quorvel.imagelib.bench." + simpleName);
            return (Pass) c.getDeclaredConstructor().newInstance();
        } catch (ClassNotFoundException | NoClassDefFoundError e) {
            why[0] = missing;
            return null;
        }
    }

    static long peakRssKb() throws IOException {
        for (String line : Files.readAllLines(Paths.get("/proc/self/status"))) {
            if (line.startsWith("VmHWM:")) {
                return Long.parseLong(line.substring(6).trim().split("\\s+")[0]);
            }
        }
        return -1;
    }

    public static void main(String[] args) throws Exception {
        if (args.length != 4) {
            throw new IllegalArgumentException("arguments: READER LIST VALUES warm|cold");
        }
        String[] why = new String[1];
        Pass pass = pass(args[0], why);
        if (pass == null) {
            System.out.println("RESULT n/a " + why[0]);
            return;
        }
        List<String> paths = Files.readAllLines(Paths.get(args[1]), StandardCharsets.UTF_8);
        Lines lines = new Lines(paths.size());
        pass.run(paths, lines);
        lines.write(args[2]);
        Sink sink = new Sink();
        pass.run(paths, sink);
        if (args[3].equals("cold")) {
            try (FileOutputStream drop = new FileOutputStream("/proc/sys/vm/drop_caches")) {
                drop.write("3\n".getBytes(StandardCharsets.US_ASCII));
            }
        }
        long start = System.nanoTime();
        pass.run(paths, sink);
        double ns = (double) (System.nanoTime() - start) / paths.size();
        System.out.println(String.format(Locale.ROOT, "RESULT %.1f %d", ns, peakRssKb()));
        if (sink.sum == Long.MIN_VALUE) {
            System.out.println("sink " + sink.sum);
        }
    }
}
