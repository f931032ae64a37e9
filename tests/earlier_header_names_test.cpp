// Programs written against the headers' earlier names, and against
// exif_handle.h alone for getIfd and allocAndConvertString, compile and
// reach the same declarations.
#include <gtest/gtest.h>
#include <libexif/exif-ifd.h>

#include "exif_handle.h"
#include "imagelib_exif_native.h"
#include "imagelib_jni.h"
#include "jpeg_sections.h"

namespace {

TEST(EarlierHeaderNames, DeclareWhatTheyDeclaredBefore) {
    EXPECT_EQ(getIfd(3), EXIF_IFD_GPS);
    jstring none = nullptr;
    EXPECT_EQ(allocAndConvertString(nullptr, none), nullptr);
    EXPECT_NE(&ModifyExif, nullptr);
    EXPECT_NE(&Java_com_quorvel_imagelib_ImageLib_readExifDataBegin, nullptr);
    EXPECT_NE(&Java_com_quorvel_imagelib_ExifNative_openReader, nullptr);
}

}  // namespace
