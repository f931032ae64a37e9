package com.quorvel.imagelib;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.params.provider.Arguments.arguments;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.function.Consumer;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Every setter refuses what its tag cannot hold, with IllegalArgumentException naming the tag,
 * the value and what the tag accepts, before anything changes: the photo committed afterwards
 * is byte for byte the photo as it was. Values the standard allows still go through, and ISO
 * above 65535 is written as the standard says.
 */
class CheckedValuesTest {
    @TempDir Path dir;

    static final ExifTag EXPOSURE_PROGRAM = ExifTag.of(ExifTag.EXIF, 0x8822);
    static final ExifTag METERING_MODE = ExifTag.of(ExifTag.EXIF, 0x9207);
    static final ExifTag LIGHT_SOURCE = ExifTag.of(ExifTag.EXIF, 0x9208);
    static final ExifTag WHITE_BALANCE = ExifTag.of(ExifTag.EXIF, 0xA403);
    static final ExifTag YCBCR_POSITIONING = ExifTag.of(ExifTag.IFD0, 0x0213);
    static final ExifTag OFFSET_TIME = ExifTag.of(ExifTag.EXIF, 0x9010);
    static final ExifTag LENS_SPECIFICATION = ExifTag.of(ExifTag.EXIF, 0xA432);
    static final ExifTag WHITE_POINT = ExifTag.of(ExifTag.IFD0, 0x013E);
    static final ExifTag GPS_DEST_LATITUDE = ExifTag.of(ExifTag.GPS, 0x0014);
    static final ExifTag GPS_STATUS = ExifTag.of(ExifTag.GPS, 0x0009);
    static final ExifTag GPS_SPEED_REF = ExifTag.of(ExifTag.GPS, 0x000C);
    static final ExifTag SENSITIVITY_TYPE = ExifTag.of(ExifTag.EXIF, 0x8830);
    static final ExifTag ISO_SPEED = ExifTag.of(ExifTag.EXIF, 0x8833);

    static final String DATE_PATTERN =
            "\"YYYY:MM:DD HH:MM:SS\" (a real date and time) or the unknown date \"    :  :     :  :  \"";

    static Arguments refused(String what, Consumer<ExifEditor> call, String message) {
        return arguments(what, call, message);
    }

