package com.quorvel.imagelib;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assumptions.assumeFalse;

import java.util.List;
import org.junit.jupiter.api.Test;

/** The folder of real camera photos holds every photo the suite is written for. */
class CorpusTest {
    @Test
    void holdsEveryListedPhoto() throws Exception {
        assumeFalse(TestFiles.corpusSkipped(), "IMAGELIB_SKIP_CORPUS is set");
        List<String> listed = TestFiles.listedPhotos();
        assertFalse(listed.isEmpty(), "the list of corpus photos is empty");
        assertEquals(List.of(), TestFiles.missingPhotos(TestFiles.corpusFolder()),
                "photos missing from " + TestFiles.corpusFolder());
    }
}
