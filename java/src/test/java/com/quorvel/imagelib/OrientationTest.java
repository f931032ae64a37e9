package com.quorvel.imagelib;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.params.provider.Arguments.arguments;

import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.function.Consumer;
import java.util.stream.Stream;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * Orientation arithmetic against the EXIF orientation table, worked out geometrically: each
 * value is the transform that shows the stored image upright, as a 2x2 matrix on (x right,
 * y down). A rotation turns the shown image (from 1, rotate(90) gives 6); a flip, as androidx
 * ExifInterface does it, mirrors the stored image before that transform (from 1,
 * flipHorizontally() gives 2; from 6 it gives 7).
 */
class OrientationTest {
    @TempDir Path dir;

    // {a, b, c, d}: (x, y) -> (a x + b y, c x + d y). Index = Orientation value.
    static final int[][] SHOWN = {
        null,
        {1, 0, 0, 1},   // 1 top-left: as stored
        {-1, 0, 0, 1},  // 2 top-right: mirrored left to right
        {-1, 0, 0, -1}, // 3 bottom-right: turned 180
        {1, 0, 0, -1},  // 4 bottom-left: mirrored top to bottom
        {0, 1, 1, 0},   // 5 left-top: transposed
        {0, -1, 1, 0},  // 6 right-top: turned 90 clockwise
        {0, -1, -1, 0}, // 7 right-bottom: transversed
        {0, 1, -1, 0},  // 8 left-bottom: turned 270 clockwise
    };
    static final int[] TURN_90 = SHOWN[6];
    static final int[] MIRROR_LEFT_RIGHT = SHOWN[2];
    static final int[] MIRROR_TOP_BOTTOM = SHOWN[4];

    static int[] times(int[] m, int[] n) {
        return new int[] {m[0] * n[0] + m[1] * n[2], m[0] * n[1] + m[1] * n[3],
            m[2] * n[0] + m[3] * n[2], m[2] * n[1] + m[3] * n[3]};
    }

    static int orientationOf(int[] m) {
        for (int o = 1; o <= 8; o++) {
            if (java.util.Arrays.equals(SHOWN[o], m)) return o;
        }
        throw new AssertionError("no orientation shows " + java.util.Arrays.toString(m));
    }

    static int expectedRotated(int from, int degrees) {
        int[] m = SHOWN[from];
        for (int i = 0; i < Math.floorMod(degrees / 90, 4); i++) m = times(TURN_90, m);
        return orientationOf(m);
    }

    /** A step, what it does to the editor, and the orientation the table gives after it. */
    record Step(String name, Consumer<ExifEditor> apply, java.util.function.IntUnaryOperator expected) {
        @Override
        public String toString() {
            return name;
        }
    }

    static List<Step> steps() {
        List<Step> steps = new ArrayList<>();
        for (int degrees : new int[] {90, 180, 270, -90, 360, -270, 450}) {
            steps.add(new Step("rotate(" + degrees + ")", e -> e.rotate(degrees), o -> expectedRotated(o, degrees)));
        }
        steps.add(new Step("flipHorizontally()", ExifEditor::flipHorizontally,
                o -> orientationOf(times(SHOWN[o], MIRROR_LEFT_RIGHT))));
        steps.add(new Step("flipVertically()", ExifEditor::flipVertically,
                o -> orientationOf(times(SHOWN[o], MIRROR_TOP_BOTTOM))));
        return steps;
    }

    static Stream<Arguments> everyOrientationAndStep() {
        List<Arguments> all = new ArrayList<>();
        for (int o = 1; o <= 8; o++) {
            for (Step s : steps()) all.add(arguments(o, s));
        }
        return all.stream();
    }

    @Test
    void theTableItselfHasTheAnchorsTheStandardGives() {
        assertEquals(6, expectedRotated(1, 90));
        assertEquals(8, expectedRotated(1, -90));
        assertEquals(2, orientationOf(times(SHOWN[1], MIRROR_LEFT_RIGHT)));
        assertEquals(4, orientationOf(times(SHOWN[1], MIRROR_TOP_BOTTOM)));
    }

