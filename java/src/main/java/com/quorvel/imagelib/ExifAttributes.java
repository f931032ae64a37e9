package com.quorvel.imagelib;

import java.io.FileDescriptor;
import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.Charset;
import java.util.LinkedHashMap;
import java.util.Map;
import java.util.Objects;

/**
 * androidx ExifInterface's string API over this library: the same names, the same text for
 * every value, the same parsing of values set as text, so that migrating is replacing
 * {@code new ExifInterface(path)} by {@code ExifAttributes.open(path)}.
 *
 * <pre>{@code
 * ExifAttributes exif = ExifAttributes.open(path);
 * String exposure = exif.getAttribute(ExifAttributes.TAG_EXPOSURE_TIME);   // "0.00625"
 * int orientation = exif.getAttributeInt(ExifAttributes.TAG_ORIENTATION, 1);
 * exif.setAttribute(ExifAttributes.TAG_ARTIST, "Ana Lima");
 * exif.saveAttributes();
 * exif.close();
 * }</pre>
 *
 * <p>Reads give what ExifInterface gives: ExposureTime, FNumber, DigitalZoomRatio and
 * SubjectDistance as decimals ({@code Double.toString} of n/d), GPSTimeStamp as "hh:mm:ss"
 * (null unless it holds three rationals), other rationals as "n/d", several values joined by
 * ",", ASCII and UNDEFINED data as text after an "ASCII\0\0\0" character code (bytes outside
 * 0x20 to 0x7F as '?'); entries in a format the tag does not take are not seen. ImageWidth and
 * ImageLength are the JPEG frame's size, Orientation, ImageWidth, ImageLength and LightSource
 * read "0" when absent, DateTime that of DateTimeOriginal when absent, and UserComment the
 * JPEG comment when the EXIF data has none. The names of raw formats ({@link #TAG_RW2_ISO},
 * {@link #TAG_ORF_ASPECT_FRAME}, {@link #TAG_DNG_VERSION}, {@link #TAG_DEFAULT_CROP_SIZE}...)
 * read null from a JPEG, and {@link #TAG_LENS_SERIAL_NUMBER} always reads null, as with
 * ExifInterface, which keeps it in none of its tables.
 *
 * <p>{@link #setAttribute} takes text as ExifInterface does and ignores, as it does, what it
 * would ignore (a date that is not "YYYY:MM:DD HH:MM:SS", "72" for a rational, a negative
 * number for a RATIONAL tag, a name it does not know). Deliberate differences:
 * <ul>
 * <li>each tag keeps its standard format, where ExifInterface would store ASCII for an
 * UNDEFINED tag: UserComment is written as UNDEFINED data behind the "ASCII\0\0\0" character
 * code, ExifVersion as its four bytes, GPSVersionID "2,3,0,0" as four bytes;
 * <li>a value that ExifInterface would store but that the tag cannot hold is refused with
 * {@link IllegalArgumentException} naming the tag, the value and what the tag accepts, before
 * anything changes, by the rules every {@link ExifEditor} setter follows: Orientation "9",
 * WhiteBalance "2", a date of the right shape that names no real day ("2024:13:45 10:00:00"),
 * a GPS reference other than its letters, the wrong number of values ("37/1,46/1" for
 * GPSLatitude, "2,3,0" for GPSVersionID);
 * <li>PhotographicSensitivity (ISOSpeedRatings) above 65535, which ExifInterface drops, is
 * written as ExifEditor writes it: 65535, with SensitivityType 3 and ISOSpeed the value;
 * <li>Xmp is the photo's XMP segment (as {@link ExifReader#getXmp} and {@link
 * ExifEditor#setXmp}); only a photo that holds an XMP entry in IFD0 and no XMP segment reads
 * and sets that entry instead. The segment cannot be taken out (null throws {@link
 * UnsupportedOperationException}).
 * </ul>
 * Changes are kept in
 * memory (and read back at once) until {@link #saveAttributes()} writes them through
 * {@link ExifEditor}: crash-safe, the photo's other tags and segments kept as the file holds
 * them when it is saved. Several threads may share one instance: its calls run one after
 * another.
 */
