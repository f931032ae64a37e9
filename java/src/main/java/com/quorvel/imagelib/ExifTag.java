package com.quorvel.imagelib;

import java.util.Collections;
import java.util.HashMap;
import java.util.Locale;
import java.util.Map;
import java.util.Objects;

/**
 * One EXIF tag in one IFD: the IFD selector and the tag number that {@link ExifReader} and
 * {@link ExifEditor} pass to the native library.
 *
 * <p>The constants name the common tags; {@link #of(int, int)} names any other. Two tags are
 * equal when their selector and number are, and {@code of} returns the constant itself for a
 * pair that a constant names.
 *
 * <p>IFD selectors: {@link #IFD0} (the primary image), {@link #EXIF} (the EXIF sub-IFD),
 * {@link #INTEROPERABILITY}, {@link #GPS} and {@link #IFD1} (the thumbnail).
 */
public final class ExifTag {
    /** Selector of IFD0, the primary image's IFD. */
    public static final int IFD0 = 0;
    /** Selector of the EXIF sub-IFD. */
    public static final int EXIF = 1;
    /** Selector of the Interoperability IFD. */
    public static final int INTEROPERABILITY = 2;
    /** Selector of the GPS IFD. */
    public static final int GPS = 3;
    /** Selector of IFD1, the thumbnail's IFD. */
    public static final int IFD1 = 4;

    /** What a tag holds by the EXIF standard; {@link #ANY} for tags made by {@link #of}. */
    enum Kind {
        /** ASCII text: read with {@link ExifReader#getString}. */
        TEXT,
        /** RATIONAL or SRATIONAL: read as text with {@link ExifReader#getString}. */
        RATIONAL,
        /** BYTE, SHORT or LONG: read with {@link ExifReader#getInt}, set with {@link ExifEditor#set}. */
        INTEGER,
        /** Not known here: the native library decides from the entry's format. */
        ANY
    }

    private static final String[] IFD_NAMES = {"IFD0", "EXIF", "Interoperability", "GPS", "IFD1"};

    // ---- IFD0 ----
    public static final ExifTag IMAGE_WIDTH = new ExifTag("ImageWidth", IFD0, 0x0100, Kind.INTEGER);
    public static final ExifTag IMAGE_LENGTH = new ExifTag("ImageLength", IFD0, 0x0101, Kind.INTEGER);
    public static final ExifTag IMAGE_DESCRIPTION = new ExifTag("ImageDescription", IFD0, 0x010E, Kind.TEXT);
    public static final ExifTag MAKE = new ExifTag("Make", IFD0, 0x010F, Kind.TEXT);
    public static final ExifTag MODEL = new ExifTag("Model", IFD0, 0x0110, Kind.TEXT);
    public static final ExifTag ORIENTATION = new ExifTag("Orientation", IFD0, 0x0112, Kind.INTEGER);
    public static final ExifTag X_RESOLUTION = new ExifTag("XResolution", IFD0, 0x011A, Kind.RATIONAL);
    public static final ExifTag Y_RESOLUTION = new ExifTag("YResolution", IFD0, 0x011B, Kind.RATIONAL);
    public static final ExifTag RESOLUTION_UNIT = new ExifTag("ResolutionUnit", IFD0, 0x0128, Kind.INTEGER);
    public static final ExifTag SOFTWARE = new ExifTag("Software", IFD0, 0x0131, Kind.TEXT);
    /** The date and time the file was last changed, "YYYY:MM:DD HH:MM:SS". */
    public static final ExifTag DATE_TIME = new ExifTag("DateTime", IFD0, 0x0132, Kind.TEXT);
    public static final ExifTag ARTIST = new ExifTag("Artist", IFD0, 0x013B, Kind.TEXT);
    public static final ExifTag COPYRIGHT = new ExifTag("Copyright", IFD0, 0x8298, Kind.TEXT);

    // ---- EXIF sub-IFD ----
    public static final ExifTag EXPOSURE_TIME = new ExifTag("ExposureTime", EXIF, 0x829A, Kind.RATIONAL);
    public static final ExifTag F_NUMBER = new ExifTag("FNumber", EXIF, 0x829D, Kind.RATIONAL);
    /** ISOSpeedRatings (PhotographicSensitivity). */
    public static final ExifTag ISO = new ExifTag("ISO", EXIF, 0x8827, Kind.INTEGER);
    public static final ExifTag DATE_TIME_ORIGINAL = new ExifTag("DateTimeOriginal", EXIF, 0x9003, Kind.TEXT);
    public static final ExifTag DATE_TIME_DIGITIZED = new ExifTag("DateTimeDigitized", EXIF, 0x9004, Kind.TEXT);
    public static final ExifTag EXPOSURE_BIAS_VALUE = new ExifTag("ExposureBiasValue", EXIF, 0x9204, Kind.RATIONAL);
    public static final ExifTag FLASH = new ExifTag("Flash", EXIF, 0x9209, Kind.INTEGER);
    public static final ExifTag FOCAL_LENGTH = new ExifTag("FocalLength", EXIF, 0x920A, Kind.RATIONAL);
    public static final ExifTag PIXEL_X_DIMENSION = new ExifTag("PixelXDimension", EXIF, 0xA002, Kind.INTEGER);
    public static final ExifTag PIXEL_Y_DIMENSION = new ExifTag("PixelYDimension", EXIF, 0xA003, Kind.INTEGER);

