package com.quorvel.imagelib;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

/**
 * A gallery's scan of 10,000 photos in a heap of 16 MiB: the JVM that runs this class is
 * started with -Xmx16m (tests/CMakeLists.txt), and a scan keeps only its one array of entries
 * and its slots.
 */
class ScanInSmallHeap {
    static final int COPIES = 2000;
    static final int PHOTOS = 10000;

    @TempDir Path dir;

    @Test
    void tenThousandPhotosScanInSixteenMebibytes() throws Exception {
        assertTrue(Runtime.getRuntime().maxMemory() <= 24L << 20,
                "the JVM runs with -Xmx16m, not " + Runtime.getRuntime().maxMemory());
        byte[] photo = Files.readAllBytes(TestFiles.corpusPhoto("Canon_40D.jpg"));
        for (int i = 0; i < COPIES; i++) Files.write(dir.resolve("photo" + i + ".jpg"), photo);
        List<String> paths = new ArrayList<>(PHOTOS);
        for (int i = 0; i < PHOTOS; i++) paths.add(dir.resolve("photo" + (i % COPIES) + ".jpg").toString());
        ExifTag[] tags = {ExifTag.ORIENTATION, ExifTag.DATE_TIME_ORIGINAL, ExifTag.MAKE, ExifTag.MODEL,
            ExifTag.F_NUMBER, ExifTag.EXPOSURE_TIME};
        ExifScan scan = ExifReader.scan(paths, tags);
        assertEquals(PHOTOS, scan.size());
        try (ExifReader exif = ExifReader.open(paths.get(0))) {
            for (int i = 0; i < PHOTOS; i++) {
                assertTrue(scan.opened(i), paths.get(i));
                assertEquals(exif.getInt(ExifTag.ORIENTATION), scan.getInt(i, ExifTag.ORIENTATION));
                assertEquals(exif.getString(ExifTag.DATE_TIME_ORIGINAL), scan.getString(i, ExifTag.DATE_TIME_ORIGINAL));
                assertEquals(exif.getAttribute(ExifTag.EXPOSURE_TIME), scan.getAttribute(i, ExifTag.EXPOSURE_TIME));
            }
        }
    }
}