public final class ExifAttributes implements AutoCloseable {
    public static final String TAG_APERTURE_VALUE = "ApertureValue";
    public static final String TAG_ARTIST = "Artist";
    public static final String TAG_BITS_PER_SAMPLE = "BitsPerSample";
    public static final String TAG_BODY_SERIAL_NUMBER = "BodySerialNumber";
    public static final String TAG_BRIGHTNESS_VALUE = "BrightnessValue";
    /** @deprecated ExifInterface's misspelt name: use {@link #TAG_CAMERA_OWNER_NAME}. */
    @Deprecated
    public static final String TAG_CAMARA_OWNER_NAME = "CameraOwnerName";
    public static final String TAG_CAMERA_OWNER_NAME = "CameraOwnerName";
    public static final String TAG_CFA_PATTERN = "CFAPattern";
    public static final String TAG_COLOR_SPACE = "ColorSpace";
    public static final String TAG_COMPONENTS_CONFIGURATION = "ComponentsConfiguration";
    public static final String TAG_COMPRESSED_BITS_PER_PIXEL = "CompressedBitsPerPixel";
    public static final String TAG_COMPRESSION = "Compression";
    public static final String TAG_CONTRAST = "Contrast";
    public static final String TAG_COPYRIGHT = "Copyright";
    public static final String TAG_CUSTOM_RENDERED = "CustomRendered";
    public static final String TAG_DATETIME = "DateTime";
    public static final String TAG_DATETIME_DIGITIZED = "DateTimeDigitized";
    public static final String TAG_DATETIME_ORIGINAL = "DateTimeOriginal";
    public static final String TAG_DEFAULT_CROP_SIZE = "DefaultCropSize";
    public static final String TAG_DEVICE_SETTING_DESCRIPTION = "DeviceSettingDescription";
    public static final String TAG_DIGITAL_ZOOM_RATIO = "DigitalZoomRatio";
    public static final String TAG_DNG_VERSION = "DNGVersion";
    public static final String TAG_EXIF_VERSION = "ExifVersion";
    public static final String TAG_EXPOSURE_BIAS_VALUE = "ExposureBiasValue";
    public static final String TAG_EXPOSURE_INDEX = "ExposureIndex";
    public static final String TAG_EXPOSURE_MODE = "ExposureMode";
    public static final String TAG_EXPOSURE_PROGRAM = "ExposureProgram";
    public static final String TAG_EXPOSURE_TIME = "ExposureTime";
    public static final String TAG_FILE_SOURCE = "FileSource";
    public static final String TAG_FLASH = "Flash";
    public static final String TAG_FLASHPIX_VERSION = "FlashpixVersion";
    public static final String TAG_FLASH_ENERGY = "FlashEnergy";
    public static final String TAG_FOCAL_LENGTH = "FocalLength";
    public static final String TAG_FOCAL_LENGTH_IN_35MM_FILM = "FocalLengthIn35mmFilm";
    public static final String TAG_FOCAL_PLANE_RESOLUTION_UNIT = "FocalPlaneResolutionUnit";
    public static final String TAG_FOCAL_PLANE_X_RESOLUTION = "FocalPlaneXResolution";
    public static final String TAG_FOCAL_PLANE_Y_RESOLUTION = "FocalPlaneYResolution";
    public static final String TAG_F_NUMBER = "FNumber";
    public static final String TAG_GAIN_CONTROL = "GainControl";
    public static final String TAG_GAMMA = "Gamma";
    public static final String TAG_GPS_ALTITUDE = "GPSAltitude";
    public static final String TAG_GPS_ALTITUDE_REF = "GPSAltitudeRef";
    public static final String TAG_GPS_AREA_INFORMATION = "GPSAreaInformation";
    public static final String TAG_GPS_DATESTAMP = "GPSDateStamp";
    public static final String TAG_GPS_DEST_BEARING = "GPSDestBearing";
    public static final String TAG_GPS_DEST_BEARING_REF = "GPSDestBearingRef";
    public static final String TAG_GPS_DEST_DISTANCE = "GPSDestDistance";
    public static final String TAG_GPS_DEST_DISTANCE_REF = "GPSDestDistanceRef";
    public static final String TAG_GPS_DEST_LATITUDE = "GPSDestLatitude";
    public static final String TAG_GPS_DEST_LATITUDE_REF = "GPSDestLatitudeRef";
    public static final String TAG_GPS_DEST_LONGITUDE = "GPSDestLongitude";
    public static final String TAG_GPS_DEST_LONGITUDE_REF = "GPSDestLongitudeRef";
    public static final String TAG_GPS_DIFFERENTIAL = "GPSDifferential";
    public static final String TAG_GPS_DOP = "GPSDOP";
    public static final String TAG_GPS_H_POSITIONING_ERROR = "GPSHPositioningError";
    public static final String TAG_GPS_IMG_DIRECTION = "GPSImgDirection";
    public static final String TAG_GPS_IMG_DIRECTION_REF = "GPSImgDirectionRef";
    public static final String TAG_GPS_LATITUDE = "GPSLatitude";
    public static final String TAG_GPS_LATITUDE_REF = "GPSLatitudeRef";
    public static final String TAG_GPS_LONGITUDE = "GPSLongitude";
    public static final String TAG_GPS_LONGITUDE_REF = "GPSLongitudeRef";
    public static final String TAG_GPS_MAP_DATUM = "GPSMapDatum";
    public static final String TAG_GPS_MEASURE_MODE = "GPSMeasureMode";
    public static final String TAG_GPS_PROCESSING_METHOD = "GPSProcessingMethod";
    public static final String TAG_GPS_SATELLITES = "GPSSatellites";
    public static final String TAG_GPS_SPEED = "GPSSpeed";
    public static final String TAG_GPS_SPEED_REF = "GPSSpeedRef";
    public static final String TAG_GPS_STATUS = "GPSStatus";
    public static final String TAG_GPS_TIMESTAMP = "GPSTimeStamp";
    public static final String TAG_GPS_TRACK = "GPSTrack";
    public static final String TAG_GPS_TRACK_REF = "GPSTrackRef";
    public static final String TAG_GPS_VERSION_ID = "GPSVersionID";
    public static final String TAG_IMAGE_DESCRIPTION = "ImageDescription";
    public static final String TAG_IMAGE_LENGTH = "ImageLength";
    public static final String TAG_IMAGE_UNIQUE_ID = "ImageUniqueID";
    public static final String TAG_IMAGE_WIDTH = "ImageWidth";
    public static final String TAG_INTEROPERABILITY_INDEX = "InteroperabilityIndex";
    public static final String TAG_ISO_SPEED = "ISOSpeed";
    public static final String TAG_ISO_SPEED_LATITUDE_YYY = "ISOSpeedLatitudeyyy";
    public static final String TAG_ISO_SPEED_LATITUDE_ZZZ = "ISOSpeedLatitudezzz";
    /** @deprecated the older name of {@link #TAG_PHOTOGRAPHIC_SENSITIVITY}, which it reads and writes. */
    @Deprecated
    public static final String TAG_ISO_SPEED_RATINGS = "ISOSpeedRatings";
    public static final String TAG_JPEG_INTERCHANGE_FORMAT = "JPEGInterchangeFormat";
    public static final String TAG_JPEG_INTERCHANGE_FORMAT_LENGTH = "JPEGInterchangeFormatLength";
    public static final String TAG_LENS_MAKE = "LensMake";
    public static final String TAG_LENS_MODEL = "LensModel";
    public static final String TAG_LENS_SERIAL_NUMBER = "LensSerialNumber";
    public static final String TAG_LENS_SPECIFICATION = "LensSpecification";
    public static final String TAG_LIGHT_SOURCE = "LightSource";
    public static final String TAG_MAKE = "Make";
    public static final String TAG_MAKER_NOTE = "MakerNote";
    public static final String TAG_MAX_APERTURE_VALUE = "MaxApertureValue";
    public static final String TAG_METERING_MODE = "MeteringMode";
    public static final String TAG_MODEL = "Model";
    public static final String TAG_NEW_SUBFILE_TYPE = "NewSubfileType";
    public static final String TAG_OECF = "OECF";
    public static final String TAG_OFFSET_TIME = "OffsetTime";
    public static final String TAG_OFFSET_TIME_DIGITIZED = "OffsetTimeDigitized";
    public static final String TAG_OFFSET_TIME_ORIGINAL = "OffsetTimeOriginal";
    public static final String TAG_ORF_ASPECT_FRAME = "AspectFrame";
    public static final String TAG_ORF_PREVIEW_IMAGE_LENGTH = "PreviewImageLength";
    public static final String TAG_ORF_PREVIEW_IMAGE_START = "PreviewImageStart";
    public static final String TAG_ORF_THUMBNAIL_IMAGE = "ThumbnailImage";
    public static final String TAG_ORIENTATION = "Orientation";
    public static final String TAG_PHOTOGRAPHIC_SENSITIVITY = "PhotographicSensitivity";
    public static final String TAG_PHOTOMETRIC_INTERPRETATION = "PhotometricInterpretation";
    public static final String TAG_PIXEL_X_DIMENSION = "PixelXDimension";
    public static final String TAG_PIXEL_Y_DIMENSION = "PixelYDimension";
    public static final String TAG_PLANAR_CONFIGURATION = "PlanarConfiguration";
    public static final String TAG_PRIMARY_CHROMATICITIES = "PrimaryChromaticities";
    public static final String TAG_RECOMMENDED_EXPOSURE_INDEX = "RecommendedExposureIndex";
    public static final String TAG_REFERENCE_BLACK_WHITE = "ReferenceBlackWhite";
    public static final String TAG_RELATED_SOUND_FILE = "RelatedSoundFile";
    public static final String TAG_RESOLUTION_UNIT = "ResolutionUnit";
    public static final String TAG_ROWS_PER_STRIP = "RowsPerStrip";
    public static final String TAG_RW2_ISO = "ISO";
    public static final String TAG_RW2_JPG_FROM_RAW = "JpgFromRaw";
    public static final String TAG_RW2_SENSOR_BOTTOM_BORDER = "SensorBottomBorder";
    public static final String TAG_RW2_SENSOR_LEFT_BORDER = "SensorLeftBorder";
    public static final String TAG_RW2_SENSOR_RIGHT_BORDER = "SensorRightBorder";
    public static final String TAG_RW2_SENSOR_TOP_BORDER = "SensorTopBorder";
    public static final String TAG_SAMPLES_PER_PIXEL = "SamplesPerPixel";
    public static final String TAG_SATURATION = "Saturation";
    public static final String TAG_SCENE_CAPTURE_TYPE = "SceneCaptureType";
    public static final String TAG_SCENE_TYPE = "SceneType";
    public static final String TAG_SENSING_METHOD = "SensingMethod";
    public static final String TAG_SENSITIVITY_TYPE = "SensitivityType";
    public static final String TAG_SHARPNESS = "Sharpness";
    public static final String TAG_SHUTTER_SPEED_VALUE = "ShutterSpeedValue";
    public static final String TAG_SOFTWARE = "Software";
    public static final String TAG_SPATIAL_FREQUENCY_RESPONSE = "SpatialFrequencyResponse";
    public static final String TAG_SPECTRAL_SENSITIVITY = "SpectralSensitivity";
    public static final String TAG_STANDARD_OUTPUT_SENSITIVITY = "StandardOutputSensitivity";
    public static final String TAG_STRIP_BYTE_COUNTS = "StripByteCounts";
    public static final String TAG_STRIP_OFFSETS = "StripOffsets";
    public static final String TAG_SUBFILE_TYPE = "SubfileType";
    public static final String TAG_SUBJECT_AREA = "SubjectArea";
    public static final String TAG_SUBJECT_DISTANCE = "SubjectDistance";
    public static final String TAG_SUBJECT_DISTANCE_RANGE = "SubjectDistanceRange";
    public static final String TAG_SUBJECT_LOCATION = "SubjectLocation";
    public static final String TAG_SUBSEC_TIME = "SubSecTime";
    public static final String TAG_SUBSEC_TIME_DIGITIZED = "SubSecTimeDigitized";
    public static final String TAG_SUBSEC_TIME_ORIGINAL = "SubSecTimeOriginal";
    public static final String TAG_THUMBNAIL_IMAGE_LENGTH = "ThumbnailImageLength";
    public static final String TAG_THUMBNAIL_IMAGE_WIDTH = "ThumbnailImageWidth";
    public static final String TAG_TRANSFER_FUNCTION = "TransferFunction";
    public static final String TAG_USER_COMMENT = "UserComment";
    public static final String TAG_WHITE_BALANCE = "WhiteBalance";
    public static final String TAG_WHITE_POINT = "WhitePoint";
    public static final String TAG_XMP = "Xmp";
    public static final String TAG_X_RESOLUTION = "XResolution";
    public static final String TAG_Y_CB_CR_COEFFICIENTS = "YCbCrCoefficients";
    public static final String TAG_Y_CB_CR_POSITIONING = "YCbCrPositioning";
    public static final String TAG_Y_CB_CR_SUB_SAMPLING = "YCbCrSubSampling";
    public static final String TAG_Y_RESOLUTION = "YResolution";


