package com.quorvel.imagelib;

import java.util.List;
import java.util.Objects;

/**
 * A few tags of many photos, read by {@link ExifReader#scan(List, ExifTag...)}: each photo
 * opened, its asked entries read and closed again in one native call, the entries of every
 * photo kept in one byte array. A gallery reads what it shows of thousands of photos this way
 * without a reader, a handle or an object per photo.
 *
 * <pre>{@code
 * ExifScan scan = ExifReader.scan(paths, ExifTag.ORIENTATION, ExifTag.DATE_TIME_ORIGINAL);
 * for (int i = 0; i < scan.size(); i++) {
 *     if (!scan.opened(i)) continue;                  // scan.failure(i) says why
 *     Integer orientation = scan.getInt(i, ExifTag.ORIENTATION);
 *     String taken = scan.getString(i, ExifTag.DATE_TIME_ORIGINAL);
 *     double[] latLong = scan.getLatLong(i);          // the GPS tags are always read
 * }
 * }</pre>
 *
 * <p>Each getter answers as {@link ExifReader}'s getter of the same name answers for the same
 * photo: null for a tag the photo lacks or one of another kind, and null for every tag of a
 * photo that could not be opened. A photo that cannot be read (missing, not a JPEG, a pipe
 * among descriptors) is only marked so: the scan goes on. The values are those the files held
 * when they were read; a scan holds no native resources.
 */
public final class ExifScan {
    /** The GPS tags that {@link #getLatLong} reads, scanned with every scan. */
    private static final ExifTag[] POSITION = {ExifTag.GPS_LATITUDE_REF, ExifTag.GPS_LATITUDE,
        ExifTag.GPS_LONGITUDE_REF, ExifTag.GPS_LONGITUDE};
    private static final int STATUS_OPENED = 1;
    private static final int STATUS_OPENED_LITTLE_ENDIAN = 3;
    private static final int NO_ROOM = -1;

    private final int[] keys; // (ifd << 16) | tag of every tag scanned
    private final int perPhoto; // a status, then one entry offset per key
    private final int[] slots;
    private final int size;
    private byte[] entries;
    private int used;

    private ExifScan(int photos, ExifTag[] tags) {
        keys = keysOf(tags);
        perPhoto = 1 + keys.length;
        if ((long) photos * perPhoto > Integer.MAX_VALUE) {
            throw new IllegalArgumentException(photos + " photos are more than one scan holds");
        }
        size = photos;
        slots = new int[photos * perPhoto];
        entries = new byte[Math.max(1024, Math.min(photos, 1 << 16) * 16)];
    }

    /** The scan of the files at paths; a null or empty path is a photo that cannot be read. */
    static ExifScan ofPaths(List<String> paths, ExifTag... tags) {
        Objects.requireNonNull(paths, "paths");
        ExifScan scan = new ExifScan(paths.size(), checked(tags));
        int photo = 0;
        for (String path : paths) {
            if (photo == scan.size) {
                throw new java.util.ConcurrentModificationException("paths grew during the scan");
            }
            scan.readPath(photo++, path);
        }
        return scan;
    }

    /** The scan of the photos open at the descriptor numbers fds (the caller's, left open). */
    static ExifScan ofDescriptors(int[] fds, ExifTag... tags) {
        Objects.requireNonNull(fds, "fds");
        ExifScan scan = new ExifScan(fds.length, checked(tags));
        for (int photo = 0; photo < fds.length; photo++) {
            scan.readDescriptor(photo, fds[photo]);
        }
        return scan;
    }

    /** The scan of the photos open at fds; a null or closed FileDescriptor cannot be read. */
    static ExifScan ofDescriptors(java.io.FileDescriptor[] fds, ExifTag... tags) {
        Objects.requireNonNull(fds, "fds");
        ExifScan scan = new ExifScan(fds.length, checked(tags));
        for (int photo = 0; photo < fds.length; photo++) {
            java.io.FileDescriptor fd = fds[photo];
            int number = fd != null && fd.valid() ? ExifNative.descriptorNumber(fd) : -1;
            scan.readDescriptor(photo, number);
        }
        return scan;
    }

    /** The number of photos scanned: those given, in their order. */
    public int size() {
        return size;
    }

    /**
     * Whether the photo could be read: a JPEG without EXIF data is read (it holds no tags).
     *
     * @throws IndexOutOfBoundsException when photo is not 0 to size() - 1
     */
    public boolean opened(int photo) {
        return status(photo) > 0;
    }

    /**
     * Why the photo could not be read ({@link ExifReader#open(String)} would have thrown an
     * ExifException with this reason), or null when it was read.
     *
     * @throws IndexOutOfBoundsException when photo is not 0 to size() - 1
     */
    public ExifException.Reason failure(int photo) {
        int status = status(photo);
        if (status > 0) {
            return null;
        }
        ExifException.Reason reason = ExifException.Reason.fromNative(-status);
        return reason != null ? reason : ExifException.Reason.IO_ERROR;
    }

    /**
     * The tag's integer, as {@link ExifReader#getInt}.
     *
     * @throws IllegalArgumentException when the tag was not scanned
     * @throws IndexOutOfBoundsException when photo is not 0 to size() - 1
     */
    public Integer getInt(int photo, ExifTag tag) {
        EntryValue value = entry(photo, tag);
        if (value == null || !value.isInteger() || value.count() == 0) {
            return null;
        }
        return (int) value.integerAt(0);
    }