    /** The setter's call, and the whole message it throws. */
    static Stream<Arguments> refusedValues() {
        String orientation = "Orientation (IFD0 0x0112) cannot hold ";
        String dateTime = "DateTime (IFD0 0x0132) cannot hold ";
        return Stream.of(
                // set(tag, int): the format's range, then the values the standard lists.
                refused("Orientation 0", e -> e.set(ExifTag.ORIENTATION, 0), orientation + "0: it accepts 1 to 8"),
                refused("Orientation 9", e -> e.set(ExifTag.ORIENTATION, 9), orientation + "9: it accepts 1 to 8"),
                refused("Orientation -1", e -> e.set(ExifTag.ORIENTATION, -1),
                        orientation + "-1: it accepts a SHORT, 0 to 65535"),
                refused("Orientation 65542", e -> e.set(ExifTag.ORIENTATION, 65536 + 6),
                        orientation + "65542: it accepts a SHORT, 0 to 65535"),
                refused("ResolutionUnit 4", e -> e.set(ExifTag.RESOLUTION_UNIT, 4),
                        "ResolutionUnit (IFD0 0x0128) cannot hold 4: it accepts 1 to 3"),
                refused("YCbCrPositioning 3", e -> e.set(YCBCR_POSITIONING, 3),
                        "YCbCrPositioning (IFD0 0x0213) cannot hold 3: it accepts 1 or 2"),
                refused("ExposureProgram 9", e -> e.set(EXPOSURE_PROGRAM, 9),
                        "ExposureProgram (EXIF 0x8822) cannot hold 9: it accepts 0 to 8"),
                refused("MeteringMode 7", e -> e.set(METERING_MODE, 7),
                        "MeteringMode (EXIF 0x9207) cannot hold 7: it accepts 0, 1, 2, 3, 4, 5, 6 or 255"),
                refused("LightSource 16", e -> e.set(LIGHT_SOURCE, 16),
                        "LightSource (EXIF 0x9208) cannot hold 16: it accepts 0, 1, 2, 3, 4, 9, 10, 11, 12, "
                        + "13, 14, 15, 17, 18, 19, 20, 21, 22, 23, 24 or 255"),
                refused("WhiteBalance 2", e -> e.set(WHITE_BALANCE, 2),
                        "WhiteBalance (EXIF 0xA403) cannot hold 2: it accepts 0 or 1"),
                refused("ISO -1", e -> e.set(ExifTag.ISO, -1),
                        "ISO (EXIF 0x8827) cannot hold -1: it accepts a SHORT, 0 to 65535"),
                refused("PixelXDimension -1 (LONG)", e -> e.set(ExifTag.PIXEL_X_DIMENSION, -1),
                        "PixelXDimension (EXIF 0xA002) cannot hold -1: it accepts a LONG, 0 to 4294967295"),
                refused("GPSAltitudeRef 2", e -> e.set(ExifTag.GPS_ALTITUDE_REF, 2),
                        "GPSAltitudeRef (GPS 0x0005) cannot hold 2: it accepts 0 or 1"),
                refused("GPSAltitudeRef 256 (BYTE)", e -> e.set(ExifTag.GPS_ALTITUDE_REF, 256),
                        "GPSAltitudeRef (GPS 0x0005) cannot hold 256: it accepts a BYTE, 0 to 255"),
                refused("an integer into text", e -> e.set(ExifTag.MAKE, 1), "Make (IFD0 0x010F) cannot hold an integer"),
                // set(tag, String): dates, GPS dates, offsets and references by their pattern.
                refused("DateTime \"yesterday\"", e -> e.set(ExifTag.DATE_TIME, "yesterday"),
                        dateTime + "\"yesterday\": it accepts " + DATE_PATTERN),
                refused("DateTime empty", e -> e.set(ExifTag.DATE_TIME, ""), dateTime + "\"\": it accepts " + DATE_PATTERN),
                refused("DateTime with dashes", e -> e.set(ExifTag.DATE_TIME, "2024-05-18 16:42:07"),
                        dateTime + "\"2024-05-18 16:42:07\": it accepts " + DATE_PATTERN),
                refused("DateTime with a T", e -> e.set(ExifTag.DATE_TIME, "2024:05:18T16:42:07"),
                        dateTime + "\"2024:05:18T16:42:07\": it accepts " + DATE_PATTERN),
                refused("DateTime one character long", e -> e.set(ExifTag.DATE_TIME, "2024:05:18 16:42:07 "),
                        dateTime + "\"2024:05:18 16:42:07 \": it accepts " + DATE_PATTERN),
                refused("DateTime month 13", e -> e.set(ExifTag.DATE_TIME, "2024:13:01 10:00:00"),
                        dateTime + "\"2024:13:01 10:00:00\": it accepts " + DATE_PATTERN),
                refused("DateTime February 30", e -> e.set(ExifTag.DATE_TIME, "2024:02:30 10:00:00"),
                        dateTime + "\"2024:02:30 10:00:00\": it accepts " + DATE_PATTERN),
                refused("DateTimeOriginal February 29 of 2023",
                        e -> e.set(ExifTag.DATE_TIME_ORIGINAL, "2023:02:29 10:00:00"),
                        "DateTimeOriginal (EXIF 0x9003) cannot hold \"2023:02:29 10:00:00\": it accepts " + DATE_PATTERN),
                refused("DateTimeDigitized February 29 of 1900",
                        e -> e.set(ExifTag.DATE_TIME_DIGITIZED, "1900:02:29 10:00:00"),
                        "DateTimeDigitized (EXIF 0x9004) cannot hold \"1900:02:29 10:00:00\": it accepts " + DATE_PATTERN),
                refused("DateTime hour 24", e -> e.set(ExifTag.DATE_TIME, "2024:05:18 24:00:00"),
                        dateTime + "\"2024:05:18 24:00:00\": it accepts " + DATE_PATTERN),
                refused("DateTime second 60", e -> e.set(ExifTag.DATE_TIME, "2024:05:18 16:42:60"),
                        dateTime + "\"2024:05:18 16:42:60\": it accepts " + DATE_PATTERN),
                refused("DateTime blanks in part", e -> e.set(ExifTag.DATE_TIME, "2024:  :     :  :  "),
                        dateTime + "\"2024:  :     :  :  \": it accepts " + DATE_PATTERN),
                refused("GPSDateStamp without its zero", e -> e.set(ExifTag.GPS_DATE_STAMP, "2024:5:18"),
                        "GPSDateStamp (GPS 0x001D) cannot hold \"2024:5:18\": it accepts \"YYYY:MM:DD\" (a real date) or \"    :  :  \""),
                refused("GPSDateStamp with a time", e -> e.set(ExifTag.GPS_DATE_STAMP, "2024:05:18 10:00:00"),
                        "GPSDateStamp (GPS 0x001D) cannot hold \"2024:05:18 10:00:00\": it accepts \"YYYY:MM:DD\" (a real date) or \"    :  :  \""),
                refused("OffsetTime +15:00", e -> e.set(OFFSET_TIME, "+15:00"),
                        "OffsetTime (EXIF 0x9010) cannot hold \"+15:00\": it accepts \"+HH:MM\" or \"-HH:MM\" (up to 14:00) or \"   :  \""),
                refused("OffsetTime without a sign", e -> e.set(OFFSET_TIME, "02:00"),
                        "OffsetTime (EXIF 0x9010) cannot hold \"02:00\": it accepts \"+HH:MM\" or \"-HH:MM\" (up to 14:00) or \"   :  \""),
                refused("GPSLatitudeRef \"North\"", e -> e.set(ExifTag.GPS_LATITUDE_REF, "North"),
                        "GPSLatitudeRef (GPS 0x0001) cannot hold \"North\": it accepts \"N\" or \"S\""),
                refused("GPSLongitudeRef \"n\"", e -> e.set(ExifTag.GPS_LONGITUDE_REF, "n"),
                        "GPSLongitudeRef (GPS 0x0003) cannot hold \"n\": it accepts \"E\" or \"W\""),
                refused("GPSStatus \"X\"", e -> e.set(GPS_STATUS, "X"),
                        "GPSStatus (GPS 0x0009) cannot hold \"X\": it accepts \"A\" or \"V\""),
                refused("GPSSpeedRef empty", e -> e.set(GPS_SPEED_REF, ""),
                        "GPSSpeedRef (GPS 0x000C) cannot hold \"\": it accepts \"K\", \"M\" or \"N\""),
                refused("Artist with U+0000", e -> e.set(ExifTag.ARTIST, "a\0b"),
                        "Artist (IFD0 0x013B) cannot hold text with U+0000 in it"),
                refused("DateTime with U+0000", e -> e.set(ExifTag.DATE_TIME, "2024:05:18\00016:42:07"),
                        "DateTime (IFD0 0x0132) cannot hold text with U+0000 in it"),
                refused("text into an integer", e -> e.set(ExifTag.ORIENTATION, "6"),
                        "Orientation (IFD0 0x0112) does not hold text"),
                // setDouble: one rational where the tag takes several, and what no rational is.
                refused("GPSTimeStamp 12.5", e -> e.setDouble(ExifTag.GPS_TIME_STAMP, 12.5),
                        "GPSTimeStamp (GPS 0x0007) cannot hold 12.5: it accepts 3 rationals at once"),
                refused("GPSLatitude 48.8", e -> e.setDouble(ExifTag.GPS_LATITUDE, 48.8),
                        "GPSLatitude (GPS 0x0002) cannot hold 48.8: it accepts 3 rationals at once"),
                refused("GPSDestLatitude 1", e -> e.setDouble(GPS_DEST_LATITUDE, 1),
                        "GPSDestLatitude (GPS 0x0014) cannot hold 1.0: it accepts 3 rationals at once"),
                refused("WhitePoint 0.3", e -> e.setDouble(WHITE_POINT, 0.3),
                        "WhitePoint (IFD0 0x013E) cannot hold 0.3: it accepts 2 rationals at once"),
                refused("LensSpecification 50", e -> e.setDouble(LENS_SPECIFICATION, 50),
                        "LensSpecification (EXIF 0xA432) cannot hold 50.0: it accepts 4 rationals at once"),
                refused("FNumber NaN", e -> e.setDouble(ExifTag.F_NUMBER, Double.NaN),
                        "FNumber (EXIF 0x829D) cannot hold NaN"),
                refused("FNumber -2.8", e -> e.setDouble(ExifTag.F_NUMBER, -2.8),
                        "FNumber (EXIF 0x829D) holds no negative number, not -2.8"),
                refused("ExposureTime 5e9", e -> e.setDouble(ExifTag.EXPOSURE_TIME, 5e9),
                        "ExposureTime (EXIF 0x829A) cannot hold 5.0E9 to 7 significant digits in a fraction of 32-bit terms"),
                refused("a rational into an integer", e -> e.setDouble(ExifTag.ORIENTATION, 1),
                        "Orientation (IFD0 0x0112) does not hold a rational number"),
                // setLatLong, setAltitude.
                refused("latitude 90.5", e -> e.setLatLong(90.5, 0), "a latitude is -90 to 90 degrees, not 90.5"),
                refused("longitude -180.5", e -> e.setLatLong(0, -180.5), "a longitude is -180 to 180 degrees, not -180.5"),
                refused("latitude NaN", e -> e.setLatLong(Double.NaN, 0), "a latitude is -90 to 90 degrees, not NaN"),
                refused("altitude infinite", e -> e.setAltitude(Double.NEGATIVE_INFINITY),
                        "GPSAltitude cannot hold Infinity"),
                refused("altitude 5e9", e -> e.setAltitude(5e9),
                        "GPSAltitude cannot hold 5.0E9 to 7 significant digits in a fraction of 32-bit terms"),
                // rotate: what is no rotation.
                refused("rotate(45)", e -> e.rotate(45), "a rotation is a multiple of 90 degrees, not 45"));
    }