    // Orientation's values, as ExifInterface names them.
    public static final int ORIENTATION_UNDEFINED = 0;
    public static final int ORIENTATION_NORMAL = 1;
    public static final int ORIENTATION_FLIP_HORIZONTAL = 2;
    public static final int ORIENTATION_ROTATE_180 = 3;
    public static final int ORIENTATION_FLIP_VERTICAL = 4;
    public static final int ORIENTATION_TRANSPOSE = 5;
    public static final int ORIENTATION_ROTATE_90 = 6;
    public static final int ORIENTATION_TRANSVERSE = 7;
    public static final int ORIENTATION_ROTATE_270 = 8;

    private static final Object REMOVED = new Object();
    private static final Charset UTF_8 = Charset.forName("UTF-8");
    /** The most an XMP APP1 segment carries besides its namespace, as ExifEditor.setXmp takes. */
    private static final int MAX_XMP_PACKET = 65504;

    /** "path", "descriptor N" or "stream": how messages name the photo. */
    private final String name;
    /** Where saveAttributes writes: a path, or a descriptor (fd ≥ 0); read only when neither. */
    private final String path;
    private final int fd;
    /** The descriptor's object, to read the head again after a save through it. */
    private FileDescriptor descriptor;
    private ExifReader reader;
    private JpegHead head;
    /** Values set and not yet saved: an EntryValue, or REMOVED; in the order they were set. */
    private final Map<ExifTag, Object> pending = new LinkedHashMap<>();
    /** The XMP packet set and not yet saved, written as the photo's XMP segment; or null. */
    private byte[] pendingXmp;

