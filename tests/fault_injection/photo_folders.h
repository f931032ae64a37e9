// The folders a power-cut test commits in, made afresh for each test: the
// photo's own folder, another folder (for a second link to the photo), and
// the journals' folder, which only its owner may enter. The states a cut
// leaves are recorded over all three. The journals' folder is the process's
// too, so that a rewrite by path journals where the cut is watched.
#ifndef IMAGELIB_TESTS_FAULT_INJECTION_PHOTO_FOLDERS_H
#define IMAGELIB_TESTS_FAULT_INJECTION_PHOTO_FOLDERS_H

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "journal_folder.h"
#include "test_files.h"

template <typename Param>
class PhotoFoldersTest : public ::testing::TestWithParam<Param> {
protected:
    TempDir dir;
    std::string photoFolder = dir.file("photos");
    std::string otherFolder = dir.file("other");
    std::string journals = dir.file("journals");
    std::string path = photoFolder + "/photo.jpg";

    void SetUp() override {
        ASSERT_EQ(mkdir(photoFolder.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(otherFolder.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(journals.c_str(), 0700), 0);
        imglib::setJournalFolder(journals);
    }

    void TearDown() override { imglib::setJournalFolder(""); }
};

#endif  // IMAGELIB_TESTS_FAULT_INJECTION_PHOTO_FOLDERS_H
