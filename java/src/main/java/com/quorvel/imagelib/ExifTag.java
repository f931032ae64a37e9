package com.quorvel.imagelib;

import java.util.Collections;
import java.util.HashMap;
import java.util.Locale;
import java.util.Map;
import java.util.Objects;

/**
 * One EXIF tag in one IFD: the IFD selector and the tag number that {@link ExifReader} and
 * {@link ExifEditor} pass to the native library.
 *
 * <p>The constants name the common tags; {@link #of(int, int)} names any other. Two tags are
 * equal when their selector and number are, and {@code of} returns the constant itself for a
 * pair that a constant names.
 *
 * <p>IFD selectors: {@link #IFD0} (the primary image), {@link #EXIF} (the EXIF sub-IFD),
 * {@link #INTEROPERABILITY}, {@link #GPS} and {@link #IFD1} (the thumbnail).
 */
public final class ExifTag {
    /** Selector of IFD0, the primary image's IFD. */
    public static final int IFD0 = 0;
    /** Selector of the EXIF sub-IFD. */
    public static final int EXIF = 1;
    /** Selector of the Interoperability IFD. */
    public static final int INTEROPERABILITY = 2;
    /** Selector of the GPS IFD. */
    public static final int GPS = 3;
    /** Selector of IFD1, the thumbnail's IFD. */
    public static final int IFD1 = 4;

    /** What a tag holds by the EXIF standard; {@link #ANY} for tags made by {@link #of}. */
    enum Kind {
        /** ASCII text: read with {@link ExifReader#getString}. */
        TEXT,
        /** RATIONAL or SRATIONAL: read as text with {@link ExifReader#getString}. */
        RATIONAL,
        /** BYTE, SHORT or LONG: read with {@link ExifReader#getInt}, set with {@link ExifEditor#set}. */
        INTEGER,
        /** UNDEFINED data: bytes whose meaning the tag defines (versions, UserComment). */
        UNDEFINED,
        /** Not known here: the native library decides from the entry's format. */
        ANY
    }

    private static final String[] IFD_NAMES = {"IFD0", "EXIF", "Interoperability", "GPS", "IFD1"};

    // ---- IFD0 ----
    public static final ExifTag IMAGE_WIDTH = new ExifTag("ImageWidth", IFD0, 0x0100, Kind.INTEGER);
    public static final ExifTag IMAGE_LENGTH = new ExifTag("ImageLength", IFD0, 0x0101, Kind.INTEGER);
    public static final ExifTag IMAGE_DESCRIPTION = new ExifTag("ImageDescription", IFD0, 0x010E, Kind.TEXT);
    public static final ExifTag MAKE = new ExifTag("Make", IFD0, 0x010F, Kind.TEXT);
    public static final ExifTag MODEL = new ExifTag("Model", IFD0, 0x0110, Kind.TEXT);
    public static final ExifTag ORIENTATION = new ExifTag("Orientation", IFD0, 0x0112, Kind.INTEGER);
    public static final ExifTag X_RESOLUTION = new ExifTag("XResolution", IFD0, 0x011A, Kind.RATIONAL);
    public static final ExifTag Y_RESOLUTION = new ExifTag("YResolution", IFD0, 0x011B, Kind.RATIONAL);
    public static final ExifTag RESOLUTION_UNIT = new ExifTag("ResolutionUnit", IFD0, 0x0128, Kind.INTEGER);
    public static final ExifTag SOFTWARE = new ExifTag("Software", IFD0, 0x0131, Kind.TEXT);
    /** The date and time the file was last changed, "YYYY:MM:DD HH:MM:SS". */
    public static final ExifTag DATE_TIME = new ExifTag("DateTime", IFD0, 0x0132, Kind.TEXT);
    public static final ExifTag ARTIST = new ExifTag("Artist", IFD0, 0x013B, Kind.TEXT);
    public static final ExifTag COPYRIGHT = new ExifTag("Copyright", IFD0, 0x8298, Kind.TEXT);

    // ---- EXIF sub-IFD ----
    public static final ExifTag EXPOSURE_TIME = new ExifTag("ExposureTime", EXIF, 0x829A, Kind.RATIONAL);
    public static final ExifTag F_NUMBER = new ExifTag("FNumber", EXIF, 0x829D, Kind.RATIONAL);
    /** ISOSpeedRatings (PhotographicSensitivity). */
    public static final ExifTag ISO = new ExifTag("ISO", EXIF, 0x8827, Kind.INTEGER);
    public static final ExifTag DATE_TIME_ORIGINAL = new ExifTag("DateTimeOriginal", EXIF, 0x9003, Kind.TEXT);
    public static final ExifTag DATE_TIME_DIGITIZED = new ExifTag("DateTimeDigitized", EXIF, 0x9004, Kind.TEXT);
    public static final ExifTag EXPOSURE_BIAS_VALUE = new ExifTag("ExposureBiasValue", EXIF, 0x9204, Kind.RATIONAL);
    public static final ExifTag FLASH = new ExifTag("Flash", EXIF, 0x9209, Kind.INTEGER);
    public static final ExifTag FOCAL_LENGTH = new ExifTag("FocalLength", EXIF, 0x920A, Kind.RATIONAL);
    public static final ExifTag PIXEL_X_DIMENSION = new ExifTag("PixelXDimension", EXIF, 0xA002, Kind.INTEGER);
    public static final ExifTag PIXEL_Y_DIMENSION = new ExifTag("PixelYDimension", EXIF, 0xA003, Kind.INTEGER);