    private ExifAttributes(String name, String path, int fd, ExifReader reader, JpegHead head) {
        this.name = name;
        this.path = path;
        this.fd = fd;
        this.reader = reader;
        this.head = head;
    }

    /**
     * The attributes of the JPEG file at path, as {@code new ExifInterface(path)}.
     *
     * @throws ExifException as {@link ExifReader#open(String)}: no file, not a regular file,
     *     no permission, not a JPEG
     * @throws NullPointerException when path is null
     */
    public static ExifAttributes open(String path) throws IOException {
        ExifReader reader = ExifReader.open(path);
        return new ExifAttributes(path, path, -1, reader, headOfFile(path));
    }

    /**
     * The attributes of the JPEG file that fd is open on, as {@code new
     * ExifInterface(FileDescriptor)}: the descriptor stays the caller's, its position does not
     * move, and {@link #saveAttributes()} writes through it. A pipe or a socket is read up to
     * its image data and gives attributes that can be read only.
     *
     * @throws ExifException as {@link ExifReader#open(FileDescriptor)}
     * @throws IllegalArgumentException when fd holds no open descriptor, or one opened for
     *     appending
     */
    public static ExifAttributes open(FileDescriptor fd) throws IOException {
        int number = ExifReader.numberOf(fd);
        String name = "descriptor " + number;
        if (ExifNative.descriptorKind(number) == ExifNative.DESCRIPTOR_STREAM) {
            JpegHead head = ExifReader.readHead(new StreamDescriptorInput(number), name);
            return new ExifAttributes(name, null, -1, ExifReader.fromHead(head, name), head);
        }
        ExifReader reader = ExifReader.open(number);
        ExifAttributes attributes = new ExifAttributes(name, null, number, reader, headOfDescriptor(fd));
        attributes.descriptor = fd;
        return attributes;
    }

