package com.quorvel.imagelib;

/**
 * The native entry points that {@link ExifReader} and {@link ExifEditor} use beside
 * {@link ImageLib}'s seven: whole entries as bytes, the list of tags, the thumbnail, typed
 * writes, and why a call failed.
 *
 * <p>Handles are those of {@link ImageLib}: a handle from {@link #openReader} or
 * {@link #openEditor} is ended by {@link ImageLib#readExifDataEnd} or by {@link #commit}.
 */
final class ExifNative {
    static {
        System.loadLibrary("cam_imagelib");
    }

    private ExifNative() {}

    // Why a call failed: lastFailure() and the result of commit(). Never renumbered.
    static final int REASON_NONE = 0;
    static final int REASON_NO_SUCH_FILE = 1;
    static final int REASON_NOT_A_REGULAR_FILE = 2;
    static final int REASON_NOT_A_JPEG = 3;
    static final int REASON_ACCESS_DENIED = 4;
    static final int REASON_NO_SPACE = 5;
    static final int REASON_EXIF_TOO_LARGE = 6;
    static final int REASON_IO_ERROR = 7;
    /** A descriptor opened for appending, which a rewrite cannot write through. */
    static final int REASON_DESCRIPTOR_APPENDS = 8;
    /** The photo was changed by someone else since the editor read it. */
    static final int REASON_CHANGED_SINCE_OPENED = 9;

    // Entry formats, numbered as in the TIFF/EXIF standard (and libexif's ExifFormat).
    static final int FORMAT_BYTE = 1;
    static final int FORMAT_ASCII = 2;
    static final int FORMAT_SHORT = 3;
    static final int FORMAT_LONG = 4;
    static final int FORMAT_RATIONAL = 5;
    static final int FORMAT_SBYTE = 6;
    static final int FORMAT_UNDEFINED = 7;
    static final int FORMAT_SSHORT = 8;
    static final int FORMAT_SLONG = 9;
    static final int FORMAT_SRATIONAL = 10;
    static final int FORMAT_FLOAT = 11;
    static final int FORMAT_DOUBLE = 12;

    /**
     * A read handle on the EXIF data of the file at path; a JPEG without EXIF gives a handle
     * with no tags, and so does a file whose EXIF can be read although its image data is cut
     * short. 0 when no handle was opened: {@link #lastFailure()} then says why. Logs nothing
     * on success.
     */
    static native int openReader(String path);

    /**
     * A modify handle holding the tags of the file at path: none for a JPEG without EXIF, a
     * file that does not exist, an empty path or none (null); all of them otherwise. 0 when no handle was
     * opened (something other than a regular file stands at path, it cannot be read):
     * {@link #lastFailure()} then says why.
     */
    static native int openEditor(String path);

    /**
     * Ends a handle, read or modify, without writing anything: 0, or -3 for a handle that
     * names no live record (logged as ImageLib's calls log it).
     */
    static native int close(int handle);

    /**
     * Writes the modify handle's tags as the new EXIF block of the file at path (into the
     * photo read at that very path, its edits of the block stored there now, not compared with
     * what the photo was at the open), and ends the handle whatever the result.
     * {@link #REASON_NONE} when the file was rewritten, else the reason it was not (the file
     * is then as it was); -3 for a handle that names no live record.
     */
    static native int commit(int handle, String path);

    /**
     * Names the folder of every journal of this process (null: the library's per-user
     * default). False when dir holds U+0000.
     */
    static native boolean setJournalFolder(String dir);

    /**
     * A read handle on the EXIF data of the photo open at fd, read without moving fd's file
     * position; fd stays open and the caller's. A JPEG without EXIF gives a handle with no
     * tags. An interrupted rewrite, found through the photo's own mark (journalDir is not
     * needed to find it), is finished first. 0 when no handle was opened: {@link
     * #lastFailure()} then says why ({@link #REASON_DESCRIPTOR_APPENDS} for a descriptor opened
     * for appending, {@link #REASON_ACCESS_DENIED} when a pending rewrite cannot be finished
     * through a read-only one).
     */
    static native int openReaderFd(int fd, String journalDir);

