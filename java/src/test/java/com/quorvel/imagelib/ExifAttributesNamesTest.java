package com.quorvel.imagelib;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.lang.reflect.Field;
import java.lang.reflect.Modifier;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashMap;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeSet;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Every TAG_ name of androidx ExifInterface: that ExifAttributes has it, that it stands for
 * the tag ExifInterface means, and that getAttribute gives ExifInterface's string for it on
 * every corpus photo. The expected strings are worked out here from the entries exiftool reads
 * (their format, count and bytes, from its full dump), by ExifInterface's rules, never by the
 * library's code.
 */
class ExifAttributesNamesTest {
    /**
     * ExifInterface's TAG_ constants (its API lists 154, for 153 names): the constant, its
     * name, what it is (a tag of the EXIF block; the older name of another; a raw format's;
     * none: in no table of ExifInterface's), the IFDs ExifInterface looks in, in its order,
     * the tag number and the formats its table gives it.
     */
    static final String TABLE = """
            TAG_APERTURE_VALUE                   ApertureValue                tag   EXIF                   0x9202  RATIONAL
            TAG_ARTIST                           Artist                       tag   IFD0;IFD1              0x013B  ASCII
            TAG_BITS_PER_SAMPLE                  BitsPerSample                tag   IFD0;IFD1              0x0102  SHORT
            TAG_BODY_SERIAL_NUMBER               BodySerialNumber             tag   EXIF                   0xA431  ASCII
            TAG_BRIGHTNESS_VALUE                 BrightnessValue              tag   EXIF                   0x9203  SRATIONAL
            TAG_CAMARA_OWNER_NAME                CameraOwnerName              tag   EXIF                   0xA430  ASCII
            TAG_CAMERA_OWNER_NAME                CameraOwnerName              tag   EXIF                   0xA430  ASCII
            TAG_CFA_PATTERN                      CFAPattern                   tag   EXIF                   0xA302  UNDEFINED
            TAG_COLOR_SPACE                      ColorSpace                   tag   EXIF                   0xA001  SHORT
            TAG_COMPONENTS_CONFIGURATION         ComponentsConfiguration      tag   EXIF                   0x9101  UNDEFINED
            TAG_COMPRESSED_BITS_PER_PIXEL        CompressedBitsPerPixel       tag   EXIF                   0x9102  RATIONAL
            TAG_COMPRESSION                      Compression                  tag   IFD0;IFD1              0x0103  SHORT
            TAG_CONTRAST                         Contrast                     tag   EXIF                   0xA408  SHORT
            TAG_COPYRIGHT                        Copyright                    tag   IFD0;IFD1              0x8298  ASCII
            TAG_CUSTOM_RENDERED                  CustomRendered               tag   EXIF                   0xA401  SHORT
            TAG_DATETIME                         DateTime                     tag   IFD0;IFD1              0x0132  ASCII
            TAG_DATETIME_DIGITIZED               DateTimeDigitized            tag   EXIF                   0x9004  ASCII
            TAG_DATETIME_ORIGINAL                DateTimeOriginal             tag   EXIF                   0x9003  ASCII
            TAG_DEFAULT_CROP_SIZE                DefaultCropSize              raw   -                      -       -
            TAG_DEVICE_SETTING_DESCRIPTION       DeviceSettingDescription     tag   EXIF                   0xA40B  UNDEFINED
            TAG_DIGITAL_ZOOM_RATIO               DigitalZoomRatio             tag   EXIF                   0xA404  RATIONAL
            TAG_DNG_VERSION                      DNGVersion                   raw   -                      -       -
            TAG_EXIF_VERSION                     ExifVersion                  tag   EXIF                   0x9000  ASCII
            TAG_EXPOSURE_BIAS_VALUE              ExposureBiasValue            tag   EXIF                   0x9204  SRATIONAL
            TAG_EXPOSURE_INDEX                   ExposureIndex                tag   EXIF                   0xA215  RATIONAL
            TAG_EXPOSURE_MODE                    ExposureMode                 tag   EXIF                   0xA402  SHORT
            TAG_EXPOSURE_PROGRAM                 ExposureProgram              tag   EXIF                   0x8822  SHORT
            TAG_EXPOSURE_TIME                    ExposureTime                 tag   EXIF                   0x829A  RATIONAL
            TAG_FILE_SOURCE                      FileSource                   tag   EXIF                   0xA300  UNDEFINED
            TAG_FLASH                            Flash                        tag   EXIF                   0x9209  SHORT
            TAG_FLASHPIX_VERSION                 FlashpixVersion              tag   EXIF                   0xA000  UNDEFINED
            TAG_FLASH_ENERGY                     FlashEnergy                  tag   EXIF                   0xA20B  RATIONAL
            TAG_FOCAL_LENGTH                     FocalLength                  tag   EXIF                   0x920A  RATIONAL
            TAG_FOCAL_LENGTH_IN_35MM_FILM        FocalLengthIn35mmFilm        tag   EXIF                   0xA405  SHORT
            TAG_FOCAL_PLANE_RESOLUTION_UNIT      FocalPlaneResolutionUnit     tag   EXIF                   0xA210  SHORT
            TAG_FOCAL_PLANE_X_RESOLUTION         FocalPlaneXResolution        tag   EXIF                   0xA20E  RATIONAL
            TAG_FOCAL_PLANE_Y_RESOLUTION         FocalPlaneYResolution        tag   EXIF                   0xA20F  RATIONAL
            TAG_F_NUMBER                         FNumber                      tag   EXIF                   0x829D  RATIONAL
            TAG_GAIN_CONTROL                     GainControl                  tag   EXIF                   0xA407  SHORT
            TAG_GAMMA                            Gamma                        tag   EXIF                   0xA500  RATIONAL
            TAG_GPS_ALTITUDE                     GPSAltitude                  tag   GPS                    0x0006  RATIONAL
            TAG_GPS_ALTITUDE_REF                 GPSAltitudeRef               tag   GPS                    0x0005  BYTE
            TAG_GPS_AREA_INFORMATION             GPSAreaInformation           tag   GPS                    0x001C  UNDEFINED
            TAG_GPS_DATESTAMP                    GPSDateStamp                 tag   GPS                    0x001D  ASCII
            TAG_GPS_DEST_BEARING                 GPSDestBearing               tag   GPS                    0x0018  RATIONAL
            TAG_GPS_DEST_BEARING_REF             GPSDestBearingRef            tag   GPS                    0x0017  ASCII
            TAG_GPS_DEST_DISTANCE                GPSDestDistance              tag   GPS                    0x001A  RATIONAL
            TAG_GPS_DEST_DISTANCE_REF            GPSDestDistanceRef           tag   GPS                    0x0019  ASCII
            TAG_GPS_DEST_LATITUDE                GPSDestLatitude              tag   GPS                    0x0014  RATIONAL
            TAG_GPS_DEST_LATITUDE_REF            GPSDestLatitudeRef           tag   GPS                    0x0013  ASCII
            TAG_GPS_DEST_LONGITUDE               GPSDestLongitude             tag   GPS                    0x0016  RATIONAL
            TAG_GPS_DEST_LONGITUDE_REF           GPSDestLongitudeRef          tag   GPS                    0x0015  ASCII
            TAG_GPS_DIFFERENTIAL                 GPSDifferential              tag   GPS                    0x001E  SHORT
            TAG_GPS_DOP                          GPSDOP                       tag   GPS                    0x000B  RATIONAL
            TAG_GPS_H_POSITIONING_ERROR          GPSHPositioningError         tag   GPS                    0x001F  RATIONAL
            TAG_GPS_IMG_DIRECTION                GPSImgDirection              tag   GPS                    0x0011  RATIONAL
            TAG_GPS_IMG_DIRECTION_REF            GPSImgDirectionRef           tag   GPS                    0x0010  ASCII
            TAG_GPS_LATITUDE                     GPSLatitude                  tag   GPS                    0x0002  RATIONAL|SRATIONAL
            TAG_GPS_LATITUDE_REF                 GPSLatitudeRef               tag   GPS                    0x0001  ASCII
            TAG_GPS_LONGITUDE                    GPSLongitude                 tag   GPS                    0x0004  RATIONAL|SRATIONAL
            TAG_GPS_LONGITUDE_REF                GPSLongitudeRef              tag   GPS                    0x0003  ASCII
            TAG_GPS_MAP_DATUM                    GPSMapDatum                  tag   GPS                    0x0012  ASCII
            TAG_GPS_MEASURE_MODE                 GPSMeasureMode               tag   GPS                    0x000A  ASCII
            TAG_GPS_PROCESSING_METHOD            GPSProcessingMethod          tag   GPS                    0x001B  UNDEFINED
            TAG_GPS_SATELLITES                   GPSSatellites                tag   GPS                    0x0008  ASCII
            TAG_GPS_SPEED                        GPSSpeed                     tag   GPS                    0x000D  RATIONAL
            TAG_GPS_SPEED_REF                    GPSSpeedRef                  tag   GPS                    0x000C  ASCII
            TAG_GPS_STATUS                       GPSStatus                    tag   GPS                    0x0009  ASCII
            TAG_GPS_TIMESTAMP                    GPSTimeStamp                 tag   GPS                    0x0007  RATIONAL
            TAG_GPS_TRACK                        GPSTrack                     tag   GPS                    0x000F  RATIONAL
            TAG_GPS_TRACK_REF                    GPSTrackRef                  tag   GPS                    0x000E  ASCII
            TAG_GPS_VERSION_ID                   GPSVersionID                 tag   GPS                    0x0000  BYTE
            TAG_IMAGE_DESCRIPTION                ImageDescription             tag   IFD0;IFD1              0x010E  ASCII
            TAG_IMAGE_LENGTH                     ImageLength                  tag   IFD0                   0x0101  SHORT|LONG
            TAG_IMAGE_UNIQUE_ID                  ImageUniqueID                tag   EXIF                   0xA420  ASCII
            TAG_IMAGE_WIDTH                      ImageWidth                   tag   IFD0                   0x0100  SHORT|LONG
            TAG_INTEROPERABILITY_INDEX           InteroperabilityIndex        tag   Interoperability       0x0001  ASCII
            TAG_ISO_SPEED                        ISOSpeed                     tag   EXIF                   0x8833  LONG
            TAG_ISO_SPEED_LATITUDE_YYY           ISOSpeedLatitudeyyy          tag   EXIF                   0x8834  LONG
            TAG_ISO_SPEED_LATITUDE_ZZZ           ISOSpeedLatitudezzz          tag   EXIF                   0x8835  LONG
            TAG_ISO_SPEED_RATINGS                ISOSpeedRatings              alias EXIF                   0x8827  SHORT
            TAG_JPEG_INTERCHANGE_FORMAT          JPEGInterchangeFormat        tag   IFD0;IFD1              0x0201  LONG
            TAG_JPEG_INTERCHANGE_FORMAT_LENGTH   JPEGInterchangeFormatLength  tag   IFD0;IFD1              0x0202  LONG
            TAG_LENS_MAKE                        LensMake                     tag   EXIF                   0xA433  ASCII
            TAG_LENS_MODEL                       LensModel                    tag   EXIF                   0xA434  ASCII
            TAG_LENS_SERIAL_NUMBER               LensSerialNumber             none  -                      -       -
            TAG_LENS_SPECIFICATION               LensSpecification            tag   EXIF                   0xA432  RATIONAL
            TAG_LIGHT_SOURCE                     LightSource                  tag   EXIF                   0x9208  SHORT
            TAG_MAKE                             Make                         tag   IFD0;IFD1              0x010F  ASCII
            TAG_MAKER_NOTE                       MakerNote                    tag   EXIF                   0x927C  UNDEFINED
            TAG_MAX_APERTURE_VALUE               MaxApertureValue             tag   EXIF                   0x9205  RATIONAL
            TAG_METERING_MODE                    MeteringMode                 tag   EXIF                   0x9207  SHORT
            TAG_MODEL                            Model                        tag   IFD0;IFD1              0x0110  ASCII
            TAG_NEW_SUBFILE_TYPE                 NewSubfileType               tag   IFD0;IFD1              0x00FE  LONG
            TAG_OECF                             OECF                         tag   EXIF                   0x8828  UNDEFINED
            TAG_OFFSET_TIME                      OffsetTime                   tag   EXIF                   0x9010  ASCII
            TAG_OFFSET_TIME_DIGITIZED            OffsetTimeDigitized          tag   EXIF                   0x9012  ASCII
            TAG_OFFSET_TIME_ORIGINAL             OffsetTimeOriginal           tag   EXIF                   0x9011  ASCII
            TAG_ORF_ASPECT_FRAME                 AspectFrame                  raw   -                      -       -
            TAG_ORF_PREVIEW_IMAGE_LENGTH         PreviewImageLength           raw   -                      -       -
            TAG_ORF_PREVIEW_IMAGE_START          PreviewImageStart            raw   -                      -       -
            TAG_ORF_THUMBNAIL_IMAGE              ThumbnailImage               raw   -                      -       -
            TAG_ORIENTATION                      Orientation                  tag   IFD0                   0x0112  SHORT
            TAG_PHOTOGRAPHIC_SENSITIVITY         PhotographicSensitivity      tag   EXIF                   0x8827  SHORT
            TAG_PHOTOMETRIC_INTERPRETATION       PhotometricInterpretation    tag   IFD0;IFD1              0x0106  SHORT
            TAG_PIXEL_X_DIMENSION                PixelXDimension              tag   EXIF                   0xA002  SHORT|LONG
            TAG_PIXEL_Y_DIMENSION                PixelYDimension              tag   EXIF                   0xA003  SHORT|LONG
            TAG_PLANAR_CONFIGURATION             PlanarConfiguration          tag   IFD0;IFD1              0x011C  SHORT
            TAG_PRIMARY_CHROMATICITIES           PrimaryChromaticities        tag   IFD0;IFD1              0x013F  RATIONAL
            TAG_RECOMMENDED_EXPOSURE_INDEX       RecommendedExposureIndex     tag   EXIF                   0x8832  LONG
            TAG_REFERENCE_BLACK_WHITE            ReferenceBlackWhite          tag   IFD0;IFD1              0x0214  RATIONAL
            TAG_RELATED_SOUND_FILE               RelatedSoundFile             tag   EXIF                   0xA004  ASCII
            TAG_RESOLUTION_UNIT                  ResolutionUnit               tag   IFD0;IFD1              0x0128  SHORT
            TAG_ROWS_PER_STRIP                   RowsPerStrip                 tag   IFD0;IFD1              0x0116  SHORT|LONG
            TAG_RW2_ISO                          ISO                          raw   -                      -       -
            TAG_RW2_JPG_FROM_RAW                 JpgFromRaw                   raw   -                      -       -
            TAG_RW2_SENSOR_BOTTOM_BORDER         SensorBottomBorder           raw   -                      -       -
            TAG_RW2_SENSOR_LEFT_BORDER           SensorLeftBorder             raw   -                      -       -
            TAG_RW2_SENSOR_RIGHT_BORDER          SensorRightBorder            raw   -                      -       -
            TAG_RW2_SENSOR_TOP_BORDER            SensorTopBorder              raw   -                      -       -
            TAG_SAMPLES_PER_PIXEL                SamplesPerPixel              tag   IFD0;IFD1              0x0115  SHORT
            TAG_SATURATION                       Saturation                   tag   EXIF                   0xA409  SHORT
            TAG_SCENE_CAPTURE_TYPE               SceneCaptureType             tag   EXIF                   0xA406  SHORT
            TAG_SCENE_TYPE                       SceneType                    tag   EXIF                   0xA301  UNDEFINED
            TAG_SENSING_METHOD                   SensingMethod                tag   EXIF                   0xA217  SHORT
            TAG_SENSITIVITY_TYPE                 SensitivityType              tag   EXIF                   0x8830  SHORT
            TAG_SHARPNESS                        Sharpness                    tag   EXIF                   0xA40A  SHORT
            TAG_SHUTTER_SPEED_VALUE              ShutterSpeedValue            tag   EXIF                   0x9201  SRATIONAL
            TAG_SOFTWARE                         Software                     tag   IFD0;IFD1              0x0131  ASCII
            TAG_SPATIAL_FREQUENCY_RESPONSE       SpatialFrequencyResponse     tag   EXIF                   0xA20C  UNDEFINED
            TAG_SPECTRAL_SENSITIVITY             SpectralSensitivity          tag   EXIF                   0x8824  ASCII
            TAG_STANDARD_OUTPUT_SENSITIVITY      StandardOutputSensitivity    tag   EXIF                   0x8831  LONG
            TAG_STRIP_BYTE_COUNTS                StripByteCounts              tag   IFD0;IFD1              0x0117  SHORT|LONG
            TAG_STRIP_OFFSETS                    StripOffsets                 tag   IFD0;IFD1              0x0111  SHORT|LONG
            TAG_SUBFILE_TYPE                     SubfileType                  tag   IFD0;IFD1              0x00FF  LONG
            TAG_SUBJECT_AREA                     SubjectArea                  tag   EXIF                   0x9214  SHORT
            TAG_SUBJECT_DISTANCE                 SubjectDistance              tag   EXIF                   0x9206  RATIONAL
            TAG_SUBJECT_DISTANCE_RANGE           SubjectDistanceRange         tag   EXIF                   0xA40C  SHORT
            TAG_SUBJECT_LOCATION                 SubjectLocation              tag   EXIF                   0xA214  SHORT
            TAG_SUBSEC_TIME                      SubSecTime                   tag   EXIF                   0x9290  ASCII
            TAG_SUBSEC_TIME_DIGITIZED            SubSecTimeDigitized          tag   EXIF                   0x9292  ASCII
            TAG_SUBSEC_TIME_ORIGINAL             SubSecTimeOriginal           tag   EXIF                   0x9291  ASCII
            TAG_THUMBNAIL_IMAGE_LENGTH           ThumbnailImageLength         tag   IFD1                   0x0101  SHORT|LONG
            TAG_THUMBNAIL_IMAGE_WIDTH            ThumbnailImageWidth          tag   IFD1                   0x0100  SHORT|LONG
            TAG_TRANSFER_FUNCTION                TransferFunction             tag   IFD0;IFD1              0x012D  SHORT
            TAG_USER_COMMENT                     UserComment                  tag   EXIF                   0x9286  UNDEFINED
            TAG_WHITE_BALANCE                    WhiteBalance                 tag   EXIF                   0xA403  SHORT
            TAG_WHITE_POINT                      WhitePoint                   tag   IFD0;IFD1              0x013E  RATIONAL
            TAG_XMP                              Xmp                          tag   IFD0                   0x02BC  BYTE
            TAG_X_RESOLUTION                     XResolution                  tag   IFD0;IFD1              0x011A  RATIONAL
            TAG_Y_CB_CR_COEFFICIENTS             YCbCrCoefficients            tag   IFD0;IFD1              0x0211  RATIONAL
            TAG_Y_CB_CR_POSITIONING              YCbCrPositioning             tag   IFD0;IFD1              0x0213  SHORT
            TAG_Y_CB_CR_SUB_SAMPLING             YCbCrSubSampling             tag   IFD0;IFD1              0x0212  SHORT
            TAG_Y_RESOLUTION                     YResolution                  tag   IFD0;IFD1              0x011B  RATIONAL
            """;