    /**
     * The attributes of the JPEG that the stream holds, as {@code new
     * ExifInterface(InputStream)}; the stream is read up to the image data only, and not
     * closed. They can be read only: {@link #setAttribute} throws
     * {@link UnsupportedOperationException} and {@link #saveAttributes()} an IOException.
     *
     * @throws ExifException as {@link ExifReader#open(InputStream)}
     * @throws NullPointerException when in is null
     */
    public static ExifAttributes open(InputStream in) throws IOException {
        Objects.requireNonNull(in, "in");
        JpegHead head = ExifReader.readHead(in, "stream");
        return new ExifAttributes("stream", null, -1, ExifReader.fromHead(head, "stream"), head);
    }

    /** The head of the file at path, or an empty one when it cannot be read as a JPEG's. */
    private static JpegHead headOfFile(String path) {
        try (InputStream in = new FileInputStream(path)) {
            return JpegHead.read(in);
        } catch (IOException e) {
            return null; // the reader has read the EXIF data: only the frame size is missing
        }
    }

    /** The head through positional reads, which leave the descriptor's position alone. */
    private static JpegHead headOfDescriptor(FileDescriptor fd) {
        try {
            return JpegHead.read(new PositionalInput(new FileInputStream(fd).getChannel()));
        } catch (IOException e) {
            return null;
        }
    }

    /**
     * The value of the named attribute as ExifInterface writes it (see the class comment).
     *
     * @return the text, or null when the photo holds no such value, or the name is unknown
     * @throws IllegalStateException after {@link #close()}
     * @throws NullPointerException when tag is null, as with ExifInterface
     */
    public synchronized String getAttribute(String tag) {
        Found found = find(tag);
        return found == null ? null : InterfaceStrings.text(found.attribute.name, found.format, found.value);
    }

