package com.quorvel.imagelib;

/**
 * Tags that the reader and the editor use by number, beside {@link ExifTag}'s constants.
 */
final class ExifTagsUsed {
    static final ExifTag USER_COMMENT = ExifTag.of(ExifTag.EXIF, 0x9286);

    private ExifTagsUsed() {}
}
