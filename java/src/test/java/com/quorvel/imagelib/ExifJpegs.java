package com.quorvel.imagelib;

import java.io.ByteArrayOutputStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.util.Map;
import java.util.TreeMap;

/** Small JPEG files whose IFD0 holds ASCII tags with exactly the bytes a test gives. */
final class ExifJpegs {
    private ExifJpegs() {}

    static final int ASCII = 2;

    /** SOI, an EXIF APP1 (Intel byte order) with the given ASCII tags in IFD0, EOI. */
    static byte[] withAsciiTags(Map<Integer, byte[]> tags) {
        TreeMap<Integer, byte[]> sorted = new TreeMap<>(tags);
        int n = sorted.size();
        int dataStart = 8 + 2 + 12 * n + 4;
        ByteBuffer ifd = ByteBuffer.allocate(dataStart - 8).order(ByteOrder.LITTLE_ENDIAN);
        ByteArrayOutputStream values = new ByteArrayOutputStream();
        ifd.putShort((short) n);
        for (Map.Entry<Integer, byte[]> e : sorted.entrySet()) {
            byte[] text = e.getValue();
            int count = text.length + 1;
            ifd.putShort(e.getKey().shortValue()).putShort((short) ASCII).putInt(count);
            if (count <= 4) {
                byte[] inline = new byte[4];
                System.arraycopy(text, 0, inline, 0, text.length);
                ifd.put(inline);
            } else {
                ifd.putInt(dataStart + values.size());
                values.writeBytes(text);
                values.write(0);
            }
        }
        ifd.putInt(0);

        ByteArrayOutputStream tiff = new ByteArrayOutputStream();
        tiff.writeBytes(new byte[] {'I', 'I', 42, 0, 8, 0, 0, 0});
        tiff.writeBytes(ifd.array());
        tiff.writeBytes(values.toByteArray());

        ByteArrayOutputStream app1 = new ByteArrayOutputStream();
        app1.writeBytes("Exif\0\0".getBytes(StandardCharsets.ISO_8859_1));
        app1.writeBytes(tiff.toByteArray());
        int length = app1.size() + 2;

        ByteArrayOutputStream file = new ByteArrayOutputStream();
        file.writeBytes(new byte[] {(byte) 0xFF, (byte) 0xD8, (byte) 0xFF, (byte) 0xE1,
                (byte) (length >> 8), (byte) length});
        file.writeBytes(app1.toByteArray());
        file.writeBytes(new byte[] {(byte) 0xFF, (byte) 0xD9});
        return file.toByteArray();
    }
}