    /**
     * The named attribute as an integer, as ExifInterface reads it: one SHORT or LONG value,
     * or text that is a decimal integer; a rational, a list, or anything else gives def.
     *
     * @throws IllegalStateException after {@link #close()}
     * @throws NullPointerException when tag is null
     */
    public synchronized int getAttributeInt(String tag, int def) {
        Found found = find(tag);
        Integer value = found == null ? null
                : InterfaceStrings.integer(found.attribute.name, found.format, found.value);
        return value == null ? def : value;
    }

    /**
     * The named attribute as a number, as ExifInterface reads it: one value of any number
     * format (a rational as n/d, a zero denominator giving 0), or text that is a number; a list
     * of values or anything else gives def.
     *
     * @throws IllegalStateException after {@link #close()}
     * @throws NullPointerException when tag is null
     */
    public synchronized double getAttributeDouble(String tag, double def) {
        Found found = find(tag);
        Double value = found == null ? null
                : InterfaceStrings.number(found.attribute.name, found.format, found.value);
        return value == null ? def : value;
    }

    /**
     * Whether the photo holds a value for the named attribute: true as well for those that
     * ExifInterface fills in when absent (Orientation, ImageWidth, ImageLength, LightSource),
     * and for a value that getAttribute gives as null (a GPSTimeStamp of two rationals).
     *
     * @throws IllegalStateException after {@link #close()}
     * @throws NullPointerException when tag is null
     */
    public synchronized boolean hasAttribute(String tag) {
        return find(tag) != null;
    }

    /**
     * The stored bytes of the named attribute's value, in the EXIF block's byte order (its
     * components as the file holds them; ASCII with its NUL). For Xmp without an XMP entry
     * in IFD0, the XMP packet of the photo's XMP segment.
     *
     * @return a new array, or null when there is no value
     * @throws IllegalStateException after {@link #close()}
     * @throws NullPointerException when tag is null
     */
    public synchronized byte[] getAttributeBytes(String tag) {
        Found found = find(tag);
        if (found == null) {
            return null;
        }
        byte[] data = found.value.data();
        if (littleEndian()) {
            swapComponents(data, found.value.format());
        }
        return data;
    }

    /**
     * Sets the named attribute to value, parsed as ExifInterface parses it, or removes it when
     * value is null. The change is seen by the getters at once and written by
     * {@link #saveAttributes()}. A value that ExifInterface would ignore, an unknown name, the
     * names of raw formats, LensSerialNumber and the thumbnail's offset and length (which a
     * save writes itself) change nothing. A tag that IFD0 and IFD1 both hold is set in both
     * when the photo has a thumbnail, in IFD0 only otherwise.
     *
     * @throws IllegalArgumentException when ExifInterface would store the value but the tag
     *     cannot hold it (Orientation "9", a wrong number of values, a date naming no real day;
     *     see the class comment), or an XMP packet longer than one APP1 segment carries
     *     (65504 bytes); nothing changed
     * @throws UnsupportedOperationException for attributes opened from a stream, a pipe or a
     *     socket: they cannot be saved; and for Xmp set to null when it is the XMP segment
     * @throws IllegalStateException after {@link #close()}
     * @throws NullPointerException when tag is null
     */
    public synchronized void setAttribute(String tag, String value) {
        requireName(tag);
        ExifReader current = open();
        if (path == null && fd < 0) {
            throw new UnsupportedOperationException(name + " was opened read only: a stream,"
                    + " a pipe or a socket cannot be saved into");
        }
        InterfaceTags.Attribute attribute = InterfaceTags.of(tag);
        if (attribute == null || attribute.kind != InterfaceTags.Kind.TAG
                || attribute.name.startsWith("JPEGInterchangeFormat")
                || attribute.name.startsWith("Strip")) {
            return;
        }
        if (attribute.name.equals("Xmp") && !xmpInIfd0(current, attribute)) {
            setXmpSegment(value);
            return;
        }
        if (value != null && isIso(attribute) && setLargeIso(current, attribute, value)) {
            return;
        }
        Object stored = REMOVED;
        if (value != null) {
            NewEntry entry = InterfaceValues.parse(attribute, value);
            if (entry == null) {
                return; // ignored, as ExifInterface ignores it
            }
            // What ExifInterface would store but the tag cannot hold is refused, as every
            // setter of ExifEditor refuses it, before anything changes.
            TagValueRules.checkEntry(attribute.tag(0), entry, "\"" + value + "\"");
            stored = entry;
        }
        putPending(current, attribute, stored);
    }