    record Row(String constant, String name, String kind, List<Integer> selectors, int tag, List<Integer> formats) {
        boolean isTag() {
            return kind.equals("tag") || kind.equals("alias");
        }
    }

    static final Map<String, Integer> FORMATS = Map.ofEntries(Map.entry("BYTE", 1), Map.entry("ASCII", 2),
            Map.entry("SHORT", 3), Map.entry("LONG", 4), Map.entry("RATIONAL", 5), Map.entry("SBYTE", 6),
            Map.entry("UNDEFINED", 7), Map.entry("SSHORT", 8), Map.entry("SLONG", 9), Map.entry("SRATIONAL", 10),
            Map.entry("FLOAT", 11), Map.entry("DOUBLE", 12));
    static final Map<String, Integer> IFDS = Map.of("IFD0", ExifTag.IFD0, "EXIF", ExifTag.EXIF, "GPS", ExifTag.GPS,
            "Interoperability", ExifTag.INTEROPERABILITY, "IFD1", ExifTag.IFD1);

    static List<Row> rows() {
        List<Row> rows = new ArrayList<>();
        for (String line : TABLE.strip().split("\n")) {
            String[] f = line.strip().split("\\s+");
            List<Integer> selectors = new ArrayList<>();
            List<Integer> formats = new ArrayList<>();
            if (!f[3].equals("-")) {
                for (String ifd : f[3].split(";")) selectors.add(IFDS.get(ifd));
                for (String format : f[5].split("\\|")) formats.add(FORMATS.get(format));
            }
            rows.add(new Row(f[0], f[1], f[2], selectors, f[4].equals("-") ? -1 : Integer.decode(f[4]), formats));
        }
        return rows;
    }

