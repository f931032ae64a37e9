package com.quorvel.imagelib;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.io.RandomAccessFile;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * setAttribute and saveAttributes as a migrated ExifInterface user calls them: values given as
 * ExifInterface takes them, read back at once, after the save by new attributes and by
 * exiftool; values that ExifInterface ignores change nothing, in memory or in the file.
 */
class ExifAttributesWriteTest {
    @TempDir Path dir;

    /** A value set, what getAttribute gives for it, and what exiftool -n reads in the file. */
    record Case(String name, String value, String readBack, String exiftoolTag, String exiftool) {}

    static final List<Case> CASES = List.of(
            new Case("Orientation", "6", "6", "IFD0:Orientation", "6"),
            new Case("Artist", "Ana Lima", "Ana Lima", "IFD0:Artist", "Ana Lima"),
            new Case("DateTimeOriginal", "2024-05-18 16:42:07", "2024:05:18 16:42:07",
                    "ExifIFD:DateTimeOriginal", "2024:05:18 16:42:07"),
            new Case("ExposureTime", "0.00625", "0.00625", "ExifIFD:ExposureTime", "0.00625"),
            new Case("FNumber", "2.8", "2.8", "ExifIFD:FNumber", "2.8"),
            new Case("SubjectDistance", "3/2", "1.5", "ExifIFD:SubjectDistance", "1.5"),
            new Case("XResolution", "300/1", "300/1", "IFD0:XResolution", "300"),
            new Case("ExposureBiasValue", "-2/3", "-2/3", "ExifIFD:ExposureCompensation", "-0.6666666667"),
            new Case("GPSTimeStamp", "12:05:30", "12:05:30", "GPS:GPSTimeStamp", "12:05:30"),
            new Case("GPSLatitude", "37/1,46/1,3028/100", "37/1,46/1,3028/100", "GPS:GPSLatitude", "37.7750777777778"),
            new Case("GPSLatitudeRef", "N", "N", "GPS:GPSLatitudeRef", "N"),
            new Case("GPSVersionID", "2,3,0,0", "\u0002\u0003\u0000\u0000", "GPS:GPSVersionID", "2 3 0 0"),
            new Case("GPSAltitudeRef", "1", "1", "GPS:GPSAltitudeRef", "1"),
            new Case("PhotographicSensitivity", "400", "400", "ExifIFD:ISO", "400"),
            new Case("WhiteBalance", "1", "1", "ExifIFD:WhiteBalance", "1"),
            new Case("UserComment", "hello", "hello", "ExifIFD:UserComment", "hello"),
            new Case("ExifVersion", "0231", "0231", "ExifIFD:ExifVersion", "0231"),
            new Case("ImageDescription", null, null, "IFD0:ImageDescription", ""));

    /** Values that ExifInterface ignores: nothing changes. */
    static final List<String[]> IGNORED = List.of(
            new String[] {"Orientation", "6.0"}, new String[] {"Orientation", "70000"},
            new String[] {"Orientation", "-1"}, new String[] {"Orientation", "1, 2"},
            new String[] {"XResolution", "72"}, new String[] {"DateTime", "yesterday"},
            new String[] {"DateTime", "2024:05:18 16:42"}, new String[] {"GPSTimeStamp", "1:02:03"},
            new String[] {"GPSTimeStamp", "12:05:30.5"}, new String[] {"ExposureTime", "abc"},
            new String[] {"ExposureTime", "-0.5"}, new String[] {"FNumber", "NaN"},
            new String[] {"GPSLatitude", "-37/1,46/1,3028/100"}, new String[] {"LensSerialNumber", "X1"},
            new String[] {"ISO", "100"}, new String[] {"NoSuchName", "1"},
            new String[] {"JPEGInterchangeFormat", "0"});

    @ParameterizedTest
    @ValueSource(strings = {"Canon_40D.jpg", "exif-org_kodak-dc210.jpg"})
    void valuesSetAreReadBackAtOnceByNewAttributesAndByExiftool(String name) throws Exception {
        Path photo = TestFiles.copyOf(name, dir);
        String model;
        try (ExifAttributes attributes = ExifAttributes.open(photo.toString())) {
            model = attributes.getAttribute(ExifAttributes.TAG_MODEL);
            for (Case c : CASES) {
                attributes.setAttribute(c.name(), c.value());
            }
            assertEquals(expected(), readBack(attributes), "before the save");
            assertEquals("400", attributes.getAttribute("ISOSpeedRatings"));
            attributes.saveAttributes();
            assertEquals(expected(), readBack(attributes), "after the save");
        }
        try (ExifAttributes again = ExifAttributes.open(photo.toString())) {
            assertEquals(expected(), readBack(again), "new attributes");
            assertEquals(model, again.getAttribute(ExifAttributes.TAG_MODEL), "kept");
            // UserComment keeps its standard format: UNDEFINED behind its character code.
            assertArrayEquals("ASCII\0\0\0hello".getBytes(StandardCharsets.US_ASCII),
                    again.getAttributeBytes(ExifAttributes.TAG_USER_COMMENT));
        }
        try (ExifReader reader = ExifReader.open(photo.toString())) {
            assertEquals(ExifNative.FORMAT_UNDEFINED, reader.entryOf(ExifTag.USER_COMMENT).format());
            assertEquals(ExifNative.FORMAT_UNDEFINED, reader.entryOf(ExifTag.EXIF_VERSION).format());
            assertEquals(ExifNative.FORMAT_BYTE, reader.entryOf(ExifTag.GPS_VERSION_ID).format());
            assertEquals(4, reader.entryOf(ExifTag.GPS_VERSION_ID).count());
        }
        List<String> exiftool = new ArrayList<>();
        List<String> wanted = new ArrayList<>();
        for (Case c : CASES) {
            wanted.add(c.exiftoolTag() + " = " + c.exiftool());
            exiftool.add(c.exiftoolTag() + " = " + TestFiles.exiftool(photo, c.exiftoolTag()));
        }
        assertEquals(wanted, exiftool);
    }

