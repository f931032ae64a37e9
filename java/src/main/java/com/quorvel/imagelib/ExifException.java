package com.quorvel.imagelib;

import java.io.IOException;

/**
 * Why a photo could not be opened or rewritten: a {@link Reason} for the program to act on,
 * and a message that names the file and the cause for a person to read.
 */
public final class ExifException extends IOException {
    private static final long serialVersionUID = 1L;

    /** What went wrong, as far as the library could tell. */
    public enum Reason {
        /** Nothing stands at the path (or the path is empty). */
        NO_SUCH_FILE("no such file"),
        /** Something stands at the path that is not a regular file: a folder, a FIFO, a device. */
        NOT_A_REGULAR_FILE("not a regular file"),
        /** The file holds neither EXIF data nor a JPEG structure the library can read. */
        NOT_A_JPEG("not a JPEG file"),
        /** The file, or its folder, may not be read or written by this process. */
        ACCESS_DENIED("access denied"),
        /** The file system had no room for the rewritten photo. */
        NO_SPACE("no space left on the device"),
        /** The EXIF data does not fit into one JPEG segment (64 KiB). */
        EXIF_TOO_LARGE("the EXIF data is too large for one JPEG segment"),
        /** A read or a write of the file failed for another reason. */
        IO_ERROR("an input/output error"),
        /**
         * Someone else changed the photo after the editor read it, so that a commit of the
         * editor's set would undo their change; the photo is left as they made it. Open a new
         * editor to edit the photo as it is now.
         */
        CHANGED_SINCE_OPENED("the photo was changed by someone else since the editor read it");

        private final String cause;

        Reason(String cause) {
            this.cause = cause;
        }

        /** The cause in words, as the exception's message gives it. */
        String cause() {
            return cause;
        }

        /** The reason for a number that the native side records; null for none or unknown. */
        static Reason fromNative(int code) {
            switch (code) {
                case ExifNative.REASON_NO_SUCH_FILE: return NO_SUCH_FILE;
                case ExifNative.REASON_NOT_A_REGULAR_FILE: return NOT_A_REGULAR_FILE;
                case ExifNative.REASON_NOT_A_JPEG: return NOT_A_JPEG;
                case ExifNative.REASON_ACCESS_DENIED: return ACCESS_DENIED;
                case ExifNative.REASON_NO_SPACE: return NO_SPACE;
                case ExifNative.REASON_EXIF_TOO_LARGE: return EXIF_TOO_LARGE;
                case ExifNative.REASON_IO_ERROR: return IO_ERROR;
                case ExifNative.REASON_CHANGED_SINCE_OPENED: return CHANGED_SINCE_OPENED;
                default: return null;
            }
        }
    }

    private final Reason reason;
    private final String path;

    /** For example "not a JPEG file: /sdcard/DCIM/notes.txt". */
    ExifException(Reason reason, String path) {
        this(reason, path, reason.cause() + ": " + (path.isEmpty() ? "the path is empty" : path));
    }

    ExifException(Reason reason, String path, String message) {
        super(message);
        this.reason = reason;
        this.path = path;
    }

    /**
     * The exception for a native failure code read right after the call that failed. A code
     * that names no reason the Java layer knows (or none at all, where the call failed
     * anyway) is an {@link Reason#IO_ERROR}; a descriptor opened for appending is a mistake of
     * the caller and throws {@link IllegalArgumentException} instead.
     */
    static ExifException fromNative(int code, String path) {
        if (code == ExifNative.REASON_DESCRIPTOR_APPENDS) {
            throw new IllegalArgumentException("the descriptor of " + path
                    + " is open for appending, so the photo cannot be rewritten through it");
        }
        Reason reason = Reason.fromNative(code);
        return new ExifException(reason != null ? reason : Reason.IO_ERROR, path);
    }

    /**
     * As {@link #fromNative(int, String)}, with the detail the native side noted where the cause
     * was not the photo itself: "access denied: the folder /sdcard/ro refuses the new file of
     * ro/a.jpg" rather than "access denied: ro/a.jpg".
     */
    static ExifException fromNative(int code, String path, String detail) {
        ExifException plain = fromNative(code, path);
        if (detail == null || detail.isEmpty()) {
            return plain;
        }
        return new ExifException(plain.reason, path, plain.reason.cause() + ": " + detail);
    }

    /** Why the file could not be opened or rewritten. */
    public Reason reason() {
        return reason;
    }

    /** The path that the failed call was given. */
    public String path() {
        return path;
    }
}