    static Row row(String name) {
        return rows().stream().filter(r -> r.name().equals(name) && !r.kind().equals("alias")).findFirst().orElseThrow();
    }

    @Test
    void theTableHoldsEveryTagConstantOfExifInterfaceAndExifAttributesHasEachWithItsName() throws Exception {
        List<Row> rows = rows();
        assertEquals(154, rows.size(), "ExifInterface's API has 154 TAG_ constants");
        assertEquals(153, rows.stream().map(Row::name).distinct().count(), "for 153 names");
        assertEquals(140, rows.stream().filter(r -> r.kind().equals("tag")).count(), "tags of the EXIF block");
        assertEquals(1, rows.stream().filter(r -> r.kind().equals("alias")).count(), "ISOSpeedRatings");
        assertEquals(12, rows.stream().filter(r -> r.kind().equals("raw")).count(), "names of raw formats");
        Map<String, String> fields = new HashMap<>();
        for (Field f : ExifAttributes.class.getFields()) {
            if (f.getName().startsWith("TAG_") && Modifier.isStatic(f.getModifiers()) && f.getType() == String.class) {
                fields.put(f.getName(), (String) f.get(null));
            }
        }
        Map<String, String> expected = new HashMap<>();
        for (Row r : rows) expected.put(r.constant(), r.name());
        assertEquals(expected, fields);
    }

