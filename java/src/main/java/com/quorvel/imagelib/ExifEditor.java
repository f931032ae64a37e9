package com.quorvel.imagelib;

import java.io.File;
import java.io.FileDescriptor;
import java.util.Objects;

/**
 * A set of EXIF tags to change and write into a JPEG file, in place.
 *
 * <pre>{@code
 * try (ExifEditor editor = ExifEditor.open(path)) {
 *     editor.set(ExifTag.ORIENTATION, 6);
 *     editor.set(ExifTag.ARTIST, "A. Person");
 *     editor.setLatLong(48.858222, 2.2945);
 *     editor.commit(path); // ExifException when the file was not rewritten
 * }
 * }</pre>
 *
 * <p>{@link #commit(String)} writes the whole set as the file's new EXIF block and ends the
 * editor. An editor closed without a commit writes nothing; one that is never closed is freed,
 * without writing, once it has been garbage collected. An editor may be shared between
 * threads: its calls run one after another. After {@code commit} or {@code close} every call
 * but {@code close} throws {@link IllegalStateException}. A value that a tag cannot hold throws
 * {@link IllegalArgumentException} and leaves the set as it was.
 */
public final class ExifEditor implements AutoCloseable {
    private final NativeHandle handle;
    // Where commit() writes: the path the editor was opened from, or null for a descriptor
    // (the native handle keeps its own) and for an editor opened from no file.
    private final String originPath;
    private final boolean fromDescriptor;

    private ExifEditor(int handle, String description, String originPath, boolean fromDescriptor) {
        this.handle = new NativeHandle(this, handle, description);
        this.originPath = originPath;
        this.fromDescriptor = fromDescriptor;
    }

    /**
     * The folder where a commit through a descriptor keeps its journal: the complete new file,
     * written there and synced before the photo changes, so that the photo is never left half
     * written. Every open through a descriptor looks there for the journal of a commit that was
     * cut short and finishes it. Needs room for the whole photo. Until set, java.io.tmpdir: on
     * Android the app's cache, which the system may clear; a folder under the app's files
     * ({@code context.getFilesDir()}) keeps a journal until it is finished. null goes back to
     * java.io.tmpdir.
     */
    public static void setJournalDirectory(File dir) {
        JournalDirectory.set(dir);
    }

    /**
     * An editor holding the EXIF tags of the file at path, or none when the file has no EXIF
     * data, does not exist, or path is empty.
     *
     * @throws ExifException when something that is not a regular file stands at path (a
     *     folder, a FIFO), or the file may not be read: its tags cannot be loaded, and starting
     *     from none would drop them at the commit; {@link ExifException#reason()} says which
     * @throws NullPointerException when path is null
     */
    public static ExifEditor open(String path) throws ExifException {
        Objects.requireNonNull(path, "path");
        if (path.indexOf('\0') >= 0) {
            throw new ExifException(ExifException.Reason.NO_SUCH_FILE, path,
                    "no file can be named by a path holding U+0000: " + path);
        }
        if (path.isEmpty()) {
            // As for a missing file: an editor that starts from no tags.
            return begin(ImageLib.modifyExifDataBegin(null), "ExifEditor (empty path)");
        }
        int handle = ExifNative.openEditor(path);
        if (handle == 0) {
            throw ExifException.fromNative(ExifNative.lastFailure(), path);
        }
        return begin(handle, "ExifEditor of " + path, path, false);
    }

    /**
     * An editor holding the EXIF tags of the JPEG file that fd is open on ({@code
     * ParcelFileDescriptor.getFileDescriptor()}), or none when it has no EXIF data; {@link
     * #commit()} writes into the same file. The descriptor stays the caller's: it is not closed,
     * its file position does not move, and the editor keeps a duplicate of its own, so the
     * caller may close theirs before the commit.
     *
     * @throws ExifException as {@link #open(int)}
     * @throws IllegalArgumentException when fd holds no open descriptor, or one opened for
     *     appending
     * @throws NullPointerException when fd is null
     */
    public static ExifEditor open(FileDescriptor fd) throws ExifException {
        return open(ExifReader.numberOf(fd));
    }