    /** A photo that a first commit has made as the library writes it: a commit of nothing keeps every byte. */
    Path committedPhoto() throws Exception {
        Path photo = TestFiles.copyOf("Canon_40D.jpg", dir);
        try (ExifEditor editor = ExifEditor.open(photo.toString())) {
            editor.set(ExifTag.GPS_ALTITUDE_REF, 0);  // a GPS IFD, for the GPS tags' formats
            editor.set(ExifTag.PIXEL_X_DIMENSION, 3888);
            editor.commit();
        }
        byte[] once = Files.readAllBytes(photo);
        try (ExifEditor editor = ExifEditor.open(photo.toString())) {
            editor.commit();
        }
        assertArrayEquals(once, Files.readAllBytes(photo), "a commit of nothing keeps every byte");
        return photo;
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("refusedValues")
    void aValueTheTagCannotHoldIsRefusedAndChangesNothing(String what, Consumer<ExifEditor> call, String message)
            throws Exception {
        Path photo = committedPhoto();
        byte[] before = Files.readAllBytes(photo);
        try (ExifEditor editor = ExifEditor.open(photo.toString())) {
            IllegalArgumentException e = assertThrows(IllegalArgumentException.class, () -> call.accept(editor));
            assertEquals(message, e.getMessage());
            editor.commit();
        }
        assertArrayEquals(before, Files.readAllBytes(photo), "the refused value changed nothing");
    }

    @Test
    void aRotationOrFlipOfAnOrientationOutsideOneToEightIsRefused() throws Exception {
        Path photo = committedPhoto();
        // Another program stored 9, which ImageLib's own call keeps as it is given.
        int handle = ImageLib.modifyExifDataBegin(photo.toString());
        assertEquals(0, ImageLib.setExifTagInt(handle, ExifTag.IFD0, 0x0112, 9));
        assertEquals(0, ImageLib.modifyExifDataEnd(handle, photo.toString()));
        byte[] before = Files.readAllBytes(photo);
        try (ExifEditor editor = ExifEditor.open(photo.toString())) {
            for (Consumer<ExifEditor> call : List.<Consumer<ExifEditor>>of(e -> e.rotate(90),
                    ExifEditor::flipHorizontally, ExifEditor::flipVertically)) {
                IllegalArgumentException e = assertThrows(IllegalArgumentException.class, () -> call.accept(editor));
                assertEquals(true, e.getMessage().startsWith("Orientation (IFD0 0x0112) holds 9, not 1 to 8, so "),
                        e.getMessage());
            }
            IllegalArgumentException e = assertThrows(IllegalArgumentException.class, () -> editor.rotate(180));
            assertEquals("Orientation (IFD0 0x0112) holds 9, not 1 to 8, so rotate(180) has no result; "
                    + "set it to 1 to 8 first", e.getMessage());
            editor.commit();
        }
        assertArrayEquals(before, Files.readAllBytes(photo), "the stored 9 is no setter's value: it stays");
    }

    @Test
    void aNullTagIsRefusedByEveryCallNamingWhereNullsComeFrom() throws Exception {
        String message = "tag is null (ExifTag.forName gives null for a name it does not know)";
        ExifTag unknown = ExifTag.forName("NoSuchTagName");
        assertEquals(null, unknown);
        try (ExifEditor editor = ExifEditor.empty()) {
            for (Consumer<ExifEditor> call : List.<Consumer<ExifEditor>>of(e -> e.set(unknown, 1),
                    e -> e.set(unknown, "x"), e -> e.setDouble(unknown, 1), e -> e.remove(unknown),
                    e -> e.setDoubles(unknown, new double[] {1}), e -> e.setBytes(unknown, new byte[1]),
                    e -> e.setRationals(unknown, new long[] {1}, new long[] {1}), e -> e.setText(unknown, "x"),
                    e -> e.setText(unknown, "x", CharacterCode.ASCII), e -> e.setDateTime(unknown, 0, 0))) {
                assertEquals(message, assertThrows(NullPointerException.class, () -> call.accept(editor)).getMessage());
            }
        }
        try (ExifReader reader = ExifReader.open(TestFiles.corpusPhoto("Canon_40D.jpg").toString())) {
            for (Consumer<ExifReader> call : List.<Consumer<ExifReader>>of(r -> r.getString(unknown),
                    r -> r.getInt(unknown), r -> r.getDouble(unknown), r -> r.getDoubles(unknown),
                    r -> r.getAttribute(unknown), r -> r.getBytes(unknown), r -> r.getAttributeRange(unknown),
                    r -> r.getText(unknown), r -> r.getCharacterCode(unknown), r -> r.getRationals(unknown),
                    r -> r.getDateTime(unknown), r -> r.getOffsetMinutes(unknown))) {
                assertEquals(message, assertThrows(NullPointerException.class, () -> call.accept(reader)).getMessage());
            }
        }
        String attributeMessage = "tag is null (an ExifAttributes.TAG_ constant names the attribute)";
        try (ExifAttributes attributes = ExifAttributes.open(TestFiles.corpusPhoto("Canon_40D.jpg").toString())) {
            for (Consumer<ExifAttributes> call : List.<Consumer<ExifAttributes>>of(a -> a.getAttribute(null),
                    a -> a.getAttributeInt(null, 0), a -> a.getAttributeDouble(null, 0), a -> a.hasAttribute(null),
                    a -> a.getAttributeBytes(null), a -> a.setAttribute(null, "1"))) {
                assertEquals(attributeMessage,
                        assertThrows(NullPointerException.class, () -> call.accept(attributes)).getMessage());
            }
        }
    }

    /** What the standard allows still goes through, edge values included. */
    @Test
    void valuesAtTheEdgesOfWhatTheTagsAcceptAreWritten() throws Exception {
        Path photo = committedPhoto();
        try (ExifEditor editor = ExifEditor.open(photo.toString())) {
            editor.set(ExifTag.ORIENTATION, 8);
            editor.set(METERING_MODE, 255);
            editor.set(ExifTag.PIXEL_X_DIMENSION, Integer.MAX_VALUE);
            editor.set(ExifTag.DATE_TIME, "2024:02:29 23:59:59");
            editor.set(ExifTag.DATE_TIME_ORIGINAL, "    :  :     :  :  ");
            editor.set(ExifTag.DATE_TIME_DIGITIZED, "2000:02:29 00:00:00");
            editor.set(ExifTag.GPS_DATE_STAMP, "2024:12:31");
            editor.set(OFFSET_TIME, "-14:00");
            editor.set(ExifTag.GPS_LATITUDE_REF, "S");
            editor.setDouble(ExifTag.EXPOSURE_TIME, 1 / 160.0);
            editor.setLatLong(-90, 180);
            editor.commit();
        }
        try (ExifReader exif = ExifReader.open(photo.toString())) {
            assertEquals(8, exif.getInt(ExifTag.ORIENTATION));
            assertEquals(255, exif.getInt(METERING_MODE));
            assertEquals(Integer.MAX_VALUE, exif.getInt(ExifTag.PIXEL_X_DIMENSION));
            assertEquals("2024:02:29 23:59:59", exif.getString(ExifTag.DATE_TIME));
            assertEquals("    :  :     :  :  ", exif.getString(ExifTag.DATE_TIME_ORIGINAL));
            assertEquals("2000:02:29 00:00:00", exif.getString(ExifTag.DATE_TIME_DIGITIZED));
            assertEquals("2024:12:31", exif.getString(ExifTag.GPS_DATE_STAMP));
            assertEquals("-14:00", exif.getString(OFFSET_TIME));
            assertEquals("1/160", exif.getAttribute(ExifTag.EXPOSURE_TIME));
        }
        assertEquals("8", TestFiles.exiftool(photo, "Orientation"));
        assertEquals("2024:02:29 23:59:59", TestFiles.exiftool(photo, "ModifyDate"));
    }

    @Test
    void anIsoAbove65535IsWrittenAsTheStandardSays() throws Exception {
        Path photo = committedPhoto();
        try (ExifEditor editor = ExifEditor.open(photo.toString())) {
            editor.set(ExifTag.ISO, 70000);
            editor.commit();
        }
        try (ExifReader exif = ExifReader.open(photo.toString())) {
            assertEquals(65535, exif.getInt(ExifTag.ISO), "PhotographicSensitivity says: more than it holds");
            assertEquals(3, exif.getInt(SENSITIVITY_TYPE), "the value is an ISO speed");
            assertEquals(70000, exif.getInt(ISO_SPEED));
            assertEquals(List.of(ExifNative.FORMAT_SHORT, ExifNative.FORMAT_SHORT, ExifNative.FORMAT_LONG),
                    List.of(formatOf(exif, ExifTag.ISO), formatOf(exif, SENSITIVITY_TYPE), formatOf(exif, ISO_SPEED)));
        }
        assertEquals("65535", TestFiles.exiftool(photo, "EXIF:ISO"));
        assertEquals("3", TestFiles.exiftool(photo, "EXIF:SensitivityType"));
        assertEquals("70000", TestFiles.exiftool(photo, "EXIF:ISOSpeed"));

        // 65535 and below go into PhotographicSensitivity alone, as before.
        try (ExifEditor editor = ExifEditor.open(photo.toString())) {
            editor.set(ExifTag.ISO, 65535);
            editor.commit();
        }
        assertEquals("65535", TestFiles.exiftool(photo, "EXIF:ISO"));
        assertEquals("70000", TestFiles.exiftool(photo, "EXIF:ISOSpeed"), "nothing else touched");
    }

    static int formatOf(ExifReader exif, ExifTag tag) {
        return EntryValue.parse(ExifNative.getEntry(exif.handleValue(), tag.ifdSelector(), tag.tag())).format();
    }
}
