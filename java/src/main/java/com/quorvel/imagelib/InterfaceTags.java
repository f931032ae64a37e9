package com.quorvel.imagelib;

import java.util.Collections;
import java.util.HashMap;
import java.util.Map;

/**
 * androidx ExifInterface's attribute names and what each stands for: the tag number, the IFDs
 * where ExifInterface looks for it (in its order of lookup), and the formats its tables give
 * it, which decide what a read keeps and how a value set as text is stored.
 *
 * <p>Two names are not tags of a JPEG's EXIF block here: those of raw formats (Panasonic RW2,
 * Olympus ORF maker notes, DNG), which ExifInterface fills only from such files, and
 * LensSerialNumber, which ExifInterface names but keeps in none of its tables.
 */
final class InterfaceTags {
    /** How a name is read and written. */
    enum Kind {
        /** An EXIF or TIFF tag of a JPEG's EXIF block. */
        TAG,
        /** A tag of a raw format only: null on a JPEG, nothing is written. */
        RAW,
        /** Named by ExifInterface but in none of its tables: always null, nothing written. */
        NONE
    }

    /** One attribute name. */
    static final class Attribute {
        final String name;
        final Kind kind;
        final int number;
        /** ExifInterface's table formats: the first, and the second or 0. */
        final int primary;
        final int secondary;
        /** The IFD selectors in ExifInterface's order of lookup (IFD0 before IFD1). */
        final int[] selectors;

        Attribute(String name, Kind kind, int number, int primary, int secondary, int[] selectors) {
            this.name = name;
            this.kind = kind;
            this.number = number;
            this.primary = primary;
            this.secondary = secondary;
            this.selectors = selectors;
        }

        /** Whether ExifInterface keeps a stored entry of this format for the tag (see its reads). */
        boolean accepts(int format) {
            if (format == primary || format == secondary || format == ExifNative.FORMAT_UNDEFINED
                    || primary == ExifNative.FORMAT_UNDEFINED) {
                return true;
            }
            return (format == ExifNative.FORMAT_SHORT && allows(ExifNative.FORMAT_LONG))
                    || (format == ExifNative.FORMAT_SSHORT && allows(ExifNative.FORMAT_SLONG))
                    || (format == ExifNative.FORMAT_FLOAT && allows(ExifNative.FORMAT_DOUBLE));
        }

        boolean allows(int format) {
            return primary == format || secondary == format;
        }

        /** The tag in IFD i of {@link #selectors}. */
        ExifTag tag(int i) {
            return ExifTag.of(selectors[i], number);
        }
    }

    private static final Map<String, Attribute> BY_NAME = new HashMap<>();