    // ---- Interoperability IFD ----
    public static final ExifTag INTEROPERABILITY_INDEX =
            new ExifTag("InteroperabilityIndex", INTEROPERABILITY, 0x0001, Kind.TEXT);

    // ---- GPS IFD ----
    /** Four bytes; {@link ExifReader#getInt} gives the first. */
    public static final ExifTag GPS_VERSION_ID = new ExifTag("GPSVersionID", GPS, 0x0000, Kind.INTEGER);
    public static final ExifTag GPS_LATITUDE_REF = new ExifTag("GPSLatitudeRef", GPS, 0x0001, Kind.TEXT);
    public static final ExifTag GPS_LATITUDE = new ExifTag("GPSLatitude", GPS, 0x0002, Kind.RATIONAL);
    public static final ExifTag GPS_LONGITUDE_REF = new ExifTag("GPSLongitudeRef", GPS, 0x0003, Kind.TEXT);
    public static final ExifTag GPS_LONGITUDE = new ExifTag("GPSLongitude", GPS, 0x0004, Kind.RATIONAL);
    /** 0 above sea level, 1 below. */
    public static final ExifTag GPS_ALTITUDE_REF = new ExifTag("GPSAltitudeRef", GPS, 0x0005, Kind.INTEGER);
    public static final ExifTag GPS_ALTITUDE = new ExifTag("GPSAltitude", GPS, 0x0006, Kind.RATIONAL);
    public static final ExifTag GPS_TIME_STAMP = new ExifTag("GPSTimeStamp", GPS, 0x0007, Kind.RATIONAL);
    public static final ExifTag GPS_DATE_STAMP = new ExifTag("GPSDateStamp", GPS, 0x001D, Kind.TEXT);

    // ---- IFD1 ----
    /**
     * The thumbnail's compression, 6 for JPEG. (libexif takes the thumbnail's offset and length
     * out of IFD1 when it loads a file, so those two tags are never found there.)
     */
    public static final ExifTag THUMBNAIL_COMPRESSION = new ExifTag("Compression", IFD1, 0x0103, Kind.INTEGER);