    private void putPending(ExifReader current, InterfaceTags.Attribute attribute, Object stored) {
        boolean thumbnail = current.hasThumbnail();
        for (int i = 0; i < attribute.selectors.length; i++) {
            if (attribute.selectors[i] == ExifTag.IFD1 && !thumbnail) {
                continue;
            }
            pending.put(attribute.tag(i), stored);
        }
    }

    /**
     * Whether Xmp is the IFD0 entry (0x02BC) rather than the XMP segment: only for a photo
     * that holds such an entry (or has one set) and no XMP segment.
     */
    private boolean xmpInIfd0(ExifReader current, InterfaceTags.Attribute attribute) {
        ExifTag entry = attribute.tag(0);
        boolean hasEntry = pending.containsKey(entry) ? pending.get(entry) != REMOVED
                : current.entryOf(entry) != null;
        return hasEntry && pendingXmp == null && current.getXmp() == null;
    }

    /** The packet that the save writes as the photo's XMP segment, as ExifEditor.setXmp. */
    private void setXmpSegment(String value) {
        if (value == null) {
            throw new UnsupportedOperationException("Xmp: " + name + "'s XMP segment cannot be"
                    + " taken out through setAttribute; set a new packet instead");
        }
        byte[] packet = value.getBytes(UTF_8);
        if (packet.length > MAX_XMP_PACKET) {
            throw new IllegalArgumentException("Xmp cannot hold a packet of " + packet.length
                    + " bytes: it accepts " + MAX_XMP_PACKET + " bytes at most (one APP1 segment)");
        }
        pendingXmp = packet;
    }

    private static boolean isIso(InterfaceTags.Attribute attribute) {
        return attribute.selectors.length > 0 && attribute.tag(0).equals(ExifTag.ISO);
    }

    /**
     * ISO above 65535 as ExifEditor.set(ISO, value) writes it: PhotographicSensitivity 65535,
     * SensitivityType 3 and ISOSpeed the value, where ExifInterface would drop it (a SHORT
     * tag). False for any other value, which takes the common path.
     */
    private boolean setLargeIso(ExifReader current, InterfaceTags.Attribute attribute, String value) {
        long iso;
        try {
            iso = Long.parseLong(value);
        } catch (NumberFormatException e) {
            return false;
        }
        if (iso <= 0xFFFF || iso > 0xFFFFFFFFL) {
            return false;
        }
        putPending(current, attribute, NewEntry.shortValue(0xFFFF));
        pending.put(ExifTag.of(ExifTag.EXIF, 0x8830), NewEntry.shortValue(3));
        pending.put(ExifTag.of(ExifTag.EXIF, 0x8833), NewEntry.longValue(iso));
        return true;
    }

    /**
     * Writes the values set since the last save into the photo, through {@link ExifEditor}:
     * the photo is read again, the changes applied to what it holds now, and the commit is
     * crash-safe (the file holds the old photo or the new one, never part). A save that fails
     * keeps the changes, so that it can be retried. Without changes nothing is written. What
     * was not set stays as the photo stores it, the thumbnail included, as ExifEditor keeps it.
     *
     * @throws IOException when the attributes were opened from a stream, a pipe or a socket;
     *     an {@link ExifException} when the photo could not be rewritten (it is then as it was)
     * @throws IllegalStateException after {@link #close()}
     */
    public synchronized void saveAttributes() throws IOException {
        open();
        if (path == null && fd < 0) {
            throw new IOException(name + " was opened read only: a stream, a pipe or a socket"
                    + " cannot be saved into");
        }
        if (pending.isEmpty() && pendingXmp == null) {
            return; // nothing asked to change: the photo is left as it is, byte for byte
        }
        try (ExifEditor editor = path != null ? ExifEditor.open(path) : ExifEditor.open(fd)) {
            for (Map.Entry<ExifTag, Object> change : pending.entrySet()) {
                if (change.getValue() == REMOVED) {
                    editor.remove(change.getKey());
                } else {
                    editor.storeEntry(change.getKey(), (NewEntry) change.getValue());
                }
            }
            if (pendingXmp != null) {
                editor.setXmp(pendingXmp);
            }
            if (path != null) {
                editor.commit(path);
            } else {
                editor.commit();
            }
        }
        pending.clear();
        pendingXmp = null;
        ExifReader fresh = path != null ? ExifReader.open(path) : ExifReader.open(fd);
        reader.close();
        reader = fresh;
        head = path != null ? headOfFile(path) : headOfDescriptor(descriptor);
    }

