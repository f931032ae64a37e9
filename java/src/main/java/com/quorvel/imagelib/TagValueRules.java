package com.quorvel.imagelib;

import java.util.HashMap;
import java.util.Map;

/**
 * What a value passed to a setter must be for its tag, checked before anything changes: the
 * range of the entry's format, the number of components the standard (EXIF 2.32, with TIFF
 * 6.0 for IFD0 and IFD1) gives the tag, the values it lists for a few enumerated tags, and the
 * pattern of date and reference text. The one place these rules live: every setter of {@link
 * ExifEditor} (the typed ones, setBytes, setRationals, the dates, GPS and orientation calls)
 * and {@link ExifAttributes#setAttribute} go through it. Only values on their way in are
 * checked; entries already stored are never judged.
 *
 * <p>Counts are given for the tags whose count the standard fixes (GPSLatitude 3,
 * LensSpecification 4, DateTime 20 with its NUL); tags it leaves open (text of any length,
 * ISOSpeedRatings, a maker note) and tags it does not know take any count.
 *
 * <p>Enumerated tags are limited to those whose standard values form a small fixed set that
 * cameras keep to. ColorSpace (2 is written for Adobe RGB outside the standard),
 * CustomRendered and SceneCaptureType (vendors and later versions add values) and Flash (a bit
 * field) are checked only against their format's range.
 */
final class TagValueRules {
    private TagValueRules() {}

    private static final int[] ORIENTATIONS = {1, 2, 3, 4, 5, 6, 7, 8};
    private static final int[] RESOLUTION_UNITS = {1, 2, 3};
    private static final int[] LIGHT_SOURCES =
            {0, 1, 2, 3, 4, 9, 10, 11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 22, 23, 24, 255};

    /** (selector << 16 | tag) to the values the standard lists for it. */
    private static final Map<Integer, int[]> ENUMERATED = new HashMap<>();
    /** (selector << 16 | tag) to the numbers of components the standard allows. */
    private static final Map<Integer, int[]> COUNTS = new HashMap<>();
    /** (selector << 16 | tag) to the one-letter values of a GPS reference. */
    private static final Map<Integer, String[]> REFERENCES = new HashMap<>();

