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
 * editor. A commit that fails leaves the editor open with its set, so that it can be committed
 * again once the cause is fixed; see {@link #commit(String)}. An editor closed without a
 * commit writes nothing; one that is never closed is freed, without writing, once it has been
 * garbage collected. An editor may be shared between threads: its calls run one after
 * another. After a successful {@code commit}, or {@code close}, every call but {@code close}
 * throws {@link IllegalStateException}. A value that a tag cannot hold throws {@link
 * IllegalArgumentException} and leaves the set as it was: every setter, however it takes the
 * value (an int, text, rationals, bytes, a date, a GPS fix, a turn of Orientation), is held to
 * the same rules of formats, counts, listed values and patterns.
 */
public final class ExifEditor implements AutoCloseable {
    private static final ExifTag SENSITIVITY_TYPE = ExifTag.of(ExifTag.EXIF, 0x8830);
    private static final ExifTag ISO_SPEED = ExifTag.of(ExifTag.EXIF, 0x8833);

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
     * The folder where a commit into the photo's own file keeps its journal: the complete new
     * file, written there and synced before the photo changes, so that the photo is never left
     * half written. A commit through a descriptor needs it when the new EXIF block does not fit
     * where the old one was; by path, when the photo has several links or belongs to another
     * user. The folder must belong to this user, be writable by nobody else and lie on storage
     * that keeps its files across a power cut (never tmpfs); it needs room for the whole photo.
     * Until set, a folder of the library's own for this user ({@code ~/.imagelib-journals}, else
     * under /var/tmp): on Android set a folder under the app's files ({@code
     * context.getFilesDir()}). null goes back to that default.
     *
     * @throws IllegalArgumentException when dir's name holds U+0000
     */
    public static void setJournalDirectory(File dir) {
        if (!JournalDirectory.set(dir)) {
            throw new IllegalArgumentException("a folder's name cannot hold U+0000");
        }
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
            return begin(ExifNative.openEditor(null), "ExifEditor (empty path)");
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
     * @throws ExifException when the descriptor is no regular file (a pipe or a socket, which
     *     {@link ExifReader#open(int)} reads, gives NOT_A_REGULAR_FILE with a message saying so),
     *     was opened with O_PATH or may not be read (ACCESS_DENIED), holds no JPEG structure, or
     *     a commit cut short is pending that it cannot finish; the message names "descriptor N"
     * @throws IllegalArgumentException when fd is opened for appending
     */
    public static ExifEditor open(int fd) throws ExifException {
        String name = "descriptor " + fd;
        int kind = ExifNative.descriptorKind(fd);
        if (kind == ExifNative.DESCRIPTOR_STREAM) {
            throw new ExifException(ExifException.Reason.NOT_A_REGULAR_FILE, name, name
                    + " is a pipe or a socket: it can be read (ExifReader.open) but no photo"
                    + " can be rewritten through it");
        }
        ExifReader.checkUsable(kind, fd);
        int handle = ExifNative.openEditorFd(fd, JournalDirectory.path());
        if (handle == 0) {
            throw ExifException.fromNative(ExifNative.lastFailure(), name);
        }
        return begin(handle, "ExifEditor of " + name, name, true);
    }

    /** An editor that starts from no tags at all: a commit writes only the tags set. */
    public static ExifEditor empty() {
        return begin(ExifNative.openEditor(null), "ExifEditor (empty)", null, false);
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
            ExifNative.close(handle);
            throw e;
        }
    }

    /**
     * Stores value into the tag, adding the tag when the set lacks it. The value goes into the
     * entry's own format (for a new entry the standard's), and must fit it: BYTE 0 to 255,
     * SHORT 0 to 65535, LONG 0 to 4294967295, SBYTE, SSHORT and SLONG their signed ranges;
     * nothing is cut to fit. Only the first component of an entry changes. Tags whose values
     * the standard lists take only those: Orientation 1 to 8, ResolutionUnit and
     * FocalPlaneResolutionUnit 1 to 3, YCbCrPositioning 1 or 2, ExposureProgram 0 to 8,
     * SensitivityType 0 to 7, MeteringMode 0 to 6 or 255, LightSource its 21 values,
     * SensingMethod, ExposureMode, WhiteBalance, GainControl, Contrast, Saturation, Sharpness,
     * SubjectDistanceRange, GPSAltitudeRef and GPSDifferential.
     *
     * <p>{@link ExifTag#ISO} above 65535 is written as the standard says: PhotographicSensitivity
     * 65535, SensitivityType 3 (ISO speed) and ISOSpeed (EXIF 0x8833) the value, as a LONG.
     *
     * <p>A tag known to hold text or a rational number ({@link ExifTag#MAKE},
     * {@link ExifTag#GPS_LATITUDE}) is refused before anything changes. For a tag from
     * {@link ExifTag#of} the native library decides by the entry's format.
     *
     * @throws IllegalArgumentException when the tag cannot hold an integer, or not this one
     *     (the message names the tag, the value and what the tag accepts); the set is as it was
     * @throws IllegalStateException when the editor was committed or closed
     * @throws NullPointerException when tag is null
     */
    public synchronized void set(ExifTag tag, int value) {
        requireTag(tag);
        if (!tag.mayHoldInteger()) {
            throw new IllegalArgumentException(tag + " cannot hold an integer");
        }
        if (tag.equals(ExifTag.ISO) && value > 0xFFFF) {
            storeAll(new ExifTag[] {ExifTag.ISO, SENSITIVITY_TYPE, ISO_SPEED},
                    new NewEntry[] {NewEntry.shortValue(0xFFFF), NewEntry.shortValue(3),
                        NewEntry.longValue(value)});
            return;
        }
        EntryValue present = entry(tag);
        TagValueRules.checkInteger(tag, present != null ? present.format() : tag.standardFormat(), value);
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
     * the text is written in UTF-8 with its closing NUL. Dates (DateTime, DateTimeOriginal,
     * DateTimeDigitized) must be "YYYY:MM:DD HH:MM:SS" with a real date and time of day, or the
     * unknown date "    :  :     :  :  "; GPSDateStamp "YYYY:MM:DD" (or "    :  :  ");
     * OffsetTime and its kin "+HH:MM" or "-HH:MM"; a GPS reference one of the letters the
     * standard gives it ("N" or "S" for GPSLatitudeRef).
     *
     * @throws IllegalArgumentException when the tag does not hold text, text holds U+0000, or
     *     it does not follow the tag's pattern; the set is as it was
     * @throws IllegalStateException when the editor was committed or closed
     * @throws NullPointerException when tag or text is null
     */
    public synchronized void set(ExifTag tag, String text) {
        requireTag(tag);
        Objects.requireNonNull(text, "text");
        int format = formatOf(tag, ExifNative.FORMAT_ASCII);
        if (format != ExifNative.FORMAT_ASCII) {
            throw new IllegalArgumentException(tag + " does not hold text");
        }
        NewEntry entry = NewEntry.ascii(text, tag.toString());
        TagValueRules.checkText(tag, text);
        TagValueRules.checkEntry(tag, entry, "\"" + text + "\"");
        store(tag, entry);
    }

    /**
     * Stores a number into a RATIONAL or SRATIONAL tag as one fraction whose terms fit in 32
     * bits and keep at least 7 significant digits (7.1 as 71/10).
     *
     * @throws IllegalArgumentException when the tag holds no rational or holds several
     *     (GPSTimeStamp and GPSLatitude three, WhitePoint two, LensSpecification four), the
     *     value is NaN or infinite, negative for a RATIONAL tag, or out of the fraction's reach
     * @throws IllegalStateException when the editor was committed or closed
     */
    public synchronized void setDouble(ExifTag tag, double value) {
        requireTag(tag);
        int format = formatOf(tag, ExifNative.FORMAT_RATIONAL);
        if (format != ExifNative.FORMAT_RATIONAL && format != ExifNative.FORMAT_SRATIONAL) {
            throw new IllegalArgumentException(tag + " does not hold a rational number");
        }
        TagValueRules.checkRationalCount(tag, 1, value);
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
     * Orientation counts as 1.
     *
     * @throws IllegalArgumentException when degrees is not a multiple of 90, or the stored
     *     Orientation is none of 1 to 8 (where ExifInterface writes 0, which the standard
     *     lacks); the set is as it was
     * @throws IllegalStateException when the editor was committed or closed
     */
    public synchronized void rotate(int degrees) {
        storeOrientation(Orientation.rotated(orientation(), degrees), "rotate(" + degrees + ")");
    }

    /**
     * Mirrors the image left to right through Orientation as androidx ExifInterface does: from
     * 1 it gives 2, from 6 it gives 7.
     *
     * @throws IllegalArgumentException when the stored Orientation is none of 1 to 8
     * @throws IllegalStateException when the editor was committed or closed
     */
    public synchronized void flipHorizontally() {
        storeOrientation(Orientation.flippedHorizontally(orientation()), "flipHorizontally()");
    }

    /**
     * Mirrors the image top to bottom through Orientation as androidx ExifInterface does: from
     * 1 it gives 4, from 6 it gives 5.
     *
     * @throws IllegalArgumentException when the stored Orientation is none of 1 to 8
     * @throws IllegalStateException when the editor was committed or closed
     */
    public synchronized void flipVertically() {
        storeOrientation(Orientation.flippedVertically(orientation()), "flipVertically()");
    }

    /**
     * Takes the tag out of the set; a tag it lacks is no error.
     *
     * @throws IllegalStateException when the editor was committed or closed
     */
    public synchronized void remove(ExifTag tag) {
        requireTag(tag);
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
     * Writes the set as the new EXIF block of the JPEG file at path, in place. Only what was set
     * or removed changes: the image data, the file's other segments (APP0, every COM, other APP1
     * segments, in their order), the thumbnail with IFD1 and every stored byte of the EXIF block
     * that no changed entry owns (maker notes, previews) are kept, the EXIF block where it stood.
     *
     * <p>A commit that succeeds ends the editor, as {@link #close()} does. A commit that fails
     * leaves the file as it was and the editor open with all its changes: once the cause is
     * fixed (write access granted, as after Android's {@code RecoverableSecurityException}, or
     * room made) {@code commit} may be called again, and writes the same changes into the
     * photo as it is then. Into the photo the editor was opened from, every commit, the first
     * as well as a retry, first makes sure, under the photo's lock and before anything is
     * written, that no one else changed the photo since the open; if someone did, it throws
     * {@link ExifException.Reason#CHANGED_SINCE_OPENED} and leaves their change in place (a
     * change of the photo's mode or owner alone is no change); another name of the same file
     * (a link, a relative path) counts as the photo. A commit into another file writes the set
     * there without that check. {@link #close()} without a successful commit
     * writes nothing.
     *
     * @throws ExifException when the file was not rewritten: {@link ExifException#reason()}
     *     says why (missing, not a regular file, not a JPEG file, no permission, a full disk,
     *     EXIF data too large, changed since opened, another I/O error); the message names the
     *     path, or the folder where the folder was the cause, and the file is as it was; the
     *     editor stays open
     * @throws IllegalStateException when the editor was committed or closed
     * @throws NullPointerException when path is null; the editor then stays open
     */
    public synchronized void commit(String path) throws ExifException {
        Objects.requireNonNull(path, "path");
        String[] detail = new String[1];
        int result = handle.commitKeepingOnFailure(path, detail);
        if (result != ExifNative.REASON_NONE) {
            throw ExifException.fromNative(result, path, detail[0]);
        }
    }

    /**
     * Writes the set as the new EXIF block of the file the editor was opened from, as {@link
     * #commit(String)} does (ending the editor when it succeeds, leaving it open with its
     * changes for another commit when it fails): at its path, or through its descriptor. A
     * photo handed over as a descriptor keeps its own file: a change inside one 512-byte
     * sector of the EXIF block is written in place, one whose new parts fit the room the
     * block keeps for later edits is switched in place with one 4-byte field, anything else
     * (an edit that grows the block) goes through the journal in the folder of {@link
     * #setJournalDirectory}.
     *
     * @throws ExifException when the file was not rewritten, as for {@link #commit(String)}: a
     *     descriptor open for reading only gives {@link ExifException.Reason#ACCESS_DENIED}, a
     *     journal folder that refuses the journal names that folder; the file is as it was and
     *     the editor open
     * @throws IllegalArgumentException when the descriptor was switched to appending since the
     *     open; the file is as it was and the editor open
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
        String[] detail = new String[1];
        int result = handle.commitToOriginKeepingOnFailure(JournalDirectory.path(), detail);
        if (result != ExifNative.REASON_NONE) {
            throw ExifException.fromNative(result, originPath, detail[0]);
        }
    }

    /**
     * Stores the value's bytes as the EXIF block stores them, as {@link ExifReader#getBytes}
     * gives them: every component in the block's byte order ({@link #isLittleEndian}), text
     * and UNDEFINED data as they are. The format is the one the standard gives the tag (for a
     * tag it gives none, that of the entry the set holds).
     *
     * @throws IllegalArgumentException when the tag's format is not known, bytes are not a
     *     whole number of its components, the count is not one the standard allows the tag
     *     (GPSLatitude 3 rationals, DateTime 20 characters), ASCII bytes do not end with a
     *     NUL, a component or the text is one the typed setters refuse (Orientation 9, a date
     *     not of its pattern, a GPS reference not among its letters), or the tag is a pointer
     *     to a sub-IFD; nothing changed
     * @throws IllegalStateException when the editor was committed or closed
     * @throws NullPointerException when tag or bytes is null
     */
    public synchronized void setBytes(ExifTag tag, byte[] bytes) {
        ExifTag.require(tag);
        Objects.requireNonNull(bytes, "bytes");
        store(tag, CheckedEntries.fromStoredBytes(tag, formatOf(tag, 0), bytes, isLittleEndian()));
    }

    /**
     * Whether the EXIF data is little-endian (Intel, "II"): the order in which {@link
     * #setBytes} takes components, and UNICODE text is written.
     *
     * @throws IllegalStateException when the editor was committed or closed
     */
    public synchronized boolean isLittleEndian() {
        return handle.byteOrder() == ComponentOrder.LITTLE_ENDIAN;
    }

    /**
     * Stores text into an UNDEFINED text tag behind its 8-byte character code (UserComment,
     * GPSProcessingMethod, GPSAreaInformation): ASCII when every character is, else UNICODE
     * (UTF-16 in the block's byte order).
     *
     * @throws IllegalArgumentException when the tag is no such tag; nothing changed
     * @throws IllegalStateException when the editor was committed or closed
     * @throws NullPointerException when tag or text is null
     */
    public synchronized void setText(ExifTag tag, String text) {
        Objects.requireNonNull(text, "text");
        setText(tag, text, CodedText.codeFor(text));
    }

    /**
     * Stores text into an UNDEFINED text tag behind the character code asked for: ASCII,
     * UNICODE (UTF-16 in the block's byte order) or UNDEFINED (8 zero bytes, the text in
     * UTF-8).
     *
     * @throws IllegalArgumentException when the tag is no such tag, or code is ASCII and text
     *     holds a character above U+007F; nothing changed
     * @throws IllegalStateException when the editor was committed or closed
     * @throws NullPointerException when an argument is null
     */
    public synchronized void setText(ExifTag tag, String text, CharacterCode code) {
        ExifTag.require(tag);
        Objects.requireNonNull(text, "text");
        Objects.requireNonNull(code, "code");
        if (!CodedText.isCodedTextTag(tag)) {
            throw new IllegalArgumentException(tag + " holds no text behind a character code"
                    + " (UserComment, GPSProcessingMethod and GPSAreaInformation do)");
        }
        byte[] data = CodedText.encode(text, code, isLittleEndian(), tag.toString());
        store(tag, NewEntry.of(ExifNative.FORMAT_UNDEFINED, data.length, data));
    }

    /**
     * Stores UserComment's text, as {@link #setText(ExifTag, String)}.
     *
     * @throws IllegalStateException when the editor was committed or closed
     * @throws NullPointerException when text is null
     */
    public synchronized void setUserComment(String text) {
        setText(ExifTagsUsed.USER_COMMENT, text);
    }

    /**
     * Stores several rationals into a RATIONAL or SRATIONAL tag, numerators[i] /
     * denominators[i] each: RATIONAL terms 0 to 4294967295, SRATIONAL terms -2147483648 to
     * 2147483647; a zero denominator only in 0/0 (the standard's "unknown").
     *
     * @throws IllegalArgumentException when the tag holds no rationals, the arrays differ in
     *     length, the count is not one the standard allows the tag (GPSLatitude 3,
     *     LensSpecification 4), or a term is out of range; nothing changed
     * @throws IllegalStateException when the editor was committed or closed
     * @throws NullPointerException when an argument is null
     */
    public synchronized void setRationals(ExifTag tag, long[] numerators, long[] denominators) {
        ExifTag.require(tag);
        Objects.requireNonNull(numerators, "numerators");
        Objects.requireNonNull(denominators, "denominators");
        boolean signed = rationalFormatOf(tag) == ExifNative.FORMAT_SRATIONAL;
        store(tag, CheckedEntries.rationals(tag, signed, numerators, denominators));
    }

    /**
     * Stores several numbers into a RATIONAL or SRATIONAL tag, each as {@link #setDouble}
     * stores one.
     *
     * @throws IllegalArgumentException as {@link #setRationals} and {@link #setDouble};
     *     nothing changed
     * @throws IllegalStateException when the editor was committed or closed
     * @throws NullPointerException when an argument is null
     */
    public synchronized void setDoubles(ExifTag tag, double[] values) {
        ExifTag.require(tag);
        Objects.requireNonNull(values, "values");
        int format = rationalFormatOf(tag);
        TagValueRules.checkCount(tag, values.length, "rational");
        store(tag, NewEntry.rationals(values, format == ExifNative.FORMAT_SRATIONAL, tag.toString()));
    }

    /**
     * The XMP packet that the commit writes as the photo's main XMP segment (behind its
     * namespace "http://ns.adobe.com/xap/1.0/\0"): in place of the one the photo has, or as a
     * new segment right behind the EXIF APP1. Extended XMP segments are kept as they are. The
     * commit then writes the whole file anew (beside the photo and renamed over it, or through
     * the journal), never a patch of the EXIF block alone.
     *
     * @throws IllegalArgumentException when the packet is longer than one APP1 segment carries
     *     (65504 bytes)
     * @throws IllegalStateException when the editor was committed or closed
     * @throws NullPointerException when packet is null
     */
    public synchronized void setXmp(byte[] packet) {
        Objects.requireNonNull(packet, "packet");
        int status = handle.setXmp(packet);
        if (status == -1) {
            throw new IllegalArgumentException("an XMP packet of " + packet.length
                    + " bytes does not fit one APP1 segment (65504 bytes at most)");
        }
        if (status != 0) {
            throw new IllegalStateException(handle.description() + ": the XMP packet could not be"
                    + " kept (status " + status + ")");
        }
    }

    /**
     * Stores an instant into DateTime, DateTimeOriginal or DateTimeDigitized as it reads at
     * the offset given, with its milliseconds in the matching SubSecTime tag ("042") and the
     * offset in the matching OffsetTime tag ("+09:00"), all three together.
     *
     * @param offsetMinutes minutes east of UTC, -840 to 840
     * @throws IllegalArgumentException when dateTag is no date tag, the offset is out of range,
     *     or the year at that offset is not 1 to 9999; nothing changed
     * @throws IllegalStateException when the editor was committed or closed
     */
    public synchronized void setDateTime(ExifTag dateTag, long epochMillis, int offsetMinutes) {
        ExifTag.require(dateTag);
        int[] companions = DateTags.companionsOf(dateTag);
        if (companions == null) {
            throw new IllegalArgumentException(dateTag + " is no date tag (DateTime,"
                    + " DateTimeOriginal or DateTimeDigitized)");
        }
        String[] texts = DateWriting.dateTexts(epochMillis, offsetMinutes, dateTag.toString());
        storeAll(new ExifTag[] {dateTag, ExifTag.of(ExifTag.EXIF, companions[0]),
                ExifTag.of(ExifTag.EXIF, companions[1])},
                new NewEntry[] {NewEntry.ascii(texts[0], dateTag.toString()),
                        NewEntry.ascii(texts[1], "SubSecTime"), NewEntry.ascii(texts[2], "OffsetTime")});
    }

    /**
     * Stores a position at once, as a fix from a receiver gives it: latitude and longitude
     * (as {@link #setLatLong}), the altitude in metres (as {@link #setAltitude}) and the time
     * of the fix as GPSDateStamp and GPSTimeStamp (UTC, milliseconds kept as a fraction of
     * the seconds). An altitude or time passed as null is taken out, so that none of another
     * position stays beside this one. A GPS IFD made anew gets GPSVersionID 2.3.0.0.
     *
     * @throws IllegalArgumentException when latitude or longitude is out of range, the
     *     altitude is not finite, or the time is not within the years 1 to 9999; nothing
     *     changed
     * @throws IllegalStateException when the editor was committed or closed
     */
    public synchronized void setGps(double latitude, double longitude, Double altitudeMetres,
            Long utcMillis) {
        GpsFix fix = new GpsFix(latitude, longitude, altitudeMetres, utcMillis, !holdsGpsIfd());
        storeAll(fix.tagArray(), fix.entryArray());
        if (altitudeMetres == null) {
            remove(ExifTag.GPS_ALTITUDE_REF);
            remove(ExifTag.GPS_ALTITUDE);
        }
        if (utcMillis == null) {
            remove(ExifTag.GPS_DATE_STAMP);
            remove(ExifTag.GPS_TIME_STAMP);
        }
    }

    /**
     * Sets Orientation to 1 (normal), as ExifInterface's resetOrientation does.
     *
     * @throws IllegalStateException when the editor was committed or closed
     */
    public synchronized void resetOrientation() {
        storeOrientation(Orientation.NORMAL, "resetOrientation()");
    }

    private boolean holdsGpsIfd() {
        int[] keys = handle.listTags();
        if (keys != null) {
            for (int key : keys) {
                if ((key >>> 16) == ExifTag.GPS) {
                    return true;
                }
            }
        }
        return false;
    }

    private int rationalFormatOf(ExifTag tag) {
        int format = formatOf(tag, ExifNative.FORMAT_RATIONAL);
        if (format != ExifNative.FORMAT_RATIONAL && format != ExifNative.FORMAT_SRATIONAL) {
            throw new IllegalArgumentException(tag + " does not hold rational numbers");
        }
        return format;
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

    /**
     * The result of a rotation or flip, refused where the stored Orientation is none of 1 to 8:
     * the arithmetic cannot tell what the turned image would be.
     */
    private void storeOrientation(int orientation, String what) {
        if (orientation == Orientation.UNDEFINED) {
            throw new IllegalArgumentException(ExifTag.ORIENTATION + " holds " + orientation()
                    + ", not 1 to 8, so " + what + " has no result; set it to 1 to 8 first");
        }
        store(ExifTag.ORIENTATION, NewEntry.shortValue(orientation));
    }

    private static void requireTag(ExifTag tag) {
        ExifTag.require(tag);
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

    /**
     * Stores an entry as it is given (its format, components and big-endian data), for the
     * classes beside this one that have checked the value themselves (ExifAttributes checks
     * through {@link TagValueRules} when a value is set, and tests store what the standard
     * does not allow to see it read).
     *
     * @throws IllegalArgumentException when the native side refuses it; the set is as it was
     */
    synchronized void storeEntry(ExifTag tag, NewEntry entry) {
        storeAll(new ExifTag[] {tag}, new NewEntry[] {entry}, false);
    }

    private EntryValue entry(ExifTag tag) {
        return EntryValue.parse(handle.getEntry(tag.ifdSelector(), tag.tag()));
    }

    private void store(ExifTag tag, NewEntry entry) {
        storeAll(new ExifTag[] {tag}, new NewEntry[] {entry});
    }

    /**
     * Stores the entries in turn, each first checked by {@link TagValueRules} (all of them
     * before any is stored); when the native side refuses one, puts back those stored before
     * it, so that a refused value leaves the set as it was.
     */
    private void storeAll(ExifTag[] tags, NewEntry[] entries) {
        storeAll(tags, entries, true);
    }

    private void storeAll(ExifTag[] tags, NewEntry[] entries, boolean check) {
        for (int i = 0; check && i < tags.length; i++) {
            TagValueRules.checkEntry(tags[i], entries[i], null);
        }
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