    // ---- Every other tag of the EXIF block that androidx ExifInterface names, in the IFD the
    // standard puts it (IFD0 for the TIFF tags that IFD1 may hold as well). The tags of raw
    // formats follow; not here: those of Olympus ORF maker notes, which no selector reaches.
    public static final ExifTag APERTURE_VALUE = new ExifTag("ApertureValue", EXIF, 0x9202, Kind.RATIONAL);
    public static final ExifTag BITS_PER_SAMPLE = new ExifTag("BitsPerSample", IFD0, 0x0102, Kind.INTEGER);
    public static final ExifTag BODY_SERIAL_NUMBER = new ExifTag("BodySerialNumber", EXIF, 0xA431, Kind.TEXT);
    public static final ExifTag BRIGHTNESS_VALUE = new ExifTag("BrightnessValue", EXIF, 0x9203, Kind.RATIONAL);
    public static final ExifTag CAMERA_OWNER_NAME = new ExifTag("CameraOwnerName", EXIF, 0xA430, Kind.TEXT);
    public static final ExifTag CFA_PATTERN = new ExifTag("CFAPattern", EXIF, 0xA302, Kind.UNDEFINED);
    public static final ExifTag COLOR_SPACE = new ExifTag("ColorSpace", EXIF, 0xA001, Kind.INTEGER);
    public static final ExifTag COMPONENTS_CONFIGURATION = new ExifTag("ComponentsConfiguration", EXIF, 0x9101, Kind.UNDEFINED);
    public static final ExifTag COMPRESSED_BITS_PER_PIXEL = new ExifTag("CompressedBitsPerPixel", EXIF, 0x9102, Kind.RATIONAL);
    public static final ExifTag COMPRESSION = new ExifTag("Compression", IFD0, 0x0103, Kind.INTEGER);
    public static final ExifTag CONTRAST = new ExifTag("Contrast", EXIF, 0xA408, Kind.INTEGER);
    public static final ExifTag CUSTOM_RENDERED = new ExifTag("CustomRendered", EXIF, 0xA401, Kind.INTEGER);
    public static final ExifTag DEVICE_SETTING_DESCRIPTION = new ExifTag("DeviceSettingDescription", EXIF, 0xA40B, Kind.UNDEFINED);
    public static final ExifTag DIGITAL_ZOOM_RATIO = new ExifTag("DigitalZoomRatio", EXIF, 0xA404, Kind.RATIONAL);
    public static final ExifTag DNG_VERSION = new ExifTag("DNGVersion", IFD0, 0xC612, Kind.INTEGER);
    public static final ExifTag EXIF_VERSION = new ExifTag("ExifVersion", EXIF, 0x9000, Kind.UNDEFINED);
    public static final ExifTag EXPOSURE_INDEX = new ExifTag("ExposureIndex", EXIF, 0xA215, Kind.RATIONAL);
    public static final ExifTag EXPOSURE_MODE = new ExifTag("ExposureMode", EXIF, 0xA402, Kind.INTEGER);
    public static final ExifTag EXPOSURE_PROGRAM = new ExifTag("ExposureProgram", EXIF, 0x8822, Kind.INTEGER);
    public static final ExifTag FILE_SOURCE = new ExifTag("FileSource", EXIF, 0xA300, Kind.UNDEFINED);
    public static final ExifTag FLASHPIX_VERSION = new ExifTag("FlashpixVersion", EXIF, 0xA000, Kind.UNDEFINED);
    public static final ExifTag FLASH_ENERGY = new ExifTag("FlashEnergy", EXIF, 0xA20B, Kind.RATIONAL);
    public static final ExifTag FOCAL_LENGTH_IN_35MM_FILM = new ExifTag("FocalLengthIn35mmFilm", EXIF, 0xA405, Kind.INTEGER);
    public static final ExifTag FOCAL_PLANE_RESOLUTION_UNIT = new ExifTag("FocalPlaneResolutionUnit", EXIF, 0xA210, Kind.INTEGER);
    public static final ExifTag FOCAL_PLANE_X_RESOLUTION = new ExifTag("FocalPlaneXResolution", EXIF, 0xA20E, Kind.RATIONAL);
    public static final ExifTag FOCAL_PLANE_Y_RESOLUTION = new ExifTag("FocalPlaneYResolution", EXIF, 0xA20F, Kind.RATIONAL);
    public static final ExifTag GAIN_CONTROL = new ExifTag("GainControl", EXIF, 0xA407, Kind.INTEGER);
    public static final ExifTag GAMMA = new ExifTag("Gamma", EXIF, 0xA500, Kind.RATIONAL);
    public static final ExifTag GPS_AREA_INFORMATION = new ExifTag("GPSAreaInformation", GPS, 0x001C, Kind.UNDEFINED);
    public static final ExifTag GPS_DEST_BEARING = new ExifTag("GPSDestBearing", GPS, 0x0018, Kind.RATIONAL);
    public static final ExifTag GPS_DEST_BEARING_REF = new ExifTag("GPSDestBearingRef", GPS, 0x0017, Kind.TEXT);
    public static final ExifTag GPS_DEST_DISTANCE = new ExifTag("GPSDestDistance", GPS, 0x001A, Kind.RATIONAL);
    public static final ExifTag GPS_DEST_DISTANCE_REF = new ExifTag("GPSDestDistanceRef", GPS, 0x0019, Kind.TEXT);
    public static final ExifTag GPS_DEST_LATITUDE = new ExifTag("GPSDestLatitude", GPS, 0x0014, Kind.RATIONAL);
    public static final ExifTag GPS_DEST_LATITUDE_REF = new ExifTag("GPSDestLatitudeRef", GPS, 0x0013, Kind.TEXT);
    public static final ExifTag GPS_DEST_LONGITUDE = new ExifTag("GPSDestLongitude", GPS, 0x0016, Kind.RATIONAL);
    public static final ExifTag GPS_DEST_LONGITUDE_REF = new ExifTag("GPSDestLongitudeRef", GPS, 0x0015, Kind.TEXT);
    public static final ExifTag GPS_DIFFERENTIAL = new ExifTag("GPSDifferential", GPS, 0x001E, Kind.INTEGER);
    public static final ExifTag GPS_DOP = new ExifTag("GPSDOP", GPS, 0x000B, Kind.RATIONAL);
    public static final ExifTag GPS_H_POSITIONING_ERROR = new ExifTag("GPSHPositioningError", GPS, 0x001F, Kind.RATIONAL);
    public static final ExifTag GPS_IMG_DIRECTION = new ExifTag("GPSImgDirection", GPS, 0x0011, Kind.RATIONAL);
    public static final ExifTag GPS_IMG_DIRECTION_REF = new ExifTag("GPSImgDirectionRef", GPS, 0x0010, Kind.TEXT);
    public static final ExifTag GPS_MAP_DATUM = new ExifTag("GPSMapDatum", GPS, 0x0012, Kind.TEXT);
    public static final ExifTag GPS_MEASURE_MODE = new ExifTag("GPSMeasureMode", GPS, 0x000A, Kind.TEXT);
    public static final ExifTag GPS_PROCESSING_METHOD = new ExifTag("GPSProcessingMethod", GPS, 0x001B, Kind.UNDEFINED);
    public static final ExifTag GPS_SATELLITES = new ExifTag("GPSSatellites", GPS, 0x0008, Kind.TEXT);
    public static final ExifTag GPS_SPEED = new ExifTag("GPSSpeed", GPS, 0x000D, Kind.RATIONAL);
    public static final ExifTag GPS_SPEED_REF = new ExifTag("GPSSpeedRef", GPS, 0x000C, Kind.TEXT);
    public static final ExifTag GPS_STATUS = new ExifTag("GPSStatus", GPS, 0x0009, Kind.TEXT);
    public static final ExifTag GPS_TRACK = new ExifTag("GPSTrack", GPS, 0x000F, Kind.RATIONAL);
    public static final ExifTag GPS_TRACK_REF = new ExifTag("GPSTrackRef", GPS, 0x000E, Kind.TEXT);
    public static final ExifTag IMAGE_UNIQUE_ID = new ExifTag("ImageUniqueID", EXIF, 0xA420, Kind.TEXT);
    public static final ExifTag ISO_SPEED = new ExifTag("ISOSpeed", EXIF, 0x8833, Kind.INTEGER);
    public static final ExifTag ISO_SPEED_LATITUDE_YYY = new ExifTag("ISOSpeedLatitudeyyy", EXIF, 0x8834, Kind.INTEGER);
    public static final ExifTag ISO_SPEED_LATITUDE_ZZZ = new ExifTag("ISOSpeedLatitudezzz", EXIF, 0x8835, Kind.INTEGER);
    public static final ExifTag JPEG_INTERCHANGE_FORMAT = new ExifTag("JPEGInterchangeFormat", IFD1, 0x0201, Kind.INTEGER);
    public static final ExifTag JPEG_INTERCHANGE_FORMAT_LENGTH = new ExifTag("JPEGInterchangeFormatLength", IFD1, 0x0202, Kind.INTEGER);
    public static final ExifTag LENS_MAKE = new ExifTag("LensMake", EXIF, 0xA433, Kind.TEXT);
    public static final ExifTag LENS_MODEL = new ExifTag("LensModel", EXIF, 0xA434, Kind.TEXT);
    public static final ExifTag LENS_SERIAL_NUMBER = new ExifTag("LensSerialNumber", EXIF, 0xA435, Kind.TEXT);
    public static final ExifTag LENS_SPECIFICATION = new ExifTag("LensSpecification", EXIF, 0xA432, Kind.RATIONAL);
    public static final ExifTag LIGHT_SOURCE = new ExifTag("LightSource", EXIF, 0x9208, Kind.INTEGER);
    public static final ExifTag MAKER_NOTE = new ExifTag("MakerNote", EXIF, 0x927C, Kind.UNDEFINED);
    public static final ExifTag MAX_APERTURE_VALUE = new ExifTag("MaxApertureValue", EXIF, 0x9205, Kind.RATIONAL);
    public static final ExifTag METERING_MODE = new ExifTag("MeteringMode", EXIF, 0x9207, Kind.INTEGER);
    public static final ExifTag NEW_SUBFILE_TYPE = new ExifTag("NewSubfileType", IFD0, 0x00FE, Kind.INTEGER);
    public static final ExifTag OECF = new ExifTag("OECF", EXIF, 0x8828, Kind.UNDEFINED);
    public static final ExifTag OFFSET_TIME = new ExifTag("OffsetTime", EXIF, 0x9010, Kind.TEXT);
    public static final ExifTag OFFSET_TIME_DIGITIZED = new ExifTag("OffsetTimeDigitized", EXIF, 0x9012, Kind.TEXT);
    public static final ExifTag OFFSET_TIME_ORIGINAL = new ExifTag("OffsetTimeOriginal", EXIF, 0x9011, Kind.TEXT);
    public static final ExifTag PHOTOMETRIC_INTERPRETATION = new ExifTag("PhotometricInterpretation", IFD0, 0x0106, Kind.INTEGER);
    public static final ExifTag PLANAR_CONFIGURATION = new ExifTag("PlanarConfiguration", IFD0, 0x011C, Kind.INTEGER);
    public static final ExifTag PRIMARY_CHROMATICITIES = new ExifTag("PrimaryChromaticities", IFD0, 0x013F, Kind.RATIONAL);
    public static final ExifTag RECOMMENDED_EXPOSURE_INDEX = new ExifTag("RecommendedExposureIndex", EXIF, 0x8832, Kind.INTEGER);
    public static final ExifTag REFERENCE_BLACK_WHITE = new ExifTag("ReferenceBlackWhite", IFD0, 0x0214, Kind.RATIONAL);
    public static final ExifTag RELATED_SOUND_FILE = new ExifTag("RelatedSoundFile", EXIF, 0xA004, Kind.TEXT);
    public static final ExifTag ROWS_PER_STRIP = new ExifTag("RowsPerStrip", IFD0, 0x0116, Kind.INTEGER);
    public static final ExifTag SAMPLES_PER_PIXEL = new ExifTag("SamplesPerPixel", IFD0, 0x0115, Kind.INTEGER);
    public static final ExifTag SATURATION = new ExifTag("Saturation", EXIF, 0xA409, Kind.INTEGER);
    public static final ExifTag SCENE_CAPTURE_TYPE = new ExifTag("SceneCaptureType", EXIF, 0xA406, Kind.INTEGER);
    public static final ExifTag SCENE_TYPE = new ExifTag("SceneType", EXIF, 0xA301, Kind.UNDEFINED);
    public static final ExifTag SENSING_METHOD = new ExifTag("SensingMethod", EXIF, 0xA217, Kind.INTEGER);
    public static final ExifTag SENSITIVITY_TYPE = new ExifTag("SensitivityType", EXIF, 0x8830, Kind.INTEGER);
    public static final ExifTag SHARPNESS = new ExifTag("Sharpness", EXIF, 0xA40A, Kind.INTEGER);
    public static final ExifTag SHUTTER_SPEED_VALUE = new ExifTag("ShutterSpeedValue", EXIF, 0x9201, Kind.RATIONAL);
    public static final ExifTag SPATIAL_FREQUENCY_RESPONSE = new ExifTag("SpatialFrequencyResponse", EXIF, 0xA20C, Kind.UNDEFINED);
    public static final ExifTag SPECTRAL_SENSITIVITY = new ExifTag("SpectralSensitivity", EXIF, 0x8824, Kind.TEXT);
    public static final ExifTag STANDARD_OUTPUT_SENSITIVITY = new ExifTag("StandardOutputSensitivity", EXIF, 0x8831, Kind.INTEGER);
    public static final ExifTag STRIP_BYTE_COUNTS = new ExifTag("StripByteCounts", IFD0, 0x0117, Kind.INTEGER);
    public static final ExifTag STRIP_OFFSETS = new ExifTag("StripOffsets", IFD0, 0x0111, Kind.INTEGER);
    public static final ExifTag SUBFILE_TYPE = new ExifTag("SubfileType", IFD0, 0x00FF, Kind.INTEGER);
    public static final ExifTag SUBJECT_AREA = new ExifTag("SubjectArea", EXIF, 0x9214, Kind.INTEGER);
    public static final ExifTag SUBJECT_DISTANCE = new ExifTag("SubjectDistance", EXIF, 0x9206, Kind.RATIONAL);
    public static final ExifTag SUBJECT_DISTANCE_RANGE = new ExifTag("SubjectDistanceRange", EXIF, 0xA40C, Kind.INTEGER);
    public static final ExifTag SUBJECT_LOCATION = new ExifTag("SubjectLocation", EXIF, 0xA214, Kind.INTEGER);
    public static final ExifTag SUBSEC_TIME = new ExifTag("SubSecTime", EXIF, 0x9290, Kind.TEXT);
    public static final ExifTag SUBSEC_TIME_DIGITIZED = new ExifTag("SubSecTimeDigitized", EXIF, 0x9292, Kind.TEXT);
    public static final ExifTag SUBSEC_TIME_ORIGINAL = new ExifTag("SubSecTimeOriginal", EXIF, 0x9291, Kind.TEXT);
    public static final ExifTag THUMBNAIL_IMAGE_LENGTH = new ExifTag("ThumbnailImageLength", IFD1, 0x0101, Kind.INTEGER);
    public static final ExifTag THUMBNAIL_IMAGE_WIDTH = new ExifTag("ThumbnailImageWidth", IFD1, 0x0100, Kind.INTEGER);
    public static final ExifTag TRANSFER_FUNCTION = new ExifTag("TransferFunction", IFD0, 0x012D, Kind.INTEGER);
    public static final ExifTag USER_COMMENT = new ExifTag("UserComment", EXIF, 0x9286, Kind.UNDEFINED);
    public static final ExifTag WHITE_BALANCE = new ExifTag("WhiteBalance", EXIF, 0xA403, Kind.INTEGER);
    public static final ExifTag WHITE_POINT = new ExifTag("WhitePoint", IFD0, 0x013E, Kind.RATIONAL);
    public static final ExifTag XMP = new ExifTag("Xmp", IFD0, 0x02BC, Kind.INTEGER);
    public static final ExifTag Y_CB_CR_COEFFICIENTS = new ExifTag("YCbCrCoefficients", IFD0, 0x0211, Kind.RATIONAL);
    public static final ExifTag Y_CB_CR_POSITIONING = new ExifTag("YCbCrPositioning", IFD0, 0x0213, Kind.INTEGER);
    public static final ExifTag Y_CB_CR_SUB_SAMPLING = new ExifTag("YCbCrSubSampling", IFD0, 0x0212, Kind.INTEGER);