    static {
        for (int ifd : new int[] {ExifTag.IFD0, ExifTag.IFD1}) {
            ENUMERATED.put(key(ifd, 0x0112), ORIENTATIONS);
            ENUMERATED.put(key(ifd, 0x0128), RESOLUTION_UNITS);
            ENUMERATED.put(key(ifd, 0x0213), new int[] {1, 2});     // YCbCrPositioning
        }
        int exif = ExifTag.EXIF;
        ENUMERATED.put(key(exif, 0x8822), new int[] {0, 1, 2, 3, 4, 5, 6, 7, 8}); // ExposureProgram
        ENUMERATED.put(key(exif, 0x8830), new int[] {0, 1, 2, 3, 4, 5, 6, 7});    // SensitivityType
        ENUMERATED.put(key(exif, 0x9207), new int[] {0, 1, 2, 3, 4, 5, 6, 255});  // MeteringMode
        ENUMERATED.put(key(exif, 0x9208), LIGHT_SOURCES);                         // LightSource
        ENUMERATED.put(key(exif, 0xA210), RESOLUTION_UNITS);         // FocalPlaneResolutionUnit
        ENUMERATED.put(key(exif, 0xA217), new int[] {1, 2, 3, 4, 5, 7, 8});       // SensingMethod
        ENUMERATED.put(key(exif, 0xA402), new int[] {0, 1, 2});                   // ExposureMode
        ENUMERATED.put(key(exif, 0xA403), new int[] {0, 1});                      // WhiteBalance
        ENUMERATED.put(key(exif, 0xA407), new int[] {0, 1, 2, 3, 4});             // GainControl
        ENUMERATED.put(key(exif, 0xA408), new int[] {0, 1, 2});                   // Contrast
        ENUMERATED.put(key(exif, 0xA409), new int[] {0, 1, 2});                   // Saturation
        ENUMERATED.put(key(exif, 0xA40A), new int[] {0, 1, 2});                   // Sharpness
        ENUMERATED.put(key(exif, 0xA40C), new int[] {0, 1, 2, 3});                // SubjectDistanceRange
        int gps = ExifTag.GPS;
        ENUMERATED.put(key(gps, 0x0005), new int[] {0, 1});          // GPSAltitudeRef
        ENUMERATED.put(key(gps, 0x001E), new int[] {0, 1});          // GPSDifferential
        // The standard's counts, IFD1 alike IFD0
        for (int ifd : new int[] {ExifTag.IFD0, ExifTag.IFD1}) {
            counts(ifd, 1, 0x0100, 0x0101, 0x0103, 0x0106, 0x0112, 0x0115, 0x011A, 0x011B, 0x011C,
                    0x0128, 0x0201, 0x0202, 0x0213);
            counts(ifd, 3, 0x0102, 0x0211);
            counts(ifd, 2, 0x013E, 0x0212);
            counts(ifd, 6, 0x013F, 0x0214);
            counts(ifd, 768, 0x012D);
            counts(ifd, 20, 0x0132);
        }
        counts(exif, 1, 0x829A, 0x829D, 0x8822, 0x8830, 0x8831, 0x8832, 0x8833, 0x8834,
                0x8835, 0x9102, 0x9201, 0x9202, 0x9203, 0x9204, 0x9205, 0x9206, 0x9207, 0x9208,
                0x9209, 0x920A, 0xA001, 0xA002, 0xA003, 0xA20B, 0xA20E, 0xA20F, 0xA210, 0xA215,
                0xA217, 0xA300, 0xA301, 0xA401, 0xA402, 0xA403, 0xA404, 0xA405, 0xA406, 0xA407,
                0xA408, 0xA409, 0xA40A, 0xA40C, 0xA500, 0x9400, 0x9401, 0x9402, 0x9403, 0x9404,
                0x9405);
        counts(exif, 4, 0x9000, 0x9101, 0xA000, 0xA432);
        counts(exif, 2, 0xA214);
        counts(exif, 20, 0x9003, 0x9004);
        counts(exif, 7, 0x9010, 0x9011, 0x9012);
        counts(exif, 33, 0xA420);
        COUNTS.put(key(exif, 0x9214), new int[] {2, 3, 4}); // SubjectArea
        counts(gps, 4, 0x0000);
        counts(gps, 2, 0x0001, 0x0003, 0x0009, 0x000A, 0x000C, 0x000E, 0x0010, 0x0013,
                0x0015, 0x0017, 0x0019);
        counts(gps, 3, 0x0002, 0x0004, 0x0007, 0x0014, 0x0016);
        counts(gps, 1, 0x0005, 0x0006, 0x000B, 0x000D, 0x000F, 0x0011, 0x0018, 0x001A,
                0x001E, 0x001F);
        counts(gps, 11, 0x001D);
        String[] northSouth = {"N", "S"};
        String[] eastWest = {"E", "W"};
        String[] trueMagnetic = {"T", "M"};
        String[] speedUnits = {"K", "M", "N"};
        REFERENCES.put(key(gps, 0x0001), northSouth);                // GPSLatitudeRef
        REFERENCES.put(key(gps, 0x0003), eastWest);                  // GPSLongitudeRef
        REFERENCES.put(key(gps, 0x0009), new String[] {"A", "V"});   // GPSStatus
        REFERENCES.put(key(gps, 0x000A), new String[] {"2", "3"});   // GPSMeasureMode
        REFERENCES.put(key(gps, 0x000C), speedUnits);                // GPSSpeedRef
        REFERENCES.put(key(gps, 0x000E), trueMagnetic);              // GPSTrackRef
        REFERENCES.put(key(gps, 0x0010), trueMagnetic);              // GPSImgDirectionRef
        REFERENCES.put(key(gps, 0x0013), northSouth);                // GPSDestLatitudeRef
        REFERENCES.put(key(gps, 0x0015), eastWest);                  // GPSDestLongitudeRef
        REFERENCES.put(key(gps, 0x0017), trueMagnetic);              // GPSDestBearingRef
        REFERENCES.put(key(gps, 0x0019), speedUnits);                // GPSDestDistanceRef
    }

    private static void counts(int ifd, int count, int... tags) {
        for (int tag : tags) {
            COUNTS.put(key(ifd, tag), new int[] {count});
        }
    }

    private static int key(int ifdSelector, int tag) {
        return (ifdSelector << 16) | tag;
    }

    private static int key(ExifTag tag) {
        return key(tag.ifdSelector(), tag.tag());
    }

    /** "Orientation (IFD0 0x0112) cannot hold 9: it accepts 1 to 8". */
    static IllegalArgumentException refused(ExifTag tag, long value, String accepts) {
        return refusedShown(tag, "" + value, accepts);
    }

