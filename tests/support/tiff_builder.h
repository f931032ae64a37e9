// Builds EXIF APP1 payloads ("Exif\0\0" + TIFF) for tests of the stored
// block's engine: IFD0, the EXIF IFD with an Interoperability IFD, a camera
// GPS IFD if asked, IFD1 with a thumbnail, and a maker note of a chosen
// layout, laid out as cameras do (each IFD followed by its values). The
// layouts are those that a writer which moves a note breaks.
#ifndef IMAGELIB_TESTS_TIFF_BUILDER_H
#define IMAGELIB_TESTS_TIFF_BUILDER_H

#include <cstdint>
#include <string>
#include <vector>

#include "block_edits.h"
#include "test_files.h"

enum class NoteLayout {
    None,
    NoteRelative,  // a header, then an IFD whose offsets count from the note's start (Apple)
    TiffRelative,  // an IFD whose offsets count from the TIFF header (Canon)
    OtherOrder,    // as TiffRelative, in the other byte order than the block's
    SubIfds,       // a header, an IFD with pointers to sub-IFDs inside the note (Olympus)
    PreviewAfter,  // offsets from the TIFF header, one to a preview stored after every IFD (Pentax)
    Shifted,       // as TiffRelative, every offset already off by a constant
};

struct FixtureSpec {
    bool bigEndian = false;
    NoteLayout note = NoteLayout::None;
    bool gps = false;               // a camera GPS IFD with a position and altitude
    bool thumbnail = true;          // IFD1 and its JPEG thumbnail
    bool gpsPointerCount0 = false;  // a GPSInfo entry of count 0 holding the EXIF IFD's offset
    bool exifPointerAscii = false;  // ExifIFDPointer stored as ASCII of count 154
    std::size_t trailingZeros = 0;  // unreferenced zeros ending the payload (as iPhones write)
};

// The payload a fixture describes.
Bytes buildPayload(const FixtureSpec &fixture);

// A minimal JPEG (SOI, APP1 payload, DQT, SOF0 16x16, DHT, SOS, scan, EOI).
Bytes jpegAroundPayload(const Bytes &payload);
// The file offset of the APP1 payload in jpegAroundPayload.
constexpr std::size_t kFixturePayloadOffset = 2 + 4;

// The name of a layout, for test names.
std::string layoutName(NoteLayout layout);

// Edits in the byte order of the block they go into.
imglib::EntryEdit shortEdit(imglib::BlockIfd ifd, std::uint16_t tag, std::uint16_t value, bool bigEndian);
imglib::EntryEdit asciiEdit(imglib::BlockIfd ifd, std::uint16_t tag, const std::string &text);
imglib::EntryEdit rationalEdit(imglib::BlockIfd ifd, std::uint16_t tag,
                               const std::vector<std::uint32_t> &numbers, bool bigEndian);
imglib::EntryEdit removeEdit(imglib::BlockIfd ifd, std::uint16_t tag);

// The four edits the tests make: nothing, Orientation and ISO, a GPS
// position added, and the position removed (a GPS IFD left with its
// version alone goes with it).
imglib::BlockEdits orientationAndIso(bool bigEndian);
imglib::BlockEdits addGpsPosition(bool bigEndian);
imglib::BlockEdits removeGpsPosition();
// The rational numbers of addGpsPosition's latitude and longitude.
extern const std::vector<std::uint32_t> kFixtureLatitude;
extern const std::vector<std::uint32_t> kFixtureLongitude;

#endif
