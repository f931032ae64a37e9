// Builds JPEG files for tests from a list of segments, and EXIF data with
// libexif, so each test can state the layout that shows its case.
#ifndef IMAGELIB_TESTS_JPEG_FIXTURE_H
#define IMAGELIB_TESTS_JPEG_FIXTURE_H

#include <libexif/exif-data.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "owners.h"
#include "test_files.h"

Bytes bytesOf(const std::string &text);
Bytes concat(std::initializer_list<Bytes> parts);

// FF <marker> <length high> <length low> <payload>; length = payload + 2.
Bytes segment(int marker, const Bytes &payload);
// A payload of n bytes that begins with prefix (filled with a counting pattern).
Bytes payload(const std::string &prefix, std::size_t n);

// Entropy-coded bytes (with a stuffed FF 00 and a restart marker), then EOI.
Bytes scanData();
// A minimal SOS segment for one component.
Bytes sosSegment();
// SOI followed by the given parts.
Bytes jpeg(std::initializer_list<Bytes> parts);

// A small JPEG-like file with an EXIF APP1 built from exif:
// SOI APP0 APP1(exif) DQT SOF0 DHT SOS <scan data>.
Bytes jpegWithExif(ExifData *exif);

// A photo as a camera writes it, with imageBytes of image data: APP0, an
// EXIF APP1 holding Make "Quorvel" and Orientation, DQT, SOF0, SOS, the
// image, EOI.
Bytes cameraPhotoWithImage(std::size_t imageBytes);

// "Exif\0\0" + TIFF, as libexif serialises exif.
Bytes exifBlock(ExifData *exif);

// New EXIF data with libexif's defaults off (no entries, no thumbnail),
// in the given byte order.
imglib::ExifDataPtr newExifData(ExifByteOrder order = EXIF_BYTE_ORDER_INTEL);
// Adds an entry to an IFD and lets libexif initialise it for the tag.
ExifEntry *addEntry(ExifData *exif, ExifIfd ifd, ExifTag tag);
// Adds an entry of any format, with the given raw data bytes.
ExifEntry *addRawEntry(ExifData *exif, ExifIfd ifd, int tag, ExifFormat format,
                       unsigned long components, const Bytes &data);
// Adds an ASCII entry holding text and its NUL.
ExifEntry *addAscii(ExifData *exif, ExifIfd ifd, int tag, const std::string &text);

// fill bytes 0xFF (none when fill is 0), then <marker> <length high>
// <length low> <payload>: a segment behind a run of lead-in bytes.
Bytes segmentAfterFill(int fill, int marker, const Bytes &payload);

// EXIF data whose libexif serialisation is exactly size bytes: IFD0 holds
// one ImageDescription of the length that makes it so. libexif pads every
// value to an even length, so size must be even (and at least 40).
imglib::ExifDataPtr exifDataOfSize(unsigned size);

// One marker segment as it stands in a file: its code, then its length
// field and payload.
struct FileSegment {
    int marker;
    Bytes data;
};
// Splits a JPEG file without the library: SOI, then segments (fill bytes
// skipped) up to and including SOS; everything behind SOS goes to
// *imageData. Throws std::runtime_error on anything else.
std::vector<FileSegment> splitJpeg(const Bytes &file, Bytes *imageData);
// The bytes behind the SOS segment of a JPEG file (splitJpeg's image data).
Bytes imageDataOf(const Bytes &file);

#endif
