package com.quorvel.imagelib.bench;

import com.quorvel.imagelib.ExifEditor;
import com.quorvel.imagelib.ExifTag;
import com.quorvel.imagelib.ImageLib;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.util.Arrays;

/**
 * What the Java binding adds: the two operations (open, read one tag,
 * close; rewrite through a modify handle) timed from Java through ImageLib's
 * native methods, and the same handle-layer calls timed in C++ in the same
 * JVM, in interleaved rounds after a warm-up.
 *
 * <p>Arguments: the rounds, the work folder, then label and path pairs of the
 * photos to read; the rewrite runs on copies of the first and last photo.
 */
public final class ImageLibBench {
    private static final int ORIENTATION = 0x0112;
    private static int sink;

    private ImageLibBench() {}

    private static long readJava(String path, int n) {
        long start = System.nanoTime();
        for (int i = 0; i < n; i++) {
            int handle = ImageLib.readExifDataBegin(path);
            if (handle == 0) {
                throw new IllegalStateException("readExifDataBegin failed on " + path);
            }
            sink += ImageLib.getExifTagInt(handle, 0, ORIENTATION);
            ImageLib.readExifDataEnd(handle);
        }
        return System.nanoTime() - start;
    }

    private static long getIntJava(int handle, int n) {
        long start = System.nanoTime();
        for (int i = 0; i < n; i++) {
            sink += ImageLib.getExifTagInt(handle, 0, ORIENTATION);
        }
        return System.nanoTime() - start;
    }

    private static long rewriteJava(String path, int value) {
        long start = System.nanoTime();
        int handle = ImageLib.modifyExifDataBegin(path);
        if (handle == 0 || ImageLib.setExifTagInt(handle, 0, ORIENTATION, value) != 0
                || ImageLib.modifyExifDataEnd(handle, path) != 0) {
            throw new IllegalStateException("rewrite failed on " + path);
        }
        return System.nanoTime() - start;
    }

    // ExifEditor's edits: open, change, commit, close, as an app makes them.
    private static long editorOrientation(String path, int value) throws Exception {
        long start = System.nanoTime();
        try (ExifEditor editor = ExifEditor.open(path)) {
            editor.set(ExifTag.ORIENTATION, value);
            editor.commit();
        }
        return System.nanoTime() - start;
    }

    private static long editorAddGps(String path) throws Exception {
        long start = System.nanoTime();
        try (ExifEditor editor = ExifEditor.open(path)) {
            editor.setLatLong(48.858222, 2.2945);
            editor.commit();
        }
        return System.nanoTime() - start;
    }

    private static long editorRemoveGps(String path) throws Exception {
        long start = System.nanoTime();
        try (ExifEditor editor = ExifEditor.open(path)) {
            editor.remove(ExifTag.GPS_LATITUDE_REF);
            editor.remove(ExifTag.GPS_LATITUDE);
            editor.remove(ExifTag.GPS_LONGITUDE_REF);
            editor.remove(ExifTag.GPS_LONGITUDE);
            editor.commit();
        }
        return System.nanoTime() - start;
    }

    // The whole rewrite: an edit that grows the camera's block (a copy of
    // the photo made untimed before each).
    private static long editorWhole(Path camera, Path copy) throws Exception {
        Files.copy(camera, copy, StandardCopyOption.REPLACE_EXISTING);
        NativeLoops.sync();
        long start = System.nanoTime();
        try (ExifEditor editor = ExifEditor.open(copy.toString())) {
            editor.set(ExifTag.IMAGE_DESCRIPTION, "a description that the camera's block has no room for");
            editor.commit();
        }
        return System.nanoTime() - start;
    }

    // Where the first APP1's payload begins: the bare patch writes a byte there.
    private static long exifByteOf(Path photo) throws Exception {
        byte[] head = new byte[1 << 16];
        try (java.io.InputStream in = Files.newInputStream(photo)) {
            int n = in.readNBytes(head, 0, head.length);
            int at = 2;
            while (at + 4 <= n && (head[at + 1] & 0xFF) != 0xE1) {
                at += 2 + (((head[at + 2] & 0xFF) << 8) | (head[at + 3] & 0xFF));
            }
            return at + 4 + 20;  // inside the IFD0 of the block
        }
    }

