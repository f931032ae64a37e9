// The folder of real camera photos holds every photo that the suite is
// written for: a corpus test must never pass over fewer photos than listed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_files.h"

namespace {

TEST(CorpusFolder, HoldsEveryListedPhoto) {
    if (corpusSkipped()) GTEST_SKIP() << "IMAGELIB_SKIP_CORPUS is set";
    std::vector<std::string> listed = listedCorpusPhotos();
    ASSERT_FALSE(listed.empty()) << "the list of corpus photos is empty";
    EXPECT_EQ(missingCorpusPhotos(), std::vector<std::string>{}) << "in " << corpusDir();
    EXPECT_GE(corpusPhotos().size(), listed.size());
}

}  // namespace
