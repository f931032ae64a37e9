package com.quorvel.imagelib;

import java.nio.charset.Charset;

/**
 * UNDEFINED text tags with their 8-byte character code: text from the stored bytes and bytes
 * from text. Reading strips the NULs and spaces that pad the text (as exiftool does); a code
 * other than ASCII, UNICODE and undefined (JIS, or no code at all) gives no text.
 */
final class CodedText {
    static final int PREFIX = 8;
    private static final byte[] ASCII_CODE = {'A', 'S', 'C', 'I', 'I', 0, 0, 0};
    private static final byte[] UNICODE_CODE = {'U', 'N', 'I', 'C', 'O', 'D', 'E', 0};
    private static final byte[] UNDEFINED_CODE = new byte[PREFIX];
    private static final Charset US_ASCII = Charset.forName("US-ASCII");
    private static final Charset UTF_8 = Charset.forName("UTF-8");
    private static final Charset UTF_16BE = Charset.forName("UTF-16BE");
    private static final Charset UTF_16LE = Charset.forName("UTF-16LE");

    private CodedText() {}

    /** Whether the tag holds text behind a character code: UserComment, GPSProcessingMethod, GPSAreaInformation. */
    static boolean isCodedTextTag(ExifTag tag) {
        return (tag.ifdSelector() == ExifTag.EXIF && tag.tag() == 0x9286)
                || (tag.ifdSelector() == ExifTag.GPS && (tag.tag() == 0x001B || tag.tag() == 0x001C));
    }

    /** The code of stored bytes, or null when they begin with none of the three. */
    static CharacterCode codeOf(byte[] data) {
        if (startsWith(data, ASCII_CODE)) {
            return CharacterCode.ASCII;
        }
        if (startsWith(data, UNICODE_CODE)) {
            return CharacterCode.UNICODE;
        }
        if (startsWith(data, UNDEFINED_CODE)) {
            return CharacterCode.UNDEFINED;
        }
        return null;
    }

    /** The text of stored bytes, or null when they begin with no code read here. */
    static String decode(byte[] data, boolean littleEndian) {
        CharacterCode code = codeOf(data);
        if (code == null) {
            return null;
        }
        int length = data.length - PREFIX;
        String text;
        if (code == CharacterCode.ASCII) {
            text = new String(data, PREFIX, length, US_ASCII);
        } else if (code == CharacterCode.UNICODE) {
            // A byte-order mark, which some writers put first, says the order itself.
            int from = PREFIX;
            boolean little = littleEndian;
            if (length >= 2 && (data[PREFIX] & 0xFF) == 0xFE && (data[PREFIX + 1] & 0xFF) == 0xFF) {
                little = false;
                from += 2;
            } else if (length >= 2 && (data[PREFIX] & 0xFF) == 0xFF && (data[PREFIX + 1] & 0xFF) == 0xFE) {
                little = true;
                from += 2;
            }
            text = new String(data, from, (data.length - from) & ~1, little ? UTF_16LE : UTF_16BE);
        } else {
            text = new String(data, PREFIX, length, UTF_8);
        }
        return stripPadding(text);
    }

    /** The code a text is written with when none is asked for: ASCII for ASCII text, else UNICODE. */
    static CharacterCode codeFor(String text) {
        for (int i = 0; i < text.length(); i++) {
            if (text.charAt(i) > 0x7F) {
                return CharacterCode.UNICODE;
            }
        }
        return CharacterCode.ASCII;
    }

    /**
     * The bytes of text behind code, as stored.
     *
     * @throws IllegalArgumentException for ASCII with a character above U+007F
     */
    static byte[] encode(String text, CharacterCode code, boolean littleEndian, String what) {
        byte[] prefix;
        byte[] body;
        if (code == CharacterCode.ASCII) {
            if (codeFor(text) != CharacterCode.ASCII) {
                throw new IllegalArgumentException(what + ": the ASCII character code cannot hold \""
                        + text + "\" (characters above U+007F)");
            }
            prefix = ASCII_CODE;
            body = text.getBytes(US_ASCII);
        } else if (code == CharacterCode.UNICODE) {
            prefix = UNICODE_CODE;
            body = text.getBytes(littleEndian ? UTF_16LE : UTF_16BE);
        } else {
            prefix = UNDEFINED_CODE;
            body = text.getBytes(UTF_8);
        }
        byte[] data = new byte[PREFIX + body.length];
        System.arraycopy(prefix, 0, data, 0, PREFIX);
        System.arraycopy(body, 0, data, PREFIX, body.length);
        return data;
    }

    private static String stripPadding(String text) {
        int end = text.length();
        while (end > 0 && (text.charAt(end - 1) == '\0' || text.charAt(end - 1) == ' ')) {
            end--;
        }
        return text.substring(0, end);
    }

    private static boolean startsWith(byte[] data, byte[] code) {
        if (data.length < PREFIX) {
            return false;
        }
        for (int i = 0; i < PREFIX; i++) {
            if (data[i] != code[i]) {
                return false;
            }
        }
        return true;
    }
}
