package com.quorvel.imagelib;

import java.util.Calendar;
import java.util.GregorianCalendar;
import java.util.Locale;
import java.util.TimeZone;

/**
 * Instants as the EXIF text of a date and its companions: the date "YYYY:MM:DD HH:MM:SS" and
 * the sub-seconds as wall-clock time at an offset, the offset "+hh:mm"; and GPSDateStamp with
 * GPSTimeStamp, which are UTC. (Calendar and TimeZone: java.time arrived on Android at API 26.)
 */
final class DateWriting {
    /** The widest offset a time zone has: UTC+14:00, and UTC-12:00 the other way; -14 is allowed too. */
    static final int MAX_OFFSET_MINUTES = 14 * 60;
    /** The years a date of four digits holds. */
    private static final int FIRST_YEAR = 1;
    private static final int LAST_YEAR = 9999;

    private DateWriting() {}

    /** The offset "+hh:mm" in minutes east of UTC; null when absent or not of that form. */
    static Integer offsetMinutes(String offset) {
        if (ExifDates.zone(offset) == null) {
            return null;
        }
        String t = offset.trim();
        int minutes = Integer.parseInt(t.substring(1, 3)) * 60 + Integer.parseInt(t.substring(4, 6));
        return t.charAt(0) == '-' ? -minutes : minutes;
    }

    /** "+hh:mm" of minutes east of UTC. */
    static String offsetText(int offsetMinutes) {
        int magnitude = Math.abs(offsetMinutes);
        return (offsetMinutes < 0 ? "-" : "+")
                + String.format(Locale.ROOT, "%02d:%02d", magnitude / 60, magnitude % 60);
    }

    /**
     * Refuses an offset that no place has, before anything is written.
     *
     * @throws IllegalArgumentException naming the value and the range
     */
    static void checkOffset(int offsetMinutes, String what) {
        if (Math.abs(offsetMinutes) > MAX_OFFSET_MINUTES) {
            throw new IllegalArgumentException(what + ": an offset is -14:00 to +14:00 ("
                    + -MAX_OFFSET_MINUTES + " to " + MAX_OFFSET_MINUTES + " minutes), not "
                    + offsetMinutes + " minutes");
        }
    }

    /**
     * {date, sub-seconds (three digits), offset} of the instant as seen at the offset.
     *
     * @throws IllegalArgumentException when the offset is out of range or the year there is
     *     not 1 to 9999
     */
    static String[] dateTexts(long epochMillis, int offsetMinutes, String what) {
        checkOffset(offsetMinutes, what);
        GregorianCalendar c = calendar(epochMillis, TimeZone.getTimeZone("GMT" + offsetText(offsetMinutes)), what);
        String date = String.format(Locale.ROOT, "%04d:%02d:%02d %02d:%02d:%02d", c.get(Calendar.YEAR),
                c.get(Calendar.MONTH) + 1, c.get(Calendar.DAY_OF_MONTH), c.get(Calendar.HOUR_OF_DAY),
                c.get(Calendar.MINUTE), c.get(Calendar.SECOND));
        String subSeconds = String.format(Locale.ROOT, "%03d", c.get(Calendar.MILLISECOND));
        return new String[] {date, subSeconds, offsetText(offsetMinutes)};
    }

    /**
     * {"YYYY:MM:DD", hours, minutes, seconds with their milliseconds} of the instant in UTC,
     * for GPSDateStamp and GPSTimeStamp.
     */
    static Object[] gpsTexts(long utcMillis, String what) {
        GregorianCalendar c = calendar(utcMillis, TimeZone.getTimeZone("GMT"), what);
        String date = String.format(Locale.ROOT, "%04d:%02d:%02d", c.get(Calendar.YEAR),
                c.get(Calendar.MONTH) + 1, c.get(Calendar.DAY_OF_MONTH));
        long[][] time = {
            {c.get(Calendar.HOUR_OF_DAY), 1},
            {c.get(Calendar.MINUTE), 1},
            {c.get(Calendar.SECOND) * 1000L + c.get(Calendar.MILLISECOND), 1000},
        };
        if (time[2][0] % 1000 == 0) {
            time[2] = new long[] {time[2][0] / 1000, 1};
        }
        return new Object[] {date, time};
    }

    /**
     * The UTC instant of GPSDateStamp ("YYYY:MM:DD") and GPSTimeStamp (three rationals: hours,
     * minutes, seconds, fractions allowed); null when either is absent or malformed, a
     * denominator is 0, or the fields name no real day and time.
     */
    static Long gpsEpochMillis(String dateStamp, EntryValue time) {
        if (dateStamp == null || time == null || !time.isRational() || time.count() != 3) {
            return null;
        }
        String d = dateStamp.trim();
        if (d.length() != 10 || d.charAt(4) != ':' || d.charAt(7) != ':') {
            return null;
        }
        Long midnight = ExifDates.toEpochMillis(d + " 00:00:00", null, "+00:00");
        if (midnight == null) {
            return null;
        }
        double seconds = 0;
        double[] scale = {3600, 60, 1};
        for (int i = 0; i < 3; i++) {
            double part = time.doubleAt(i);
            if (Double.isNaN(part) || Double.isInfinite(part) || part < 0) {
                return null;
            }
            seconds += part * scale[i];
        }
        if (seconds >= 24 * 3600 + 1) { // a leap second is the most a day holds beyond 24:00
            return null;
        }
        return midnight + Math.round(seconds * 1000);
    }

    private static GregorianCalendar calendar(long millis, TimeZone zone, String what) {
        GregorianCalendar c = new GregorianCalendar(zone, Locale.ROOT);
        c.setGregorianChange(new java.util.Date(Long.MIN_VALUE)); // proleptic, as EXIF dates are
        c.setTimeInMillis(millis);
        int year = c.get(Calendar.YEAR);
        if (c.get(Calendar.ERA) != GregorianCalendar.AD || year < FIRST_YEAR || year > LAST_YEAR) {
            throw new IllegalArgumentException(what + ": " + millis
                    + " ms since the epoch is not within the years 1 to 9999 that a date holds");
        }
        return c;
    }
}
