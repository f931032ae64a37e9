package com.quorvel.imagelib;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.io.InputStream;
import java.lang.reflect.Field;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;
import javax.xml.parsers.DocumentBuilderFactory;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;
import org.junit.jupiter.params.provider.MethodSource;
import org.w3c.dom.Element;
import org.w3c.dom.NodeList;

class ExifTagTest {
    /** Every public ExifTag constant. */
    static List<ExifTag> constants() throws IllegalAccessException {
        List<ExifTag> all = new ArrayList<>();
        for (Field f : ExifTag.class.getFields()) {
            if (f.getType() == ExifTag.class && Modifier.isStatic(f.getModifiers())) {
                all.add((ExifTag) f.get(null));
            }
        }
        return all;
    }

    /** A tag of exiftool's EXIF and GPS tables: number, name, value type, and its IFD selectors. */
    record ToolTag(int id, String name, String type, List<Integer> selectors) {}

    static List<ToolTag> toolTags;

    @BeforeAll
    static void loadExiftoolsTables() throws Exception {
        Process p;
        try {
            p = new ProcessBuilder("exiftool", "-listx", "-EXIF:All", "-GPS:All")
                    .redirectError(ProcessBuilder.Redirect.DISCARD).start();
        } catch (IOException e) {
            return; // not installed: the test that needs it skips
        }
        List<ToolTag> tags = new ArrayList<>();
        try (InputStream in = p.getInputStream()) {
            NodeList tables = DocumentBuilderFactory.newInstance().newDocumentBuilder().parse(in)
                    .getElementsByTagName("table");
            for (int t = 0; t < tables.getLength(); t++) {
                Element table = (Element) tables.item(t);
                if (!List.of("Exif::Main", "GPS::Main").contains(table.getAttribute("name"))) {
                    continue;
                }
                NodeList list = table.getElementsByTagName("tag");
                for (int i = 0; i < list.getLength(); i++) {
                    Element tag = (Element) list.item(i);
                    String group = tag.hasAttribute("g1") ? tag.getAttribute("g1") : table.getAttribute("g1");
                    List<Integer> selectors = switch (group) {
                        // exiftool's main table serves IFD0 and IFD1 alike.
                        case "IFD0" -> List.of(ExifTag.IFD0, ExifTag.IFD1);
                        case "ExifIFD" -> List.of(ExifTag.EXIF);
                        case "InteropIFD" -> List.of(ExifTag.INTEROPERABILITY);
                        case "GPS" -> List.of(ExifTag.GPS);
                        case "IFD1" -> List.of(ExifTag.IFD1);
                        default -> List.of();
                    };
                    tags.add(new ToolTag(Integer.parseInt(tag.getAttribute("id")), tag.getAttribute("name"),
                            tag.getAttribute("type"), selectors));
                }
            }
        }
        assertTrue(p.waitFor(60, TimeUnit.SECONDS));
        toolTags = tags;
    }

    /** exiftool's names where they differ from the EXIF names of the constants. */
    static final Map<String, String> EXIFTOOL_NAMES = Map.ofEntries(
            Map.entry("ImageLength", "ImageHeight"),
            Map.entry("DateTime", "ModifyDate"),
            Map.entry("DateTimeDigitized", "CreateDate"),
            Map.entry("ExposureBiasValue", "ExposureCompensation"),
            Map.entry("PixelXDimension", "ExifImageWidth"),
            Map.entry("PixelYDimension", "ExifImageHeight"),
            Map.entry("InteroperabilityIndex", "InteropIndex"),
            Map.entry("BodySerialNumber", "SerialNumber"),
            Map.entry("CameraOwnerName", "OwnerName"),
            Map.entry("FocalLengthIn35mmFilm", "FocalLengthIn35mmFormat"),
            Map.entry("JPEGInterchangeFormat", "ThumbnailOffset"),
            Map.entry("JPEGInterchangeFormatLength", "ThumbnailLength"),
            Map.entry("LensSpecification", "LensInfo"),
            Map.entry("NewSubfileType", "SubfileType"),
            Map.entry("SubfileType", "OldSubfileType"),
            Map.entry("OECF", "Opto-ElectricConvFactor"),
            Map.entry("ThumbnailImageWidth", "ImageWidth"),
            Map.entry("ThumbnailImageLength", "ImageHeight"),
            Map.entry("Xmp", "ApplicationNotes"),
            // One of exiftool's entries for the tag, which it tells apart by the camera.
            Map.entry("MakerNote", "MakerNoteUnknown"));

