package com.quorvel.imagelib;

import java.util.ArrayList;
import java.util.List;

/**
 * The GPS entries of one fix, as {@link ExifEditor#setGps} stores them: the version of a GPS
 * IFD made anew, the position with its references, the altitude with its reference and the
 * UTC date and time, each checked before any is stored.
 */
final class GpsFix {
    final List<ExifTag> tags = new ArrayList<>();
    final List<NewEntry> entries = new ArrayList<>();

    /**
     * @throws IllegalArgumentException when latitude or longitude is out of range, the altitude
     *     is not finite, or the time is not within the years 1 to 9999
     */
    GpsFix(double latitude, double longitude, Double altitudeMetres, Long utcMillis, boolean newIfd) {
        GpsCoordinates.check(latitude, longitude);
        if (altitudeMetres != null && (altitudeMetres.isNaN() || altitudeMetres.isInfinite())) {
            throw new IllegalArgumentException("an altitude is a finite number of metres, not "
                    + altitudeMetres);
        }
        if (newIfd) {
            add(ExifTag.GPS_VERSION_ID, NewEntry.of(ExifNative.FORMAT_BYTE, 4, new byte[] {2, 3, 0, 0}));
        }
        add(ExifTag.GPS_LATITUDE_REF, NewEntry.ascii(latitude < 0 ? "S" : "N", "GPSLatitudeRef"));
        add(ExifTag.GPS_LATITUDE, NewEntry.rationals(GpsCoordinates.toDms(latitude), false, "GPSLatitude"));
        add(ExifTag.GPS_LONGITUDE_REF, NewEntry.ascii(longitude < 0 ? "W" : "E", "GPSLongitudeRef"));
        add(ExifTag.GPS_LONGITUDE, NewEntry.rationals(GpsCoordinates.toDms(longitude), false, "GPSLongitude"));
        if (altitudeMetres != null) {
            double metres = altitudeMetres;
            add(ExifTag.GPS_ALTITUDE_REF, NewEntry.byteValue(metres < 0 ? 1 : 0));
            add(ExifTag.GPS_ALTITUDE, NewEntry.rationals(new double[] {Math.abs(metres)}, false, "GPSAltitude"));
        }
        if (utcMillis != null) {
            Object[] gps = DateWriting.gpsTexts(utcMillis, "GPSDateStamp");
            long[][] time = (long[][]) gps[1];
            byte[] data = new byte[24];
            for (int i = 0; i < 3; i++) {
                Rationals.put(time[i], data, 8 * i);
            }
            add(ExifTag.GPS_DATE_STAMP, NewEntry.ascii((String) gps[0], "GPSDateStamp"));
            add(ExifTag.GPS_TIME_STAMP, NewEntry.of(ExifNative.FORMAT_RATIONAL, 3, data));
        }
    }

    private void add(ExifTag tag, NewEntry entry) {
        tags.add(tag);
        entries.add(entry);
    }

    ExifTag[] tagArray() {
        return tags.toArray(new ExifTag[0]);
    }

    NewEntry[] entryArray() {
        return entries.toArray(new NewEntry[0]);
    }
}