    /**
     * The tag's number, as {@link ExifReader#getDouble}.
     *
     * @throws IllegalArgumentException when the tag was not scanned
     * @throws IndexOutOfBoundsException when photo is not 0 to size() - 1
     */
    public Double getDouble(int photo, ExifTag tag) {
        EntryValue value = entry(photo, tag);
        if (value == null || !value.isNumber() || value.count() == 0) {
            return null;
        }
        return value.doubleAt(0);
    }

    /**
     * The tag's text, as {@link ExifReader#getString}.
     *
     * @throws IllegalArgumentException when the tag was not scanned
     * @throws IndexOutOfBoundsException when photo is not 0 to size() - 1
     */
    public String getString(int photo, ExifTag tag) {
        EntryValue value = entry(photo, tag);
        return value == null ? null : value.text();
    }

    /**
     * The tag's value as text, as {@link ExifReader#getAttribute}.
     *
     * @throws IllegalArgumentException when the tag was not scanned
     * @throws IndexOutOfBoundsException when photo is not 0 to size() - 1
     */
    public String getAttribute(int photo, ExifTag tag) {
        EntryValue value = entry(photo, tag);
        if (value == null) {
            return null;
        }
        if (CodedText.isCodedTextTag(tag) && value.format() == ExifNative.FORMAT_UNDEFINED) {
            String coded = CodedText.decode(value.data(), status(photo) == STATUS_OPENED_LITTLE_ENDIAN);
            if (coded != null) {
                return coded;
            }
        }
        return AttributeText.of(value);
    }

    /**
     * The GPS position in decimal degrees, as {@link ExifReader#getLatLong}: {latitude,
     * longitude}, south and west negative, or null.
     *
     * @throws IndexOutOfBoundsException when photo is not 0 to size() - 1
     */
    public double[] getLatLong(int photo) {
        EntryValue latitudeRef = entry(photo, ExifTag.GPS_LATITUDE_REF);
        EntryValue longitudeRef = entry(photo, ExifTag.GPS_LONGITUDE_REF);
        Double latitude = GpsCoordinates.decimalDegrees(entry(photo, ExifTag.GPS_LATITUDE),
                latitudeRef == null ? null : latitudeRef.text(), 'N', 'S');
        Double longitude = GpsCoordinates.decimalDegrees(entry(photo, ExifTag.GPS_LONGITUDE),
                longitudeRef == null ? null : longitudeRef.text(), 'E', 'W');
        if (latitude == null || longitude == null) {
            return null;
        }
        return new double[] {latitude, longitude};
    }

    private int status(int photo) {
        if (photo < 0 || photo >= size) {
            throw new IndexOutOfBoundsException("photo " + photo + " of " + size);
        }
        return slots[photo * perPhoto];
    }

    /** The photo's entry of tag, null when it has none (or was not opened). */
    private EntryValue entry(int photo, ExifTag tag) {
        int key = indexOf(ExifTag.require(tag));
        if (!opened(photo)) {
            return null;
        }
        int at = slots[photo * perPhoto + 1 + key];
        if (at < 0) {
            return null;
        }
        long length = EntryValue.lengthAt(entries, at);
        return length > entries.length - at ? null : EntryValue.parse(entries, at, (int) length);
    }

    private int indexOf(ExifTag tag) {
        int key = (tag.ifdSelector() << 16) | tag.tag();
        for (int i = 0; i < keys.length; i++) {
            if (keys[i] == key) {
                return i;
            }
        }
        throw new IllegalArgumentException(tag + " was not scanned");
    }

    private void readPath(int photo, String path) {
        if (path == null || path.isEmpty() || path.indexOf('\0') >= 0) {
            slots[photo * perPhoto] = -ExifNative.REASON_NO_SUCH_FILE;
            return;
        }
        for (;;) {
            int written = ExifNative.scanPath(path, keys, entries, used, slots, photo * perPhoto);
            if (written != NO_ROOM) {
                taken(written);
                return;
            }
            grow(slots[photo * perPhoto]);
        }
    }

    private void readDescriptor(int photo, int fd) {
        if (fd < 0) {
            slots[photo * perPhoto] = -ExifNative.REASON_IO_ERROR;
            return;
        }
        for (;;) {
            int written = ExifNative.scanDescriptor(fd, keys, entries, used, slots, photo * perPhoto);
            if (written != NO_ROOM) {
                taken(written);
                return;
            }
            grow(slots[photo * perPhoto]);
        }
    }

    private void taken(int written) {
        if (written < 0) {
            throw new IllegalStateException("the native scan refused its arrays (" + written + ")");
        }
        used += written;
    }

    /** Room for needed more bytes behind those used, growing by half at least. */
    private void grow(int needed) {
        long wanted = Math.max((long) used + needed, (long) entries.length + (entries.length >> 1));
        if (wanted > Integer.MAX_VALUE - 8) {
            throw new OutOfMemoryError("the scan's entries exceed one array");
        }
        entries = java.util.Arrays.copyOf(entries, (int) wanted);
    }

    private static ExifTag[] checked(ExifTag[] tags) {
        Objects.requireNonNull(tags, "tags");
        for (ExifTag tag : tags) {
            ExifTag.require(tag);
        }
        return tags;
    }

    /** The keys of tags and of the position, each once, in that order. */
    private static int[] keysOf(ExifTag[] tags) {
        int[] keys = new int[tags.length + POSITION.length];
        int n = 0;
        for (int pass = 0; pass < 2; pass++) {
            for (ExifTag tag : pass == 0 ? tags : POSITION) {
                int key = (tag.ifdSelector() << 16) | tag.tag();
                boolean seen = false;
                for (int i = 0; i < n && !seen; i++) {
                    seen = keys[i] == key;
                }
                if (!seen) {
                    keys[n++] = key;
                }
            }
        }
        return java.util.Arrays.copyOf(keys, n);
    }
}
