package com.quorvel.imagelib;

import java.io.IOException;
import java.io.InputStream;

/**
 * What a JPEG holds before its image data, read from a stream up to its SOS marker and not
 * one byte further: the EXIF APP1 segment's payload, the standard XMP packet, the first
 * comment and the frame size.
 *
 * <p>Memory stays bounded: a segment is at most 64 KiB, only those three are kept (the first
 * of each), and every other segment is skipped through a small buffer. Reads never ask the
 * stream for more than the bytes the segment still holds, so a stream positioned at the
 * photo's start is left at the first byte behind the SOS marker.
 */
final class JpegHead {
    private static final int SOI = 0xD8;
    private static final int EOI = 0xD9;
    private static final int SOS = 0xDA;
    private static final int APP1 = 0xE1;
    private static final int COM = 0xFE;
    private static final byte[] EXIF_ID = {'E', 'x', 'i', 'f', 0, 0};
    private static final byte[] XMP_ID = ascii("http://ns.adobe.com/xap/1.0/\0");

    /** "Exif\0\0" and the TIFF data, or null without an EXIF APP1 segment. */
    byte[] exif;
    /** The XMP packet of the standard XMP APP1 segment (its identifier left out), or null. */
    byte[] xmp;
    /** The payload of the first COM segment, or null. */
    byte[] comment;
    /** The frame size of the last SOF segment, -1 without one. */
    int width = -1;
    int height = -1;
    /** Whether the segments were read up to SOS; false when the stream ended before. */
    boolean complete;

    private JpegHead() {}

    /**
     * Reads the segments of the JPEG at the stream's position.
     *
     * @return the head, or null when the stream does not start with a JPEG's SOI marker
     * @throws IOException when the stream fails
     */
    static JpegHead read(InputStream in) throws IOException {
        if (in.read() != 0xFF || in.read() != SOI) {
            return null;
        }
        JpegHead head = new JpegHead();
        head.readSegments(in);
        return head;
    }

    private void readSegments(InputStream in) throws IOException {
        byte[] scratch = new byte[4096];
        for (;;) {
            int marker = nextMarker(in);
            if (marker < 0 || marker == EOI) {
                return; // cut short, or an image without scan: what was found stands
            }
            if (marker == SOS) {
                complete = true;
                return;
            }
            if (marker == SOI || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
                continue; // markers without a length
            }
            int hi = in.read();
            int lo = in.read();
            if (lo < 0) {
                return;
            }
            int length = ((hi << 8) | lo) - 2;
            if (length < 0) {
                return; // no JPEG segment is shorter than its length field
            }
            if (!readSegment(in, marker, length, scratch)) {
                return;
            }
        }
    }

    /** The next marker's code: fill bytes 0xFF skipped; -1 at the end or on stray bytes. */
    private static int nextMarker(InputStream in) throws IOException {
        int b = in.read();
        if (b != 0xFF) {
            return -1;
        }
        while (b == 0xFF) {
            b = in.read();
        }
        return b;
    }

    /** Reads or skips one segment's payload; false when the stream ended inside it. */
    private boolean readSegment(InputStream in, int marker, int length, byte[] scratch)
            throws IOException {
        if (marker == APP1 && (exif == null || xmp == null)) {
            int probe = Math.min(length, XMP_ID.length);
            byte[] start = new byte[probe];
            if (!readFully(in, start, 0, probe)) {
                return false;
            }
            if (exif == null && startsWith(start, EXIF_ID)) {
                exif = rest(in, start, length);
                return exif != null;
            }
            if (xmp == null && startsWith(start, XMP_ID)) {
                byte[] all = rest(in, start, length);
                if (all == null) {
                    return false;
                }
                xmp = new byte[all.length - XMP_ID.length];
                System.arraycopy(all, XMP_ID.length, xmp, 0, xmp.length);
                return true;
            }
            return skip(in, length - probe, scratch);
        }
        if (marker == COM && comment == null) {
            comment = new byte[length];
            return readFully(in, comment, 0, length);
        }
        if (isFrame(marker) && length >= 5) {
            byte[] frame = new byte[5];
            if (!readFully(in, frame, 0, 5)) {
                return false;
            }
            height = ((frame[1] & 0xFF) << 8) | (frame[2] & 0xFF);
            width = ((frame[3] & 0xFF) << 8) | (frame[4] & 0xFF);
            return skip(in, length - 5, scratch);
        }
        return skip(in, length, scratch);
    }

    /** SOF0 to SOF15, which are not DHT (C4), JPG (C8) or DAC (CC). */
    private static boolean isFrame(int marker) {
        return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    }

    /** The whole payload, its first bytes already read into start; null when cut short. */
    private static byte[] rest(InputStream in, byte[] start, int length) throws IOException {
        byte[] all = new byte[length];
        System.arraycopy(start, 0, all, 0, start.length);
        return readFully(in, all, start.length, length - start.length) ? all : null;
    }

    private static boolean readFully(InputStream in, byte[] into, int offset, int length)
            throws IOException {
        while (length > 0) {
            int n = in.read(into, offset, length);
            if (n < 0) {
                return false;
            }
            offset += n;
            length -= n;
        }
        return true;
    }

    /** Reads and drops length bytes (InputStream.skip may skip fewer, or none, on a pipe). */
    private static boolean skip(InputStream in, int length, byte[] scratch) throws IOException {
        while (length > 0) {
            int n = in.read(scratch, 0, Math.min(length, scratch.length));
            if (n < 0) {
                return false;
            }
            length -= n;
        }
        return true;
    }

    private static boolean startsWith(byte[] data, byte[] prefix) {
        if (data.length < prefix.length) {
            return false;
        }
        for (int i = 0; i < prefix.length; i++) {
            if (data[i] != prefix[i]) {
                return false;
            }
        }
        return true;
    }

    private static byte[] ascii(String text) {
        byte[] bytes = new byte[text.length()];
        for (int i = 0; i < bytes.length; i++) {
            bytes[i] = (byte) text.charAt(i);
        }
        return bytes;
    }
}