    /**
     * Tags that exiftool's table lists only under conditions of its own (the strips of an
     * uncompressed image, which it files by the kind of image): their number is checked, not
     * their IFD.
     */
    static final List<String> CONDITIONAL_IN_EXIFTOOL = List.of("StripOffsets", "StripByteCounts");

    /** Tags of raw formats, which exiftool files in tables of those formats, not in its EXIF ones. */
    static final List<ExifTag> RAW_FORMATS = List.of(ExifTag.DEFAULT_CROP_SIZE, ExifTag.RW2_ISO,
            ExifTag.RW2_JPG_FROM_RAW, ExifTag.RW2_SENSOR_BOTTOM_BORDER, ExifTag.RW2_SENSOR_LEFT_BORDER,
            ExifTag.RW2_SENSOR_RIGHT_BORDER, ExifTag.RW2_SENSOR_TOP_BORDER);

    static ExifTag.Kind kindOf(String exiftoolType) {
        if (exiftoolType.equals("string")) {
            return ExifTag.Kind.TEXT;
        }
        if (exiftoolType.startsWith("rational64")) {
            return ExifTag.Kind.RATIONAL;
        }
        if (exiftoolType.matches("int(8|16|32)u")) {
            return ExifTag.Kind.INTEGER;
        }
        if (exiftoolType.equals("undef") || exiftoolType.equals("?")) {
            return ExifTag.Kind.UNDEFINED;
        }
        return null;
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("constants")
    void eachConstantIsTheTagThatExiftoolKnowsInItsIfdWithItsKind(ExifTag tag) {
        assumeTrue(toolTags != null, "exiftool is not installed");
        if (RAW_FORMATS.contains(tag)) {
            // Not in exiftool's EXIF tables: only its IFD is checked, where those formats keep it.
            assertEquals(ExifTag.IFD0, tag.ifdSelector(), tag.toString());
            return;
        }
        String name = EXIFTOOL_NAMES.getOrDefault(tag.name(), tag.name());
        if (CONDITIONAL_IN_EXIFTOOL.contains(name)) {
            assertTrue(toolTags.stream().anyMatch(t -> t.id() == tag.tag() && t.name().equals(name)), name);
            return;
        }
        List<ToolTag> matches = toolTags.stream()
                .filter(t -> t.id() == tag.tag() && t.selectors().contains(tag.ifdSelector()))
                .toList();
        assertTrue(matches.stream().anyMatch(t -> t.name().equals(name)),
                "exiftool's tags " + String.format("0x%04X", tag.tag()) + " in that IFD: " + matches);
        ToolTag tool = matches.stream().filter(t -> t.name().equals(name)).findFirst().orElseThrow();
        assertEquals(kindOf(tool.type()), tag.kind(), "exiftool's type " + tool.type());
    }

    @Test
    void ofGivesTheConstantItselfForEachPairItNames() throws Exception {
        List<ExifTag> all = constants();
        // Names are distinct within an IFD (Compression names IFD0's and IFD1's).
        assertEquals(all.size(), all.stream().map(ExifTag::toString).distinct().count(), "names are distinct");
        for (ExifTag c : all) {
            assertSame(c, ExifTag.of(c.ifdSelector(), c.tag()), c.toString());
            assertNotEquals(ExifTag.Kind.ANY, c.kind());
        }
    }

    @Test
    void ofMakesATagWithoutConstantEqualByItsPair() {
        // A tag that no constant names: the Windows title of IFD0.
        ExifTag title = ExifTag.of(ExifTag.IFD0, 0x9C9B);
        assertEquals(title, ExifTag.of(0, 0x9C9B));
        assertEquals(title.hashCode(), ExifTag.of(0, 0x9C9B).hashCode());
        assertNotEquals(title, ExifTag.of(ExifTag.EXIF, 0x9C9B));
        assertEquals(ExifTag.Kind.ANY, title.kind());
        // Named by libexif; a number it does not know has no name.
        assertEquals("XPTitle", title.name());
        assertEquals("XPTitle (IFD0 0x9C9B)", title.toString());
        assertNull(ExifTag.of(ExifTag.EXIF, 0xBEEF).name());
        assertEquals("EXIF 0xBEEF", ExifTag.of(ExifTag.EXIF, 0xBEEF).toString());
        assertEquals("Orientation (IFD0 0x0112)", ExifTag.ORIENTATION.toString());
        assertEquals("GPSAltitude (GPS 0x0006)", ExifTag.of(3, 6).toString());
        // The same number in two IFDs names two tags.
        assertNotEquals(ExifTag.GPS_LATITUDE_REF, ExifTag.INTEROPERABILITY_INDEX);
    }

    @ParameterizedTest
    @CsvSource({
        "-1, 0, IFD selector -1 is not 0 to 4",
        "5, 0, IFD selector 5 is not 0 to 4",
        "0, -1, tag number -1 is not 0 to 0xFFFF",
        "0, 65536, tag number 65536 is not 0 to 0xFFFF",
    })
    void ofRefusesWhatNamesNoTag(int selector, int tag, String message) {
        IllegalArgumentException e = assertThrows(IllegalArgumentException.class, () -> ExifTag.of(selector, tag));
        assertEquals(message, e.getMessage());
    }

    @ParameterizedTest
    @CsvSource({
        "Orientation, 0, 0x0112",
        "GPSLatitude, 3, 0x0002",
        "GPSLatitudeRef, 3, 0x0001",
        "DateTimeOriginal, 1, 0x9003",
        "InteroperabilityIndex, 2, 0x0001",
        "ISOSpeedRatings, 1, 0x8827",
        "LensModel, 1, 0xA434",
        "OffsetTimeOriginal, 1, 0x9011",
        "SubSecTimeDigitized, 1, 0x9292",
        "UserComment, 1, 0x9286",
        "Compression, 0, 0x0103",
        "GPSDateStamp, 3, 0x001D",
    })
    void forNameGivesTheTagLibexifKnowsByThatName(String name, int selector, String number) {
        ExifTag tag = ExifTag.forName(name);
        assertEquals(ExifTag.of(selector, Integer.decode(number)), tag, name);
        ExifTag constant = ExifTag.of(selector, Integer.decode(number));
        if (constant == ExifTag.of(selector, Integer.decode(number))) {
            assertSame(constant, tag, "the constant itself");
        } else {
            assertEquals(name, tag.name(), "a tag without a constant keeps the name it was found by");
        }
    }

    @Test
    void forNameOfEachConstantsNameIsTheConstantAndUnknownNamesAreNull() throws Exception {
        for (ExifTag c : constants()) {
            if (c == ExifTag.RW2_ISO) {
                // The name of the EXIF tag as well, which it gives.
                assertSame(ExifTag.ISO, ExifTag.forName(c.name()));
                continue;
            }
            if (c == ExifTag.THUMBNAIL_COMPRESSION) {
                // libexif's Compression stands first in IFD0.
                assertSame(ExifTag.COMPRESSION, ExifTag.forName(c.name()));
                continue;
            }
            assertSame(c, ExifTag.forName(c.name()), c.name());
        }
        assertSame(ExifTag.ISO, ExifTag.forName("ISO"), "the constant's own name, which libexif lacks");
        assertNull(ExifTag.forName("NoSuchTag"));
        assertNull(ExifTag.forName(""));
        assertNull(ExifTag.forName("orientation"), "names are matched exactly");
        IllegalArgumentException noName = assertThrows(IllegalArgumentException.class, () -> ExifTag.forName(null));
        assertTrue(noName.getMessage().contains("forName(null)"), noName.getMessage());
    }
}