    @Test
    void eachNameStandsForTheTagExifInterfaceMeans() {
        List<String> wrong = new ArrayList<>();
        for (Row r : rows()) {
            InterfaceTags.Attribute a = InterfaceTags.of(r.name());
            if (a == null) {
                wrong.add(r.name() + ": unknown");
                continue;
            }
            if (!r.isTag()) {
                InterfaceTags.Kind kind = r.kind().equals("raw") ? InterfaceTags.Kind.RAW : InterfaceTags.Kind.NONE;
                if (a.kind != kind) wrong.add(r.name() + ": " + a.kind + ", not " + kind);
                continue;
            }
            Row meant = r.kind().equals("alias") ? row("PhotographicSensitivity") : r;
            List<Integer> selectors = Arrays.stream(a.selectors).boxed().toList();
            List<Integer> formats = a.secondary == 0 ? List.of(a.primary) : List.of(a.primary, a.secondary);
            if (a.kind != InterfaceTags.Kind.TAG || a.number != meant.tag() || !selectors.equals(meant.selectors())
                    || !formats.equals(meant.formats())) {
                wrong.add(r.name() + ": " + a.number + " " + selectors + " " + formats);
            }
            // ExifTag knows the name in both spellings, as the same tag.
            ExifTag tag = ExifTag.forName(r.name());
            if (tag == null || tag.tag() != meant.tag() || !meant.selectors().contains(tag.ifdSelector())) {
                wrong.add("ExifTag.forName(" + r.name() + ") = " + tag);
            }
        }
        assertEquals(List.of(), wrong);
    }

