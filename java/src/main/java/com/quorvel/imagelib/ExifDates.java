package com.quorvel.imagelib;

import java.util.Calendar;
import java.util.GregorianCalendar;
import java.util.TimeZone;

/**
 * EXIF dates ("YYYY:MM:DD HH:MM:SS") with their sub-second and time-offset tags, as
 * milliseconds since the epoch. (java.time arrived on Android at API 26, so this is done with
 * Calendar and TimeZone.)
 */
final class ExifDates {
    private ExifDates() {}

    /**
     * The instant of date, with subSeconds (the digits of a fraction of a second, such as "52"
     * for 0.52 s) and offset ("+09:00", "-05:30") when given and well formed, else without
     * them: a date without an offset is the JVM's local time. Null for a date that is not
     * "YYYY:MM:DD HH:MM:SS" (dashes allowed in the date) or names no real day and time.
     */
    static Long toEpochMillis(String date, String subSeconds, String offset) {
        if (date == null) {
            return null;
        }
        String text = date.trim();
        if (text.length() != 19 || !separated(text)) {
            return null;
        }
        int year = number(text, 0, 4);
        int month = number(text, 5, 7);
        int day = number(text, 8, 10);
        int hour = number(text, 11, 13);
        int minute = number(text, 14, 16);
        int second = number(text, 17, 19);
        if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0) {
            return null;
        }
        TimeZone zone = zone(offset);
        GregorianCalendar calendar = new GregorianCalendar(zone != null ? zone : TimeZone.getDefault());
        calendar.setLenient(false);
        calendar.clear();
        calendar.set(year, month - 1, day, hour, minute, second);
        calendar.set(Calendar.MILLISECOND, millis(subSeconds));
        try {
            return calendar.getTimeInMillis();
        } catch (IllegalArgumentException e) {
            return null; // no such day or time, such as month 13 or an all-zero date
        }
    }

    private static boolean separated(String t) {
        char dateSeparator = t.charAt(4);
        return (dateSeparator == ':' || dateSeparator == '-') && t.charAt(7) == dateSeparator
                && t.charAt(10) == ' ' && t.charAt(13) == ':' && t.charAt(16) == ':';
    }

    /** The decimal number in text[from, to), -1 unless every character is a digit. */
    private static int number(String text, int from, int to) {
        int value = 0;
        for (int i = from; i < to; i++) {
            char c = text.charAt(i);
            if (c < '0' || c > '9') {
                return -1;
            }
            value = value * 10 + (c - '0');
        }
        return value;
    }

    /** Milliseconds of a fraction of a second given by its digits; 0 when not only digits. */
    static int millis(String subSeconds) {
        if (subSeconds == null) {
            return 0;
        }
        String digits = subSeconds.trim();
        if (digits.isEmpty() || !allDigits(digits)) {
            return 0;
        }
        int ms = 0;
        for (int i = 0; i < 3; i++) {
            ms = ms * 10 + (i < digits.length() ? digits.charAt(i) - '0' : 0);
        }
        return ms;
    }

    private static boolean allDigits(String s) {
        for (int i = 0; i < s.length(); i++) {
            if (s.charAt(i) < '0' || s.charAt(i) > '9') {
                return false;
            }
        }
        return true;
    }

    /** The zone of an offset "+hh:mm" or "-hh:mm" (hours to 14), null when absent or malformed. */
    static TimeZone zone(String offset) {
        if (offset == null) {
            return null;
        }
        String t = offset.trim();
        if (t.length() != 6 || (t.charAt(0) != '+' && t.charAt(0) != '-') || t.charAt(3) != ':') {
            return null;
        }
        int hours = number(t, 1, 3);
        int minutes = number(t, 4, 6);
        if (hours < 0 || hours > 14 || minutes < 0 || minutes > 59) {
            return null;
        }
        return TimeZone.getTimeZone("GMT" + t);
    }
}
