package com.quorvel.imagelib;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;

/** Outside programs (exiftool, mostly) run by the tests, with what they print. */
final class Tools {
    private Tools() {}

    /** What the command writes to stdout (stderr discarded), given stdin when not null. */
    static byte[] run(byte[] stdin, String... command) throws IOException, InterruptedException {
        Process p = new ProcessBuilder(command).redirectError(ProcessBuilder.Redirect.DISCARD).start();
        if (stdin != null) {
            p.getOutputStream().write(stdin);
        }
        p.getOutputStream().close();
        byte[] out = p.getInputStream().readAllBytes();
        assertTrue(p.waitFor(60, TimeUnit.SECONDS), "timed out: " + String.join(" ", command));
        return out;
    }

    static String text(String... command) throws IOException, InterruptedException {
        return new String(run(null, command), StandardCharsets.UTF_8);
    }

    /** exiftool -j (with the options given) of one file: its one object. */
    @SuppressWarnings("unchecked")
    static Map<String, Object> exiftoolJson(String... optionsAndFile) throws IOException, InterruptedException {
        String[] command = new String[optionsAndFile.length + 2];
        command[0] = "exiftool";
        command[1] = "-j";
        System.arraycopy(optionsAndFile, 0, command, 2, optionsAndFile.length);
        List<Map<String, Object>> files = (List<Map<String, Object>>) Json.parse(text(command));
        return files.get(0);
    }

    /** A FIFO made at path; skips the test where no process can be started (a JVM under emulation). */
    static Path fifo(Path path) throws IOException, InterruptedException {
        Process p;
        try {
            p = new ProcessBuilder("mkfifo", path.toString()).start();
        } catch (IOException e) {
            assumeTrue(false, "cannot start mkfifo here: " + e.getMessage());
            throw e;
        }
        assertTrue(p.waitFor(10, TimeUnit.SECONDS));
        assertEquals(0, p.exitValue());
        return path;
    }
}
