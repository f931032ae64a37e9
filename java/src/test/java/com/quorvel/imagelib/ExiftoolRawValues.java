package com.quorvel.imagelib;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.nio.file.Path;
import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.Deque;
import java.util.List;
import java.util.regex.Matcher;
import java.util.regex.Pattern;

/**
 * The stored bytes of every entry of the five EXIF IFDs as exiftool's verbose dump (-v5) shows
 * them: exiftool's type name, the file offset of the value and its bytes as the file holds
 * them. (exiftool -b prints numbers as numbers; the dump is its view of the raw bytes.)
 */
final class ExiftoolRawValues {
    record Value(int selector, int tag, String type, int count, long offset, byte[] bytes) {
        ExifTag exifTag() {
            return ExifTag.of(selector, tag);
        }
    }

    private static final Pattern DIRECTORY = Pattern.compile("^\\s*((?:\\| )*)\\+ \\[(\\w+) directory");
    private static final Pattern TAG = Pattern.compile(
            "^\\s*((?:\\| )*)\\s*- Tag 0x([0-9a-f]{4}) \\((\\d+) bytes, (\\w+)\\[(\\d+)\\]\\):");
    private static final Pattern HEX = Pattern.compile("^\\s*(?:\\| )*\\s*([0-9a-f]{4,8}): ((?:[0-9a-f]{2} )*[0-9a-f]{2})");

    private ExiftoolRawValues() {}

    static List<Value> of(Path photo) throws IOException, InterruptedException {
        String[] lines = Tools.text("exiftool", "-v5", photo.toString()).split("\n");
        List<Value> values = new ArrayList<>();
        Deque<String> directories = new ArrayDeque<>(); // by depth
        for (int i = 0; i < lines.length; i++) {
            Matcher d = DIRECTORY.matcher(lines[i]);
            if (d.find()) {
                int depth = bars(d.group(1));
                while (directories.size() > depth) directories.pop();
                directories.push(d.group(2));
                continue;
            }
            Matcher t = TAG.matcher(lines[i]);
            if (!t.find()) continue;
            int depth = bars(t.group(1)) - 1;
            while (directories.size() > depth + 1) directories.pop();
            if (depth < 0 || directories.size() != depth + 1) continue;
            int selector = Exiftool.selectorOf(directories.peek());
            if (selector < 0) continue;
            ByteArrayOutputStream bytes = new ByteArrayOutputStream();
            long offset = -1;
            int j = i + 1;
            for (; j < lines.length; j++) {
                Matcher h = HEX.matcher(lines[j]);
                if (!h.find()) break;
                if (offset < 0) offset = Long.parseLong(h.group(1), 16);
                for (String b : h.group(2).split(" ")) bytes.write(Integer.parseInt(b, 16));
            }
            i = j - 1;
            int length = Integer.parseInt(t.group(3));
            if (bytes.size() != length) continue; // a value exiftool did not dump whole
            values.add(new Value(selector, Integer.parseInt(t.group(2), 16), t.group(4),
                    Integer.parseInt(t.group(5)), offset, bytes.toByteArray()));
        }
        return values;
    }

    private static int bars(String prefix) {
        return prefix.length() / 2;
    }
}
