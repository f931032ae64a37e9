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

    /**
     * What the other user's JVM prints for the arguments; fails when it does not finish well.
     * That JVM reads its jars and native libraries from a copy staged for it (see {@link Staged}):
     * the build's own may lie where only root can enter (a clone under /root, mode 0700).
     */
    static String run(String... args) throws Exception {
        try (Staged staged = Staged.create()) {
            List<String> command = command("-Djava.library.path=" + staged.dir(),
                    "-cp", staged.classPath(), AsAnotherUser.class.getName());
            command.addAll(List.of(args));
            Path err = staged.dir().resolve("stderr"); // written by this JVM, not the other
            Process p = new ProcessBuilder(command).directory(staged.dir().toFile())
                    .redirectError(err.toFile()).start();
            String out = new String(p.getInputStream().readAllBytes()).trim();
            if (!p.waitFor(120, TimeUnit.SECONDS) || p.exitValue() != 0) {
                throw new AssertionError("the JVM as nobody failed: " + command + "\n" + out
                        + "\n" + Files.readString(err));
            }
            return out;
        }
    }

    /**
     * A fresh folder under the temporary folder that every user may enter and read, holding a
     * copy of the two jars and of every native library on this JVM's library path; removed
     * with all it holds when closed.
     */
    static final class Staged implements AutoCloseable {
        private final Path dir;
        private final List<Path> jars = new ArrayList<>();

        private Staged(Path dir) {
            this.dir = dir;
        }

        static Staged create() throws Exception {
            Path dir = Files.createTempDirectory(Path.of("/tmp"), "as-another-user");
            Staged staged = new Staged(dir);
            try {
                Files.setPosixFilePermissions(dir, PosixFilePermissions.fromString("rwxr-xr-x"));
                staged.jars.add(staged.copy(Path.of(location(ExifReader.class)), "main.jar"));
                staged.jars.add(staged.copy(Path.of(location(AsAnotherUser.class)), "tests.jar"));
                for (String entry : System.getProperty("java.library.path").split(File.pathSeparator)) {
                    staged.copyLibraries(entry);
                }
                return staged;
            } catch (Exception e) {
                staged.close();
                throw e;
            }
        }

        Path dir() {
            return dir;
        }

        String classPath() {
            List<String> paths = new ArrayList<>();
            for (Path jar : jars) paths.add(jar.toString());
            return String.join(File.pathSeparator, paths);
        }

        private void copyLibraries(String entry) throws Exception {
            if (entry.isEmpty() || !Files.isDirectory(Path.of(entry))) return;
            try (var files = Files.list(Path.of(entry))) {
                for (Path lib : (Iterable<Path>) files::iterator) {
                    String name = lib.getFileName().toString();
                    if (name.endsWith(".so") && Files.isRegularFile(lib)
                            && !Files.exists(dir.resolve(name))) {
                        copy(lib, name);
                    }
                }
            }
        }

        private Path copy(Path from, String name) throws Exception {
            Path to = Files.copy(from, dir.resolve(name));
            Files.setPosixFilePermissions(to, PosixFilePermissions.fromString("rw-r--r--"));
            return to;
        }

        @Override
        public void close() throws java.io.IOException {
            try (var files = Files.list(dir)) {
                for (Path f : (Iterable<Path>) files::iterator) Files.delete(f);
            }
            Files.delete(dir);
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