    // ---- What exiftool reads: every entry of the five IFDs, with its bytes ----

    /** One entry as the file stores it: format, count, and the value's bytes in the file's order. */
    record Raw(int format, int count, byte[] bytes) {}

    /** A corpus photo as exiftool reads it. */
    record Photo(Map<Long, Raw> entries, boolean little, Integer frameWidth, Integer frameHeight, byte[] comment,
                 byte[] xmp) {
        Raw entry(int selector, int tag) {
            return entries.get(((long) selector << 16) | tag);
        }
    }

    static final Map<String, Integer> EXIFTOOL_FORMATS = Map.ofEntries(Map.entry("int8u", 1),
            Map.entry("string", 2), Map.entry("int16u", 3), Map.entry("int32u", 4), Map.entry("rational64u", 5),
            Map.entry("int8s", 6), Map.entry("undef", 7), Map.entry("int16s", 8), Map.entry("int32s", 9),
            Map.entry("rational64s", 10), Map.entry("float", 11), Map.entry("double", 12));
    static final Pattern DIRECTORY = Pattern.compile("^\\s*((?:\\| )*)\\+ \\[(\\w+) directory");
    static final Pattern TAG = Pattern.compile("^\\s*((?:\\| )*)\\s*- Tag 0x([0-9a-f]{4}) \\((\\d+) bytes, (\\w+)(?:\\[(\\d+)\\])?(?: read as [^)]*)?\\):");
    static final Pattern HEX = Pattern.compile("^[\\s|]*[0-9a-f]+: ((?:[0-9a-f]{2} ?)+)");