    /** The same for text, shown in quotes. */
    static IllegalArgumentException refused(ExifTag tag, String text, String accepts) {
        return refusedShown(tag, "\"" + text + "\"", accepts);
    }

    /** The same for a number. */
    static IllegalArgumentException refused(ExifTag tag, double value, String accepts) {
        return refusedShown(tag, "" + value, accepts);
    }

    private static IllegalArgumentException refusedShown(ExifTag tag, String shown, String accepts) {
        return new IllegalArgumentException(tag + " cannot hold " + shown + ": "
                + (accepts.startsWith("it ") ? accepts : "it accepts " + accepts));
    }

    /**
     * Checks an integer that goes into the first component of an entry of format (0 when the
     * format is not known here: the native side then decides), and against the values the
     * standard lists for the tag.
     */
    static void checkInteger(ExifTag tag, int format, long value) {
        long min;
        long max;
        String type;
        switch (format) {
            case ExifNative.FORMAT_BYTE: min = 0; max = 0xFF; type = "BYTE"; break;
            case ExifNative.FORMAT_SHORT: min = 0; max = 0xFFFF; type = "SHORT"; break;
            case ExifNative.FORMAT_LONG: min = 0; max = 0xFFFFFFFFL; type = "LONG"; break;
            case ExifNative.FORMAT_SBYTE: min = -128; max = 127; type = "SBYTE"; break;
            case ExifNative.FORMAT_SSHORT: min = -32768; max = 32767; type = "SSHORT"; break;
            case ExifNative.FORMAT_SLONG: min = -2147483648L; max = 2147483647L; type = "SLONG"; break;
            default: min = Long.MIN_VALUE; max = Long.MAX_VALUE; type = null; break;
        }
        if (value < min || value > max) {
            throw refused(tag, value, "a " + type + ", " + min + " to " + max);
        }
        int[] listed = ENUMERATED.get(key(tag));
        if (listed != null && !contains(listed, value)) {
            throw refused(tag, value, describe(listed));
        }
    }

    /**
     * Checks that a tag takes count rationals: the number the standard gives it, where it
     * gives one.
     */
    static void checkRationalCount(ExifTag tag, int count, double value) {
        int[] wanted = COUNTS.get(key(tag));
        if (wanted != null && !contains(wanted, count)) {
            throw refused(tag, value, wanted.length == 1 && wanted[0] == 1 ? "one rational"
                    : describe(wanted) + " rationals at once");
        }
    }

    /**
     * Refuses a count the standard does not allow the tag.
     *
     * @param unit what a component is called in the message: "component", "rational"
     * @throws IllegalArgumentException naming the tag, the count and the counts it takes
     */
    static void checkCount(ExifTag tag, int count, String unit) {
        String problem = countProblem(tag, count, unit);
        if (problem != null) {
            throw new IllegalArgumentException(tag + " " + problem);
        }
    }

    /** "holds 3 rationals, not 2", or null when the standard allows the count. */
    private static String countProblem(ExifTag tag, int count, String unit) {
        int[] allowed = COUNTS.get(key(tag));
        if (allowed == null || contains(allowed, count)) {
            return null;
        }
        return "holds " + describe(allowed) + " " + unit
                + (allowed.length == 1 && allowed[0] == 1 ? "" : "s") + ", not " + count;
    }

    /**
     * Checks the terms of a rational before they are stored: 32-bit terms of the format, and
     * a zero denominator only in 0/0 (the standard's "unknown").
     */
    static void checkRationalTerms(ExifTag tag, boolean signed, long numerator, long denominator) {
        long min = signed ? Integer.MIN_VALUE : 0;
        long max = signed ? Integer.MAX_VALUE : 0xFFFFFFFFL;
        if (numerator < min || numerator > max || denominator < min || denominator > max) {
            throw new IllegalArgumentException(tag + ": " + numerator + "/" + denominator
                    + " has a term outside " + min + " to " + max);
        }
        if (denominator == 0 && numerator != 0) {
            throw new IllegalArgumentException(tag + ": " + numerator + "/0 has no value (only 0/0,"
                    + " unknown, may have a zero denominator)");
        }
    }

