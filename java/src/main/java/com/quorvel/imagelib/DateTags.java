package com.quorvel.imagelib;

/** Which sub-second and offset tags (both in the EXIF IFD) belong to which date tag. */
final class DateTags {
    static final int SUB_SEC_TIME = 0x9290;
    static final int SUB_SEC_TIME_ORIGINAL = 0x9291;
    static final int SUB_SEC_TIME_DIGITIZED = 0x9292;
    static final int OFFSET_TIME = 0x9010;
    static final int OFFSET_TIME_ORIGINAL = 0x9011;
    static final int OFFSET_TIME_DIGITIZED = 0x9012;

    private DateTags() {}

    /** {sub-second tag, offset tag} of a date tag, null for any other tag. */
    static int[] companionsOf(ExifTag tag) {
        if (tag.equals(ExifTag.DATE_TIME)) {
            return new int[] {SUB_SEC_TIME, OFFSET_TIME};
        }
        if (tag.equals(ExifTag.DATE_TIME_ORIGINAL)) {
            return new int[] {SUB_SEC_TIME_ORIGINAL, OFFSET_TIME_ORIGINAL};
        }
        if (tag.equals(ExifTag.DATE_TIME_DIGITIZED)) {
            return new int[] {SUB_SEC_TIME_DIGITIZED, OFFSET_TIME_DIGITIZED};
        }
        return null;
    }
}
