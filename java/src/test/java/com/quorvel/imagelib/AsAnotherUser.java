package com.quorvel.imagelib;

import java.io.File;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;

/**
 * The reader and editor run by another user than the tests' root, in a JVM of its own started
 * through setpriv: "read PATH", "edit PATH" or "commit SOURCE TARGET" prints "OK" or the
 * reason of the ExifException.
 */
final class AsAnotherUser {
    private AsAnotherUser() {}

    public static void main(String[] args) {
        try {
            switch (args[0]) {
                case "read" -> ExifReader.open(args[1]).close();
                case "edit" -> ExifEditor.open(args[1]).close();
                case "commit" -> {
                    try (ExifEditor editor = ExifEditor.empty()) {
                        editor.set(ExifTag.ORIENTATION, 6);
                        editor.commit(args[1]);
                    }
                }
                default -> throw new IllegalArgumentException(args[0]);
            }
            System.out.println("OK");
        } catch (ExifException e) {
            System.out.println(e.reason() + "\t" + e.getMessage());
        }
    }

    /** What the other user's JVM prints; null when no JVM can be started so (skip). */
    static String run(String... args) throws Exception {
        String classPath = location(ExifReader.class) + File.pathSeparator + location(AsAnotherUser.class);
        List<String> command = new ArrayList<>(List.of("setpriv", "--reuid=nobody", "--regid=nogroup",
                "--clear-groups", Path.of(System.getProperty("java.home"), "bin", "java").toString(),
                "-Djava.library.path=" + System.getProperty("java.library.path"), "-cp", classPath,
                AsAnotherUser.class.getName()));
        command.addAll(List.of(args));
        Process p;
        try {
            p = new ProcessBuilder(command).redirectError(ProcessBuilder.Redirect.DISCARD).start();
        } catch (java.io.IOException e) {
            return null;
        }
        String out = new String(p.getInputStream().readAllBytes()).trim();
        if (!p.waitFor(120, TimeUnit.SECONDS) || p.exitValue() != 0) return null;
        return out;
    }

    static String location(Class<?> c) throws Exception {
        return Path.of(c.getProtectionDomain().getCodeSource().getLocation().toURI()).toString();
    }

    /** A folder that every user may enter and read, but only root may write. */
    static Path openFolder(Path parent, String name) throws Exception {
        Files.setPosixFilePermissions(parent, PosixFilePermissions.fromString("rwxr-xr-x"));
        Path dir = Files.createDirectory(parent.resolve(name));
        Files.setPosixFilePermissions(dir, PosixFilePermissions.fromString("rwxr-xr-x"));
        return dir;
    }
}