    // ---- Tags of raw formats, in IFD0 where those formats keep them; a JPEG holds none ----
    /** DNG's crop of the raw image. */
    public static final ExifTag DEFAULT_CROP_SIZE = new ExifTag("DefaultCropSize", IFD0, 0xC620, Kind.INTEGER);
    /** Panasonic RW2's ISO; the EXIF tag is {@link #ISO}, which {@code forName("ISO")} gives. */
    public static final ExifTag RW2_ISO = new ExifTag("ISO", IFD0, 0x0017, Kind.INTEGER);
    public static final ExifTag RW2_JPG_FROM_RAW = new ExifTag("JpgFromRaw", IFD0, 0x002E, Kind.UNDEFINED);
    public static final ExifTag RW2_SENSOR_BOTTOM_BORDER = new ExifTag("SensorBottomBorder", IFD0, 0x0006, Kind.INTEGER);
    public static final ExifTag RW2_SENSOR_LEFT_BORDER = new ExifTag("SensorLeftBorder", IFD0, 0x0005, Kind.INTEGER);
    public static final ExifTag RW2_SENSOR_RIGHT_BORDER = new ExifTag("SensorRightBorder", IFD0, 0x0007, Kind.INTEGER);
    public static final ExifTag RW2_SENSOR_TOP_BORDER = new ExifTag("SensorTopBorder", IFD0, 0x0004, Kind.INTEGER);

