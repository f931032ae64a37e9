package com.quorvel.imagelib;

import java.util.HashMap;
import java.util.Map;

/**
 * What a value passed to an {@link ExifEditor} setter must be for its tag, checked before
 * anything changes: the range of the entry's format, the values the standard lists for a few
 * enumerated tags, the pattern of date and reference text, and the number of rationals a tag
 * holds. Only values on their way in are checked; entries already stored are never judged.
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
    /** (selector << 16 | tag) to the exact number of RATIONAL/SRATIONAL components. */
    private static final Map<Integer, Integer> RATIONAL_COUNTS = new HashMap<>();
    /** (selector << 16 | tag) to the one-letter values of a GPS reference. */
    private static final Map<Integer, String[]> REFERENCES = new HashMap<>();

    static {
        for (int ifd : new int[] {ExifTag.IFD0, ExifTag.IFD1}) {
            ENUMERATED.put(key(ifd, 0x0112), ORIENTATIONS);
            ENUMERATED.put(key(ifd, 0x0128), RESOLUTION_UNITS);
            ENUMERATED.put(key(ifd, 0x0213), new int[] {1, 2});     // YCbCrPositioning
            RATIONAL_COUNTS.put(key(ifd, 0x011A), 1);               // XResolution
            RATIONAL_COUNTS.put(key(ifd, 0x011B), 1);               // YResolution
            RATIONAL_COUNTS.put(key(ifd, 0x013E), 2);               // WhitePoint
            RATIONAL_COUNTS.put(key(ifd, 0x013F), 6);               // PrimaryChromaticities
            RATIONAL_COUNTS.put(key(ifd, 0x0211), 3);               // YCbCrCoefficients
            RATIONAL_COUNTS.put(key(ifd, 0x0214), 6);               // ReferenceBlackWhite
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
        for (int tag : new int[] {0x829A, 0x829D, 0x9102, 0x9201, 0x9202, 0x9203, 0x9204, 0x9205,
                0x9206, 0x920A, 0xA20B, 0xA20E, 0xA20F, 0xA215, 0xA404, 0xA500}) {
            // ExposureTime, FNumber, CompressedBitsPerPixel, ShutterSpeedValue, ApertureValue,
            // BrightnessValue, ExposureBiasValue, MaxApertureValue, SubjectDistance, FocalLength,
            // FlashEnergy, FocalPlaneX/YResolution, ExposureIndex, DigitalZoomRatio, Gamma
            RATIONAL_COUNTS.put(key(exif, tag), 1);
        }
        RATIONAL_COUNTS.put(key(exif, 0xA432), 4);                  // LensSpecification
        int gps = ExifTag.GPS;
        ENUMERATED.put(key(gps, 0x0005), new int[] {0, 1});          // GPSAltitudeRef
        ENUMERATED.put(key(gps, 0x001E), new int[] {0, 1});          // GPSDifferential
        for (int tag : new int[] {0x0002, 0x0004, 0x0007, 0x0014, 0x0016}) {
            // GPSLatitude, GPSLongitude, GPSTimeStamp, GPSDestLatitude, GPSDestLongitude
            RATIONAL_COUNTS.put(key(gps, tag), 3);
        }
        for (int tag : new int[] {0x0006, 0x000B, 0x000D, 0x000F, 0x0011, 0x0018, 0x001A, 0x001F}) {
            // GPSAltitude, GPSDOP, GPSSpeed, GPSTrack, GPSImgDirection, GPSDestBearing,
            // GPSDestDistance, GPSHPositioningError
            RATIONAL_COUNTS.put(key(gps, tag), 1);
        }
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
        return new IllegalArgumentException(tag + " cannot hold " + shown + ": it accepts " + accepts);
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
     * gives one here.
     */
    static void checkRationalCount(ExifTag tag, int count, double value) {
        Integer wanted = RATIONAL_COUNTS.get(key(tag));
        if (wanted != null && wanted != count) {
            throw refused(tag, value, wanted == 1 ? "one rational" : wanted + " rationals at once");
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