    /** exiftool's full dump (-v5) of the photo, its frame size, comment and XMP packet. */
    static Photo read(Path photo) throws IOException, InterruptedException {
        Process p = new ProcessBuilder("exiftool", "-v5", photo.toString())
                .redirectError(ProcessBuilder.Redirect.DISCARD).start();
        String dump = new String(p.getInputStream().readAllBytes(), StandardCharsets.ISO_8859_1);
        assertTrue(p.waitFor(60, TimeUnit.SECONDS));
        Map<Long, Raw> entries = new HashMap<>();
        String[] dirs = new String[32];
        boolean little = dump.contains("ExifByteOrder = II");
        String[] lines = dump.split("\n");
        for (int i = 0; i < lines.length; i++) {
            Matcher d = DIRECTORY.matcher(lines[i]);
            if (d.find()) {
                int depth = d.group(1).length() / 2;
                dirs[depth + 1] = d.group(2) + "@" + depth;
                continue;
            }
            Matcher t = TAG.matcher(lines[i]);
            if (!t.find()) continue;
            int selector = selectorOf(dirs[t.group(1).length() / 2]);
            int length = Integer.parseInt(t.group(3));
            java.io.ByteArrayOutputStream bytes = new java.io.ByteArrayOutputStream();
            while (i + 1 < lines.length && bytes.size() < length) {
                Matcher h = HEX.matcher(lines[i + 1]);
                if (!h.find()) break;
                for (String b : h.group(1).trim().split(" ")) bytes.write(Integer.parseInt(b, 16));
                i++;
            }
            Integer format = EXIFTOOL_FORMATS.get(t.group(4));
            if (selector < 0 || format == null || bytes.size() != length) continue;
            long key = ((long) selector << 16) | Integer.parseInt(t.group(2), 16);
            int count = t.group(5) == null ? 0 : Integer.parseInt(t.group(5));
            entries.putIfAbsent(key, new Raw(format, count, bytes.toByteArray()));
        }
        Map<String, Object> file = fileTags(photo);
        byte[] comment = Exiftool.binary(photo, "File:Comment");
        byte[] xmp = Exiftool.binary(photo, "XMP");
        return new Photo(entries, little, number(file.get("File:ImageWidth")), number(file.get("File:ImageHeight")),
                comment.length == 0 ? null : comment, xmp.length == 0 ? null : xmp);
    }

    /** The IFD of exiftool's directory at its depth; -1 for any other directory. */
    static int selectorOf(String dir) {
        if (dir == null) return -1;
        return switch (dir) {
            case "IFD0@0" -> ExifTag.IFD0;
            case "IFD1@0" -> ExifTag.IFD1;
            case "ExifIFD@1" -> ExifTag.EXIF;
            case "GPS@1" -> ExifTag.GPS;
            case "InteropIFD@2" -> ExifTag.INTEROPERABILITY;
            default -> -1;
        };
    }

    static Map<String, Object> fileTags(Path photo) throws IOException, InterruptedException {
        Process p = new ProcessBuilder("exiftool", "-j", "-n", "-G1", "-File:ImageWidth", "-File:ImageHeight",
                photo.toString()).redirectError(ProcessBuilder.Redirect.DISCARD).start();
        String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        assertTrue(p.waitFor(60, TimeUnit.SECONDS));
        @SuppressWarnings("unchecked")
        List<Map<String, Object>> files = (List<Map<String, Object>>) Json.parse(out);
        return files.get(0);
    }