    private static final ExifTag[] CONSTANTS = {
        IMAGE_WIDTH, IMAGE_LENGTH, IMAGE_DESCRIPTION, MAKE, MODEL, ORIENTATION, X_RESOLUTION,
        Y_RESOLUTION, RESOLUTION_UNIT, SOFTWARE, DATE_TIME, ARTIST, COPYRIGHT,
        EXPOSURE_TIME, F_NUMBER, ISO, DATE_TIME_ORIGINAL, DATE_TIME_DIGITIZED, EXPOSURE_BIAS_VALUE,
        FLASH, FOCAL_LENGTH, PIXEL_X_DIMENSION, PIXEL_Y_DIMENSION,
        INTEROPERABILITY_INDEX,
        GPS_VERSION_ID, GPS_LATITUDE_REF, GPS_LATITUDE, GPS_LONGITUDE_REF, GPS_LONGITUDE,
        GPS_ALTITUDE_REF, GPS_ALTITUDE, GPS_TIME_STAMP, GPS_DATE_STAMP,
        THUMBNAIL_COMPRESSION,
        APERTURE_VALUE,
        BITS_PER_SAMPLE,
        BODY_SERIAL_NUMBER,
        BRIGHTNESS_VALUE,
        CAMERA_OWNER_NAME,
        CFA_PATTERN,
        COLOR_SPACE,
        COMPONENTS_CONFIGURATION,
        COMPRESSED_BITS_PER_PIXEL,
        COMPRESSION,
        CONTRAST,
        CUSTOM_RENDERED,
        DEVICE_SETTING_DESCRIPTION,
        DIGITAL_ZOOM_RATIO,
        DNG_VERSION,
        EXIF_VERSION,
        EXPOSURE_INDEX,
        EXPOSURE_MODE,
        EXPOSURE_PROGRAM,
        FILE_SOURCE,
        FLASHPIX_VERSION,
        FLASH_ENERGY,
        FOCAL_LENGTH_IN_35MM_FILM,
        FOCAL_PLANE_RESOLUTION_UNIT,
        FOCAL_PLANE_X_RESOLUTION,
        FOCAL_PLANE_Y_RESOLUTION,
        GAIN_CONTROL,
        GAMMA,
        GPS_AREA_INFORMATION,
        GPS_DEST_BEARING,
        GPS_DEST_BEARING_REF,
        GPS_DEST_DISTANCE,
        GPS_DEST_DISTANCE_REF,
        GPS_DEST_LATITUDE,
        GPS_DEST_LATITUDE_REF,
        GPS_DEST_LONGITUDE,
        GPS_DEST_LONGITUDE_REF,
        GPS_DIFFERENTIAL,
        GPS_DOP,
        GPS_H_POSITIONING_ERROR,
        GPS_IMG_DIRECTION,
        GPS_IMG_DIRECTION_REF,
        GPS_MAP_DATUM,
        GPS_MEASURE_MODE,
        GPS_PROCESSING_METHOD,
        GPS_SATELLITES,
        GPS_SPEED,
        GPS_SPEED_REF,
        GPS_STATUS,
        GPS_TRACK,
        GPS_TRACK_REF,
        IMAGE_UNIQUE_ID,
        ISO_SPEED,
        ISO_SPEED_LATITUDE_YYY,
        ISO_SPEED_LATITUDE_ZZZ,
        JPEG_INTERCHANGE_FORMAT,
        JPEG_INTERCHANGE_FORMAT_LENGTH,
        LENS_MAKE,
        LENS_MODEL,
        LENS_SERIAL_NUMBER,
        LENS_SPECIFICATION,
        LIGHT_SOURCE,
        MAKER_NOTE,
        MAX_APERTURE_VALUE,
        METERING_MODE,
        NEW_SUBFILE_TYPE,
        OECF,
        OFFSET_TIME,
        OFFSET_TIME_DIGITIZED,
        OFFSET_TIME_ORIGINAL,
        PHOTOMETRIC_INTERPRETATION,
        PLANAR_CONFIGURATION,
        PRIMARY_CHROMATICITIES,
        RECOMMENDED_EXPOSURE_INDEX,
        REFERENCE_BLACK_WHITE,
        RELATED_SOUND_FILE,
        ROWS_PER_STRIP,
        SAMPLES_PER_PIXEL,
        SATURATION,
        SCENE_CAPTURE_TYPE,
        SCENE_TYPE,
        SENSING_METHOD,
        SENSITIVITY_TYPE,
        SHARPNESS,
        SHUTTER_SPEED_VALUE,
        SPATIAL_FREQUENCY_RESPONSE,
        SPECTRAL_SENSITIVITY,
        STANDARD_OUTPUT_SENSITIVITY,
        STRIP_BYTE_COUNTS,
        STRIP_OFFSETS,
        SUBFILE_TYPE,
        SUBJECT_AREA,
        SUBJECT_DISTANCE,
        SUBJECT_DISTANCE_RANGE,
        SUBJECT_LOCATION,
        SUBSEC_TIME,
        SUBSEC_TIME_DIGITIZED,
        SUBSEC_TIME_ORIGINAL,
        THUMBNAIL_IMAGE_LENGTH,
        THUMBNAIL_IMAGE_WIDTH,
        TRANSFER_FUNCTION,
        USER_COMMENT,
        WHITE_BALANCE,
        WHITE_POINT,
        XMP,
        Y_CB_CR_COEFFICIENTS,
        Y_CB_CR_POSITIONING,
        Y_CB_CR_SUB_SAMPLING,
        DEFAULT_CROP_SIZE, RW2_ISO, RW2_JPG_FROM_RAW, RW2_SENSOR_BOTTOM_BORDER, RW2_SENSOR_LEFT_BORDER,
        RW2_SENSOR_RIGHT_BORDER, RW2_SENSOR_TOP_BORDER,
    };

