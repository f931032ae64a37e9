package com.quorvel.imagelib.bench;

import com.drew.imaging.jpeg.JpegMetadataReader;
import com.drew.imaging.jpeg.JpegProcessingException;
import com.drew.imaging.jpeg.JpegSegmentMetadataReader;
import com.drew.lang.GeoLocation;
import com.drew.metadata.Metadata;
import com.drew.metadata.exif.ExifIFD0Directory;
import com.drew.metadata.exif.ExifSubIFDDirectory;
import com.drew.metadata.exif.GpsDirectory;
import java.io.File;
import java.io.IOException;
import java.util.Collections;
import java.util.List;

/**
 * The gallery scan through metadata-extractor with its EXIF reader alone (no XMP, ICC or
 * other segment readers): the JPEG's segments up to SOS, the EXIF APP1 parsed into its
 * directories, the same tags read. Compiled only when metadata-extractor.jar is at hand.
 */
final class GalleryMetadataExtractor implements GalleryScanBench.Pass {
    private static final int ORIENTATION = 0x0112;
    private static final int DATE_TIME_ORIGINAL = 0x9003;
    private static final int OFFSET_TIME_ORIGINAL = 0x9011;

    private final List<JpegSegmentMetadataReader> exifOnly =
            Collections.singletonList(new com.drew.metadata.exif.ExifReader());

    @Override
    public void run(List<String> paths, GalleryScanBench.Values out) {
        for (int i = 0; i < paths.size(); i++) {
            Metadata metadata;
            try {
                metadata = JpegMetadataReader.readMetadata(new File(paths.get(i)), exifOnly);
            } catch (JpegProcessingException | IOException e) {
                out.photo(i, null, null, null, null);
                continue;
            }
            ExifIFD0Directory ifd0 = metadata.getFirstDirectoryOfType(ExifIFD0Directory.class);
            ExifSubIFDDirectory exif = metadata.getFirstDirectoryOfType(ExifSubIFDDirectory.class);
            GpsDirectory gps = metadata.getFirstDirectoryOfType(GpsDirectory.class);
            GeoLocation where = gps == null ? null : gps.getGeoLocation();
            out.photo(i, ifd0 == null ? null : ifd0.getInteger(ORIENTATION),
                    exif == null ? null : exif.getString(DATE_TIME_ORIGINAL),
                    exif == null ? null : exif.getString(OFFSET_TIME_ORIGINAL),
                    where == null ? null : new double[] {where.getLatitude(), where.getLongitude()});
        }
    }
}