    static Integer number(Object value) {
        return value instanceof Json.Number n ? Integer.valueOf(n.text()) : null;
    }

    // ---- ExifInterface's rules, applied to what exiftool read ----

    static int size(int format) {
        return switch (format) {
            case 1, 2, 6, 7 -> 1;
            case 3, 8 -> 2;
            case 4, 9, 11 -> 4;
            default -> 8;
        };
    }

    /** The format ExifInterface sees the entry as, -1 when it drops it. */
    static int seen(Row row, Raw raw) {
        List<Integer> formats = row.formats();
        int primary = formats.get(0);
        int f = raw.format();
        boolean accepted = formats.contains(f) || f == 7 || primary == 7
                || (f == 3 && formats.contains(4)) || (f == 8 && formats.contains(9))
                || (f == 11 && formats.contains(12));
        if (!accepted) return -1;
        if (f == 7 && primary != 7) return size(primary) == 1 ? primary : -1;
        return f;
    }

    static long word(byte[] b, int at, int size, boolean little) {
        long v = 0;
        for (int i = 0; i < size; i++) {
            int index = little ? at + size - 1 - i : at + i;
            v = (v << 8) | (b[index] & 0xFF);
        }
        return v;
    }

    /** Component i: an integer as ExifInterface reads it (unsigned, or signed formats with their sign). */
    static long integer(Raw raw, int format, int i, boolean little) {
        int size = size(format);
        long v = word(raw.bytes(), i * size, size, little);
        return switch (format) {
            case 6 -> (byte) v;
            case 8 -> (short) v;
            case 9 -> (int) v;
            default -> v;
        };
    }

    /** {n, d} of rational i, a zero denominator read as 0/1. */
    static long[] rational(Raw raw, int format, int i, boolean little) {
        long n = word(raw.bytes(), 8 * i, 4, little);
        long d = word(raw.bytes(), 8 * i + 4, 4, little);
        if (format == 10) {
            n = (int) n;
            d = (int) d;
        }
        return d == 0 ? new long[] {0, 1} : new long[] {n, d};
    }

    static String text(byte[] b) {
        int start = b.length >= 8 && new String(b, 0, 8, StandardCharsets.ISO_8859_1).equals("ASCII\0\0\0") ? 8 : 0;
        StringBuilder s = new StringBuilder();
        for (int i = start; i < b.length && b[i] != 0; i++) {
            int c = b[i] & 0xFF;
            s.append(c >= 0x20 && c <= 0x7F ? (char) c : '?');
        }
        return s.toString();
    }

    static final Set<String> DECIMALS = Set.of("ExposureTime", "FNumber", "DigitalZoomRatio", "SubjectDistance");

    /** ExifInterface's getAttribute of an entry it keeps. */
    static String string(String name, int format, Raw raw, boolean little) {
        boolean rational = format == 5 || format == 10;
        if (name.equals("GPSTimeStamp")) {
            if (!rational || raw.count() != 3) return null;
            int[] parts = new int[3];
            for (int i = 0; i < 3; i++) {
                long[] r = rational(raw, format, i, little);
                parts[i] = (int) ((float) r[0] / r[1]);
            }
            return String.format("%02d:%02d:%02d", parts[0], parts[1], parts[2]);
        }
        if (DECIMALS.contains(name)) {
            if (!rational || raw.count() != 1) return null;
            long[] r = rational(raw, format, 0, little);
            return Double.toString(r[0] / (double) r[1]);
        }
        if (format == 2 || format == 7) return text(raw.bytes());
        if (format == 1 || format == 6) {
            byte[] b = raw.bytes();
            if (b.length == 1 && (b[0] == 0 || b[0] == 1)) return b[0] == 0 ? "0" : "1";
            return new String(b, StandardCharsets.US_ASCII);
        }
        List<String> parts = new ArrayList<>();
        for (int i = 0; i < raw.count(); i++) {
            if (rational) {
                long[] r = rational(raw, format, i, little);
                parts.add(r[0] + "/" + r[1]);
            } else if (format == 11) {
                parts.add(Double.toString(Float.intBitsToFloat((int) word(raw.bytes(), 4 * i, 4, little))));
            } else if (format == 12) {
                parts.add(Double.toString(Double.longBitsToDouble(word(raw.bytes(), 8 * i, 8, little))));
            } else {
                parts.add(Long.toString(integer(raw, format, i, little)));
            }
        }
        return String.join(",", parts);
    }

    /** What ExifInterface finds for the row on the photo: the entry it keeps, in its order of lookup. */
    static Raw found(Row row, Photo photo) {
        for (int selector : row.selectors()) {
            Raw raw = photo.entry(selector, row.tag());
            if (raw != null && seen(row, raw) >= 0) return raw;
        }
        return null;
    }

