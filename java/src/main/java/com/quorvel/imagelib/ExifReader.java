package com.quorvel.imagelib;

import java.io.FileDescriptor;
import java.util.ArrayList;
import java.util.Collections;
import java.util.List;
import java.util.Objects;

/**
 * The EXIF tags of one JPEG file, loaded once by {@link #open(String)} and read one by one.
 *
 * <pre>{@code
 * try (ExifReader exif = ExifReader.open(path)) {
 *     String model = exif.getString(ExifTag.MODEL);            // null when absent
 *     Integer orientation = exif.getInt(ExifTag.ORIENTATION);  // null when absent
 *     Double fNumber = exif.getDouble(ExifTag.F_NUMBER);       // 7.1
 *     double[] latLong = exif.getLatLong();                    // null without a position
 * }
 * }</pre>
 *
 * <p>Every getter answers null (or 0, false) for a tag the file lacks and for one that holds
 * another kind of value, and logs nothing. A reader holds a native handle until
 * {@link #close()}; one that is never closed is freed once it has been garbage collected. A
 * reader may be shared between threads: its calls run one after another. After
 * {@code close()} every read throws {@link IllegalStateException}.
 */
public final class ExifReader implements AutoCloseable {
    private final NativeHandle handle;
    /** The XMP packet of a reader made from a stream's head (whose native side has none). */
    private byte[] headXmp;

    private ExifReader(String path, int handle) {
        this.handle = new NativeHandle(this, handle, "ExifReader of " + path);
    }

    /**
     * Loads the EXIF data of the JPEG file at path. A JPEG without EXIF data gives a reader
     * without tags; so does a file whose EXIF data can be read although its image data is cut
     * short.
     *
     * @throws ExifException when there is no file at path (or path is empty), something else
     *     than a regular file stands there, it may not be read, or it holds neither EXIF data
     *     nor a JPEG structure; {@link ExifException#reason()} says which, the message names
     *     the path
     * @throws NullPointerException when path is null
     */
    public static ExifReader open(String path) throws ExifException {
        checkPath(path);
        return opened(ExifNative.openReader(path), path);
    }

    /**
     * The reader of a handle that an open call gave (named as the message of a failure names
     * the file), or the reason that call failed when it gave none.
     */
    private static ExifReader opened(int handle, String name) throws ExifException {
        if (handle == 0) {
            throw ExifException.fromNative(ExifNative.lastFailure(), name);
        }
        try {
            return new ExifReader(name, handle);
        } catch (RuntimeException | Error e) {
            ExifNative.close(handle);
            throw e;
        }
    }

    /**
     * Loads the EXIF data of the JPEG file that fd is open on ({@code
     * ParcelFileDescriptor.getFileDescriptor()}, {@code FileInputStream.getFD()}). The
     * descriptor stays the caller's: it is not closed, and its file position does not move. A
     * rewrite through a descriptor that was cut short (its journal is in the folder of {@link
     * ExifEditor#setJournalDirectory}) is finished first.
     *
     * @throws ExifException as {@link #open(int)}
     * @throws IllegalArgumentException when fd holds no open descriptor, or one opened for
     *     appending
     * @throws NullPointerException when fd is null
     */
    public static ExifReader open(FileDescriptor fd) throws ExifException {
        return open(numberOf(fd));
    }

    /**
     * Loads the EXIF data of the JPEG file that the descriptor number fd is open on ({@code
     * ParcelFileDescriptor.getFd()}), as {@link #open(FileDescriptor)} does. A pipe or a
     * socket is read as {@link #open(java.io.InputStream)} reads a stream: up to the SOS marker,
     * and what is read is gone from it.
     *
     * @throws ExifException when the descriptor is a folder or a device ({@link
     *     ExifException.Reason#NOT_A_REGULAR_FILE}), was opened with O_PATH or may not be read
     *     ({@link ExifException.Reason#ACCESS_DENIED}, the message saying which), holds neither
     *     EXIF data nor a JPEG structure, or a rewrite cut short is pending that it cannot
     *     finish (a read-only descriptor: ACCESS_DENIED); the message names "descriptor N"
     * @throws IllegalArgumentException when fd is opened for appending
     */
    public static ExifReader open(int fd) throws ExifException {
        String name = "descriptor " + fd;
        int kind = ExifNative.descriptorKind(fd);
        if (kind == ExifNative.DESCRIPTOR_STREAM) {
            return fromStream(new StreamDescriptorInput(fd), name);
        }
        checkUsable(kind, fd);
        return opened(ExifNative.openReaderFd(fd, JournalDirectory.path()), name);
    }

