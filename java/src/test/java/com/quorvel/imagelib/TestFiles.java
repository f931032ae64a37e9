package com.quorvel.imagelib;

import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;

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
}