    // ---- Interoperability IFD ----
    public static final ExifTag INTEROPERABILITY_INDEX =
            new ExifTag("InteroperabilityIndex", INTEROPERABILITY, 0x0001, Kind.TEXT);

    // ---- GPS IFD ----
    /** Four bytes; {@link ExifReader#getInt} gives the first. */
    public static final ExifTag GPS_VERSION_ID = new ExifTag("GPSVersionID", GPS, 0x0000, Kind.INTEGER);
    public static final ExifTag GPS_LATITUDE_REF = new ExifTag("GPSLatitudeRef", GPS, 0x0001, Kind.TEXT);
    public static final ExifTag GPS_LATITUDE = new ExifTag("GPSLatitude", GPS, 0x0002, Kind.RATIONAL);
    public static final ExifTag GPS_LONGITUDE_REF = new ExifTag("GPSLongitudeRef", GPS, 0x0003, Kind.TEXT);
    public static final ExifTag GPS_LONGITUDE = new ExifTag("GPSLongitude", GPS, 0x0004, Kind.RATIONAL);
    /** 0 above sea level, 1 below. */
    public static final ExifTag GPS_ALTITUDE_REF = new ExifTag("GPSAltitudeRef", GPS, 0x0005, Kind.INTEGER);
    public static final ExifTag GPS_ALTITUDE = new ExifTag("GPSAltitude", GPS, 0x0006, Kind.RATIONAL);
    public static final ExifTag GPS_TIME_STAMP = new ExifTag("GPSTimeStamp", GPS, 0x0007, Kind.RATIONAL);
    public static final ExifTag GPS_DATE_STAMP = new ExifTag("GPSDateStamp", GPS, 0x001D, Kind.TEXT);

    // ---- IFD1 ----
    /**
     * The thumbnail's compression, 6 for JPEG. (libexif takes the thumbnail's offset and length
     * out of IFD1 when it loads a file, so those two tags are never found there.)
     */
    public static final ExifTag THUMBNAIL_COMPRESSION = new ExifTag("Compression", IFD1, 0x0103, Kind.INTEGER);

    private static final ExifTag[] CONSTANTS = {
        IMAGE_WIDTH, IMAGE_LENGTH, IMAGE_DESCRIPTION, MAKE, MODEL, ORIENTATION, X_RESOLUTION,
        Y_RESOLUTION, RESOLUTION_UNIT, SOFTWARE, DATE_TIME, ARTIST, COPYRIGHT,
        EXPOSURE_TIME, F_NUMBER, ISO, DATE_TIME_ORIGINAL, DATE_TIME_DIGITIZED, EXPOSURE_BIAS_VALUE,
        FLASH, FOCAL_LENGTH, PIXEL_X_DIMENSION, PIXEL_Y_DIMENSION,
        INTEROPERABILITY_INDEX,
        GPS_VERSION_ID, GPS_LATITUDE_REF, GPS_LATITUDE, GPS_LONGITUDE_REF, GPS_LONGITUDE,
        GPS_ALTITUDE_REF, GPS_ALTITUDE, GPS_TIME_STAMP, GPS_DATE_STAMP,
        THUMBNAIL_COMPRESSION,
    };

    private static final Map<Integer, ExifTag> KNOWN;

    static {
        Map<Integer, ExifTag> known = new HashMap<>();
        for (ExifTag t : CONSTANTS) {
            if (known.put(key(t.ifdSelector, t.tag), t) != null) {
                throw new AssertionError("two constants for " + t);
            }
        }
        KNOWN = Collections.unmodifiableMap(known);
    }

    private static final int FORMAT_UNKNOWN = -1;
    /** Stands for "libexif has no name for this tag", so that it is asked once only; no name holds NUL. */
    private static final String NO_NAME = "\0";

    /** The constant's name, or libexif's once asked for; NO_NAME when neither has one. */
    private volatile String name;
    private final int ifdSelector;
    private final int tag;
    private final Kind kind;
    /** The entry format the standard gives the tag, 0 for none; FORMAT_UNKNOWN until asked. */
    private volatile int standardFormat = FORMAT_UNKNOWN;

    private ExifTag(String name, int ifdSelector, int tag, Kind kind) {
        this.name = name;
        this.ifdSelector = ifdSelector;
        this.tag = tag;
        this.kind = kind;
    }