    @ParameterizedTest(name = "{0} then {1}")
    @MethodSource("everyOrientationAndStep")
    void theArithmeticFollowsTheTable(int from, Step step) {
        int expected = step.expected().applyAsInt(from);
        int got = switch (step.name()) {
            case "flipHorizontally()" -> Orientation.flippedHorizontally(from);
            case "flipVertically()" -> Orientation.flippedVertically(from);
            default -> Orientation.rotated(from, Integer.parseInt(step.name().replaceAll("[^-0-9]", "")));
        };
        assertEquals(expected, got);
        // What a reader derives from the value agrees with the same table.
        int[] shown = SHOWN[from];
        int determinant = shown[0] * shown[3] - shown[1] * shown[2];
        assertEquals(determinant < 0, Orientation.isFlipped(from));
    }

    /** Every start value written into a file, each step through an editor, read back. */
    @Test
    void theEditorWritesWhatTheTableGivesForEveryStartAndStep() throws Exception {
        Path photo = TestFiles.copyOf("Fujifilm_FinePix_E500.jpg", dir);
        for (int from = 1; from <= 8; from++) {
            for (Step step : steps()) {
                try (ExifEditor editor = ExifEditor.empty()) {
                    editor.set(ExifTag.ORIENTATION, from);
                    step.apply().accept(editor);
                    editor.commit(photo.toString());
                }
                try (ExifReader exif = ExifReader.open(photo.toString())) {
                    int expected = step.expected().applyAsInt(from);
                    assertEquals(expected, exif.getInt(ExifTag.ORIENTATION), from + " then " + step);
                    int[] m = SHOWN[expected];
                    int turned = m[0] * m[3] - m[1] * m[2] > 0 ? rotationOf(m) : rotationOf(times(m, MIRROR_LEFT_RIGHT));
                    assertEquals(turned, exif.getRotationDegrees(), "rotation of " + expected);
                }
            }
        }
    }

    /** The clockwise turn of a rotation matrix, 0 to 270. */
    static int rotationOf(int[] m) {
        int[] r = SHOWN[1];
        for (int degrees = 0; degrees < 360; degrees += 90) {
            if (java.util.Arrays.equals(r, m)) return degrees;
            r = times(TURN_90, r);
        }
        throw new AssertionError("not a rotation");
    }

    @Test
    void anAbsentOrientationCountsAsOne() throws Exception {
        Path photo = TestFiles.copyOf("Fujifilm_FinePix_E500.jpg", dir);
        String[] steps = {"rotate(90)", "flipHorizontally()", "flipVertically()"};
        int[] expected = {6, 2, 4};
        for (int i = 0; i < steps.length; i++) {
            try (ExifEditor editor = ExifEditor.empty()) {
                switch (steps[i]) {
                    case "rotate(90)" -> editor.rotate(90);
                    case "flipHorizontally()" -> editor.flipHorizontally();
                    default -> editor.flipVertically();
                }
                editor.commit(photo.toString());
            }
            try (ExifReader exif = ExifReader.open(photo.toString())) {
                assertEquals(expected[i], exif.getInt(ExifTag.ORIENTATION), steps[i]);
                assertEquals("" + expected[i], TestFiles.exiftool(photo, "Orientation"));
            }
        }
    }

    @Test
    void aRotationThatIsNoMultipleOf90IsRefusedAndChangesNothing() throws Exception {
        Path photo = TestFiles.copyOf("orientation_landscape_6.jpg", dir);
        try (ExifEditor editor = ExifEditor.open(photo.toString())) {
            for (int degrees : new int[] {45, 1, -1, 91, 179}) {
                IllegalArgumentException e = assertThrows(IllegalArgumentException.class, () -> editor.rotate(degrees));
                assertEquals("a rotation is a multiple of 90 degrees, not " + degrees, e.getMessage());
            }
            editor.commit(photo.toString());
        }
        try (ExifReader exif = ExifReader.open(photo.toString())) {
            assertEquals(6, exif.getInt(ExifTag.ORIENTATION));
            assertEquals(90, exif.getRotationDegrees());
        }
    }

    @Test
    void aValueOutsideTheTableBecomesUndefinedAsInExifInterface() {
        for (int unknown : new int[] {0, 9, 65535}) {
            assertEquals(0, Orientation.rotated(unknown, 90));
            assertEquals(0, Orientation.flippedHorizontally(unknown));
            assertEquals(0, Orientation.flippedVertically(unknown));
            assertEquals(0, Orientation.rotationDegrees(unknown));
        }
        assertArrayEquals(new int[] {6, 3, 8, 1}, new int[] {Orientation.rotated(1, 90),
            Orientation.rotated(1, 180), Orientation.rotated(1, 270), Orientation.rotated(1, 360)});
    }
}