    private static final Map<Integer, ExifTag> KNOWN;
    /** The constants by name (the first of two that share one), and the other spellings. */
    private static final Map<String, ExifTag> NAMED;

    static {
        Map<Integer, ExifTag> known = new HashMap<>();
        Map<String, ExifTag> named = new HashMap<>();
        for (ExifTag t : CONSTANTS) {
            if (known.put(key(t.ifdSelector, t.tag), t) != null) {
                throw new AssertionError("two constants for " + t);
            }
            if (!named.containsKey(t.name)) {
                named.put(t.name, t);
            }
        }
        // Names of the same tags in other hands: the EXIF 2.3 name of ISO and its older one,
        // and libexif's spellings of the sub-second tags, for a library that lacks them.
        named.put("PhotographicSensitivity", ISO);
        named.put("ISOSpeedRatings", ISO);
        named.put("SubsecTime", SUBSEC_TIME);
        named.put("SubsecTimeOriginal", SUBSEC_TIME_ORIGINAL);
        named.put("SubsecTimeDigitized", SUBSEC_TIME_DIGITIZED);
        KNOWN = Collections.unmodifiableMap(known);
        NAMED = Collections.unmodifiableMap(named);
    }

    private static final int FORMAT_UNKNOWN = -1;
    /** Stands for "libexif has no name for this tag", so that it is asked once only; no name holds NUL. */
    private static final String NO_NAME = "\0";