    /**
     * The tag that libexif knows by this name ("Orientation", "GPSLatitude",
     * "DateTimeOriginal"), in the IFD where the standard puts it: the constant itself when one
     * names that tag, a named tag otherwise. A constant's own name that libexif does not use
     * ("ISO") gives the constant.
     *
     * @return the tag, or null for a name that neither libexif nor a constant knows
     * @throws NullPointerException when name is null
     */
    public static ExifTag forName(String name) {
        Objects.requireNonNull(name, "name");
        int found = name.isEmpty() ? -1 : ExifNative.tagByName(name);
        if (found == -1) {
            return constantNamed(name);
        }
        int ifdSelector = found >>> 24;
        int format = (found >>> 16) & 0xFF;
        int number = found & 0xFFFF;
        ExifTag known = KNOWN.get(key(ifdSelector, number));
        if (known != null) {
            return known;
        }
        ExifTag named = new ExifTag(name, ifdSelector, number, kindOf(format));
        named.standardFormat = format;
        return named;
    }

    private static ExifTag constantNamed(String name) {
        for (ExifTag t : CONSTANTS) {
            if (t.name.equals(name)) {
                return t;
            }
        }
        return null;
    }

    private static Kind kindOf(int format) {
        if (format == ExifNative.FORMAT_ASCII) {
            return Kind.TEXT;
        }
        if (format == ExifNative.FORMAT_RATIONAL || format == ExifNative.FORMAT_SRATIONAL) {
            return Kind.RATIONAL;
        }
        return EntryValue.isIntegerFormat(format) ? Kind.INTEGER : Kind.ANY;
    }

    /**
     * The entry format that the standard gives this tag, as libexif records it; 0 when libexif
     * does not know the tag or gives it no single format.
     */
    int standardFormat() {
        int format = standardFormat;
        if (format == FORMAT_UNKNOWN) {
            format = 0;
            String libexifName = ExifNative.tagName(ifdSelector, tag);
            if (libexifName != null) {
                int found = ExifNative.tagByName(libexifName);
                // Same number: the same tag, whichever IFD libexif names first for it.
                if (found != -1 && (found & 0xFFFF) == tag) {
                    format = (found >>> 16) & 0xFF;
                }
            }
            standardFormat = format;
        }
        return format;
    }

    /**
     * The tag with this number in the IFD that the selector names: the constant when there is
     * one, otherwise a new tag, named by libexif where it knows the tag.
     *
     * @param ifdSelector 0 IFD0, 1 EXIF, 2 Interoperability, 3 GPS, 4 IFD1
     * @param tag the EXIF tag number, 0 to 0xFFFF
     * @throws IllegalArgumentException when the selector or the tag number is out of range
     */
    public static ExifTag of(int ifdSelector, int tag) {
        if (ifdSelector < IFD0 || ifdSelector > IFD1) {
            throw new IllegalArgumentException("IFD selector " + ifdSelector + " is not 0 to 4");
        }
        if (tag < 0 || tag > 0xFFFF) {
            throw new IllegalArgumentException("tag number " + tag + " is not 0 to 0xFFFF");
        }
        ExifTag known = KNOWN.get(key(ifdSelector, tag));
        return known != null ? known : new ExifTag(null, ifdSelector, tag, Kind.ANY);
    }

    private static int key(int ifdSelector, int tag) {
        return (ifdSelector << 16) | tag;
    }

    /** The IFD selector: 0 IFD0, 1 EXIF, 2 Interoperability, 3 GPS, 4 IFD1. */
    public int ifdSelector() {
        return ifdSelector;
    }

    /** The EXIF tag number. */
    public int tag() {
        return tag;
    }

    /**
     * The tag's EXIF name, such as "Orientation" or, for a tag without a constant, the name
     * libexif gives it in its IFD ("LensModel"); null when neither names it.
     */
    public String name() {
        String known = name;
        if (known == null) {
            known = libexifName();
            name = known;
        }
        return known.equals(NO_NAME) ? null : known;
    }

    private String libexifName() {
        String found = ExifNative.tagName(ifdSelector, tag);
        return found == null || found.isEmpty() ? NO_NAME : found;
    }

    Kind kind() {
        return kind;
    }

    /** False only for tags known to hold text or a rational number. */
    boolean mayHoldInteger() {
        return kind == Kind.INTEGER || kind == Kind.ANY;
    }

    @Override
    public boolean equals(Object other) {
        return other instanceof ExifTag && ((ExifTag) other).ifdSelector == ifdSelector
                && ((ExifTag) other).tag == tag;
    }

    @Override
    public int hashCode() {
        return key(ifdSelector, tag);
    }

    /** For example "Orientation (IFD0 0x0112)", or "EXIF 0xBEEF" for a tag without a name. */
    @Override
    public String toString() {
        String where = IFD_NAMES[ifdSelector] + String.format(Locale.ROOT, " 0x%04X", tag);
        String known = name();
        return known == null ? where : known + " (" + where + ")";
    }
}
