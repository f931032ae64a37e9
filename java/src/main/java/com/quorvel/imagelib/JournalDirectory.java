package com.quorvel.imagelib;

import java.io.File;

/**
 * The folder where a rewrite into a photo's own file keeps its journal (a rewrite through a
 * descriptor, or by path where a rename cannot replace the photo). Set with {@link
 * ExifEditor#setJournalDirectory}; until then the library's per-user default.
 */
final class JournalDirectory {
    private static volatile File chosen;

    private JournalDirectory() {}

    /** False when the folder's name cannot name a folder (it holds U+0000): nothing changes. */
    static boolean set(File dir) {
        if (!ExifNative.setJournalFolder(dir == null ? null : dir.getPath())) {
            return false;
        }
        chosen = dir;
        return true;
    }

    /** The folder's path for the native calls; null for the library's own choice. */
    static String path() {
        File dir = chosen;
        return dir == null ? null : dir.getPath();
    }
}