    /** The constant's name, or libexif's once asked for; NO_NAME when neither has one. */
    private volatile String name;
    private final int ifdSelector;
    private final int tag;
    private final Kind kind;
    /** The entry format the standard gives the tag, 0 for none; FORMAT_UNKNOWN until asked. */
    private volatile int standardFormat = FORMAT_UNKNOWN;

    private ExifTag(String name, int ifdSelector, int tag, Kind kind) {
        this.name = name;
        this.ifdSelector = ifdSelector;
        this.tag = tag;
        this.kind = kind;
    }

    /**
     * The tag that this name stands for, in the IFD where the standard puts it: libexif's
     * names ("Orientation", "GPSLatitude", "SubsecTime") and androidx ExifInterface's
     * ("SubSecTime", "PhotographicSensitivity" and its older "ISOSpeedRatings",
     * "ThumbnailImageWidth") alike. The constant itself when one names that tag, a named tag
     * otherwise; a constant's own name that libexif does not use ("ISO") gives the constant.
     *
     * @return the tag, or null for a name that neither libexif nor a constant knows
     * @throws IllegalArgumentException when name is null
     */
    public static ExifTag forName(String name) {
        if (name == null) {
            throw new IllegalArgumentException(
                    "ExifTag.forName(null): a tag name such as \"Orientation\" is needed");
        }
        int found = name.isEmpty() ? -1 : ExifNative.tagByName(name);
        if (found == -1) {
            return NAMED.get(name);
        }
        int ifdSelector = found >>> 24;
        int format = (found >>> 16) & 0xFF;
        int number = found & 0xFFFF;
        ExifTag known = KNOWN.get(key(ifdSelector, number));
        if (known != null) {
            return known;
        }
        ExifTag named = new ExifTag(name, ifdSelector, number, kindOf(format));
        named.standardFormat = format;
        return named;
    }

