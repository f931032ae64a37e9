package com.quorvel.imagelib.bench;

import com.quorvel.imagelib.ExifReader;
import com.quorvel.imagelib.ExifTag;
import java.util.List;

/**
 * The gallery scan through one call: ExifReader.scan over every photo, then the values read
 * from its result. Compiled only when ExifReader has scan (bench/CMakeLists.txt).
 */
final class GalleryScanCall implements GalleryScanBench.Pass {
    @Override
    public void run(List<String> paths, GalleryScanBench.Values out) throws Exception {
        var scan = ExifReader.scan(paths, ExifTag.ORIENTATION, ExifTag.DATE_TIME_ORIGINAL,
                ExifTag.OFFSET_TIME_ORIGINAL, ExifTag.GPS_LATITUDE_REF, ExifTag.GPS_LATITUDE,
                ExifTag.GPS_LONGITUDE_REF, ExifTag.GPS_LONGITUDE);
        if (scan.size() != paths.size()) {
            throw new IllegalStateException("scan gave " + scan.size() + " photos of " + paths.size());
        }
        for (int i = 0; i < paths.size(); i++) {
            if (!scan.opened(i)) {
                out.photo(i, null, null, null, null);
                continue;
            }
            out.photo(i, scan.getInt(i, ExifTag.ORIENTATION), scan.getString(i, ExifTag.DATE_TIME_ORIGINAL),
                    scan.getString(i, ExifTag.OFFSET_TIME_ORIGINAL), scan.getLatLong(i));
        }
    }
}
