package com.quorvel.imagelib;

import java.io.File;
import java.io.FileNotFoundException;
import java.io.IOException;
import java.lang.ref.Reference;
import java.util.Objects;

/**
 * The EXIF tags of one JPEG file, loaded once by {@link #open(String)} and read one by one.
 *
 * <pre>{@code
 * try (ExifReader exif = ExifReader.open(path)) {
 *     String model = exif.getString(ExifTag.MODEL);         // null when absent
 *     Integer orientation = exif.getInt(ExifTag.ORIENTATION); // null when absent
 * }
 * }</pre>
 *
 * <p>A reader holds a native handle until {@link #close()}; one that is never closed is freed
 * once it has been garbage collected. A reader may be shared between threads: its calls run one
 * after another. After {@code close()} every read throws {@link IllegalStateException}.
 */
public final class ExifReader implements AutoCloseable {
    private final NativeHandle handle;

    private ExifReader(String path, int handle) {
        this.handle = new NativeHandle(this, handle, "ExifReader of " + path);
    }

    /**
     * Loads the EXIF data of the JPEG file at path.
     *
     * @throws FileNotFoundException when there is no file at path (or path is empty)
     * @throws IOException when the file cannot be read or holds no EXIF data; the message names
     *     the path
     * @throws NullPointerException when path is null
     */
    public static ExifReader open(String path) throws IOException {
        Objects.requireNonNull(path, "path");
        if (path.isEmpty()) {
            // The native side would open a handle without EXIF data for it.
            throw new FileNotFoundException("no such file: the path is empty");
        }
        int handle = ImageLib.readExifDataBegin(path);
        if (handle == 0) {
            throw whyNotOpened(path);
        }
        try {
            return new ExifReader(path, handle);
        } catch (RuntimeException | Error e) {
            ImageLib.readExifDataEnd(handle);
            throw e;
        }
    }

    /** The reason that no EXIF data could be loaded from the file at path. */
    static IOException whyNotOpened(String path) {
        IOException unusable = unusableFile(path);
        return unusable != null ? unusable : new IOException("no EXIF data in " + path);
    }

    /** Why the file at path cannot be read at all, or null when it can be. */
    static IOException unusableFile(String path) {
        File file = new File(path);
        if (!file.exists()) {
            return new FileNotFoundException("no such file: " + path);
        }
        if (!file.isFile()) {
            return new IOException("not a file: " + path);
        }
        if (!file.canRead()) {
            return new IOException("cannot read " + path);
        }
        return null;
    }

    /**
     * The tag's value as text, for ASCII, RATIONAL and SRATIONAL entries, as libexif renders it
     * ("Canon", "1/160", "f/7.1", "35.0 mm"): at most 24 characters, ExposureTime without its
     * " sec." and ExposureBiasValue without its " EV".
     *
     * @return the text, or null when the tag is absent or holds another kind of value
     * @throws IllegalStateException when the reader was closed
     */
    public String getString(ExifTag tag) {
        Objects.requireNonNull(tag, "tag");
        try {
            return handle.getString(tag);
        } finally {
            Reference.reachabilityFence(this);
        }
    }

    /**
     * The tag's first value as an integer, for BYTE, SHORT and LONG entries and their signed
     * forms: a BYTE or SBYTE as 0 to 255, a SHORT or SSHORT as 0 to 65535, a LONG or SLONG as
     * its 32 bits (so a LONG of 2^31 or more comes back negative).
     *
     * <p>A LONG or SLONG whose 32 bits are all ones (SLONG -1) reads as null: the native
     * library returns -1 for it, as for an absent tag, and nothing tells the two apart. Every
     * other value, -3 included, comes back as it is stored.
     *
     * @return the value, or null when the tag is absent or does not hold an integer
     * @throws IllegalStateException when the reader was closed
     */
    public Integer getInt(ExifTag tag) {
        Objects.requireNonNull(tag, "tag");
        try {
            // The handle is live and holds EXIF data, so -1 is the only value that can stand
            // for a failure; -3 (invalid handle) cannot occur and is a stored value.
            int value = handle.getInt(tag);
            return value == -1 ? null : value;
        } finally {
            Reference.reachabilityFence(this);
        }
    }

    /** Frees the native handle. Later calls of {@code close()} do nothing. */
    @Override
    public void close() {
        try {
            handle.close();
        } finally {
            Reference.reachabilityFence(this);
        }
    }

    /** The native handle while the reader is open, 0 after; for tests. */
    int handleValue() {
        return handle.value();
    }
}
