package com.quorvel.imagelib;

import static com.quorvel.imagelib.LogCapture.imglib;
import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.Collection;
import java.util.Collections;
import java.util.List;

/** What tests of ExifReader and ExifEditor check of the native handles behind them. */
final class Handles {
    static final LogCapture.Line INVALID_HANDLE = imglib(6, "NG - Invalid handle.");

    private Handles() {}

    /**
     * Collects garbage until every handle opened through ExifReader and ExifEditor has been
     * ended; fails after a minute.
     */
    static void awaitAllEnded() throws InterruptedException {
        long deadline = System.nanoTime() + 60_000_000_000L;
        while (NativeHandle.liveCount() != 0 && System.nanoTime() < deadline) {
            System.gc();
            Thread.sleep(10);
        }
        assertEquals(0, NativeHandle.liveCount(), "handles still live after a minute of collections");
    }

    /**
     * Asserts that the native library refuses every one of these handle values: each is asked
     * for a tag and answers -3 with "NG - Invalid handle.". Asking is harmless for a live handle
     * too, so a handle that was not freed shows as a wrong answer, never as a second free.
     */
    static void assertRefused(Collection<Integer> handles) {
        LogCapture.take();
        for (int h : handles) {
            assertEquals(-3, ImageLib.getExifTagInt(h, ExifTag.IFD0, ExifTag.ORIENTATION.tag()),
                    "handle " + h + " is still live");
        }
        assertEquals(Collections.nCopies(handles.size(), INVALID_HANDLE), LogCapture.take());
    }

    static void assertRefused(int handle) {
        assertRefused(List.of(handle));
    }
}