    private static Kind kindOf(int format) {
        if (format == ExifNative.FORMAT_ASCII) {
            return Kind.TEXT;
        }
        if (format == ExifNative.FORMAT_RATIONAL || format == ExifNative.FORMAT_SRATIONAL) {
            return Kind.RATIONAL;
        }
        return EntryValue.isIntegerFormat(format) ? Kind.INTEGER : Kind.ANY;
    }

    /**
     * The entry format that the standard gives this tag, as libexif records it; 0 when libexif
     * does not know the tag or gives it no single format.
     */
    int standardFormat() {
        int format = standardFormat;
        if (format == FORMAT_UNKNOWN) {
            format = 0;
            String libexifName = ExifNative.tagName(ifdSelector, tag);
            if (libexifName != null) {
                int found = ExifNative.tagByName(libexifName);
                // Same number: the same tag, whichever IFD libexif names first for it.
                if (found != -1 && (found & 0xFFFF) == tag) {
                    format = (found >>> 16) & 0xFF;
                }
            }
            standardFormat = format;
        }
        return format;
    }

    /**
     * The tag with this number in the IFD that the selector names: the constant when there is
     * one, otherwise a new tag, named by libexif where it knows the tag.
     *
     * @param ifdSelector 0 IFD0, 1 EXIF, 2 Interoperability, 3 GPS, 4 IFD1
     * @param tag the EXIF tag number, 0 to 0xFFFF
     * @throws IllegalArgumentException when the selector or the tag number is out of range
     */
    public static ExifTag of(int ifdSelector, int tag) {
        if (ifdSelector < IFD0 || ifdSelector > IFD1) {
            throw new IllegalArgumentException("IFD selector " + ifdSelector + " is not 0 to 4");
        }
        if (tag < 0 || tag > 0xFFFF) {
            throw new IllegalArgumentException("tag number " + tag + " is not 0 to 0xFFFF");
        }
        ExifTag known = KNOWN.get(key(ifdSelector, tag));
        return known != null ? known : new ExifTag(null, ifdSelector, tag, Kind.ANY);
    }

    private static int key(int ifdSelector, int tag) {
        return (ifdSelector << 16) | tag;
    }

    /** The IFD selector: 0 IFD0, 1 EXIF, 2 Interoperability, 3 GPS, 4 IFD1. */
    public int ifdSelector() {
        return ifdSelector;
    }

    /** The EXIF tag number. */
    public int tag() {
        return tag;
    }

    /**
     * The tag's EXIF name, such as "Orientation" or, for a tag without a constant, the name
     * libexif gives it in its IFD ("LensModel"); null when neither names it.
     */
    public String name() {
        String known = name;
        if (known == null) {
            known = libexifName();
            name = known;
        }
        return known.equals(NO_NAME) ? null : known;
    }

    private String libexifName() {
        String found = ExifNative.tagName(ifdSelector, tag);
        return found == null || found.isEmpty() ? NO_NAME : found;
    }

    Kind kind() {
        return kind;
    }

    /** The message of the NullPointerException every call taking a tag throws for null. */
    static final String NULL_TAG = "tag is null (ExifTag.forName gives null for a name it does not know)";

    /**
     * tag, or a NullPointerException with {@link #NULL_TAG}: the same for every reader,
     * editor and attributes call, since a null tag mostly comes from a name forName did not know.
     */
    static ExifTag require(ExifTag tag) {
        return Objects.requireNonNull(tag, NULL_TAG);
    }

    /** False only for tags known to hold text or a rational number. */
    boolean mayHoldInteger() {
        return kind == Kind.INTEGER || kind == Kind.ANY;
    }

    @Override
    public boolean equals(Object other) {
        return other instanceof ExifTag && ((ExifTag) other).ifdSelector == ifdSelector
                && ((ExifTag) other).tag == tag;
    }

    @Override
    public int hashCode() {
        return key(ifdSelector, tag);
    }

    /** For example "Orientation (IFD0 0x0112)", or "EXIF 0xBEEF" for a tag without a name. */
    @Override
    public String toString() {
        String where = IFD_NAMES[ifdSelector] + String.format(Locale.ROOT, " 0x%04X", tag);
        String known = name();
        return known == null ? where : known + " (" + where + ")";
    }
}
