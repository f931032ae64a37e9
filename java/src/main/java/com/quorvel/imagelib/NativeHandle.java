package com.quorvel.imagelib;

import java.lang.ref.PhantomReference;
import java.lang.ref.Reference;
import java.lang.ref.ReferenceQueue;
import java.util.Collections;
import java.util.HashSet;
import java.util.Set;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * The native handle of one {@link ExifReader} or {@link ExifEditor}, and the one place where
 * the native methods that take it are called.
 *
 * <p>Every call on the handle, and its end, runs while holding this object's lock, so calls
 * come one after another and the handle is never ended while a call on it runs, whichever
 * thread ends it: a {@code close()}, a {@code commit()} or the collector's queue. The handle is
 * ended exactly once: after the end it is 0 and every later call is refused here, before any
 * native method sees it.
 *
 * <p>Forgotten owners are found through a {@link PhantomReference} per owner (Android has
 * {@code java.lang.ref.Cleaner} only from API 33): once the collector has found an owner
 * unreachable, its reference comes onto a queue that a daemon thread waits on, and that every
 * new handle drains as well, so a handle is freed soon even where the thread cannot run. The
 * reference holds this object only, never the owner. Owners make each of their calls inside a
 * block synchronized on themselves, so an owner is still reachable, and its reference not yet
 * queued, while a call on its handle runs.
 */
final class NativeHandle {
    private static final ReferenceQueue<Object> FORGOTTEN = new ReferenceQueue<>();

    /** The references of owners not yet ended: kept here so that each lives until it is queued. */
    private static final Set<OwnerReference> REGISTERED =
            Collections.synchronizedSet(new HashSet<OwnerReference>());

    /** Handles opened through this layer and not yet ended. */
    private static final AtomicInteger LIVE = new AtomicInteger();

    static {
        Thread reaper = new Thread(new Runnable() {
            @Override
            public void run() {
                reapForever();
            }
        }, "imagelib-handle-reaper");
        reaper.setDaemon(true);
        reaper.start();
    }

    /** The reference to one owner; it knows the handle to end, not the owner. */
    private static final class OwnerReference extends PhantomReference<Object> {
        final NativeHandle handle;

        OwnerReference(Object owner, NativeHandle handle) {
            super(owner, FORGOTTEN);
            this.handle = handle;
        }
    }

    private final String description;
    private final OwnerReference reference;
    private int handle; // guarded by this; 0 once ended

    /**
     * Takes a non-zero handle from an open call and watches owner for the collector.
     *
     * @param description names the owner in the message of a call after the end, such as
     *     "ExifReader of /sdcard/a.jpg"
     */
    NativeHandle(Object owner, int handle, String description) {
        if (handle == 0) {
            throw new IllegalArgumentException("no handle");
        }
        endForgotten();
        this.description = description;
        synchronized (this) {
            this.handle = handle;
        }
        LIVE.incrementAndGet();
        this.reference = new OwnerReference(owner, this);
        REGISTERED.add(reference);
    }

    /** Ends the handle of every owner that the collector has queued so far, without waiting. */
    static void endForgotten() {
        Reference<?> queued;
        while ((queued = FORGOTTEN.poll()) != null) {
            endQueued(queued);
        }
    }

    private static void reapForever() {
        while (true) {
            try {
                endQueued(FORGOTTEN.remove());
            } catch (InterruptedException e) {
                // Nobody interrupts this thread on purpose; carry on waiting.
            } catch (RuntimeException e) {
                // endWithoutWriting throws nothing, but the thread must never die.
            }
        }
    }

    private static void endQueued(Reference<?> queued) {
        OwnerReference owner = (OwnerReference) queued;
        owner.handle.endWithoutWriting();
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

    synchronized int setInt(ExifTag tag, int value) {
        return ExifNative.setInt(live(), tag.ifdSelector(), tag.tag(), value);
    }

    synchronized byte[] getEntry(int ifd, int tag) {
        return ExifNative.getEntry(live(), ifd, tag);
    }

    synchronized int[] listTags() {
        return ExifNative.listTags(live());
    }

    synchronized byte[] getThumbnail() {
        return ExifNative.getThumbnail(live());
    }

    synchronized int setEntry(int ifd, int tag, int format, int components, byte[] data) {
        return ExifNative.setEntry(live(), ifd, tag, format, components, data);
    }

    synchronized int removeEntry(int ifd, int tag) {
        return ExifNative.removeEntry(live(), ifd, tag);
    }

    synchronized int byteOrder() {
        return ExifNative.byteOrder(live());
    }

    synchronized long[] valueRange(int ifd, int tag) {
        return ExifNative.valueRange(live(), ifd, tag);
    }

    synchronized byte[] getXmp() {
        return ExifNative.getXmp(live());
    }

    synchronized int setXmp(byte[] packet) {
        return ExifNative.setXmp(live(), packet);
    }

    synchronized int removeThumbnail() {
        return ExifNative.removeThumbnail(live());
    }

    /**
     * Writes the handle's EXIF data into the file at path and ends the handle: the reason it
     * was not written, {@link ExifNative#REASON_NONE} when it was.
     */
    int commitAndEnd(String path) {
        int result;
        synchronized (this) {
            result = ExifNative.commit(live(), path);
            // commit frees a live handle on every path.
            ended();
        }
        return result;
    }

    /**
     * Writes the handle's EXIF data into the file it was opened from (its descriptor) and ends
     * the handle: the reason it was not written, {@link ExifNative#REASON_NONE} when it was.
     */
    int commitToOriginAndEnd(String journalDir) {
        int result;
        synchronized (this) {
            result = ExifNative.commitToOrigin(live(), journalDir);
            // commitToOrigin frees a live handle on every path.
            ended();
        }
        return result;
    }

    /**
     * Writes the handle's EXIF data into the file at path; ends the handle only when it was
     * written, so that a failed commit can be made again. The reason it was not written, {@link
     * ExifNative#REASON_NONE} when it was; detail[0] receives the detail the native side
     * noted, read on this thread right after the call.
     */
    int commitKeepingOnFailure(String path, String[] detail) {
        synchronized (this) {
            int result = ExifNative.commitKeeping(live(), path);
            return endIfWritten(result, detail);
        }
    }

    /** {@link #commitKeepingOnFailure} into the file the handle was opened from (its descriptor). */
    int commitToOriginKeepingOnFailure(String journalDir, String[] detail) {
        synchronized (this) {
            int result = ExifNative.commitToOriginKeeping(live(), journalDir);
            return endIfWritten(result, detail);
        }
    }

    /** Called with the lock held. */
    private int endIfWritten(int result, String[] detail) {
        if (result == ExifNative.REASON_NONE) {
            endWithoutWriting();
        } else {
            detail[0] = ExifNative.lastFailureDetail();
        }
        return result;
    }

    /** Ends the handle without writing anything, unless that was done already. */
    void close() {
        endWithoutWriting();
    }

    /** Ends a live handle without writing anything; does nothing for one ended already. */
    private synchronized void endWithoutWriting() {
        if (handle != 0) {
            // close frees any live handle, read or modify, and writes nothing.
            ExifNative.close(handle);
            ended();
        }
    }

    private int live() {
        if (handle == 0) {
            throw new IllegalStateException(description + " is closed");
        }
        return handle;
    }

    /** Called with the lock held, once per handle. */
    private void ended() {
        handle = 0;
        LIVE.decrementAndGet();
        REGISTERED.remove(reference);
        reference.clear();
    }
}
