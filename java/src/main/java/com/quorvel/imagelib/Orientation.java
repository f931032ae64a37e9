package com.quorvel.imagelib;

/**
 * The arithmetic of the Orientation tag as androidx ExifInterface does it, so that a gallery
 * moving from ExifInterface gets the same values.
 *
 * <p>Values: 1 normal, 2 flipped horizontally, 3 rotated 180, 4 flipped vertically, 5
 * transposed, 6 rotated 90 (clockwise), 7 transversed, 8 rotated 270. A rotation turns the
 * image as shown; a flip mirrors the image as stored, before its rotation (so on a rotated
 * image ExifInterface's flipHorizontally mirrors what is shown top to bottom). A value outside 1
 * to 8 gives 0 (undefined), as in ExifInterface.
 */
final class Orientation {
    static final int NORMAL = 1;
    static final int UNDEFINED = 0;

    private static final int[] ROTATION_ORDER = {1, 6, 3, 8};
    private static final int[] FLIPPED_ROTATION_ORDER = {2, 7, 4, 5};
    // Indexed by the orientation 0 to 8.
    private static final int[] FLIPPED_HORIZONTALLY = {0, 2, 1, 4, 3, 8, 7, 6, 5};
    private static final int[] FLIPPED_VERTICALLY = {0, 4, 3, 2, 1, 6, 5, 8, 7};

    private Orientation() {}

    /** The orientation after turning the image by degrees, a multiple of 90 (clockwise when positive). */
    static int rotated(int orientation, int degrees) {
        if (degrees % 90 != 0) {
            throw new IllegalArgumentException("a rotation is a multiple of 90 degrees, not " + degrees);
        }
        int steps = degrees / 90;
        int index = indexOf(ROTATION_ORDER, orientation);
        if (index >= 0) {
            return ROTATION_ORDER[turn(index, steps)];
        }
        index = indexOf(FLIPPED_ROTATION_ORDER, orientation);
        if (index >= 0) {
            return FLIPPED_ROTATION_ORDER[turn(index, steps)];
        }
        return UNDEFINED;
    }

    static int flippedHorizontally(int orientation) {
        return known(orientation) ? FLIPPED_HORIZONTALLY[orientation] : UNDEFINED;
    }

    static int flippedVertically(int orientation) {
        return known(orientation) ? FLIPPED_VERTICALLY[orientation] : UNDEFINED;
    }

    /** How far the stored image is turned clockwise for display: 0, 90, 180 or 270. */
    static int rotationDegrees(int orientation) {
        switch (orientation) {
            case 6: case 7: return 90;
            case 3: case 4: return 180;
            case 8: case 5: return 270;
            default: return 0;
        }
    }

    /** Whether the image is shown mirrored: 2, 4, 5 and 7. */
    static boolean isFlipped(int orientation) {
        return orientation == 2 || orientation == 4 || orientation == 5 || orientation == 7;
    }

    private static boolean known(int orientation) {
        return orientation >= 1 && orientation <= 8;
    }

    private static int turn(int index, int steps) {
        int turned = (index + steps) % 4;
        return turned < 0 ? turned + 4 : turned;
    }

    private static int indexOf(int[] order, int orientation) {
        for (int i = 0; i < order.length; i++) {
            if (order[i] == orientation) {
                return i;
            }
        }
        return -1;
    }
}
