package com.quorvel.imagelib;

import static org.junit.jupiter.api.Assumptions.assumeTrue;

import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.concurrent.TimeUnit;

/** The corpus of real camera photos, and copies of them for tests to change. */
final class TestFiles {
    private TestFiles() {}

    /** The corpus folder; skips the test when IMAGELIB_CORPUS is not set. */
    static Path corpus() {
        String dir = System.getenv("IMAGELIB_CORPUS");
        assumeTrue(dir != null && !dir.isEmpty(), "IMAGELIB_CORPUS not set");
        return Path.of(dir);
    }

    static Path corpusPhoto(String name) {
        Path p = corpus().resolve(name);
        assumeTrue(Files.isRegularFile(p), "corpus photo missing: " + name);
        return p;
    }

    /** Copies a corpus photo into dir, never touching the corpus. */
    static Path copyOf(String name, Path dir) throws IOException {
        Path target = dir.resolve(name);
        Files.copy(corpusPhoto(name), target, StandardCopyOption.REPLACE_EXISTING);
        return target;
    }

    /**
     * What exiftool says of one tag (-n: numbers as stored); null when not installed. Its
     * warnings (such as maker note offsets that moved with the rewritten block) go to stderr and
     * are not part of the answer.
     */
    static String exiftool(Path photo, String tag) throws IOException, InterruptedException {
        Process p;
        try {
            p = new ProcessBuilder("exiftool", "-s3", "-n", "-" + tag, photo.toString())
                    .redirectError(ProcessBuilder.Redirect.DISCARD).start();
        } catch (IOException e) {
            return null;
        }
        String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8).trim();
        assertTrue(p.waitFor(60, TimeUnit.SECONDS));
        return out;
    }
}