    /**
     * A modify handle holding the tags of the photo open at fd (none when it has no EXIF
     * data); the handle keeps its own duplicate of fd for {@link #commitToOrigin}, so the
     * caller may close theirs. 0 as for {@link #openReaderFd}.
     */
    static native int openEditorFd(int fd, String journalDir);

    /**
     * Writes the modify handle's tags as the new EXIF block of the file it was opened from:
     * through its descriptor, into the same file, by way of a journal in journalDir where the
     * new block needs one (null: the folder given when it was opened, else the process's
     * folder, else the per-user default), or at its path as {@link #commit} does. Ends the handle
     * whatever the result. {@link #REASON_NONE} when written, else the reason it was not (the
     * file is then as it was); -3 for a handle that names no live record.
     */
    static native int commitToOrigin(int handle, String journalDir);

    /** The number of an open java.io.FileDescriptor, -1 for one that holds none. */
    static native int descriptorNumber(java.io.FileDescriptor fd);

    /** Why the last failed call of this thread into the library failed; REASON_NONE when none did. */
    static native int lastFailure();

    /**
     * One entry of one IFD, null when the data holds no such entry (or the handle is invalid).
     * Layout: byte 0 the format; bytes 1 to 4 the number of components, big-endian; then the
     * components' bytes, each component in big-endian order whatever the file's byte order
     * (ASCII, BYTE, SBYTE and UNDEFINED data as stored).
     */
    static native byte[] getEntry(int handle, int ifd, int tag);

    /**
     * Every entry the handle's data holds, as {@code (ifd << 16) | tag}: IFD0, EXIF,
     * Interoperability, GPS, IFD1, each IFD's entries in the order they are stored. Null for
     * an invalid handle.
     */
    static native int[] listTags(int handle);

    /** The thumbnail's bytes as the EXIF block holds them, null when it holds none. */
    static native byte[] getThumbnail(int handle);

    /**
     * Stores an entry: creates it, or replaces the format, the number of components and all of
     * the data of the entry there is. data holds the components in big-endian order (the layout
     * of {@link #getEntry} without its 5-byte head) and must be components times the format's
     * size long. 0 when stored; -1 when refused (the tag cannot hold that format, the lengths
     * do not agree, the tag is a pointer to a sub-IFD, which libexif writes itself), nothing
     * changed; -3 for an invalid handle. A maker note stored with other bytes than it holds goes
     * out as stored: libexif no longer writes the one it read anew at its new place.
     */
    static native int setEntry(int handle, int ifd, int tag, int format, int components,
                               byte[] data);

    /**
     * Stores value into the first component of the BYTE, SHORT or LONG entry (signed forms
     * too) of tag, adding the entry when it is absent, as {@link ImageLib#setExifTagInt} does:
     * 0, -1 refused (another format, a pointer to a sub-IFD), -3 invalid handle.
     */
    static native int setInt(int handle, int ifd, int tag, int value);

    /** Takes the entry out of the data: 0 when it is gone (or was not there), -3 for an invalid handle. */
    static native int removeEntry(int handle, int ifd, int tag);

    /** Takes the thumbnail and IFD1 out: 0 (also when there was none), -3 for an invalid handle. */
    static native int removeThumbnail(int handle);

    /**
     * The tag that libexif knows by name ("Orientation", "GPSLatitude", "DateTimeOriginal"),
     * as {@code (ifd << 24) | (format << 16) | tag}: the first IFD in which libexif records
     * the tag, and the format its entries have by the standard (0 when libexif gives none);
     * -1 for a name libexif does not know, and for the pointers to the sub-IFDs
     * (ExifIfdPointer, GPSInfoIFDPointer, InteroperabilityIFDPointer), which libexif writes
     * itself and no entry may hold.
     */
    static native int tagByName(String name);

    /** libexif's name of the tag in the IFD, or null when it has none. */
    static native String tagName(int ifd, int tag);

    /**
     * Writes the modify handle's tags as the new EXIF block of the file at path, as {@link
     * #commit} does, but keeps the handle live when the file was not rewritten, its tags as they
     * were, so that the commit can be made again; the caller ends the handle after a success.
     * When path is the one the editor was opened from, a photo changed by someone else since
     * the open is left alone ({@link #REASON_CHANGED_SINCE_OPENED}). {@link #REASON_NONE} when
     * written, else the reason; -3 for a handle that names no live record. Logs nothing for a
     * failure it gives a reason for.
     */
    static native int commitKeeping(int handle, String path);

