package com.quorvel.imagelib;

/**
 * The native methods of libcam_imagelib.so.
 *
 * <p>A handle is a non-zero {@code int} that names one open set of EXIF data;
 * 0 means that no handle was opened. Every handle returned by a Begin call
 * must be passed to exactly one End call, after which it is stale.
 *
 * <p>IFD selectors: 0 IFD0, 1 EXIF, 2 Interoperability, 3 GPS, 4 IFD1.
 */
public final class ImageLib {
    static {
        System.loadLibrary("cam_imagelib");
    }

    private ImageLib() {}

    /** Opens the EXIF data of a JPEG file for reading; 0 when it has none. */
    public static native int readExifDataBegin(String path);

    /** Frees a read handle: 0, or -3 for an invalid handle. */
    public static native int readExifDataEnd(int handle);

    /** A tag's text (ASCII, RATIONAL, SRATIONAL), or null. */
    public static native String getExifTagString(int handle, int ifd, int tag);

    /** A tag's integer value (BYTE, SHORT, LONG and their signed forms), or -1 / -3. */
    public static native int getExifTagInt(int handle, int ifd, int tag);

    /**
     * Stores an integer into a tag, creating it when absent: 0, -1 or -3. A refused store
     * leaves no new tag behind.
     */
    public static native int setExifTagInt(int handle, int ifd, int tag, int value);

    /** Opens EXIF data for changing: from the file, or empty for a null path. */
    public static native int modifyExifDataBegin(String path);

    /**
     * Writes the handle's EXIF data into the file at path and frees the handle. The written
     * block has no thumbnail and no IFD1.
     */
    public static native int modifyExifDataEnd(int handle, String path);
}