    /**
     * Reads the given tags of every photo at paths, each photo opened, read and closed in one
     * native call, into one {@link ExifScan} (a gallery's scan: no reader per photo). The GPS
     * position's tags are read besides, for {@link ExifScan#getLatLong}. A photo that cannot be
     * read is marked so ({@link ExifScan#opened}, {@link ExifScan#failure}); nothing is thrown
     * for it.
     *
     * @throws NullPointerException when paths, tags or one of the tags is null
     */
    public static ExifScan scan(List<String> paths, ExifTag... tags) {
        return ExifScan.ofPaths(paths, tags);
    }

    /**
     * As {@link #scan(List, ExifTag...)}, for photos open at descriptor numbers ({@code
     * ParcelFileDescriptor.getFd()}), each read as {@link #open(int)} reads a regular file; the
     * descriptors stay the caller's, their positions unmoved. A pipe, a socket or anything else
     * than a regular file is a photo that cannot be read (NOT_A_REGULAR_FILE).
     *
     * @throws NullPointerException when fds, tags or one of the tags is null
     */
    public static ExifScan scan(int[] fds, ExifTag... tags) {
        return ExifScan.ofDescriptors(fds, tags);
    }

    /**
     * As {@link #scan(int[], ExifTag...)}, for FileDescriptors; a null or invalid one is a photo
     * that cannot be read.
     *
     * @throws NullPointerException when fds, tags or one of the tags is null
     */
    public static ExifScan scan(FileDescriptor[] fds, ExifTag... tags) {
        return ExifScan.ofDescriptors(fds, tags);
    }

    /**
     * Refuses a descriptor opened with O_PATH, which can be neither read nor written, with a
     * reason that says so (ACCESS_DENIED: it gives no access to the file's bytes).
     */
    static void checkUsable(int kind, int fd) throws ExifException {
        if (kind == ExifNative.DESCRIPTOR_PATH_ONLY) {
            throw new ExifException(ExifException.Reason.ACCESS_DENIED, "descriptor " + fd,
                    "descriptor " + fd + " was opened with O_PATH: it names a file but can be"
                    + " neither read nor written; open the photo for reading");
        }
    }

    /**
     * Loads the EXIF data of the JPEG that the stream holds from its current position
     * (content URIs, assets, network caches). Only the segments before the image data are
     * read: the stream is left at the first byte behind the SOS marker, never read to its
     * end, and memory stays bounded whatever the photo's size (the EXIF segment is at most
     * 64 KiB; other segments are skipped). The stream is not closed. A JPEG without EXIF data
     * gives a reader without tags, and so does one cut short before its image data. Pipe and
     * socket descriptors handed to {@link #open(int)} are read the same way.
     *
     * @throws ExifException when the stream does not hold a JPEG (NOT_A_JPEG) or fails
     *     (IO_ERROR); the message names "stream"
     * @throws NullPointerException when in is null
     */
    public static ExifReader open(java.io.InputStream in) throws ExifException {
        Objects.requireNonNull(in, "in");
        return fromStream(in, "stream");
    }

    private static ExifReader fromStream(java.io.InputStream in, String name) throws ExifException {
        return fromHead(readHead(in, name), name);
    }

    /** The stream's head, or the reason it cannot be read. */
    static JpegHead readHead(java.io.InputStream in, String name) throws ExifException {
        JpegHead head;
        try {
            head = JpegHead.read(in);
        } catch (ExifException e) {
            throw e;
        } catch (java.io.IOException e) {
            throw new ExifException(ExifException.Reason.IO_ERROR, name,
                    "an input/output error: " + name + ": " + e.getMessage());
        }
        if (head == null) {
            throw new ExifException(ExifException.Reason.NOT_A_JPEG, name);
        }
        return head;
    }

