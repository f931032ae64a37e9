package com.quorvel.imagelib;

import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;
import static org.junit.jupiter.api.Assumptions.assumeFalse;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;

/** The corpus of real camera photos, and copies of them for tests to change. */
final class TestFiles {
    private TestFiles() {}

    /**
     * The corpus folder: IMAGELIB_CORPUS when set, else the one configured for the build (the
     * project's tests/corpus). A test that needs it is skipped only when the user asked for that
     * with IMAGELIB_SKIP_CORPUS; a folder without every listed photo fails the test.
     */
    static Path corpus() {
        assumeFalse(corpusSkipped(), "IMAGELIB_SKIP_CORPUS is set");
        Path dir = corpusFolder();
        List<String> missing = missingPhotos(dir);
        if (!missing.isEmpty()) {
            fail("corpus " + dir + " lacks " + missing.size() + " listed photo(s): " + missing);
        }
        return dir;
    }

    static Path corpusPhoto(String name) {
        Path p = corpus().resolve(name);
        if (!Files.isRegularFile(p)) fail("corpus photo missing: " + p);
        return p;
    }

    static boolean corpusSkipped() {
        String skip = System.getenv("IMAGELIB_SKIP_CORPUS");
        return skip != null && !skip.isEmpty() && !skip.equals("0");
    }

    static Path corpusFolder() {
        String dir = System.getenv("IMAGELIB_CORPUS");
        if (dir == null || dir.isEmpty()) dir = System.getProperty("imagelib.corpus");
        if (dir == null || dir.isEmpty()) fail("no corpus folder: neither IMAGELIB_CORPUS nor imagelib.corpus is set");
        return Path.of(dir);
    }

    /** The photos every corpus must hold (tests/corpus/photos.txt). */
    static List<String> listedPhotos() throws IOException {
        String list = System.getProperty("imagelib.corpus.list");
        if (list == null || list.isEmpty()) fail("imagelib.corpus.list is not set");
        List<String> names = new ArrayList<>();
        for (String line : Files.readAllLines(Path.of(list), StandardCharsets.UTF_8)) {
            if (!line.isEmpty() && !line.startsWith("#")) names.add(line);
        }
        return names;
    }

    static List<String> missingPhotos(Path dir) {
        List<String> missing = new ArrayList<>();
        try {
            for (String name : listedPhotos()) {
                if (!Files.isRegularFile(dir.resolve(name))) missing.add(name);
            }
        } catch (IOException e) {
            fail("cannot read the list of corpus photos", e);
        }
        return missing;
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
