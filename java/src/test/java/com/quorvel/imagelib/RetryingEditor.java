package com.quorvel.imagelib;

import java.io.BufferedReader;
import java.io.BufferedWriter;
import java.io.File;
import java.io.InputStreamReader;
import java.io.OutputStreamWriter;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.List;
import java.util.concurrent.TimeUnit;

/**
 * One editor, held open by another user's JVM (started through setpriv as nobody) while the
 * test changes the world around it: "RetryingEditor PATH" opens PATH, sets Orientation 6 and
 * ResolutionUnit 3 (a patch of a few bytes); "RetryingEditor PATH grow" sets a long Artist as
 * well, so that the EXIF block grows and the photo is rewritten whole; "RetryingEditor PATH grow
 * JOURNALDIR" does so through a descriptor opened on PATH, with its journal in JOURNALDIR. It
 * then reads commands from its input, one a line: "commit" prints "OK" or the reason and
 * message of the ExifException; "close" closes the editor and prints "closed"; "log" prints
 * what the library logged since the last "log" (the open included), lines joined by " | ".
 */
final class RetryingEditor implements AutoCloseable {
    public static void main(String[] args) throws Exception {
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
        LogCapture.install();
        boolean grow = args.length > 1 && args[1].equals("grow");
        java.io.RandomAccessFile file = null;
        ExifEditor editor;
        if (args.length > 2) {
            ExifEditor.setJournalDirectory(new File(args[2]));
            file = new java.io.RandomAccessFile(args[0], "rw");
            editor = ExifEditor.open(file.getFD());
        } else {
            editor = ExifEditor.open(args[0]);
        }
        editor.set(ExifTag.ORIENTATION, 6);
        editor.set(ExifTag.RESOLUTION_UNIT, 3);
        if (grow) {
            editor.set(ExifTag.ARTIST, "A. Person of a very long name, ".repeat(40));
        }
        System.out.println("opened");
        String line;
        while ((line = in.readLine()) != null) {
            switch (line) {
                case "commit" -> {
                    try {
                        editor.commit();
                        System.out.println("OK");
                    } catch (ExifException e) {
                        System.out.println(e.reason() + "\t" + e.getMessage());
                    } catch (IllegalStateException e) {
                        System.out.println("IllegalStateException\t" + e.getMessage());
                    }
                }
                case "close" -> {
                    editor.close();
                    System.out.println("closed");
                }
                case "log" -> {
                    StringBuilder lines = new StringBuilder();
                    for (LogCapture.Line l : LogCapture.take()) {
                        lines.append(lines.length() == 0 ? "" : " | ").append(l);
                    }
                    System.out.println(lines);
                }
                default -> System.out.println("unknown command " + line);
            }
            System.out.flush();
        }
    }

    private final AsAnotherUser.Staged staged;
    private final Process process;
    private final BufferedReader out;
    private final BufferedWriter commands;

    /**
     * Starts the editor on photo as nobody; it has opened the photo when this returns. Its JVM
     * reads the jars and native libraries from a copy staged for it, as the build's own may lie
     * where only root can enter.
     */
    RetryingEditor(Path photo, String... more) throws Exception {
        staged = AsAnotherUser.Staged.create();
        List<String> command = new java.util.ArrayList<>(List.of("setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                Path.of(System.getProperty("java.home"), "bin", "java").toString(),
                "-Djava.library.path=" + staged.dir(),
                "-cp", staged.classPath(),
                RetryingEditor.class.getName(), photo.toString()));
        command.addAll(List.of(more));
        try {
            process = new ProcessBuilder(command).redirectError(ProcessBuilder.Redirect.INHERIT).start();
        } catch (Exception e) {
            staged.close();
            throw e;
        }
        out = new BufferedReader(new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8));
        commands = new BufferedWriter(new OutputStreamWriter(process.getOutputStream(), StandardCharsets.UTF_8));
        String first = out.readLine();
        if (!"opened".equals(first)) {
            process.destroyForcibly();
            process.waitFor(120, TimeUnit.SECONDS);
            staged.close();
            throw new AssertionError("the editor as nobody did not open " + photo + ": " + first);
        }
    }

    /** What the editor answers to one command. */
    String send(String command) throws Exception {
        commands.write(command);
        commands.newLine();
        commands.flush();
        String answer = out.readLine();
        if (answer == null) {
            throw new AssertionError("the editor as nobody ended before answering " + command);
        }
        return answer;
    }

    @Override
    public void close() throws java.io.IOException {
        commands.close();
        boolean ended;
        try {
            ended = process.waitFor(120, TimeUnit.SECONDS);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
            ended = false;
        }
        if (!ended) {
            process.destroyForcibly();
        }
        staged.close();
        if (!ended) {
            throw new AssertionError("the editor as nobody did not end");
        }
    }
}