    /**
     * An editor on the JPEG file that the descriptor number fd is open on ({@code
     * ParcelFileDescriptor.getFd()}), as {@link #open(FileDescriptor)}.
     *
     * @throws ExifException when the descriptor is no regular file, may not be read, holds no
     *     JPEG structure, or a commit cut short is pending that it cannot finish; the message
     *     names "descriptor N"
     * @throws IllegalArgumentException when fd is opened for appending
     */
    public static ExifEditor open(int fd) throws ExifException {
        String name = "descriptor " + fd;
        int handle = ExifNative.openEditorFd(fd, JournalDirectory.path());
        if (handle == 0) {
            throw ExifException.fromNative(ExifNative.lastFailure(), name);
        }
        return begin(handle, "ExifEditor of " + name, name, true);
    }

    /** An editor that starts from no tags at all: a commit writes only the tags set. */
    public static ExifEditor empty() {
        return begin(ImageLib.modifyExifDataBegin(null), "ExifEditor (empty)", null, false);
    }

    private static ExifEditor begin(int handle, String description) {
        return begin(handle, description, null, false);
    }

    private static ExifEditor begin(int handle, String description, String originPath,
            boolean fromDescriptor) {
        if (handle == 0) {
            // The native side gives no handle for an empty set only when it cannot allocate one.
            throw new OutOfMemoryError("no EXIF editor could be made: " + description);
        }
        try {
            return new ExifEditor(handle, description, originPath, fromDescriptor);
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
     * {@link ExifTag#of} the native library decides by the entry's format.
     *
     * @throws IllegalArgumentException when the tag cannot hold an integer
     * @throws IllegalStateException when the editor was committed or closed
     */
    public synchronized void set(ExifTag tag, int value) {
        Objects.requireNonNull(tag, "tag");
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
    }

    /**
     * Stores text into an ASCII tag, creating the entry or giving it the room the text needs;
     * the text is written in UTF-8 with its closing NUL.
     *
     * @throws IllegalArgumentException when the tag does not hold text, or text holds U+0000
     * @throws IllegalStateException when the editor was committed or closed
     * @throws NullPointerException when tag or text is null
     */
    public synchronized void set(ExifTag tag, String text) {
        Objects.requireNonNull(tag, "tag");
        Objects.requireNonNull(text, "text");
        int format = formatOf(tag, ExifNative.FORMAT_ASCII);
        if (format != ExifNative.FORMAT_ASCII) {
            throw new IllegalArgumentException(tag + " does not hold text");
        }
        store(tag, NewEntry.ascii(text, tag.toString()));
    }

    /**
     * Stores a number into a RATIONAL or SRATIONAL tag as one fraction whose terms fit in 32
     * bits and keep at least 7 significant digits (7.1 as 71/10).
     *
     * @throws IllegalArgumentException when the tag holds no rational, the value is NaN or
     *     infinite, negative for a RATIONAL tag, or out of the fraction's reach
     * @throws IllegalStateException when the editor was committed or closed
     */
    public synchronized void setDouble(ExifTag tag, double value) {
        Objects.requireNonNull(tag, "tag");
        int format = formatOf(tag, ExifNative.FORMAT_RATIONAL);
        if (format != ExifNative.FORMAT_RATIONAL && format != ExifNative.FORMAT_SRATIONAL) {
            throw new IllegalArgumentException(tag + " does not hold a rational number");
        }
        store(tag, NewEntry.rationals(new double[] {value},
                format == ExifNative.FORMAT_SRATIONAL, tag.toString()));
    }

    /**
     * Stores a GPS position in decimal degrees, south and west negative: GPSLatitudeRef ("N" or
     * "S"), GPSLatitude, GPSLongitudeRef ("E" or "W") and GPSLongitude, whole degrees and
     * minutes with the seconds as a fine fraction.
     *
     * @throws IllegalArgumentException when latitude is not -90 to 90 or longitude not -180 to
     *     180 (NaN neither)
     * @throws IllegalStateException when the editor was committed or closed
     */
    public synchronized void setLatLong(double latitude, double longitude) {
        GpsCoordinates.check(latitude, longitude);
        NewEntry latitudeRef = NewEntry.ascii(latitude < 0 ? "S" : "N", "GPSLatitudeRef");
        NewEntry latitudeDms = NewEntry.rationals(GpsCoordinates.toDms(latitude), false, "GPSLatitude");
        NewEntry longitudeRef = NewEntry.ascii(longitude < 0 ? "W" : "E", "GPSLongitudeRef");
        NewEntry longitudeDms = NewEntry.rationals(GpsCoordinates.toDms(longitude), false, "GPSLongitude");
        storeAll(new ExifTag[] {ExifTag.GPS_LATITUDE_REF, ExifTag.GPS_LATITUDE,
                ExifTag.GPS_LONGITUDE_REF, ExifTag.GPS_LONGITUDE},
                new NewEntry[] {latitudeRef, latitudeDms, longitudeRef, longitudeDms});
    }

    /**
     * Stores a GPS altitude in metres, negative below sea level: GPSAltitudeRef (0 above, 1
     * below) and GPSAltitude.
     *
     * @throws IllegalArgumentException when metres is NaN, infinite or out of a fraction's reach
     * @throws IllegalStateException when the editor was committed or closed
     */
    public synchronized void setAltitude(double metres) {
        NewEntry altitude = NewEntry.rationals(new double[] {Math.abs(metres)}, false, "GPSAltitude");
        NewEntry ref = NewEntry.byteValue(metres < 0 ? 1 : 0);
        storeAll(new ExifTag[] {ExifTag.GPS_ALTITUDE_REF, ExifTag.GPS_ALTITUDE},
                new NewEntry[] {ref, altitude});
    }

    /**
     * Turns the image by degrees (clockwise when positive), a multiple of 90, through
     * Orientation as androidx ExifInterface does: from 1, rotate(90) gives 6. An absent
     * Orientation counts as 1; a value outside 1 to 8 becomes 0 (undefined).
     *
     * @throws IllegalArgumentException when degrees is not a multiple of 90
     * @throws IllegalStateException when the editor was committed or closed
     */
    public synchronized void rotate(int degrees) {
        storeOrientation(Orientation.rotated(orientation(), degrees));
    }

    /**
     * Mirrors the image left to right through Orientation as androidx ExifInterface does: from
     * 1 it gives 2, from 6 it gives 7.
     *
     * @throws IllegalStateException when the editor was committed or closed
     */
    public synchronized void flipHorizontally() {
        storeOrientation(Orientation.flippedHorizontally(orientation()));
    }

    /**
     * Mirrors the image top to bottom through Orientation as androidx ExifInterface does: from
     * 1 it gives 4, from 6 it gives 5.
     *
     * @throws IllegalStateException when the editor was committed or closed
     */
    public synchronized void flipVertically() {
        storeOrientation(Orientation.flippedVertically(orientation()));
    }

    /**
     * Takes the tag out of the set; a tag it lacks is no error.
     *
     * @throws IllegalStateException when the editor was committed or closed
     */
    public synchronized void remove(ExifTag tag) {
        Objects.requireNonNull(tag, "tag");
        int status = handle.removeEntry(tag.ifdSelector(), tag.tag());
        if (status != 0) {
            throw new IllegalStateException(handle.description() + ": " + tag
                    + " could not be removed (status " + status + ")");
        }
    }

    /**
     * Takes the thumbnail out, with IFD1, which describes it; a set without one is no error.
     * Until then a commit keeps the thumbnail as the photo stores it.
     *
     * @throws IllegalStateException when the editor was committed or closed
     */
    public synchronized void removeThumbnail() {
        int status = handle.removeThumbnail();
        if (status != 0) {
            throw new IllegalStateException(handle.description() + ": the thumbnail could not be removed (status "
                    + status + ")");
        }
    }

    /**
     * Writes the set as the new EXIF block of the JPEG file at path, in place, and ends the
     * editor, whether the write succeeded or not. Only what was set or removed changes: the
     * image data, the file's other segments (APP0, every COM, other APP1 segments, in their
     * order), the thumbnail with IFD1 and every stored byte of the EXIF block that no changed
     * entry owns (maker notes, previews) are kept, the EXIF block where it stood.
     *
     * @throws ExifException when the file was not rewritten: {@link ExifException#reason()}
     *     says why (missing, not a regular file, not a JPEG file, no permission, a full disk,
     *     EXIF data too large, another I/O error); the message names the path, and the file is
     *     as it was
     * @throws IllegalStateException when the editor was committed or closed
     * @throws NullPointerException when path is null; the editor then stays open
     */
    public synchronized void commit(String path) throws ExifException {
        Objects.requireNonNull(path, "path");
        int result = handle.commitAndEnd(path);
        if (result != ExifNative.REASON_NONE) {
            throw ExifException.fromNative(result, path);
        }
    }

    /**
     * Writes the set as the new EXIF block of the file the editor was opened from, as {@link
     * #commit(String)} does, and ends the editor: at its path, or through its descriptor. A
     * photo handed over as a descriptor keeps its own file: a change inside one 512-byte
     * sector of the EXIF block is written in place, anything else goes through the journal in
     * the folder of {@link #setJournalDirectory}.
     *
     * @throws ExifException when the file was not rewritten, as for {@link #commit(String)}: a
     *     descriptor open for reading only gives {@link ExifException.Reason#ACCESS_DENIED}; the
     *     file is as it was
     * @throws IllegalArgumentException when the descriptor was switched to appending since the
     *     open; the file is as it was and the editor ended
     * @throws IllegalStateException when the editor was committed or closed, or was opened from
     *     no file ({@link #empty()}, an empty path): {@link #commit(String)} names one; the
     *     editor then stays open
     */
    public synchronized void commit() throws ExifException {
        if (!fromDescriptor) {
            if (originPath == null || originPath.isEmpty()) {
                if (!handle.isLive()) {
                    throw new IllegalStateException(handle.description() + " is closed");
                }
                throw new IllegalStateException(handle.description()
                        + " was opened from no file: commit(path) names the file to write");
            }
            commit(originPath);
            return;
        }
        int result = handle.commitToOriginAndEnd(JournalDirectory.path());
        if (result != ExifNative.REASON_NONE) {
            throw ExifException.fromNative(result, originPath);
        }
    }

    /** Frees an editor that was not committed, writing nothing. Later calls do nothing. */
    @Override
    public synchronized void close() {
        handle.close();
    }

    /** The native handle while the editor is open, 0 after; for tests. */
    synchronized int handleValue() {
        return handle.value();
    }

    private int orientation() {
        EntryValue value = entry(ExifTag.ORIENTATION);
        if (value == null || !value.isInteger() || value.count() == 0) {
            return Orientation.NORMAL;
        }
        return (int) value.integerAt(0);
    }

    private void storeOrientation(int orientation) {
        store(ExifTag.ORIENTATION, NewEntry.shortValue(orientation));
    }

    /**
     * The format the tag holds: the standard's for a tag libexif knows, else that of the entry
     * the set holds, else guess (the native side refuses a format the tag cannot have).
     */
    private int formatOf(ExifTag tag, int guess) {
        int standard = tag.standardFormat();
        if (standard != 0) {
            return standard;
        }
        EntryValue present = entry(tag);
        return present != null ? present.format() : guess;
    }

    private EntryValue entry(ExifTag tag) {
        return EntryValue.parse(handle.getEntry(tag.ifdSelector(), tag.tag()));
    }

    private void store(ExifTag tag, NewEntry entry) {
        storeAll(new ExifTag[] {tag}, new NewEntry[] {entry});
    }

    /**
     * Stores the entries in turn; when the native side refuses one, puts back those stored
     * before it, so that a refused value leaves the set as it was.
     */
    private void storeAll(ExifTag[] tags, NewEntry[] entries) {
        byte[][] before = new byte[tags.length][];
        for (int i = 0; i < tags.length; i++) {
            before[i] = handle.getEntry(tags[i].ifdSelector(), tags[i].tag());
        }
        for (int i = 0; i < tags.length; i++) {
            int status = handle.setEntry(tags[i].ifdSelector(), tags[i].tag(), entries[i].format,
                    entries[i].count, entries[i].data);
            if (status != 0) {
                for (int j = i - 1; j >= 0; j--) {
                    restore(tags[j], before[j]);
                }
                if (status == -1) {
                    throw new IllegalArgumentException(tags[i] + " cannot hold a value of format "
                            + entries[i].format + " with " + entries[i].count + " component(s)");
                }
                throw new IllegalStateException(handle.description() + ": " + tags[i]
                        + " could not be set (status " + status + ")");
            }
        }
    }

    private void restore(ExifTag tag, byte[] before) {
        EntryValue old = EntryValue.parse(before);
        if (old == null) {
            handle.removeEntry(tag.ifdSelector(), tag.tag());
        } else {
            handle.setEntry(tag.ifdSelector(), tag.tag(), old.format(), old.count(), old.data());
        }
    }
}