    static List<String> expected() {
        List<String> out = new ArrayList<>();
        for (Case c : CASES) out.add(c.name() + " = " + c.readBack());
        return out;
    }

    static List<String> readBack(ExifAttributes attributes) {
        List<String> out = new ArrayList<>();
        for (Case c : CASES) out.add(c.name() + " = " + attributes.getAttribute(c.name()));
        return out;
    }

    @ParameterizedTest
    @ValueSource(strings = {"Canon_40D.jpg", "exif-org_kodak-dc210.jpg"})
    void valuesExifInterfaceIgnoresChangeNothingInMemoryNorInTheFile(String name) throws Exception {
        Path photo = TestFiles.copyOf(name, dir);
        byte[] before = Files.readAllBytes(photo);
        try (ExifAttributes attributes = ExifAttributes.open(photo.toString())) {
            for (String[] ignored : IGNORED) {
                String was = attributes.getAttribute(ignored[0]);
                attributes.setAttribute(ignored[0], ignored[1]);
                assertEquals(was, attributes.getAttribute(ignored[0]), ignored[0] + " = " + ignored[1]);
            }
            attributes.saveAttributes();
        }
        assertArrayEquals(before, Files.readAllBytes(photo), "the photo is as it was, byte for byte");
    }

    @ParameterizedTest
    @ValueSource(strings = {"Canon_40D.jpg"})
    void attributesOpenedFromADescriptorAreSavedThroughIt(String name) throws Exception {
        Path photo = TestFiles.copyOf(name, dir);
        try (RandomAccessFile file = new RandomAccessFile(photo.toFile(), "rw");
             ExifAttributes attributes = ExifAttributes.open(file.getFD())) {
            attributes.setAttribute(ExifAttributes.TAG_ARTIST, "Ana Lima");
            attributes.setAttribute(ExifAttributes.TAG_DATETIME, null);
            attributes.saveAttributes();
            assertEquals("Ana Lima", attributes.getAttribute(ExifAttributes.TAG_ARTIST));
            assertEquals(0, file.getFilePointer());
        }
        try (ExifAttributes again = ExifAttributes.open(photo.toString())) {
            assertEquals("Ana Lima", again.getAttribute(ExifAttributes.TAG_ARTIST));
            // DateTime is gone from the file: ExifInterface's filling in from DateTimeOriginal shows.
            assertEquals(again.getAttribute(ExifAttributes.TAG_DATETIME_ORIGINAL),
                    again.getAttribute(ExifAttributes.TAG_DATETIME));
        }
        assertEquals("", TestFiles.exiftool(photo, "IFD0:ModifyDate"));
        assertEquals("Ana Lima", TestFiles.exiftool(photo, "IFD0:Artist"));
    }

    @ParameterizedTest
    @ValueSource(strings = {"Canon_40D.jpg"})
    void aSaveThatFailsKeepsTheChangesForARetry(String name) throws Exception {
        Path photo = TestFiles.copyOf(name, dir);
        Path aside = dir.resolve("aside.jpg");
        try (ExifAttributes attributes = ExifAttributes.open(photo.toString())) {
            attributes.setAttribute(ExifAttributes.TAG_ARTIST, "Ana Lima");
            // Something else than the photo stands at its name when it is saved.
            Files.move(photo, aside);
            Files.createDirectory(photo);
            ExifException failed = assertThrows(ExifException.class, attributes::saveAttributes);
            assertEquals(ExifException.Reason.NOT_A_REGULAR_FILE, failed.reason());
            assertEquals("Ana Lima", attributes.getAttribute(ExifAttributes.TAG_ARTIST), "still set");
            Files.delete(photo);
            Files.move(aside, photo);
            attributes.saveAttributes();
        }
        assertEquals("Ana Lima", TestFiles.exiftool(photo, "IFD0:Artist"));
    }

    @ParameterizedTest
    @ValueSource(strings = {"Canon_40D.jpg"})
    void xmpIsSetOnlyWhereIfd0HoldsIt(String name) throws Exception {
        Path photo = TestFiles.copyOf(name, dir);
        byte[] before = Files.readAllBytes(photo);
        try (ExifAttributes attributes = ExifAttributes.open(photo.toString())) {
            UnsupportedOperationException e = assertThrows(UnsupportedOperationException.class,
                    () -> attributes.setAttribute(ExifAttributes.TAG_XMP, "<x:xmpmeta/>"));
            assertEquals("Xmp: " + photo + " has no XMP entry in IFD0, and its XMP segment is not written"
                    + " through setAttribute", e.getMessage());
            attributes.saveAttributes();
        }
        assertArrayEquals(before, Files.readAllBytes(photo));
    }
}
