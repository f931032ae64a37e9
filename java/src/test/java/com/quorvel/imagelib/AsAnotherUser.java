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

    /** Whether a JVM can be started as nobody here at all (not under an emulator, say). */
    static boolean available() throws Exception {
        try {
            Process p = new ProcessBuilder(command("-version")).redirectErrorStream(true).start();
            p.getInputStream().readAllBytes();
            return p.waitFor(120, TimeUnit.SECONDS) && p.exitValue() == 0;
        } catch (java.io.IOException e) {
            return false;
        }
    }

    /** What the other user's JVM prints for the arguments; fails when it does not finish well. */
    static String run(String... args) throws Exception {
        List<String> command = command("-Djava.library.path=" + System.getProperty("java.library.path"),
                "-cp", location(ExifReader.class) + File.pathSeparator + location(AsAnotherUser.class),
                AsAnotherUser.class.getName());
        command.addAll(List.of(args));
        Path err = Files.createTempFile("as-nobody", ".err");
        try {
            Process p = new ProcessBuilder(command).redirectError(err.toFile()).start();
            String out = new String(p.getInputStream().readAllBytes()).trim();
            if (!p.waitFor(120, TimeUnit.SECONDS) || p.exitValue() != 0) {
                throw new AssertionError("the JVM as nobody failed: " + command + "\n" + out
                        + "\n" + Files.readString(err));
            }
            return out;
        } finally {
            Files.deleteIfExists(err);
        }
    }

    private static List<String> command(String... javaArgs) {
        List<String> command = new ArrayList<>(List.of("setpriv", "--reuid=nobody", "--regid=nogroup",
                "--clear-groups", Path.of(System.getProperty("java.home"), "bin", "java").toString()));
        command.addAll(List.of(javaArgs));
        return command;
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
