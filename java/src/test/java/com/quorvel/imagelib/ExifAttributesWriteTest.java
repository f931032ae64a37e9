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
        byte[] thumbnail = Exiftool.binary(photo, "ThumbnailImage");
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
        assertArrayEquals(thumbnail, Exiftool.binary(photo, "ThumbnailImage"), "the thumbnail is kept");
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

    /** Values ExifInterface would store that the tag cannot hold, and the message each gives. */
    static final List<String[]> REFUSED = List.of(
            new String[] {"Orientation", "9", "Orientation (IFD0 0x0112) cannot hold \"9\": it accepts 1 to 8"},
            new String[] {"Orientation", "0", "Orientation (IFD0 0x0112) cannot hold \"0\": it accepts 1 to 8"},
            new String[] {"WhiteBalance", "2", "WhiteBalance (EXIF 0xA403) cannot hold \"2\": it accepts 0 or 1"},
            new String[] {"ResolutionUnit", "2,3", "ResolutionUnit (IFD0 0x0128) cannot hold \"2,3\":"
                    + " it holds 1 component, not 2"},
            new String[] {"DateTime", "2024:13:45 10:00:00", "DateTime (IFD0 0x0132) cannot hold"
                    + " \"2024:13:45 10:00:00\": it accepts " + CheckedValuesTest.DATE_PATTERN},
            new String[] {"DateTimeOriginal", "2023-02-29 10:00:00", "DateTimeOriginal (EXIF 0x9003) cannot hold"
                    + " \"2023:02:29 10:00:00\": it accepts " + CheckedValuesTest.DATE_PATTERN},
            new String[] {"GPSLatitude", "37/1,46/1", "GPSLatitude (GPS 0x0002) cannot hold \"37/1,46/1\":"
                    + " it holds 3 components, not 2"},
            new String[] {"GPSLatitudeRef", "X", "GPSLatitudeRef (GPS 0x0001) cannot hold \"X\": it accepts"
                    + " \"N\" or \"S\""},
            new String[] {"GPSVersionID", "2,3,0", "GPSVersionID (GPS 0x0000) cannot hold \"2,3,0\":"
                    + " it holds 4 components, not 3"},
            new String[] {"ExifVersion", "02310", "ExifVersion (EXIF 0x9000) cannot hold \"02310\":"
                    + " it holds 4 components, not 5"},
            new String[] {"OffsetTime", "+15:00", "OffsetTime (EXIF 0x9010) cannot hold \"+15:00\": it accepts"
                    + " \"+HH:MM\" or \"-HH:MM\" (up to 14:00) or \"   :  \""});

    @ParameterizedTest
    @ValueSource(strings = {"Canon_40D.jpg", "exif-org_kodak-dc210.jpg"})
    void valuesTheTagCannotHoldAreRefusedBeforeAnythingChanges(String name) throws Exception {
        Path photo = TestFiles.copyOf(name, dir);
        byte[] before = Files.readAllBytes(photo);
        List<String> messages = new ArrayList<>();
        List<String> wanted = new ArrayList<>();
        try (ExifAttributes attributes = ExifAttributes.open(photo.toString())) {
            for (String[] refused : REFUSED) {
                String was = attributes.getAttribute(refused[0]);
                IllegalArgumentException e = assertThrows(IllegalArgumentException.class,
                        () -> attributes.setAttribute(refused[0], refused[1]), refused[0] + " = " + refused[1]);
                messages.add(e.getMessage());
                wanted.add(refused[2]);
                assertEquals(was, attributes.getAttribute(refused[0]), "unchanged: " + refused[0]);
            }
            attributes.saveAttributes();
        }
        assertEquals(wanted, messages);
        assertArrayEquals(before, Files.readAllBytes(photo), "the photo is as it was, byte for byte");
    }

    @ParameterizedTest
    @ValueSource(strings = {"Canon_40D.jpg"})
    void anIsoAbove65535IsWrittenAsTheStandardSaysAsExifEditorWritesIt(String name) throws Exception {
        Path photo = TestFiles.copyOf(name, dir);
        try (ExifAttributes attributes = ExifAttributes.open(photo.toString())) {
            attributes.setAttribute(ExifAttributes.TAG_PHOTOGRAPHIC_SENSITIVITY, "70000");
            assertEquals("65535", attributes.getAttribute(ExifAttributes.TAG_PHOTOGRAPHIC_SENSITIVITY));
            assertEquals("3", attributes.getAttribute(ExifAttributes.TAG_SENSITIVITY_TYPE));
            assertEquals("70000", attributes.getAttribute(ExifAttributes.TAG_ISO_SPEED));
            attributes.saveAttributes();
        }
        assertEquals("65535", TestFiles.exiftool(photo, "ExifIFD:ISO"));
        assertEquals("3", TestFiles.exiftool(photo, "ExifIFD:SensitivityType"));
        assertEquals("70000", TestFiles.exiftool(photo, "ExifIFD:ISOSpeed"));
    }

    static byte[] packet(String body) {
        return ("<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">"
                + "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description"
                + " xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:format>" + body + "</dc:format>"
                + "</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>").getBytes(StandardCharsets.UTF_8);
    }

    /** Xmp is the photo's XMP segment, set as ExifEditor.setXmp sets it: a photo without one and one with. */
    @ParameterizedTest
    @ValueSource(strings = {"Canon_40D.jpg", "Nikon_D70.jpg"})
    void xmpIsTheXmpSegmentReadAndWritten(String name) throws Exception {
        Path photo = TestFiles.copyOf(name, dir);
        byte[] packet = packet("image/jpeg");
        String text = new String(packet, StandardCharsets.UTF_8);
        try (ExifAttributes attributes = ExifAttributes.open(photo.toString());
             ExifReader reader = ExifReader.open(photo.toString())) {
            byte[] old = reader.getXmp();
            assertArrayEquals(old, attributes.getAttributeBytes(ExifAttributes.TAG_XMP), "the segment's packet");
            assertEquals(old != null, attributes.hasAttribute(ExifAttributes.TAG_XMP));
            attributes.setAttribute(ExifAttributes.TAG_XMP, text);
            assertEquals(text, attributes.getAttribute(ExifAttributes.TAG_XMP), "read back at once");
            attributes.saveAttributes();
            assertEquals(text, attributes.getAttribute(ExifAttributes.TAG_XMP), "after the save");
        }
        assertArrayEquals(packet, Tools.run(null, "exiftool", "-b", "-XMP", photo.toString()), "exiftool -b -XMP");
        try (ExifAttributes again = ExifAttributes.open(photo.toString());
             ExifReader reader = ExifReader.open(photo.toString())) {
            assertEquals(text, again.getAttribute(ExifAttributes.TAG_XMP));
            assertArrayEquals(packet, reader.getXmp());
        }
        try (java.io.InputStream in = Files.newInputStream(photo);
             ExifAttributes fromStream = ExifAttributes.open(in)) {
            assertEquals(text, fromStream.getAttribute(ExifAttributes.TAG_XMP), "read from a stream");
        }
        try (java.io.InputStream in = Files.newInputStream(photo);
             ExifReader fromStream = ExifReader.open(in)) {
            assertArrayEquals(packet, fromStream.getXmp(), "a reader of a stream has its XMP packet too");
        }
    }

    @ParameterizedTest
    @ValueSource(strings = {"Nikon_D70.jpg"})
    void anXmpSegmentCannotBeTakenOutNorOutgrowItsSegment(String name) throws Exception {
        Path photo = TestFiles.copyOf(name, dir);
        byte[] before = Files.readAllBytes(photo);
        try (ExifAttributes attributes = ExifAttributes.open(photo.toString())) {
            UnsupportedOperationException removed = assertThrows(UnsupportedOperationException.class,
                    () -> attributes.setAttribute(ExifAttributes.TAG_XMP, null));
            assertEquals("Xmp: " + photo + "'s XMP segment cannot be taken out through setAttribute;"
                    + " set a new packet instead", removed.getMessage());
            IllegalArgumentException tooLong = assertThrows(IllegalArgumentException.class,
                    () -> attributes.setAttribute(ExifAttributes.TAG_XMP, "x".repeat(65505)));
            assertEquals("Xmp cannot hold a packet of 65505 bytes: it accepts 65504 bytes at most"
                    + " (one APP1 segment)", tooLong.getMessage());
            attributes.saveAttributes();
        }
        assertArrayEquals(before, Files.readAllBytes(photo), "the photo is as it was, byte for byte");
    }
}