    /** A reader over the EXIF block of a head already read. */
    static ExifReader fromHead(JpegHead head, String name) throws ExifException {
        ExifReader reader = opened(ExifNative.openReaderBlock(head.exif), name);
        // The native reader holds the EXIF block alone: the packet found in the head is kept
        // here, so that getXmp gives a stream's XMP as it gives a file's.
        reader.headXmp = head.xmp;
        return reader;
    }

    /** The number inside a FileDescriptor, or IllegalArgumentException when it holds none. */
    static int numberOf(FileDescriptor fd) {
        Objects.requireNonNull(fd, "fd");
        int number = fd.valid() ? ExifNative.descriptorNumber(fd) : -1;
        if (number < 0) {
            throw new IllegalArgumentException("the FileDescriptor holds no open descriptor");
        }
        return number;
    }

    /** Refuses, as the native side would, a path that can name no file. */
    static void checkPath(String path) throws ExifException {
        Objects.requireNonNull(path, "path");
        if (path.isEmpty()) {
            throw new ExifException(ExifException.Reason.NO_SUCH_FILE, path);
        }
        if (path.indexOf('\0') >= 0) {
            throw new ExifException(ExifException.Reason.NO_SUCH_FILE, path,
                    "no file can be named by a path holding U+0000: " + path);
        }
    }

    /**
     * The whole text of an ASCII tag, up to its first NUL, decoded as UTF-8 (invalid bytes
     * replaced).
     *
     * @return the text, or null when the tag is absent or not ASCII
     * @throws IllegalStateException when the reader was closed
     */
    public synchronized String getString(ExifTag tag) {
        EntryValue value = entry(tag);
        return value == null ? null : value.text();
    }

    /**
     * The first component of a BYTE, SHORT, LONG, SBYTE, SSHORT or SLONG tag: the unsigned
     * formats 0 to 255, 0 to 65535 and all 32 bits of a LONG (so 2^31 and more come back
     * negative), the signed formats with their sign.
     *
     * @return the value, or null when the tag is absent, has no component or does not hold
     *     an integer
     * @throws IllegalStateException when the reader was closed
     */
    public synchronized Integer getInt(ExifTag tag) {
        EntryValue value = entry(tag);
        if (value == null || !value.isInteger() || value.count() == 0) {
            return null;
        }
        return (int) value.integerAt(0);
    }

    /**
     * The first component of a RATIONAL, SRATIONAL, FLOAT, DOUBLE or integer tag as a
     * number, from the stored value (a rational with a zero denominator gives an infinity, or
     * NaN for 0/0).
     *
     * @return the value, or null when the tag is absent, has no component, or holds text or
     *     UNDEFINED data
     * @throws IllegalStateException when the reader was closed
     */
    public synchronized Double getDouble(ExifTag tag) {
        EntryValue value = entry(tag);
        if (value == null || !value.isNumber() || value.count() == 0) {
            return null;
        }
        return value.doubleAt(0);
    }

    /**
     * Every component of a number tag (as {@link #getDouble}), such as the degrees, minutes and
     * seconds of GPSLatitude.
     *
     * @return a new array, or null when the tag is absent or holds no numbers
     * @throws IllegalStateException when the reader was closed
     */
    public synchronized double[] getDoubles(ExifTag tag) {
        EntryValue value = entry(tag);
        return value == null ? null : value.doubles();
    }

    /**
     * Any tag's value as text, as androidx ExifInterface writes attribute values: integers in
     * decimal, rationals as "n/d", components joined by "," ("48/1,51/1,295992/10000"), ASCII
     * as its text. UserComment, GPSProcessingMethod and GPSAreaInformation give their text
     * behind their character code, as {@link #getText}; other UNDEFINED data that is printable
     * ASCII is its text ("0230" for ExifVersion), the rest its bytes in decimal joined by ",".
     *
     * @return the text, or null when the tag is absent
     * @throws IllegalStateException when the reader was closed
     */
    public synchronized String getAttribute(ExifTag tag) {
        EntryValue value = entry(tag);
        if (value == null) {
            return null;
        }
        // UserComment and the GPS texts: their text, not the numbers of their bytes.
        String coded = codedText(tag, value);
        return coded != null ? coded : AttributeText.of(value);
    }

