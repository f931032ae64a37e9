package com.quorvel.imagelib;

/**
 * GPS positions as EXIF holds them: degrees, minutes and seconds as three rationals beside a
 * reference letter ("N"/"S", "E"/"W"); the caller's view is decimal degrees, south and west
 * negative.
 */
final class GpsCoordinates {
    private GpsCoordinates() {}

    /**
     * Decimal degrees from the three rationals and the reference; null when the entry is not
     * three rationals, the reference is not one of the two letters allowed, or the value is
     * not a finite number (a zero denominator).
     */
    static Double decimalDegrees(EntryValue dms, String ref, char positive, char negative) {
        if (dms == null || ref == null || !dms.isRational() || dms.count() != 3) {
            return null;
        }
        String letter = ref.trim();
        int sign;
        if (letter.equals(String.valueOf(positive))) {
            sign = 1;
        } else if (letter.equals(String.valueOf(negative))) {
            sign = -1;
        } else {
            return null;
        }
        double degrees = dms.doubleAt(0) + dms.doubleAt(1) / 60 + dms.doubleAt(2) / 3600;
        if (Double.isNaN(degrees) || Double.isInfinite(degrees)) {
            return null;
        }
        return sign * degrees;
    }

    /** Whole degrees, whole minutes and seconds of the magnitude of decimal degrees. */
    static double[] toDms(double decimal) {
        double magnitude = Math.abs(decimal);
        double degrees = Math.floor(magnitude);
        double minutesFull = (magnitude - degrees) * 60;
        double minutes = Math.floor(minutesFull);
        double seconds = (minutesFull - minutes) * 60;
        return new double[] {degrees, minutes, seconds};
    }

    /** Refuses what no latitude or longitude can be, before anything is written. */
    static void check(double latitude, double longitude) {
        if (Double.isNaN(latitude) || Math.abs(latitude) > 90) {
            throw new IllegalArgumentException("a latitude is -90 to 90 degrees, not " + latitude);
        }
        if (Double.isNaN(longitude) || Math.abs(longitude) > 180) {
            throw new IllegalArgumentException("a longitude is -180 to 180 degrees, not " + longitude);
        }
    }
}