    /**
     * The last check of every entry a setter stores, whatever built it: the count the
     * standard gives the tag, every integer component among the values the standard lists,
     * ASCII text by its tag's pattern, no rational n/0. shown, when not null, is the value as
     * the caller gave it (setAttribute's text), named in the message instead of the component.
     *
     * @throws IllegalArgumentException naming the tag, the value and what the tag accepts
     */
    static void checkEntry(ExifTag tag, NewEntry entry, String shown) {
        String problem = countProblem(tag, entry.count, "component");
        if (problem != null) {
            throw shown != null ? refusedShown(tag, shown, "it " + problem)
                    : new IllegalArgumentException(tag + " " + problem);
        }
        EntryValue value = FilledIn.entry(entry.format, entry.count, entry.data);
        if (value.isInteger()) {
            int[] listed = ENUMERATED.get(key(tag));
            for (int i = 0; listed != null && i < value.count(); i++) {
                long component = value.integerAt(i);
                if (!contains(listed, component)) {
                    throw shown != null ? refusedShown(tag, shown, "it accepts " + describe(listed))
                            : refused(tag, component, describe(listed));
                }
            }
        } else if (entry.format == ExifNative.FORMAT_ASCII) {
            String text = value.text();
            if (text != null) {
                checkText(tag, text);
            }
        } else if (value.isRational()) {
            for (int i = 0; i < entry.count; i++) {
                long n = unsigned32(entry.data, 8 * i);
                long d = unsigned32(entry.data, 8 * i + 4);
                if (d == 0 && n != 0) {
                    throw new IllegalArgumentException(tag + ": " + (shown != null ? shown + " holds " : "")
                            + n + "/0, which has no value (only 0/0, unknown, may have a zero"
                            + " denominator)");
                }
            }
        }
    }

    /** Checks text for an ASCII tag: no U+0000, and the pattern of dates and references. */
    static void checkText(ExifTag tag, String text) {
        if (text.indexOf('\0') >= 0) {
            throw refused(tag, shownWithoutNul(text), "text without U+0000");
        }
        int k = key(tag);
        if (k == key(ExifTag.IFD0, 0x0132) || k == key(ExifTag.EXIF, 0x9003)
                || k == key(ExifTag.EXIF, 0x9004)) {
            if (!ExifDateText.isDateTime(text)) {
                throw refused(tag, text, "\"YYYY:MM:DD HH:MM:SS\" (a real date and time) or the "
                        + "unknown date \"    :  :     :  :  \"");
            }
        } else if (k == key(ExifTag.GPS, 0x001D)) {
            if (!ExifDateText.isDate(text)) {
                throw refused(tag, text, "\"YYYY:MM:DD\" (a real date) or \"    :  :  \"");
            }
        } else if (k == key(ExifTag.EXIF, 0x9010) || k == key(ExifTag.EXIF, 0x9011)
                || k == key(ExifTag.EXIF, 0x9012)) {
            if (!ExifDateText.isOffset(text)) {
                throw refused(tag, text, "\"+HH:MM\" or \"-HH:MM\" (up to 14:00) or \"   :  \"");
            }
        } else if (REFERENCES.get(k) != null) {
            String[] letters = REFERENCES.get(k);
            for (String letter : letters) {
                if (letter.equals(text)) {
                    return;
                }
            }
            throw refused(tag, text, quoted(letters));
        }
    }

    private static long unsigned32(byte[] data, int at) {
        return ((data[at] & 0xFFL) << 24) | ((data[at + 1] & 0xFF) << 16)
                | ((data[at + 2] & 0xFF) << 8) | (data[at + 3] & 0xFF);
    }

    private static String shownWithoutNul(String text) {
        StringBuilder b = new StringBuilder();
        for (int i = 0; i < text.length(); i++) {
            char c = text.charAt(i);
            if (c == '\0') {
                b.append("\\0");
            } else {
                b.append(c);
            }
        }
        return b.toString();
    }

    private static boolean contains(int[] values, long value) {
        for (int v : values) {
            if (v == value) {
                return true;
            }
        }
        return false;
    }

    /** "1 to 8", or "0, 1, 2, 3, 4, 5, 6 or 255". */
    private static String describe(int[] values) {
        boolean run = true;
        for (int i = 1; i < values.length; i++) {
            run &= values[i] == values[i - 1] + 1;
        }
        if (run && values.length > 2) {
            return values[0] + " to " + values[values.length - 1];
        }
        StringBuilder b = new StringBuilder();
        for (int i = 0; i < values.length; i++) {
            b.append(i == 0 ? "" : i == values.length - 1 ? " or " : ", ").append(values[i]);
        }
        return b.toString();
    }

    private static String quoted(String[] values) {
        StringBuilder b = new StringBuilder();
        for (int i = 0; i < values.length; i++) {
            b.append(i == 0 ? "" : i == values.length - 1 ? " or " : ", ").append('"').append(values[i]).append('"');
        }
        return b.toString();
    }
}
