package com.quorvel.imagelib;

import java.io.File;
import java.io.IOException;
import java.lang.ref.Reference;
import java.util.Objects;

/**
 * A set of EXIF tags to change and write into a JPEG file, in place.
 *
 * <pre>{@code
 * try (ExifEditor editor = ExifEditor.open(path)) {
 *     editor.set(ExifTag.ORIENTATION, 6);
 *     editor.commit(path); // throws IOException when the file was not rewritten
 * }
 * }</pre>
 *
 * <p>{@link #commit(String)} writes the whole set as the file's new EXIF block and ends the
 * editor. An editor closed without a commit writes nothing; one that is never closed is freed,
 * without writing, once it has been garbage collected. An editor may be shared between
 * threads: its calls run one after another. After {@code commit} or {@code close} every call
 * but {@code close} throws {@link IllegalStateException}.
 */
public final class ExifEditor implements AutoCloseable {
    private final NativeHandle handle;

    private ExifEditor(int handle, String description) {
        this.handle = new NativeHandle(this, handle, description);
    }

    /**
     * An editor holding the EXIF tags of the file at path, or none when the file has no EXIF
     * data, does not exist, or path is empty.
     *
     * @throws IOException when something that is not a readable file stands at path (a
     *     directory, a file without read permission): its tags cannot be loaded, and starting
     *     from none would drop them at the commit; or when path holds U+0000, which no file
     *     name can
     * @throws NullPointerException when path is null
     */
    public static ExifEditor open(String path) throws IOException {
        Objects.requireNonNull(path, "path");
        if (path.indexOf('\0') >= 0) {
            // The native side opens no handle for such a path.
            throw new IOException("no file can be named by a path holding U+0000: " + path);
        }
        if (path.isEmpty()) {
            // The native side would give a handle without EXIF data for an empty path.
            return begin(null, "ExifEditor (empty path)");
        }
        File file = new File(path);
        if (file.exists() && !(file.isFile() && file.canRead())) {
            throw ExifReader.unusableFile(path);
        }
        return begin(path, "ExifEditor of " + path);
    }

    /** An editor that starts from no tags at all: a commit writes only the tags set. */
    public static ExifEditor empty() {
        return begin(null, "ExifEditor (empty)");
    }

    private static ExifEditor begin(String path, String description) {
        int handle = ImageLib.modifyExifDataBegin(path);
        if (handle == 0) {
            // The native side gives no handle only when it cannot allocate one.
            throw new OutOfMemoryError("no EXIF editor could be made for "
                    + (path == null ? "an empty set" : path));
        }
        try {
            return new ExifEditor(handle, description);
        } catch (RuntimeException | Error e) {
            ImageLib.readExifDataEnd(handle);
            throw e;
        }
    }

    /**
     * Stores value into the tag, adding the tag when the set lacks it. The value goes into the
     * entry's own format: a BYTE entry keeps its low 8 bits, a SHORT entry its low 16 bits, a
     * LONG entry all 32. Only the first component of an entry changes.
     *
     * <p>A tag known to hold text or a rational number ({@link ExifTag#MAKE},
     * {@link ExifTag#GPS_LATITUDE}) is refused before anything changes. For a tag from
     * {@link ExifTag#of} the native library decides by the entry's format; when it refuses a
     * tag that the set lacked, the entry that libexif made for it stays in the set.
     *
     * @throws IllegalArgumentException when the tag cannot hold an integer
     * @throws IllegalStateException when the editor was committed or closed
     */
    public void set(ExifTag tag, int value) {
        Objects.requireNonNull(tag, "tag");
        try {
            if (!tag.mayHoldInteger()) {
                throw new IllegalArgumentException(tag + " cannot hold an integer");
            }
            int status = handle.setInt(tag, value);
            if (status == -1) {
                throw new IllegalArgumentException(tag + " cannot hold an integer");
            }
            if (status != 0) {
                // -3 is only given for a handle without EXIF data, which this layer never opens.
                throw new IllegalStateException(handle.description() + ": " + tag
                        + " could not be set (status " + status + ")");
            }
        } finally {
            Reference.reachabilityFence(this);
        }
    }

    /**
     * Writes the set as the new EXIF block of the JPEG file at path, in place, and ends the
     * editor, whether the write succeeded or not. The image data and the file's other segments
     * are kept; the new block carries no thumbnail, nor the thumbnail's IFD1 (tags set in IFD1
     * are not written).
     *
     * @throws IOException when the file was not rewritten (missing, not a JPEG file, or the
     *     write failed); the message names the path, and the file is as it was
     * @throws IllegalStateException when the editor was committed or closed
     * @throws NullPointerException when path is null; the editor then stays open
     */
    public void commit(String path) throws IOException {
        Objects.requireNonNull(path, "path");
        try {
            int result = handle.writeAndEnd(path);
            if (result != 0) {
                throw new IOException("the EXIF data was not written into "
                        + (path.isEmpty() ? "an empty path" : path));
            }
        } finally {
            Reference.reachabilityFence(this);
        }
    }

    /** Frees an editor that was not committed, writing nothing. Later calls do nothing. */
    @Override
    public void close() {
        try {
            handle.close();
        } finally {
            Reference.reachabilityFence(this);
        }
    }

    /** The native handle while the editor is open, 0 after; for tests. */
    int handleValue() {
        return handle.value();
    }
}