    /**
     * The GPS position in decimal degrees, {latitude, longitude}, south and west negative.
     *
     * @return the position, or null unless GPSLatitude and GPSLongitude are three rationals
     *     each and GPSLatitudeRef and GPSLongitudeRef are "N"/"S" and "E"/"W"
     * @throws IllegalStateException when the reader was closed
     */
    public synchronized double[] getLatLong() {
        Double latitude = GpsCoordinates.decimalDegrees(entry(ExifTag.GPS_LATITUDE),
                text(ExifTag.GPS_LATITUDE_REF), 'N', 'S');
        Double longitude = GpsCoordinates.decimalDegrees(entry(ExifTag.GPS_LONGITUDE),
                text(ExifTag.GPS_LONGITUDE_REF), 'E', 'W');
        if (latitude == null || longitude == null) {
            return null;
        }
        return new double[] {latitude, longitude};
    }

    /**
     * The GPS altitude in metres, negative below sea level (GPSAltitudeRef 1). Without
     * GPSAltitudeRef the altitude counts as above sea level, as the standard's default says.
     *
     * @return the altitude, or null when GPSAltitude is absent, not a rational, or
     *     GPSAltitudeRef is neither 0 nor 1
     * @throws IllegalStateException when the reader was closed
     */
    public synchronized Double getAltitude() {
        EntryValue altitude = entry(ExifTag.GPS_ALTITUDE);
        if (altitude == null || !altitude.isRational() || altitude.count() == 0) {
            return null;
        }
        Integer ref = getInt(ExifTag.GPS_ALTITUDE_REF);
        if (ref != null && ref != 0 && ref != 1) {
            return null;
        }
        double metres = altitude.doubleAt(0);
        return ref != null && ref == 1 ? -metres : metres;
    }

    /**
     * How far the stored image is to be turned clockwise for display, by Orientation: 90 for 6
     * and 7, 180 for 3 and 4, 270 for 8 and 5, 0 otherwise (and when the tag is absent).
     *
     * @throws IllegalStateException when the reader was closed
     */
    public synchronized int getRotationDegrees() {
        return Orientation.rotationDegrees(orientation());
    }

    /**
     * Whether the image is shown mirrored, by Orientation: true for 2, 4, 5 and 7.
     *
     * @throws IllegalStateException when the reader was closed
     */
    public synchronized boolean isFlipped() {
        return Orientation.isFlipped(orientation());
    }

    /**
     * DateTime, DateTimeOriginal or DateTimeDigitized as milliseconds since the epoch, with the
     * matching SubSecTime and OffsetTime tags when the file holds them; without an offset the
     * date is taken as the JVM's local time.
     *
     * @return the instant, or null when the tag is absent, is another tag, or is no date of
     *     the form "YYYY:MM:DD HH:MM:SS"
     * @throws IllegalStateException when the reader was closed
     */
    public synchronized Long getDateTime(ExifTag tag) {
        ExifTag.require(tag);
        int[] companions = DateTags.companionsOf(tag);
        if (companions == null) {
            return null;
        }
        return ExifDates.toEpochMillis(text(tag), text(ExifTag.of(ExifTag.EXIF, companions[0])),
                text(ExifTag.of(ExifTag.EXIF, companions[1])));
    }

    /**
     * Whether the EXIF data holds a thumbnail image.
     *
     * @throws IllegalStateException when the reader was closed
     */
    public synchronized boolean hasThumbnail() {
        return handle.getThumbnail() != null;
    }

    /**
     * The thumbnail image's bytes as the EXIF block holds them (usually a JPEG file).
     *
     * @return a new array, or null when there is no thumbnail
     * @throws IllegalStateException when the reader was closed
     */
    public synchronized byte[] getThumbnailBytes() {
        return handle.getThumbnail();
    }

