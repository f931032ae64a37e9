package com.quorvel.imagelib;

/**
 * The text patterns of EXIF dates, for checking a value before it is written: "YYYY:MM:DD
 * HH:MM:SS" with a real calendar date and a time of day, "YYYY:MM:DD" for GPSDateStamp,
 * "+HH:MM" for the offset tags; and for each the unknown value, blanks in place of every
 * character but the colons (or blanks only).
 */
final class ExifDateText {
    private ExifDateText() {}

    static boolean isDateTime(String text) {
        if (text.length() != 19) {
            return false;
        }
        if (isUnknown(text, "    :  :     :  :  ")) {
            return true;
        }
        return text.charAt(10) == ' ' && isDateAt(text) && isTimeAt(text, 11);
    }

    static boolean isDate(String text) {
        if (text.length() != 10) {
            return false;
        }
        return isUnknown(text, "    :  :  ") || isDateAt(text);
    }

    /** "YYYY:MM:DD", a real date, at the start of text. */
    private static boolean isDateAt(String text) {
        if (text.charAt(4) != ':' || text.charAt(7) != ':') {
            return false;
        }
        int year = digits(text, 0, 4);
        int month = digits(text, 5, 2);
        int day = digits(text, 8, 2);
        return year >= 0 && month >= 1 && month <= 12 && day >= 1 && day <= daysIn(year, month);
    }

    static boolean isOffset(String text) {
        if (text.length() != 6) {
            return false;
        }
        if (isUnknown(text, "   :  ")) {
            return true;
        }
        char sign = text.charAt(0);
        if ((sign != '+' && sign != '-') || text.charAt(3) != ':') {
            return false;
        }
        int hours = digits(text, 1, 2);
        int minutes = digits(text, 4, 2);
        return hours >= 0 && minutes >= 0 && minutes <= 59 && hours * 60 + minutes <= 14 * 60;
    }

    /** "HH:MM:SS", a time of day, at from. */
    private static boolean isTimeAt(String text, int from) {
        if (text.charAt(from + 2) != ':' || text.charAt(from + 5) != ':') {
            return false;
        }
        int hours = digits(text, from, 2);
        int minutes = digits(text, from + 3, 2);
        int seconds = digits(text, from + 6, 2);
        return hours >= 0 && hours <= 23 && minutes >= 0 && minutes <= 59 && seconds >= 0 && seconds <= 59;
    }

    /** The blank pattern, or blanks only. */
    private static boolean isUnknown(String text, String blank) {
        if (text.equals(blank)) {
            return true;
        }
        for (int i = 0; i < text.length(); i++) {
            if (text.charAt(i) != ' ') {
                return false;
            }
        }
        return true;
    }

    /** The number written by count ASCII digits at from, -1 when any is no digit. */
    private static int digits(String text, int from, int count) {
        int value = 0;
        for (int i = from; i < from + count; i++) {
            char c = text.charAt(i);
            if (c < '0' || c > '9') {
                return -1;
            }
            value = value * 10 + (c - '0');
        }
        return value;
    }

    private static int daysIn(int year, int month) {
        switch (month) {
            case 2:
                boolean leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
                return leap ? 29 : 28;
            case 4: case 6: case 9: case 11:
                return 30;
            default:
                return 31;
        }
    }
}
