package com.quorvel.imagelib;

import java.lang.ref.Cleaner;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * The native handle of one {@link ExifReader} or {@link ExifEditor}, and the one place where
 * the native methods that take it are called.
 *
 * <p>Every call on the handle, and its end, runs while holding this object's lock, so calls
 * come one after another and the handle is never ended while a call on it runs, whichever
 * thread ends it: a {@code close()}, a {@code commit()} or the cleaner. The handle is ended
 * exactly once: after the end it is 0 and every later call is refused here, before any native
 * method sees it.
 *
 * <p>The cleaner runs {@link #run()} once the owner has become phantom reachable. That action
 * holds this object only, never the owner. Owners call {@code Reference.reachabilityFence(this)}
 * at the end of every public method, so the owner stays reachable while a call on its handle
 * runs.
 */
final class NativeHandle implements Runnable {
    private static final Cleaner CLEANER = Cleaner.create();

    /** Handles opened through this layer and not yet ended. */
    private static final AtomicInteger LIVE = new AtomicInteger();

    private final String description;
    private final Cleaner.Cleanable cleanable;
    private int handle; // guarded by this; 0 once ended

    /**
     * Takes a non-zero handle from a Begin call and registers owner with the cleaner.
     *
     * @param description names the owner in the message of a call after the end, such as
     *     "ExifReader of /sdcard/a.jpg"
     */
    NativeHandle(Object owner, int handle, String description) {
        if (handle == 0) {
            throw new IllegalArgumentException("no handle");
        }
        this.description = description;
        synchronized (this) {
            this.handle = handle;
        }
        this.cleanable = CLEANER.register(owner, this);
        LIVE.incrementAndGet();
    }

    /** The number of handles opened through this layer and not yet ended. */
    static int liveCount() {
        return LIVE.get();
    }

    /** The handle's value while it is live, 0 once it was ended. */
    synchronized int value() {
        return handle;
    }

    synchronized boolean isLive() {
        return handle != 0;
    }

    String description() {
        return description;
    }

    synchronized String getString(ExifTag tag) {
        return ImageLib.getExifTagString(live(), tag.ifdSelector(), tag.tag());
    }

    synchronized int getInt(ExifTag tag) {
        return ImageLib.getExifTagInt(live(), tag.ifdSelector(), tag.tag());
    }

    synchronized int setInt(ExifTag tag, int value) {
        return ImageLib.setExifTagInt(live(), tag.ifdSelector(), tag.tag(), value);
    }

    /** Writes the handle's EXIF data into the file at path and ends the handle. */
    int writeAndEnd(String path) {
        int result;
        synchronized (this) {
            result = ImageLib.modifyExifDataEnd(live(), path);
            // modifyExifDataEnd frees a live handle on every path.
            ended();
        }
        cleanable.clean(); // unregisters; run() finds nothing left to end
        return result;
    }

    /** Ends the handle without writing anything, unless that was done already. */
    void close() {
        cleanable.clean();
    }

    /** The cleaning action: ends a live handle without writing anything. Runs at most once. */
    @Override
    public synchronized void run() {
        if (handle != 0) {
            // readExifDataEnd frees any live handle, read or modify, and writes nothing.
            ImageLib.readExifDataEnd(handle);
            ended();
        }
    }

    private int live() {
        if (handle == 0) {
            throw new IllegalStateException(description + " is closed");
        }
        return handle;
    }

    private void ended() {
        handle = 0;
        LIVE.decrementAndGet();
    }
}