    /** Frees the native data; later calls but close() throw IllegalStateException. */
    @Override
    public synchronized void close() {
        reader.close();
        pending.clear();
        pendingXmp = null;
    }

    /** A value found for a name: what ExifInterface keeps, and the format it sees it as. */
    private static final class Found {
        final InterfaceTags.Attribute attribute;
        final EntryValue value;
        final int format;

        Found(InterfaceTags.Attribute attribute, EntryValue value, int format) {
            this.attribute = attribute;
            this.value = value;
            this.format = format;
        }
    }

    /** The message every call gives a null name, in the words ExifReader and ExifEditor use. */
    private static void requireName(String tag) {
        Objects.requireNonNull(tag, "tag is null (an ExifAttributes.TAG_ constant names the attribute)");
    }

    private ExifReader open() {
        if (reader.handleValue() == 0) {
            throw new IllegalStateException("ExifAttributes of " + name + " is closed");
        }
        return reader;
    }

    /** The value ExifInterface finds for the name, in its order of lookup; null for none. */
    private Found find(String tag) {
        requireName(tag);
        ExifReader current = open();
        InterfaceTags.Attribute attribute = InterfaceTags.of(tag);
        if (attribute == null || attribute.kind != InterfaceTags.Kind.TAG) {
            return null;
        }
        if (attribute.name.equals("Xmp") && pendingXmp != null) {
            return xmpFound(attribute, pendingXmp);
        }
        boolean removed = false;
        for (int i = 0; i < attribute.selectors.length; i++) {
            ExifTag exifTag = attribute.tag(i);
            EntryValue value;
            if (pending.containsKey(exifTag)) {
                Object change = pending.get(exifTag);
                removed |= change == REMOVED;
                value = change == REMOVED ? null : asValue((NewEntry) change);
            } else {
                value = stored(current, exifTag, attribute.name);
            }
            if (value != null) {
                int format = InterfaceStrings.formatSeen(attribute, value);
                if (format >= 0) {
                    return new Found(attribute, value, format);
                }
            }
        }
        if (removed) {
            return null;
        }
        if (attribute.name.equals("Xmp")) {
            byte[] packet = current.getXmp();
            return packet == null ? null : xmpFound(attribute, packet);
        }
        String original = attribute.name.equals("DateTime") ? findText("DateTimeOriginal") : null;
        EntryValue filled = FilledIn.value(attribute.name, original, head);
        return filled == null ? null : new Found(attribute, filled, filled.format());
    }

    /** What the photo itself holds for the tag, with the JPEG's own answers where it has them. */
    private EntryValue stored(ExifReader current, ExifTag tag, String attribute) {
        if (tag.ifdSelector() == ExifTag.IFD0 && head != null && head.width >= 0
                && (attribute.equals("ImageWidth") || attribute.equals("ImageLength"))) {
            return FilledIn.longValue(attribute.equals("ImageWidth") ? head.width : head.height);
        }
        EntryValue value = current.entryOf(tag);
        if (value == null && head != null) {
            value = RawIfdEntries.entry(head.exif, tag.ifdSelector(), tag.tag());
        }
        return value;
    }

    /** The XMP segment's packet, seen as ExifInterface sees it: BYTE data of IFD0's Xmp. */
    private static Found xmpFound(InterfaceTags.Attribute attribute, byte[] packet) {
        return new Found(attribute, FilledIn.entry(ExifNative.FORMAT_BYTE, packet.length, packet),
                ExifNative.FORMAT_BYTE);
    }

    private String findText(String tag) {
        Found found = find(tag);
        return found == null ? null : InterfaceStrings.text(found.attribute.name, found.format, found.value);
    }

    private static EntryValue asValue(NewEntry entry) {
        return FilledIn.entry(entry.format, entry.count, entry.data);
    }

    private boolean littleEndian() {
        return head != null && head.exif != null && head.exif.length > 7 && head.exif[6] == 'I'
                && head.exif[7] == 'I';
    }

    /** Big-endian components into little-endian, in place: each 2, 4 byte word on its own. */
    private static void swapComponents(byte[] data, int format) {
        int size = EntryValue.componentSize(format);
        int word = format == ExifNative.FORMAT_RATIONAL || format == ExifNative.FORMAT_SRATIONAL ? 4 : size;
        if (word < 2) {
            return;
        }
        for (int at = 0; at + word <= data.length; at += word) {
            for (int i = 0, j = word - 1; i < j; i++, j--) {
                byte b = data[at + i];
                data[at + i] = data[at + j];
                data[at + j] = b;
            }
        }
    }
}
