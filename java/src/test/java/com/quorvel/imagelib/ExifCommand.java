package com.quorvel.imagelib;

import java.io.IOException;
import java.nio.file.Path;
import java.util.Arrays;
import java.util.concurrent.TimeUnit;

/** libexif's own command-line tool, `exif`, as an outside view of a photo's tags. */
final class ExifCommand {
    private ExifCommand() {}

    static boolean available() {
        try {
            Process p = new ProcessBuilder("exif", "--version")
                    .redirectErrorStream(true).redirectOutput(ProcessBuilder.Redirect.DISCARD).start();
            return p.waitFor(30, TimeUnit.SECONDS) && p.exitValue() == 0;
        } catch (IOException | InterruptedException e) {
            return false;
        }
    }

    /**
     * The value that `exif` prints for one tag of one IFD ("0", "1", "EXIF", "GPS",
     * "Interoperability"), as its bytes without the closing newline; null when the IFD does not
     * hold the tag.
     */
    static byte[] value(Path photo, String ifd, int tag) throws IOException, InterruptedException {
        ProcessBuilder pb = new ProcessBuilder("exif", "-m", "-t", String.format("0x%04x", tag),
                "--ifd=" + ifd, photo.toString());
        // libexif's texts in English, as the library renders them in the tests.
        pb.environment().put("LC_ALL", "C");
        pb.redirectError(ProcessBuilder.Redirect.DISCARD);
        Process p = pb.start();
        byte[] out = p.getInputStream().readAllBytes();
        if (!p.waitFor(60, TimeUnit.SECONDS)) {
            p.destroy();
            throw new IOException("exif did not finish");
        }
        if (p.exitValue() != 0) {
            return null;
        }
        int end = out.length;
        if (end > 0 && out[end - 1] == '\n') {
            end--;
        }
        return Arrays.copyOf(out, end);
    }
}