    /** {@link #commitKeeping} into the photo the handle was opened from through a descriptor. */
    static native int commitToOriginKeeping(int handle, String journalDir);

    /**
     * What this thread's last failure was about where that was not the photo itself ("the
     * folder /a refuses the new file of a/b.jpg"), or null.
     */
    static native String lastFailureDetail();

    /**
     * The byte order of the handle's EXIF data: 0 big-endian ("MM"), 1 little-endian ("II");
     * -3 for an invalid handle.
     */
    static native int byteOrder(int handle);

    /**
     * {offset from the start of the file, length in bytes} of the entry's value as the file
     * held it when the read handle was opened (a value of 4 bytes or less: the entry's own
     * value field); null when the entry was not stored, the handle is no read handle, or the
     * block's place in the file is not known.
     */
    static native long[] valueRange(int handle, int ifd, int tag);

    /**
     * The XMP packet of the photo as the read handle found it (the main XMP APP1 segment's
     * bytes behind its namespace), null when it had none or the handle is no read handle.
     */
    static native byte[] getXmp(int handle);

    /**
     * The XMP packet that a commit of the modify handle writes in place of the photo's main
     * XMP segment (or as a new one behind the EXIF APP1); extended XMP segments stay as they
     * are. 0 kept; -1 for null or a packet longer than one APP1 carries; -3 for an invalid
     * handle.
     */
    static native int setXmp(int handle, byte[] packet);
    // What a descriptor is (descriptorKind); numbered as the native side's, never renumbered.
    static final int DESCRIPTOR_REGULAR_FILE = 0;
    /** A pipe or a socket: read front to back once; no photo is rewritten through it. */
    static final int DESCRIPTOR_STREAM = 1;
    /** Opened with O_PATH: it names a file but can be neither read nor written. */
    static final int DESCRIPTOR_PATH_ONLY = 2;
    static final int DESCRIPTOR_NOT_OPEN = 3;
    /** A folder, a device. */
    static final int DESCRIPTOR_OTHER = 4;

    /**
     * A read handle on the EXIF block ("Exif\0\0" and the TIFF data, an APP1 segment's
     * payload) that the caller read from a stream; null or an empty array gives a handle
     * without tags. 0 when none was opened ({@link #lastFailure()}: EXIF_TOO_LARGE for more
     * than 64 KiB, IO_ERROR when memory runs out). Logs nothing.
     */
    static native int openReaderBlock(byte[] block);

    /** One of DESCRIPTOR_*: looks at fd without reading it or moving its position. */
    static native int descriptorKind(int fd);

    /**
     * read(2) of at most length bytes from fd into into[offset...]: the number read, -1 at
     * the end of the stream, -2 on an error ({@link #lastFailure()} says which). Logs nothing.
     */
    static native int readStream(int fd, byte[] into, int offset, int length);

    /**
     * One photo of a scan ({@link ExifScan}): opens the file at path as {@link #openReader}
     * does, reads the entries of keys ({@code (ifd << 16) | tag}) in the layout of {@link
     * #getEntry}, one after another into out from outAt, and closes it; no handle is issued.
     * slots[slotAt] gets the photo's status: 1 opened (a big-endian block, or none), 3 opened
     * (little-endian), or minus the reason it was not; for an opened photo the slots behind it,
     * one per key, each entry's index in out or -1. The result is the number of bytes written;
     * -1 when out has too little room from outAt (slots[slotAt] then holds the bytes needed,
     * nothing else is written); -2 for arrays too short for the slots. Logs nothing for a
     * photo it gives a reason for.
     */
    static native int scanPath(String path, int[] keys, byte[] out, int outAt, int[] slots,
                               int slotAt);

    /** {@link #scanPath} of the photo open at fd, read as {@link #openReaderFd} reads it. */
    static native int scanDescriptor(int fd, int[] keys, byte[] out, int outAt, int[] slots,
                                     int slotAt);
}
