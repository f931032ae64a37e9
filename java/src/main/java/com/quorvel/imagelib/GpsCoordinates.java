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

    /** Seconds are kept to a millionth (about 0.03 mm on the ground). */
    private static final double SECONDS_PER_UNIT = 1e6;

    /**
     * Whole degrees, whole minutes and seconds of the magnitude of decimal degrees. The
     * seconds are rounded to a millionth: a position of whole minutes such as 48.1 otherwise
     * leaves a residue of the binary arithmetic (5e-12 seconds) that no fraction of 32-bit
     * terms holds to 7 significant digits, and the position would be refused.
     */
    static double[] toDms(double decimal) {
        double magnitude = Math.abs(decimal);
        double degrees = Math.floor(magnitude);
        double minutesFull = (magnitude - degrees) * 60;
        double minutes = Math.floor(minutesFull);
        double seconds = Math.round((minutesFull - minutes) * 60 * SECONDS_PER_UNIT) / SECONDS_PER_UNIT;
        if (seconds >= 60) {
            seconds -= 60;
            minutes += 1;
        }
        if (minutes >= 60) {
            minutes -= 60;
            degrees += 1;
        }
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