    private static void editorBench(int rounds, Path work, String label, String source) throws Exception {
        Path camera = Paths.get(source);
        Path edited = work.resolve("editor-" + camera.getFileName());
        Path bare = work.resolve("bare-" + camera.getFileName());
        Path whole = work.resolve("whole-" + camera.getFileName());
        Files.copy(camera, edited, StandardCopyOption.REPLACE_EXISTING);
        Files.copy(camera, bare, StandardCopyOption.REPLACE_EXISTING);
        // Untimed: the first edit that adds a GPS position grows the block
        // and reserves room; the next ones go into it. Warm-up of the JIT.
        for (int w = 0; w < 20; w++) {
            editorAddGps(edited.toString());
            editorRemoveGps(edited.toString());
            editorOrientation(edited.toString(), 1 + w % 2 * 2);
        }
        long at = exifByteOf(bare);
        double[][] t = new double[5][rounds];
        for (int r = 0; r < rounds; r++) {
            for (int k = 0; k < 5; k++) {
                int m = (r + k) % 5;
                NativeLoops.sync();
                switch (m) {
                    case 0: t[0][r] = check(NativeLoops.barePatch(bare.toString(), at)); break;
                    case 1: t[1][r] = editorOrientation(edited.toString(), r % 2 == 0 ? 3 : 1); break;
                    case 2:
                        t[2][r] = editorAddGps(edited.toString());
                        NativeLoops.sync();
                        t[3][r] = editorRemoveGps(edited.toString());
                        break;
                    case 3: t[4][r] = editorWhole(camera, whole); break;
                    default: break;
                }
            }
        }
        double b = median(t[0]);
        System.out.printf("| %s | %.3f | %.3f | %.3f | %.3f | %.2f | %.2f | %.2f | %.2f |%n", label, b / 1e6,
                median(t[1]) / 1e6, median(t[2]) / 1e6, median(t[3]) / 1e6, median(t[4]) / 1e6,
                median(t[1]) / b, median(t[2]) / b, median(t[3]) / b);
        Files.deleteIfExists(edited);
        Files.deleteIfExists(bare);
        Files.deleteIfExists(whole);
    }

    private static long check(long nanos) {
        if (nanos < 0) {
            throw new IllegalStateException("a native loop failed");
        }
        return nanos;
    }

    private static double median(double[] values) {
        double[] s = values.clone();
        Arrays.sort(s);
        int n = s.length;
        return n % 2 == 1 ? s[n / 2] : (s[n / 2 - 1] + s[n / 2]) / 2;
    }

