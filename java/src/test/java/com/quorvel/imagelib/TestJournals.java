package com.quorvel.imagelib;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;

/**
 * Journal folders for tests. A journal folder must keep its files across a power cut, so one on
 * tmpfs is refused; the tests' temporary folders may be on tmpfs (the ARM runs put them there),
 * so journal folders go under the folder the build names (imagelib.test.journals), made 0700
 * for this user alone.
 */
final class TestJournals {
    private TestJournals() {}

    /** A fresh, empty journal folder of this user's. */
    static Path newFolder() throws IOException {
        String base = System.getProperty("imagelib.test.journals");
        Path root = Paths.get(base == null || base.isEmpty() ? System.getProperty("java.io.tmpdir") : base);
        Files.createDirectories(root);
        Path dir = Files.createTempDirectory(root, "journals");
        Files.setPosixFilePermissions(dir, PosixFilePermissions.fromString("rwx------"));
        return dir;
    }

    /**
     * The names in dir, sorted. Under the ARM emulator the 32-bit JVM cannot list a folder of
     * some file systems (readdir gives EOVERFLOW); the host's ls lists it then.
     */
    static List<String> names(Path dir) throws IOException {
        try (var files = Files.list(dir)) {
            return files.map(p -> p.getFileName().toString()).sorted().toList();
        } catch (IOException | java.io.UncheckedIOException e) {
            // The error comes at the first entry read, wrapped as unchecked.
            return namesByLs(dir);
        }
    }

    /** Removes the folder when it is empty, as a test that passed leaves it. */
    static void removeIfEmpty(Path dir) {
        try {
            Files.deleteIfExists(dir);
        } catch (IOException e) {
            // Not empty: a failed test's journal stays for whoever looks into it.
        }
    }

    private static List<String> namesByLs(Path dir) throws IOException {
        Process ls = new ProcessBuilder("ls", "-A", dir.toString()).redirectErrorStream(true).start();
        List<String> names = new ArrayList<>();
        for (String line : new String(ls.getInputStream().readAllBytes()).split("\n")) {
            if (!line.isEmpty()) names.add(line);
        }
        try {
            if (!ls.waitFor(60, TimeUnit.SECONDS) || ls.exitValue() != 0) {
                throw new IOException("cannot list " + dir + ": " + names);
            }
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            throw new IOException("cannot list " + dir, e);
        }
        names.sort(null);
        return names;
    }
}
