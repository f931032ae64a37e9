package com.quorvel.imagelib;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.concurrent.ExecutorService;
import java.util.concurrent.Executors;
import java.util.concurrent.Future;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicBoolean;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/** Readers and editors that app code forgets to close, freed by the garbage collector. */
class HandleCleanupTest {
    static final String[] PHOTOS = {"Canon_40D.jpg", "Nikon_D70.jpg", "Fujifilm_FinePix_E500.jpg", "xmp_BlueSquare.jpg"};

    @TempDir Path dir;

    @BeforeEach
    void start() throws InterruptedException {
        Handles.awaitAllEnded();
        LogCapture.install();
    }

    /**
     * Opens readers and editors and drops them, some closed, some committed, most left open;
     * returns the handle of every one. Runs in its own frame, so no local keeps one reachable.
     */
    static List<Integer> openAndDrop(List<Path> photos, Path committed, int count) throws IOException {
        List<Integer> handles = new ArrayList<>();
        for (int i = 0; i < count; i++) {
            Path photo = photos.get(i % photos.size());
            ExifReader reader = ExifReader.open(photo.toString());
            assertNotEquals(null, reader.getString(ExifTag.SOFTWARE));
            handles.add(reader.handleValue());

            ExifEditor editor = i % 2 == 0 ? ExifEditor.open(photo.toString()) : ExifEditor.empty();
            editor.set(ExifTag.ORIENTATION, 1 + i % 8);
            handles.add(editor.handleValue());

            // Every tenth one ended by the app before the collector finds it.
            if (i % 10 == 3) {
                reader.close();
                editor.close();
            } else if (i % 10 == 7) {
                editor.commit(committed.toString());
            }
        }
        return handles;
    }

    @Test
    void readersAndEditorsLeftToTheCollectorAreEachFreedOnceAndWriteNothing() throws Exception {
        List<Path> photos = new ArrayList<>();
        List<byte[]> bytes = new ArrayList<>();
        for (String name : PHOTOS) {
            Path photo = TestFiles.copyOf(name, dir);
            photos.add(photo);
            bytes.add(Files.readAllBytes(photo));
        }
        Path committed = TestFiles.copyOf("exif-org_kodak-dc210.jpg", dir);
        int count = 300;

        List<Integer> handles = openAndDrop(photos, committed, count);
        assertEquals(2 * count, handles.size());
        assertEquals(2 * count, new HashSet<>(handles).size(), "every handle distinct");

        Handles.awaitAllEnded();
        assertEquals(List.of(), LogCapture.take().stream().filter(l -> l.priority() >= 5).toList(),
                "no handle was ended twice, nothing failed");
        Handles.assertRefused(handles);
        for (int i = 0; i < photos.size(); i++) {
            assertArrayEquals(bytes.get(i), Files.readAllBytes(photos.get(i)),
                    "an editor freed by the collector wrote nothing into " + photos.get(i));
        }
        // The last committed editor (i % 10 == 7, odd, so from empty()) wrote only its Orientation.
        int last = 297;
        try (ExifReader exif = ExifReader.open(committed.toString())) {
            assertEquals(1 + last % 8, exif.getInt(ExifTag.ORIENTATION));
            assertEquals(null, exif.getString(ExifTag.MAKE));
        }
    }

    @Test
    void callsOnUnclosedOwnersRunWhileTheCollectorFreesThem() throws Exception {
        Path canon = TestFiles.corpusPhoto("Canon_40D.jpg");
        int threads = 4;
        int rounds = 250;
        AtomicBoolean done = new AtomicBoolean();
        Thread collector = new Thread(() -> {
            while (!done.get()) {
                System.gc();
                try {
                    Thread.sleep(2);
                } catch (InterruptedException e) {
                    return;
                }
            }
        });
        collector.setDaemon(true);
        collector.start();
        ExecutorService pool = Executors.newFixedThreadPool(threads);
        List<Future<?>> results = new ArrayList<>();
        try {
            for (int t = 0; t < threads; t++) {
                Path own = TestFiles.copyOf("Nikon_D70.jpg", Files.createDirectory(dir.resolve("t" + t)));
                byte[] ownBytes = Files.readAllBytes(own);
                results.add(pool.submit(() -> {
                    // Rounds until 250 are made or, past the first 20, two minutes have
                    // gone: under an emulator on a loaded machine a round takes far longer,
                    // and the collector has run between the calls many times by then.
                    long stopAt = System.nanoTime() + TimeUnit.SECONDS.toNanos(120);
                    for (int r = 0; r < rounds && (r < 20 || System.nanoTime() < stopAt); r++) {
                        // The owner is unreachable as soon as the native call has its handle.
                        assertEquals("Canon", ExifReader.open(canon.toString()).getString(ExifTag.MAKE));
                        assertEquals(100, ExifReader.open(canon.toString()).getInt(ExifTag.ISO));
                        assertEquals("71/10", ExifReader.open(canon.toString()).getAttribute(ExifTag.F_NUMBER));
                        assertEquals(1378, ExifReader.open(canon.toString()).getThumbnailBytes().length);
                        assertTrue(ExifReader.open(canon.toString()).tags().size() > 40);
                        ExifEditor.open(own.toString()).set(ExifTag.ORIENTATION, 1 + r % 8);
                        ExifEditor.open(own.toString()).setLatLong(1 + r % 80, 2);
                        ExifEditor.open(own.toString()).rotate(90);
                    }
                    assertArrayEquals(ownBytes, Files.readAllBytes(own));
                    return null;
                }));
            }
            pool.shutdown();
            assertTrue(pool.awaitTermination(480, TimeUnit.SECONDS));
            for (Future<?> f : results) {
                f.get();
            }
        } finally {
            done.set(true);
            collector.join();
        }
        Handles.awaitAllEnded();
        assertEquals(List.of(), LogCapture.take().stream().filter(l -> l.priority() >= 5).toList());
    }
}