    public static void main(String[] args) throws Exception {
        int rounds = Integer.parseInt(args[0]);
        Path work = Paths.get(args[1]);
        Files.createDirectories(work);
        int photos = (args.length - 2) / 2;
        String[] labels = new String[photos];
        String[] paths = new String[photos];
        for (int i = 0; i < photos; i++) {
            labels[i] = args[2 + 2 * i];
            paths[i] = args[3 + 2 * i];
        }

        // Warm-up: the JIT compiles the loops, the libraries are loaded.
        for (int w = 0; w < 5; w++) {
            readJava(paths[0], 2000);
            check(NativeLoops.read(paths[0], 2000));
            check(NativeLoops.libexif(paths[0], 2000));
        }

        int samples = rounds * 2 + 1;
        int batch = 500;
        System.out.printf("Open, read one tag, close from Java (%s), median of %d interleaved batches"
                + " of %d.%n%n", System.getProperty("java.vm.name") + " "
                + System.getProperty("java.version"), samples, batch);
        System.out.println("| photo | Java us | native, same JVM us | libexif load+free us"
                + " | Java - native us | Java / native | Java / libexif |");
        System.out.println("|---|---|---|---|---|---|---|");
        for (int p = 0; p < photos; p++) {
            double[] java = new double[samples];
            double[] cpp = new double[samples];
            double[] floor = new double[samples];
            for (int s = 0; s < samples; s++) {
                for (int k = 0; k < 3; k++) {
                    switch ((s + k) % 3) {
                        case 0: java[s] = readJava(paths[p], batch) / (double) batch; break;
                        case 1: cpp[s] = check(NativeLoops.read(paths[p], batch)) / (double) batch; break;
                        default: floor[s] = check(NativeLoops.libexif(paths[p], batch)) / (double) batch;
                    }
                }
            }
            double j = median(java), c = median(cpp), f = median(floor);
            System.out.printf("| %s | %.2f | %.2f | %.2f | %.2f | %.3f | %.3f |%n", labels[p],
                    j / 1e3, c / 1e3, f / 1e3, (j - c) / 1e3, j / c, j / f);
        }

        // One native call alone: the cost of crossing the binding.
        int handle = ImageLib.readExifDataBegin(paths[0]);
        int calls = 200_000;
        for (int w = 0; w < 5; w++) {
            getIntJava(handle, calls);
            check(NativeLoops.getInt(handle, calls));
        }
        double[] javaCall = new double[samples];
        double[] cppCall = new double[samples];
        for (int s = 0; s < samples; s++) {
            if (s % 2 == 0) {
                javaCall[s] = getIntJava(handle, calls) / (double) calls;
                cppCall[s] = check(NativeLoops.getInt(handle, calls)) / (double) calls;
            } else {
                cppCall[s] = check(NativeLoops.getInt(handle, calls)) / (double) calls;
                javaCall[s] = getIntJava(handle, calls) / (double) calls;
            }
        }
        ImageLib.readExifDataEnd(handle);
        double jc = median(javaCall), cc = median(cppCall);
        System.out.printf("%nOne getExifTagInt on an open handle, median of %d interleaved batches"
                + " of %d calls.%n%n", samples, calls);
        System.out.println("| call | Java ns | native, same JVM ns | Java - native ns |");
        System.out.println("|---|---|---|---|");
        System.out.printf("| getExifTagInt | %.1f | %.1f | %.1f |%n", jc, cc, jc - cc);

        System.out.printf("%nRewrite through a modify handle (Begin, setExifTagInt, End) from Java,"
                + " median of %d interleaved rounds, sync() before each.%n%n", rounds);
        System.out.println("| photo | Java ms | native, same JVM ms | Java - native ms | Java / native |");
        System.out.println("|---|---|---|---|---|");
        int[] which = photos > 1 ? new int[] {0, photos - 1} : new int[] {0};
        for (int p : which) {
            Path javaCopy = work.resolve("java-" + Paths.get(paths[p]).getFileName());
            Path cppCopy = work.resolve("jni-native-" + Paths.get(paths[p]).getFileName());
            Files.copy(Paths.get(paths[p]), javaCopy, StandardCopyOption.REPLACE_EXISTING);
            Files.copy(Paths.get(paths[p]), cppCopy, StandardCopyOption.REPLACE_EXISTING);
            // Untimed: the first rewrite leaves the thumbnail out, later ones keep that form.
            for (int w = 0; w < 3; w++) {
                rewriteJava(javaCopy.toString(), 3);
                check(NativeLoops.rewrite(cppCopy.toString(), 3));
            }
            double[] java = new double[rounds];
            double[] cpp = new double[rounds];
            for (int r = 0; r < rounds; r++) {
                int value = r % 2 == 0 ? 1 : 3;
                for (int k = 0; k < 2; k++) {
                    NativeLoops.sync();
                    if ((r + k) % 2 == 0) {
                        java[r] = rewriteJava(javaCopy.toString(), value);
                    } else {
                        cpp[r] = check(NativeLoops.rewrite(cppCopy.toString(), value));
                    }
                }
            }
            double j = median(java), c = median(cpp);
            System.out.printf("| %s | %.2f | %.2f | %.3f | %.3f |%n", labels[p], j / 1e6, c / 1e6,
                    (j - c) / 1e6, j / c);
            Files.delete(javaCopy);
            Files.delete(cppCopy);
        }
        System.out.printf("%nExifEditor (open, change, commit, close) from Java, on a photo that an earlier"
                + " edit gave room, against the bare one-byte patch (C, same JVM) and the whole rewrite"
                + " (an edit that grows the camera's block); median of %d interleaved rounds, sync() before"
                + " each.%n%n", rounds);
        System.out.println("| photo | bare patch ms | Orientation ms | add GPS ms | remove GPS ms | whole rewrite ms"
                + " | Orientation / bare | add GPS / bare | remove GPS / bare |");
        System.out.println("|---|---|---|---|---|---|---|---|---|");
        for (int p : which) {
            editorBench(rounds, work, labels[p], paths[p]);
        }
        if (sink == 42) {
            System.out.println();
        }
    }
}
