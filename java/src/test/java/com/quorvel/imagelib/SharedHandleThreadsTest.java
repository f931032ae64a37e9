package com.quorvel.imagelib;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.atomic.AtomicInteger;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * Threads that share one raw {@link ImageLib} handle: tag calls running while two other threads
 * end it. The VM must survive every round, each call gives its value or the invalid-handle
 * result, never a value again once it was refused, and exactly one End frees the handle.
 */
class SharedHandleThreadsTest {
    static final int IFD0 = 0;
    static final int MAKE = 0x010F;
    static final int ORIENTATION = 0x0112;
    static final int ROUNDS = 60;
    static final int CALLERS = 3;

    @TempDir Path dir;
    Path photo;

    @BeforeEach
    void photoWithMake() throws Exception {
        LogCapture.install();
        photo = dir.resolve("shared.jpg");
        Files.write(photo, ExifJpegs.withAsciiTags(Map.of(MAKE, "Quorvel".getBytes(StandardCharsets.US_ASCII))));
    }

    /**
     * What one caller saw; the first result that no call may give, or null. A caller calls until
     * it has been refused three times, bounded by time rather than by a count of calls: it gives
     * up only half a minute after both enders have returned, however long a busy machine kept
     * them from running.
     */
    static final class Caller implements Runnable {
        final int handle;
        final CountDownLatch start;
        final AtomicInteger endsReturned;
        int answered;
        int refused;
        String wrong;

        Caller(int handle, CountDownLatch start, AtomicInteger endsReturned) {
            this.handle = handle;
            this.start = start;
            this.endsReturned = endsReturned;
        }

        @Override
        public void run() {
            await(start);
            long giveUpAt = 0;
            boolean endsSeen = false;
            for (int i = 0; refused < 3; i++) {
                if (!endsSeen && endsReturned.get() == 2) {
                    endsSeen = true;
                    giveUpAt = System.nanoTime() + 30_000_000_000L;
                }
                if (endsSeen && System.nanoTime() - giveUpAt > 0) break;
                boolean isRefused;
                switch (i % 3) {
                    case 0: {
                        String make = ImageLib.getExifTagString(handle, IFD0, MAKE);
                        isRefused = make == null;
                        if (!isRefused && !make.equals("Quorvel")) wrong = "Make " + make;
                        break;
                    }
                    case 1: {
                        int value = ImageLib.getExifTagInt(handle, IFD0, ORIENTATION);
                        isRefused = value == -3;
                        if (!isRefused && value != -1 && (value < 1 || value > 8)) {
                            wrong = "Orientation " + value;
                        }
                        break;
                    }
                    default: {
                        int status = ImageLib.setExifTagInt(handle, IFD0, ORIENTATION, i % 8 + 1);
                        isRefused = status == -3;
                        if (!isRefused && status != 0) wrong = "setExifTagInt gave " + status;
                        break;
                    }
                }
                if (isRefused) {
                    refused++;
                } else if (refused > 0) {
                    wrong = "a call succeeded after one was refused";
                } else {
                    answered++;
                }
            }
        }
    }

    static void await(CountDownLatch latch) {
        try {
            latch.await();
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    /** The enders let the callers get going first. */
    static void awaitThenPause(CountDownLatch latch) {
        await(latch);
        try {
            Thread.sleep(1);
        } catch (InterruptedException e) {
            Thread.currentThread().interrupt();
        }
    }

    @Test
    void callsWhileTwoThreadsEndTheHandleNeverCrashAndOneEndFreesIt() throws Exception {
        int answered = 0;
        for (int round = 0; round < ROUNDS; round++) {
            boolean modify = round % 2 == 0;
            int handle = modify ? ImageLib.modifyExifDataBegin(photo.toString())
                                : ImageLib.readExifDataBegin(photo.toString());
            assertNotEquals(0, handle);

            CountDownLatch start = new CountDownLatch(1);
            AtomicInteger endsReturned = new AtomicInteger();
            List<Caller> callers = new ArrayList<>();
            List<Thread> threads = new ArrayList<>();
            for (int c = 0; c < CALLERS; c++) {
                Caller caller = new Caller(handle, start, endsReturned);
                callers.add(caller);
                threads.add(new Thread(caller));
            }
            AtomicInteger readEnd = new AtomicInteger(99);
            AtomicInteger modifyEnd = new AtomicInteger(99);
            threads.add(new Thread(() -> {
                awaitThenPause(start);
                readEnd.set(ImageLib.readExifDataEnd(handle));
                endsReturned.incrementAndGet();
            }));
            threads.add(new Thread(() -> {
                awaitThenPause(start);
                // A null path frees the handle and writes nothing.
                modifyEnd.set(ImageLib.modifyExifDataEnd(handle, null));
                endsReturned.incrementAndGet();
            }));
            threads.forEach(Thread::start);
            start.countDown();
            for (Thread t : threads) {
                t.join();
            }

            for (Caller caller : callers) {
                assertEquals(null, caller.wrong, "round " + round);
                assertEquals(3, caller.refused, "round " + round + ": a caller never saw the end");
                answered += caller.answered;
            }
            boolean readWon = readEnd.get() == 0;
            assertTrue(readWon ? modifyEnd.get() == -3 : readEnd.get() == -3 && modifyEnd.get() == -1,
                    "round " + round + ": readExifDataEnd " + readEnd + ", modifyExifDataEnd " + modifyEnd);
            Handles.assertRefused(handle);
        }
        LogCapture.take();
        System.out.println(ROUNDS + " rounds, " + answered + " calls answered before the end");
    }
}
