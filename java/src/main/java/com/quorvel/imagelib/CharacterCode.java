package com.quorvel.imagelib;

/**
 * The character code that begins the text of an UNDEFINED text tag (UserComment,
 * GPSProcessingMethod, GPSAreaInformation): 8 bytes naming how the rest is written.
 */
public enum CharacterCode {
    /** "ASCII\0\0\0": ASCII text. */
    ASCII,
    /** "UNICODE\0": UTF-16 (UCS-2) in the EXIF block's byte order, without a byte-order mark. */
    UNICODE,
    /**
     * Eight zero bytes: no code given. Read and written as UTF-8 here, which is ASCII for
     * ASCII text.
     */
    UNDEFINED
}
