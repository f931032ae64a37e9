package com.quorvel.imagelib;

import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;

/** What the library hands to the Android log in this JVM, for assertions. */
final class LogCapture {
    static {
        System.loadLibrary("imagelib_testhooks");
    }

    private LogCapture() {}

    /** One line as the library logged it. */
    record Line(int priority, String tag, String text) {
        @Override
        public String toString() {
            return priority + " " + tag + " " + text;
        }
    }

    static Line imglib(int priority, String text) {
        return new Line(priority, "IMGLIB", text);
    }

    /** Starts capturing (debug lines included) and forgets earlier lines. */
    static native void install();

    private static native byte[] drain();

    /** The lines logged since the last call, in order. */
    static List<Line> take() {
        String all = new String(drain(), StandardCharsets.UTF_8);
        List<Line> lines = new ArrayList<>();
        for (String row : all.split("\n")) {
            if (row.isEmpty()) {
                continue;
            }
            String[] parts = row.split("\t", 3);
            lines.add(new Line(Integer.parseInt(parts[0]), parts[1], parts.length > 2 ? parts[2] : ""));
        }
        return lines;
    }
}