    /**
     * Every tag the file holds: those of IFD0, then EXIF, Interoperability, GPS and IFD1, each
     * IFD's in the order they are stored.
     *
     * @return an unmodifiable list
     * @throws IllegalStateException when the reader was closed
     */
    public synchronized List<ExifTag> tags() {
        int[] keys = handle.listTags();
        if (keys == null) {
            return Collections.emptyList();
        }
        List<ExifTag> tags = new ArrayList<>(keys.length);
        for (int key : keys) {
            tags.add(ExifTag.of(key >>> 16, key & 0xFFFF));
        }
        return Collections.unmodifiableList(tags);
    }

    /**
     * The value's bytes as the EXIF block stores them: every component in the block's own byte
     * order (an Intel "II" block's SHORT 6 is {6, 0}), text and UNDEFINED data as they are, of
     * any format.
     *
     * @return a new array: empty for an entry without components (an empty Copyright), which
     *     the file holds but libexif does not keep, so that the other getters and {@link
     *     #tags} do not see it; null when the tag is absent
     * @throws IllegalStateException when the reader was closed
     */
    public synchronized byte[] getBytes(ExifTag tag) {
        EntryValue value = entry(tag);
        if (value == null) {
            // An entry without components (an empty Copyright) is dropped by libexif when it
            // loads the block, yet the file holds it: its bytes are none, as its range says.
            long[] range = handle.valueRange(tag.ifdSelector(), tag.tag());
            return range != null && range[1] == 0 ? new byte[0] : null;
        }
        return ComponentOrder.convert(value.data(), value.format(), littleEndian());
    }

    /**
     * Where the tag's value stands in the file, as ExifInterface's getAttributeRange gives it:
     * {offset from the start of the file, length in bytes}; the bytes there are those of
     * {@link #getBytes}. A value of 4 bytes or less stands in its entry's own value field.
     * The range is that of the file as it was opened.
     *
     * @return a new array, or null when the tag is absent, or the place of the EXIF block in
     *     the file is not known (a block found outside the JPEG segments)
     * @throws IllegalStateException when the reader was closed
     */
    public synchronized long[] getAttributeRange(ExifTag tag) {
        ExifTag.require(tag);
        return handle.valueRange(tag.ifdSelector(), tag.tag());
    }

    /**
     * The text of an UNDEFINED text tag that begins with its 8-byte character code
     * (UserComment, GPSProcessingMethod, GPSAreaInformation): "ASCII\0\0\0", "UNICODE\0"
     * (UTF-16 in the block's byte order) or 8 zero bytes (read as UTF-8); NULs and spaces
     * that pad its end are left out, as exiftool does.
     *
     * @return the text (of an ASCII entry of one of the three tags, as ExifInterface writes
     *     UserComment: its text), or null when the tag is absent, of another format, or begins
     *     with another code (JIS among them)
     * @throws IllegalStateException when the reader was closed
     */
    public synchronized String getText(ExifTag tag) {
        EntryValue value = entry(tag);
        if (value == null) {
            return null;
        }
        if (value.format() == ExifNative.FORMAT_ASCII && CodedText.isCodedTextTag(tag)) {
            return value.text(); // as ExifInterface writes UserComment
        }
        if (value.format() != ExifNative.FORMAT_UNDEFINED) {
            return null;
        }
        return CodedText.decode(value.data(), littleEndian());
    }

    /**
     * The character code that an UNDEFINED text tag begins with.
     *
     * @return the code, or null when the tag is absent, not UNDEFINED, or begins with none of
     *     the three
     * @throws IllegalStateException when the reader was closed
     */
    public synchronized CharacterCode getCharacterCode(ExifTag tag) {
        EntryValue value = entry(tag);
        if (value == null || value.format() != ExifNative.FORMAT_UNDEFINED) {
            return null;
        }
        return CodedText.codeOf(value.data());
    }

    /**
     * UserComment's text, as {@link #getText}.
     *
     * @throws IllegalStateException when the reader was closed
     */
    public synchronized String getUserComment() {
        return getText(ExifTagsUsed.USER_COMMENT);
    }

