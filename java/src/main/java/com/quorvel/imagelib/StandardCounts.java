package com.quorvel.imagelib;

import java.util.HashMap;
import java.util.Map;

/**
 * How many components the EXIF standard (2.32, with TIFF 6.0 for IFD0 and IFD1) gives a
 * tag's value, for the tags whose count it fixes: GPSLatitude 3, LensSpecification 4,
 * DateTime 20 (its text and NUL). Tags it leaves open (text of any length, ISOSpeedRatings,
 * a maker note) and tags it does not know are not listed: any count is taken for them.
 */
final class StandardCounts {
    private static final Map<Integer, int[]> COUNTS = new HashMap<>();

    static {
        // IFD0, and IFD1 alike
        for (int ifd : new int[] {ExifTag.IFD0, ExifTag.IFD1}) {
            put(ifd, 1, 0x0100, 0x0101, 0x0103, 0x0106, 0x0112, 0x0115, 0x011A, 0x011B, 0x011C,
                    0x0128, 0x0201, 0x0202, 0x0213);
            put(ifd, 3, 0x0102, 0x0211);
            put(ifd, 2, 0x013E, 0x0212);
            put(ifd, 6, 0x013F, 0x0214);
            put(ifd, 768, 0x012D);
            put(ifd, 20, 0x0132);
        }
        // EXIF
        put(ExifTag.EXIF, 1, 0x829A, 0x829D, 0x8822, 0x8830, 0x8831, 0x8832, 0x8833, 0x8834,
                0x8835, 0x9102, 0x9201, 0x9202, 0x9203, 0x9204, 0x9205, 0x9206, 0x9207, 0x9208,
                0x9209, 0x920A, 0xA001, 0xA002, 0xA003, 0xA20B, 0xA20E, 0xA20F, 0xA210, 0xA215,
                0xA217, 0xA300, 0xA301, 0xA401, 0xA402, 0xA403, 0xA404, 0xA405, 0xA406, 0xA407,
                0xA408, 0xA409, 0xA40A, 0xA40C, 0xA500, 0x9400, 0x9401, 0x9402, 0x9403, 0x9404,
                0x9405);
        put(ExifTag.EXIF, 4, 0x9000, 0x9101, 0xA000, 0xA432);
        put(ExifTag.EXIF, 2, 0xA214);
        put(ExifTag.EXIF, 20, 0x9003, 0x9004);
        put(ExifTag.EXIF, 7, 0x9010, 0x9011, 0x9012);
        put(ExifTag.EXIF, 33, 0xA420);
        COUNTS.put(key(ExifTag.EXIF, 0x9214), new int[] {2, 3, 4}); // SubjectArea
        // GPS
        put(ExifTag.GPS, 4, 0x0000);
        put(ExifTag.GPS, 2, 0x0001, 0x0003, 0x0009, 0x000A, 0x000C, 0x000E, 0x0010, 0x0013,
                0x0015, 0x0017, 0x0019);
        put(ExifTag.GPS, 3, 0x0002, 0x0004, 0x0007, 0x0014, 0x0016);
        put(ExifTag.GPS, 1, 0x0005, 0x0006, 0x000B, 0x000D, 0x000F, 0x0011, 0x0018, 0x001A,
                0x001E, 0x001F);
        put(ExifTag.GPS, 11, 0x001D);
    }

    private StandardCounts() {}

    private static void put(int ifd, int count, int... tags) {
        for (int tag : tags) {
            COUNTS.put(key(ifd, tag), new int[] {count});
        }
    }

    private static int key(int ifd, int tag) {
        return (ifd << 16) | tag;
    }

    /** The counts the standard allows the tag, or null when it allows any. */
    static int[] of(ExifTag tag) {
        int[] counts = COUNTS.get(key(tag.ifdSelector(), tag.tag()));
        return counts == null ? null : counts.clone();
    }

    /**
     * Refuses a count the standard does not allow the tag.
     *
     * @throws IllegalArgumentException naming the tag, the count and the counts it takes
     */
    static void check(ExifTag tag, int count, String what) {
        int[] allowed = COUNTS.get(key(tag.ifdSelector(), tag.tag()));
        if (allowed == null) {
            return;
        }
        for (int a : allowed) {
            if (a == count) {
                return;
            }
        }
        StringBuilder list = new StringBuilder();
        for (int i = 0; i < allowed.length; i++) {
            list.append(i == 0 ? "" : i == allowed.length - 1 ? " or " : ", ").append(allowed[i]);
        }
        throw new IllegalArgumentException(tag + " holds " + list + " " + what
                + (allowed.length == 1 && allowed[0] == 1 ? "" : "s") + ", not " + count);
    }
}