    static {
        tag("ApertureValue", 0x9202, ExifNative.FORMAT_RATIONAL, 0, ExifTag.EXIF);
        tag("Artist", 0x013B, ExifNative.FORMAT_ASCII, 0, ExifTag.IFD0, ExifTag.IFD1);
        tag("BitsPerSample", 0x0102, ExifNative.FORMAT_SHORT, 0, ExifTag.IFD0, ExifTag.IFD1);
        tag("BodySerialNumber", 0xA431, ExifNative.FORMAT_ASCII, 0, ExifTag.EXIF);
        tag("BrightnessValue", 0x9203, ExifNative.FORMAT_SRATIONAL, 0, ExifTag.EXIF);
        tag("CameraOwnerName", 0xA430, ExifNative.FORMAT_ASCII, 0, ExifTag.EXIF);
        tag("CFAPattern", 0xA302, ExifNative.FORMAT_UNDEFINED, 0, ExifTag.EXIF);
        tag("ColorSpace", 0xA001, ExifNative.FORMAT_SHORT, 0, ExifTag.EXIF);
        tag("ComponentsConfiguration", 0x9101, ExifNative.FORMAT_UNDEFINED, 0, ExifTag.EXIF);
        tag("CompressedBitsPerPixel", 0x9102, ExifNative.FORMAT_RATIONAL, 0, ExifTag.EXIF);
        tag("Compression", 0x0103, ExifNative.FORMAT_SHORT, 0, ExifTag.IFD0, ExifTag.IFD1);
        tag("Contrast", 0xA408, ExifNative.FORMAT_SHORT, 0, ExifTag.EXIF);
        tag("Copyright", 0x8298, ExifNative.FORMAT_ASCII, 0, ExifTag.IFD0, ExifTag.IFD1);
        tag("CustomRendered", 0xA401, ExifNative.FORMAT_SHORT, 0, ExifTag.EXIF);
        tag("DateTime", 0x0132, ExifNative.FORMAT_ASCII, 0, ExifTag.IFD0, ExifTag.IFD1);
        tag("DateTimeDigitized", 0x9004, ExifNative.FORMAT_ASCII, 0, ExifTag.EXIF);
        tag("DateTimeOriginal", 0x9003, ExifNative.FORMAT_ASCII, 0, ExifTag.EXIF);
        raw("DefaultCropSize");
        tag("DeviceSettingDescription", 0xA40B, ExifNative.FORMAT_UNDEFINED, 0, ExifTag.EXIF);
        tag("DigitalZoomRatio", 0xA404, ExifNative.FORMAT_RATIONAL, 0, ExifTag.EXIF);
        raw("DNGVersion");
        tag("ExifVersion", 0x9000, ExifNative.FORMAT_ASCII, 0, ExifTag.EXIF);
        tag("ExposureBiasValue", 0x9204, ExifNative.FORMAT_SRATIONAL, 0, ExifTag.EXIF);
        tag("ExposureIndex", 0xA215, ExifNative.FORMAT_RATIONAL, 0, ExifTag.EXIF);
        tag("ExposureMode", 0xA402, ExifNative.FORMAT_SHORT, 0, ExifTag.EXIF);
        tag("ExposureProgram", 0x8822, ExifNative.FORMAT_SHORT, 0, ExifTag.EXIF);
        tag("ExposureTime", 0x829A, ExifNative.FORMAT_RATIONAL, 0, ExifTag.EXIF);
        tag("FileSource", 0xA300, ExifNative.FORMAT_UNDEFINED, 0, ExifTag.EXIF);
        tag("Flash", 0x9209, ExifNative.FORMAT_SHORT, 0, ExifTag.EXIF);
        tag("FlashpixVersion", 0xA000, ExifNative.FORMAT_UNDEFINED, 0, ExifTag.EXIF);
        tag("FlashEnergy", 0xA20B, ExifNative.FORMAT_RATIONAL, 0, ExifTag.EXIF);
        tag("FocalLength", 0x920A, ExifNative.FORMAT_RATIONAL, 0, ExifTag.EXIF);
        tag("FocalLengthIn35mmFilm", 0xA405, ExifNative.FORMAT_SHORT, 0, ExifTag.EXIF);
        tag("FocalPlaneResolutionUnit", 0xA210, ExifNative.FORMAT_SHORT, 0, ExifTag.EXIF);
        tag("FocalPlaneXResolution", 0xA20E, ExifNative.FORMAT_RATIONAL, 0, ExifTag.EXIF);
        tag("FocalPlaneYResolution", 0xA20F, ExifNative.FORMAT_RATIONAL, 0, ExifTag.EXIF);
        tag("FNumber", 0x829D, ExifNative.FORMAT_RATIONAL, 0, ExifTag.EXIF);
        tag("GainControl", 0xA407, ExifNative.FORMAT_SHORT, 0, ExifTag.EXIF);
        tag("Gamma", 0xA500, ExifNative.FORMAT_RATIONAL, 0, ExifTag.EXIF);
        tag("GPSAltitude", 0x0006, ExifNative.FORMAT_RATIONAL, 0, ExifTag.GPS);
        tag("GPSAltitudeRef", 0x0005, ExifNative.FORMAT_BYTE, 0, ExifTag.GPS);
        tag("GPSAreaInformation", 0x001C, ExifNative.FORMAT_UNDEFINED, 0, ExifTag.GPS);
        tag("GPSDateStamp", 0x001D, ExifNative.FORMAT_ASCII, 0, ExifTag.GPS);
        tag("GPSDestBearing", 0x0018, ExifNative.FORMAT_RATIONAL, 0, ExifTag.GPS);
        tag("GPSDestBearingRef", 0x0017, ExifNative.FORMAT_ASCII, 0, ExifTag.GPS);
        tag("GPSDestDistance", 0x001A, ExifNative.FORMAT_RATIONAL, 0, ExifTag.GPS);
        tag("GPSDestDistanceRef", 0x0019, ExifNative.FORMAT_ASCII, 0, ExifTag.GPS);
        tag("GPSDestLatitude", 0x0014, ExifNative.FORMAT_RATIONAL, 0, ExifTag.GPS);
        tag("GPSDestLatitudeRef", 0x0013, ExifNative.FORMAT_ASCII, 0, ExifTag.GPS);
        tag("GPSDestLongitude", 0x0016, ExifNative.FORMAT_RATIONAL, 0, ExifTag.GPS);
        tag("GPSDestLongitudeRef", 0x0015, ExifNative.FORMAT_ASCII, 0, ExifTag.GPS);
        tag("GPSDifferential", 0x001E, ExifNative.FORMAT_SHORT, 0, ExifTag.GPS);
        tag("GPSDOP", 0x000B, ExifNative.FORMAT_RATIONAL, 0, ExifTag.GPS);
        tag("GPSHPositioningError", 0x001F, ExifNative.FORMAT_RATIONAL, 0, ExifTag.GPS);
        tag("GPSImgDirection", 0x0011, ExifNative.FORMAT_RATIONAL, 0, ExifTag.GPS);
        tag("GPSImgDirectionRef", 0x0010, ExifNative.FORMAT_ASCII, 0, ExifTag.GPS);
        tag("GPSLatitude", 0x0002, ExifNative.FORMAT_RATIONAL, ExifNative.FORMAT_SRATIONAL, ExifTag.GPS);
        tag("GPSLatitudeRef", 0x0001, ExifNative.FORMAT_ASCII, 0, ExifTag.GPS);
        tag("GPSLongitude", 0x0004, ExifNative.FORMAT_RATIONAL, ExifNative.FORMAT_SRATIONAL, ExifTag.GPS);
        tag("GPSLongitudeRef", 0x0003, ExifNative.FORMAT_ASCII, 0, ExifTag.GPS);
        tag("GPSMapDatum", 0x0012, ExifNative.FORMAT_ASCII, 0, ExifTag.GPS);
        tag("GPSMeasureMode", 0x000A, ExifNative.FORMAT_ASCII, 0, ExifTag.GPS);
        tag("GPSProcessingMethod", 0x001B, ExifNative.FORMAT_UNDEFINED, 0, ExifTag.GPS);
        tag("GPSSatellites", 0x0008, ExifNative.FORMAT_ASCII, 0, ExifTag.GPS);
        tag("GPSSpeed", 0x000D, ExifNative.FORMAT_RATIONAL, 0, ExifTag.GPS);
        tag("GPSSpeedRef", 0x000C, ExifNative.FORMAT_ASCII, 0, ExifTag.GPS);
        tag("GPSStatus", 0x0009, ExifNative.FORMAT_ASCII, 0, ExifTag.GPS);
        tag("GPSTimeStamp", 0x0007, ExifNative.FORMAT_RATIONAL, 0, ExifTag.GPS);
        tag("GPSTrack", 0x000F, ExifNative.FORMAT_RATIONAL, 0, ExifTag.GPS);
        tag("GPSTrackRef", 0x000E, ExifNative.FORMAT_ASCII, 0, ExifTag.GPS);
        tag("GPSVersionID", 0x0000, ExifNative.FORMAT_BYTE, 0, ExifTag.GPS);
        tag("ImageDescription", 0x010E, ExifNative.FORMAT_ASCII, 0, ExifTag.IFD0, ExifTag.IFD1);
        tag("ImageLength", 0x0101, ExifNative.FORMAT_SHORT, ExifNative.FORMAT_LONG, ExifTag.IFD0);
        tag("ImageUniqueID", 0xA420, ExifNative.FORMAT_ASCII, 0, ExifTag.EXIF);
        tag("ImageWidth", 0x0100, ExifNative.FORMAT_SHORT, ExifNative.FORMAT_LONG, ExifTag.IFD0);
        tag("InteroperabilityIndex", 0x0001, ExifNative.FORMAT_ASCII, 0, ExifTag.INTEROPERABILITY);
        tag("ISOSpeed", 0x8833, ExifNative.FORMAT_LONG, 0, ExifTag.EXIF);
        tag("ISOSpeedLatitudeyyy", 0x8834, ExifNative.FORMAT_LONG, 0, ExifTag.EXIF);
        tag("ISOSpeedLatitudezzz", 0x8835, ExifNative.FORMAT_LONG, 0, ExifTag.EXIF);
        tag("JPEGInterchangeFormat", 0x0201, ExifNative.FORMAT_LONG, 0, ExifTag.IFD0, ExifTag.IFD1);
        tag("JPEGInterchangeFormatLength", 0x0202, ExifNative.FORMAT_LONG, 0, ExifTag.IFD0, ExifTag.IFD1);
        tag("LensMake", 0xA433, ExifNative.FORMAT_ASCII, 0, ExifTag.EXIF);
        tag("LensModel", 0xA434, ExifNative.FORMAT_ASCII, 0, ExifTag.EXIF);
        none("LensSerialNumber");
        tag("LensSpecification", 0xA432, ExifNative.FORMAT_RATIONAL, 0, ExifTag.EXIF);
        tag("LightSource", 0x9208, ExifNative.FORMAT_SHORT, 0, ExifTag.EXIF);
        tag("Make", 0x010F, ExifNative.FORMAT_ASCII, 0, ExifTag.IFD0, ExifTag.IFD1);
        tag("MakerNote", 0x927C, ExifNative.FORMAT_UNDEFINED, 0, ExifTag.EXIF);
        tag("MaxApertureValue", 0x9205, ExifNative.FORMAT_RATIONAL, 0, ExifTag.EXIF);
        tag("MeteringMode", 0x9207, ExifNative.FORMAT_SHORT, 0, ExifTag.EXIF);
        tag("Model", 0x0110, ExifNative.FORMAT_ASCII, 0, ExifTag.IFD0, ExifTag.IFD1);
        tag("NewSubfileType", 0x00FE, ExifNative.FORMAT_LONG, 0, ExifTag.IFD0, ExifTag.IFD1);
        tag("OECF", 0x8828, ExifNative.FORMAT_UNDEFINED, 0, ExifTag.EXIF);
        tag("OffsetTime", 0x9010, ExifNative.FORMAT_ASCII, 0, ExifTag.EXIF);
        tag("OffsetTimeDigitized", 0x9012, ExifNative.FORMAT_ASCII, 0, ExifTag.EXIF);
        tag("OffsetTimeOriginal", 0x9011, ExifNative.FORMAT_ASCII, 0, ExifTag.EXIF);
        raw("AspectFrame");
        raw("PreviewImageLength");
        raw("PreviewImageStart");
        raw("ThumbnailImage");
        tag("Orientation", 0x0112, ExifNative.FORMAT_SHORT, 0, ExifTag.IFD0);
        tag("PhotographicSensitivity", 0x8827, ExifNative.FORMAT_SHORT, 0, ExifTag.EXIF);
        tag("PhotometricInterpretation", 0x0106, ExifNative.FORMAT_SHORT, 0, ExifTag.IFD0, ExifTag.IFD1);
        tag("PixelXDimension", 0xA002, ExifNative.FORMAT_SHORT, ExifNative.FORMAT_LONG, ExifTag.EXIF);
        tag("PixelYDimension", 0xA003, ExifNative.FORMAT_SHORT, ExifNative.FORMAT_LONG, ExifTag.EXIF);
        tag("PlanarConfiguration", 0x011C, ExifNative.FORMAT_SHORT, 0, ExifTag.IFD0, ExifTag.IFD1);
        tag("PrimaryChromaticities", 0x013F, ExifNative.FORMAT_RATIONAL, 0, ExifTag.IFD0, ExifTag.IFD1);
        tag("RecommendedExposureIndex", 0x8832, ExifNative.FORMAT_LONG, 0, ExifTag.EXIF);
        tag("ReferenceBlackWhite", 0x0214, ExifNative.FORMAT_RATIONAL, 0, ExifTag.IFD0, ExifTag.IFD1);
        tag("RelatedSoundFile", 0xA004, ExifNative.FORMAT_ASCII, 0, ExifTag.EXIF);
        tag("ResolutionUnit", 0x0128, ExifNative.FORMAT_SHORT, 0, ExifTag.IFD0, ExifTag.IFD1);
        tag("RowsPerStrip", 0x0116, ExifNative.FORMAT_SHORT, ExifNative.FORMAT_LONG, ExifTag.IFD0, ExifTag.IFD1);
        raw("ISO");
        raw("JpgFromRaw");
        raw("SensorBottomBorder");
        raw("SensorLeftBorder");
        raw("SensorRightBorder");
        raw("SensorTopBorder");
        tag("SamplesPerPixel", 0x0115, ExifNative.FORMAT_SHORT, 0, ExifTag.IFD0, ExifTag.IFD1);
        tag("Saturation", 0xA409, ExifNative.FORMAT_SHORT, 0, ExifTag.EXIF);
        tag("SceneCaptureType", 0xA406, ExifNative.FORMAT_SHORT, 0, ExifTag.EXIF);
        tag("SceneType", 0xA301, ExifNative.FORMAT_UNDEFINED, 0, ExifTag.EXIF);
        tag("SensingMethod", 0xA217, ExifNative.FORMAT_SHORT, 0, ExifTag.EXIF);
        tag("SensitivityType", 0x8830, ExifNative.FORMAT_SHORT, 0, ExifTag.EXIF);
        tag("Sharpness", 0xA40A, ExifNative.FORMAT_SHORT, 0, ExifTag.EXIF);
        tag("ShutterSpeedValue", 0x9201, ExifNative.FORMAT_SRATIONAL, 0, ExifTag.EXIF);
        tag("Software", 0x0131, ExifNative.FORMAT_ASCII, 0, ExifTag.IFD0, ExifTag.IFD1);
        tag("SpatialFrequencyResponse", 0xA20C, ExifNative.FORMAT_UNDEFINED, 0, ExifTag.EXIF);
        tag("SpectralSensitivity", 0x8824, ExifNative.FORMAT_ASCII, 0, ExifTag.EXIF);
        tag("StandardOutputSensitivity", 0x8831, ExifNative.FORMAT_LONG, 0, ExifTag.EXIF);
        tag("StripByteCounts", 0x0117, ExifNative.FORMAT_SHORT, ExifNative.FORMAT_LONG, ExifTag.IFD0, ExifTag.IFD1);
        tag("StripOffsets", 0x0111, ExifNative.FORMAT_SHORT, ExifNative.FORMAT_LONG, ExifTag.IFD0, ExifTag.IFD1);
        tag("SubfileType", 0x00FF, ExifNative.FORMAT_LONG, 0, ExifTag.IFD0, ExifTag.IFD1);
        tag("SubjectArea", 0x9214, ExifNative.FORMAT_SHORT, 0, ExifTag.EXIF);
        tag("SubjectDistance", 0x9206, ExifNative.FORMAT_RATIONAL, 0, ExifTag.EXIF);
        tag("SubjectDistanceRange", 0xA40C, ExifNative.FORMAT_SHORT, 0, ExifTag.EXIF);
        tag("SubjectLocation", 0xA214, ExifNative.FORMAT_SHORT, 0, ExifTag.EXIF);
        tag("SubSecTime", 0x9290, ExifNative.FORMAT_ASCII, 0, ExifTag.EXIF);
        tag("SubSecTimeDigitized", 0x9292, ExifNative.FORMAT_ASCII, 0, ExifTag.EXIF);
        tag("SubSecTimeOriginal", 0x9291, ExifNative.FORMAT_ASCII, 0, ExifTag.EXIF);
        tag("ThumbnailImageLength", 0x0101, ExifNative.FORMAT_SHORT, ExifNative.FORMAT_LONG, ExifTag.IFD1);
        tag("ThumbnailImageWidth", 0x0100, ExifNative.FORMAT_SHORT, ExifNative.FORMAT_LONG, ExifTag.IFD1);
        tag("TransferFunction", 0x012D, ExifNative.FORMAT_SHORT, 0, ExifTag.IFD0, ExifTag.IFD1);
        tag("UserComment", 0x9286, ExifNative.FORMAT_UNDEFINED, 0, ExifTag.EXIF);
        tag("WhiteBalance", 0xA403, ExifNative.FORMAT_SHORT, 0, ExifTag.EXIF);
        tag("WhitePoint", 0x013E, ExifNative.FORMAT_RATIONAL, 0, ExifTag.IFD0, ExifTag.IFD1);
        tag("Xmp", 0x02BC, ExifNative.FORMAT_BYTE, 0, ExifTag.IFD0);
        tag("XResolution", 0x011A, ExifNative.FORMAT_RATIONAL, 0, ExifTag.IFD0, ExifTag.IFD1);
        tag("YCbCrCoefficients", 0x0211, ExifNative.FORMAT_RATIONAL, 0, ExifTag.IFD0, ExifTag.IFD1);
        tag("YCbCrPositioning", 0x0213, ExifNative.FORMAT_SHORT, 0, ExifTag.IFD0, ExifTag.IFD1);
        tag("YCbCrSubSampling", 0x0212, ExifNative.FORMAT_SHORT, 0, ExifTag.IFD0, ExifTag.IFD1);
        tag("YResolution", 0x011B, ExifNative.FORMAT_RATIONAL, 0, ExifTag.IFD0, ExifTag.IFD1);
        // The older name of PhotographicSensitivity: every call goes to that tag.
        BY_NAME.put("ISOSpeedRatings", BY_NAME.get("PhotographicSensitivity"));
    }

    private static final Map<String, Attribute> NAMES = Collections.unmodifiableMap(BY_NAME);

    private InterfaceTags() {}

    /** The attribute of a name, null for a name that ExifInterface does not know. */
    static Attribute of(String name) {
        return NAMES.get(name);
    }

    /** Every name, for tests. */
    static Map<String, Attribute> all() {
        return NAMES;
    }

    private static void tag(String name, int number, int primary, int secondary, int... selectors) {
        BY_NAME.put(name, new Attribute(name, Kind.TAG, number, primary, secondary, selectors));
    }

    private static void raw(String name) {
        BY_NAME.put(name, new Attribute(name, Kind.RAW, -1, 0, 0, new int[0]));
    }

    private static void none(String name) {
        BY_NAME.put(name, new Attribute(name, Kind.NONE, -1, 0, 0, new int[0]));
    }
}
