package com.quorvel.imagelib;

/**
 * Doubles as EXIF rationals: a numerator and a denominator of 32 bits each, unsigned for
 * RATIONAL, signed for SRATIONAL.
 *
 * <p>The fraction is the closest one whose terms fit (a convergent of the value's continued
 * fraction), so 7.1 is stored as 71/10 and 1/3 as 1/3; a value that no such fraction holds to
 * 7 significant digits is refused, as is a negative value for RATIONAL, NaN and the
 * infinities.
 */
final class Rationals {
    private static final long UNSIGNED_MAX = 0xFFFFFFFFL;
    private static final long SIGNED_MAX = Integer.MAX_VALUE;
    /** The error allowed: well within half a unit in the 7th significant digit. */
    private static final double RELATIVE_ERROR = 5e-8;
    /** Close enough to stop looking for a finer fraction. */
    private static final double EXACT = 1e-12;

    private Rationals() {}

    /** {numerator, denominator} of a RATIONAL (signed false) or SRATIONAL (signed true). */
    static long[] encode(double value, boolean signed, String what) {
        if (Double.isNaN(value) || Double.isInfinite(value)) {
            throw new IllegalArgumentException(what + " cannot hold " + value);
        }
        if (!signed && value < 0) {
            throw new IllegalArgumentException(what + " holds no negative number, not " + value);
        }
        long max = signed ? SIGNED_MAX : UNSIGNED_MAX;
        double magnitude = Math.abs(value);
        long[] fraction = closest(magnitude, max);
        if (fraction == null
                || Math.abs((double) fraction[0] / fraction[1] - magnitude) > magnitude * RELATIVE_ERROR) {
            throw new IllegalArgumentException(what + " cannot hold " + value
                    + " to 7 significant digits in a fraction of 32-bit terms");
        }
        if (value < 0) {
            fraction[0] = -fraction[0];
        }
        return fraction;
    }

    /** The closest convergent p/q of x ≥ 0 with p, q ≤ max; null when even the first does not fit. */
    private static long[] closest(double x, long max) {
        if (x == 0) {
            return new long[] {0, 1};
        }
        // Convergents: p(k) = a(k) p(k-1) + p(k-2), likewise q.
        long p0 = 1, q0 = 0; // p(-1), q(-1)
        long p1 = 0, q1 = 1; // p(-2), q(-2), swapped in below
        long[] best = null;
        double rest = x;
        for (int k = 0; k < 64; k++) {
            double a = Math.floor(rest);
            if (a > max) {
                break;
            }
            long ak = (long) a;
            // Stop before a term outgrows 32 bits (and before the products overflow).
            if ((p0 > 0 && ak > (max - p1) / p0) || (q0 > 0 && ak > (max - q1) / q0)) {
                break;
            }
            long p = ak * p0 + p1;
            long q = ak * q0 + q1;
            best = new long[] {p, q};
            if (Math.abs((double) p / q - x) <= x * EXACT) {
                break;
            }
            p1 = p0;
            q1 = q0;
            p0 = p;
            q0 = q;
            double fractional = rest - a;
            if (fractional == 0) {
                break;
            }
            rest = 1 / fractional;
        }
        return best;
    }

    /** The 8 bytes of one rational component, big-endian. */
    static void put(long[] fraction, byte[] into, int at) {
        Bytes.putInt(into, at, fraction[0]);
        Bytes.putInt(into, at + 4, fraction[1]);
    }
}
