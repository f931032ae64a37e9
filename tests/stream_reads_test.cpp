// What the library offers the Java layer for photos read as streams: the
// kind of a descriptor, reads from a pipe, and a read handle over an EXIF
// block the caller has read itself. None of them logs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <libexif/exif-data.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "descriptor_kind.h"
#include "exif_handle.h"
#include "photo_opens.h"
#include "failure_reason.h"
#include "jpeg_fixture.h"
#include "log_capture.h"
#include "test_files.h"

namespace {

using imglib::DescriptorKind;

// The opened descriptors stay open until the end, so that the read position of the first row can
// be checked after all the calls.
TEST(DescriptorKinds, EachDescriptorIsToldApartWithoutReadingIt) {
    TempDir dir;
    std::string file = dir.file("photo.jpg");
    writeFile(file, bytesOf("xy"));
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    int sockets[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
    struct Case {
        const char *what;
        int fd;
        DescriptorKind kind;
    } cases[] = {
        {"a regular file", open(file.c_str(), O_RDONLY), DescriptorKind::RegularFile},
        {"a pipe", pipeEnds[0], DescriptorKind::Stream},
        {"a socket", sockets[0], DescriptorKind::Stream},
        {"O_PATH", open(file.c_str(), O_PATH), DescriptorKind::PathOnly},
        {"a folder", open(dir.path().c_str(), O_RDONLY | O_DIRECTORY), DescriptorKind::Other},
        {"closed", 1000, DescriptorKind::NotOpen},
        {"negative", -1, DescriptorKind::NotOpen},
    };
    // The capture starts after the setup, so it covers just the descriptorKind calls.
    LogCapture log;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(imglib::descriptorKind(c.fd), c.kind);
    }
    EXPECT_TRUE(log.lines().empty());
    // The regular file's position has not moved.
    EXPECT_EQ(lseek(cases[0].fd, 0, SEEK_CUR), 0);
    // The test never opened 1000 or -1, so the loop skips them. The far ends of the pipe and of
    // the socket pair are not in the table and are closed on their own.
    for (const Case &c : cases) {
        if (c.fd >= 0 && c.fd != 1000) close(c.fd);
    }
    close(pipeEnds[1]);
    close(sockets[1]);
}

TEST(StreamReads, APipeIsReadToItsEndAndAFailureIsNoted) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(write(ends[1], "abc", 3), 3);
    // Without this close the second read would block: a pipe reports its end only once no write
    // end is open.
    close(ends[1]);
    unsigned char buffer[8];
    // Three bytes come back for an eight-byte buffer: the result is the count read, not the count
    // asked for.
    EXPECT_EQ(imglib::readFromStream(ends[0], buffer, sizeof buffer), 3);
    EXPECT_EQ(std::string(buffer, buffer + 3), "abc");
    EXPECT_EQ(imglib::readFromStream(ends[0], buffer, sizeof buffer), 0);
    close(ends[0]);
    // Clearing first ties the IoError below to the read on 1000, not to something that failed
    // earlier.
    imglib::clearFailure();
    EXPECT_EQ(imglib::readFromStream(1000, buffer, sizeof buffer), -1);
    EXPECT_EQ(imglib::lastFailure(), imglib::FailureReason::IoError);
}

TEST(BlockHandles, AReaderOverABlockHoldsItsEntriesAsStored) {
    imglib::ExifDataPtr exif = newExifData(EXIF_BYTE_ORDER_MOTOROLA);
    addAscii(exif.get(), EXIF_IFD_0, 0x0110, "QV-100");
    Bytes block = exifBlock(exif.get());
    LogCapture log;
    jint handle = imglib::openOnBlock(block.data(), block.size()).handle;
    ASSERT_NE(handle, 0);
    // This pointer is reached through the handle's record, so it is used only until
    // readExifDataEnd ends the handle.
    ExifData *data = handleToRecord(handle)->exifData;
    ExifEntry *model = exif_content_get_entry(data->ifd[EXIF_IFD_0], static_cast<ExifTag>(0x0110));
    ASSERT_NE(model, nullptr);
    // The string is built up to the first NUL, so this relies on the stored ASCII value carrying
    // its terminator.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(model->data)), "QV-100");
    EXPECT_EQ(exif_data_get_byte_order(data), EXIF_BYTE_ORDER_MOTOROLA);
    EXPECT_EQ(readExifDataEnd(nullptr, nullptr, handle), 0);

    // No block: a reader without tags, as for a JPEG without EXIF.
    handle = imglib::openOnBlock(nullptr, 0).handle;
    ASSERT_NE(handle, 0);
    EXPECT_EQ(exif_content_get_entry(handleToRecord(handle)->exifData->ifd[EXIF_IFD_0],
                                     static_cast<ExifTag>(0x0110)),
              nullptr);
    EXPECT_EQ(readExifDataEnd(nullptr, nullptr, handle), 0);
    EXPECT_TRUE(log.lines().empty());

    // More than one JPEG segment holds was not read from one.
    Bytes huge(0x10000, 0);
    // 0x10000 is 65536 bytes, while a JPEG segment's 16-bit length reaches 65535 and counts its
    // own two bytes, which leaves at most 65533 for the payload.
    EXPECT_EQ(imglib::openOnBlock(huge.data(), huge.size()).handle, 0);
    EXPECT_EQ(imglib::lastFailure(), imglib::FailureReason::ExifTooLarge);
}

}  // namespace