    /**
     * Every component of a RATIONAL or SRATIONAL tag as {numerator, denominator}, as stored
     * (RATIONAL's terms unsigned, SRATIONAL's signed).
     *
     * @return a new array of count pairs, or null when the tag is absent or holds no rationals
     * @throws IllegalStateException when the reader was closed
     */
    public synchronized long[][] getRationals(ExifTag tag) {
        EntryValue value = entry(tag);
        if (value == null || !value.isRational()) {
            return null;
        }
        long[][] out = new long[value.count()][];
        for (int i = 0; i < out.length; i++) {
            out[i] = new long[] {value.numeratorAt(i), value.denominatorAt(i)};
        }
        return out;
    }

    /**
     * The photo's XMP packet: the bytes of its main XMP APP1 segment behind the namespace
     * "http://ns.adobe.com/xap/1.0/\0", as the file held them when it was opened. Extended
     * XMP segments are not part of it (a commit keeps them as they are).
     *
     * @return a new array, or null when the photo has no XMP segment
     * @throws IllegalStateException when the reader was closed
     */
    public synchronized byte[] getXmp() {
        byte[] packet = handle.getXmp();
        return packet == null && headXmp != null ? headXmp.clone() : packet;
    }

    /**
     * The offset from UTC of DateTime, DateTimeOriginal or DateTimeDigitized, from OffsetTime,
     * OffsetTimeOriginal or OffsetTimeDigitized ("+09:00" gives 540, "-05:30" gives -330).
     *
     * @return minutes east of UTC, or null when the offset tag is absent, blank or malformed,
     *     or the tag is no date tag
     * @throws IllegalStateException when the reader was closed
     */
    public synchronized Integer getOffsetMinutes(ExifTag dateTag) {
        ExifTag.require(dateTag);
        int[] companions = DateTags.companionsOf(dateTag);
        if (companions == null) {
            return null;
        }
        return DateWriting.offsetMinutes(text(ExifTag.of(ExifTag.EXIF, companions[1])));
    }

    /**
     * The instant of GPSDateStamp and GPSTimeStamp, which are UTC, as milliseconds since the
     * epoch (fractions of GPSTimeStamp's seconds rounded to the millisecond).
     *
     * @return the instant, or null unless GPSDateStamp is "YYYY:MM:DD" and GPSTimeStamp three
     *     rationals that name a time of that day
     * @throws IllegalStateException when the reader was closed
     */
    public synchronized Long getGpsDateTime() {
        return DateWriting.gpsEpochMillis(text(ExifTag.GPS_DATE_STAMP), entry(ExifTag.GPS_TIME_STAMP));
    }

    /**
     * The thumbnail's {width, height} in pixels, read from its JPEG frame header without
     * decoding it.
     *
     * @return a new array, or null when there is no thumbnail or it is no JPEG with a frame
     *     header
     * @throws IllegalStateException when the reader was closed
     */
    public synchronized int[] getThumbnailSize() {
        return ThumbnailSize.of(handle.getThumbnail());
    }

    private boolean littleEndian() {
        return handle.byteOrder() == ComponentOrder.LITTLE_ENDIAN;
    }

    private String codedText(ExifTag tag, EntryValue value) {
        if (!CodedText.isCodedTextTag(tag) || value.format() != ExifNative.FORMAT_UNDEFINED) {
            return null;
        }
        return CodedText.decode(value.data(), littleEndian());
    }

    /** Frees the native handle. Later calls of {@code close()} do nothing. */
    @Override
    public synchronized void close() {
        handle.close();
    }

    /** The native handle while the reader is open, 0 after; for tests. */
    synchronized int handleValue() {
        return handle.value();
    }

    private int orientation() {
        Integer value = getInt(ExifTag.ORIENTATION);
        return value == null ? Orientation.NORMAL : value;
    }

    private String text(ExifTag tag) {
        EntryValue value = entry(tag);
        return value == null ? null : value.text();
    }

    /** The entry the data holds for tag, null when none; for the classes beside this one. */
    synchronized EntryValue entryOf(ExifTag tag) {
        return entry(tag);
    }

    private EntryValue entry(ExifTag tag) {
        ExifTag.require(tag);
        return EntryValue.parse(handle.getEntry(tag.ifdSelector(), tag.tag()));
    }
}
