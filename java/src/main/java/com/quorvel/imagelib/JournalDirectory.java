package com.quorvel.imagelib;

import java.io.File;

/**
 * The folder where a rewrite through a descriptor keeps its journal, and where every open
 * through a descriptor looks for the journal of a rewrite that was cut short. Set with {@link
 * ExifEditor#setJournalDirectory}; java.io.tmpdir until then.
 */
final class JournalDirectory {
    private static volatile File chosen;

    private JournalDirectory() {}

    static void set(File dir) {
        chosen = dir;
    }

    /** The folder's path for the native calls; null when there is none to name. */
    static String path() {
        File dir = chosen;
        if (dir != null) {
            return dir.getPath();
        }
        String tmp = System.getProperty("java.io.tmpdir");
        return tmp == null || tmp.isEmpty() ? null : tmp;
    }
}