    /** ExifInterface's getAttribute for the name on the photo. */
    static String expected(Row row, Photo photo) {
        if (!row.isTag()) return null;
        Row r = row.kind().equals("alias") ? row("PhotographicSensitivity") : row;
        String name = r.name();
        if (name.equals("ImageWidth") && photo.frameWidth() != null) return photo.frameWidth().toString();
        if (name.equals("ImageLength") && photo.frameHeight() != null) return photo.frameHeight().toString();
        Raw raw = found(r, photo);
        if (raw != null) return string(name, seen(r, raw), raw, photo.little());
        return switch (name) {
            case "Orientation", "ImageWidth", "ImageLength", "LightSource" -> "0";
            case "DateTime" -> expected(row("DateTimeOriginal"), photo);
            case "UserComment" -> photo.comment() == null ? null : text(photo.comment());
            case "Xmp" -> photo.xmp() == null ? null : new String(photo.xmp(), StandardCharsets.US_ASCII);
            default -> null;
        };
    }

    static List<String> corpusPhotos() throws IOException {
        return TestFiles.listedPhotos();
    }

    @ParameterizedTest(name = "{0}")
    @MethodSource("corpusPhotos")
    void getAttributeGivesExifInterfacesStringForEveryNameOnEveryCorpusPhoto(String name) throws Exception {
        Path path = TestFiles.corpusPhoto(name);
        Photo photo = read(path);
        List<String> wrong = new ArrayList<>();
        Set<String> present = new TreeSet<>();
        try (ExifAttributes attributes = ExifAttributes.open(path.toString())) {
            for (Row row : rows()) {
                String want = expected(row, photo);
                String got = attributes.getAttribute(row.name());
                if (want != null) present.add(row.name());
                if (!java.util.Objects.equals(want, got)) {
                    wrong.add(row.name() + ": ExifInterface gives " + quote(want) + ", ExifAttributes " + quote(got));
                }
                if (want != null && !attributes.hasAttribute(row.name())) {
                    wrong.add(row.name() + ": hasAttribute is false");
                }
                if (!row.isTag() && attributes.hasAttribute(row.name())) {
                    wrong.add(row.name() + ": a raw format's name is there on a JPEG");
                }
                // A value read from the file comes back as its bytes in the file's order.
                Row r = row.kind().equals("alias") ? row("PhotographicSensitivity") : row;
                Raw raw = row.isTag() ? found(r, photo) : null;
                boolean fromFrame = (r.name().equals("ImageWidth") || r.name().equals("ImageLength"))
                        && photo.frameWidth() != null;
                if (raw != null && !fromFrame && !Arrays.equals(raw.bytes(), attributes.getAttributeBytes(row.name()))) {
                    wrong.add(row.name() + ": getAttributeBytes differs from the file's bytes");
                }
            }
        }
        assertEquals(List.of(), dumpDisagreements(path, photo), "the dump read as exiftool -j -n reads it");
        assertEquals(List.of(), wrong, name + " (names with a value: " + present + ")");
        assertTrue(present.contains("Orientation"), "filled in when absent");
    }

    /**
     * Where the entries read from exiftool's dump differ from its -j -n values: single
     * integers and ASCII text, which -n gives as stored (a guard on the reading of the dump).
     */
    static List<String> dumpDisagreements(Path path, Photo photo) throws Exception {
        List<String> wrong = new ArrayList<>();
        int compared = 0;
        for (Exiftool.Tag t : Exiftool.exifTags(Exiftool.all(path))) {
            Raw raw = photo.entry(t.selector(), t.id());
            // exiftool gives the thumbnail's and the strips' offsets from the file's start, not
            // from the TIFF header as stored.
            if (raw == null || t.id() == 0x0201 || t.id() == 0x0111) continue;
            String want = null;
            if ((raw.format() == 3 || raw.format() == 4) && raw.count() == 1 && t.value() instanceof Json.Number) {
                want = Long.toString(integer(raw, raw.format(), 0, photo.little()));
                if (!want.equals(((Json.Number) t.value()).text())) wrong.add(t + ": " + t.value() + " vs " + want);
                compared++;
            } else if (raw.format() == 2 && t.value() instanceof String text && !text.isEmpty()
                    && text.chars().allMatch(c -> c >= 0x20 && c < 0x7F)) {
                want = text(raw.bytes()).strip();
                if (!want.equals(text.strip())) wrong.add(t + ": " + text + " vs " + want);
                compared++;
            }
        }
        if (compared == 0 && !photo.entries().isEmpty()) wrong.add("nothing compared");
        return wrong;
    }

    static String quote(String s) {
        return s == null ? "null" : '"' + s.replace("\0", "\\0") + '"';
    }
}
