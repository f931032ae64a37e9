/*
 * Assembles JPEG files byte by byte and EXIF data through libexif, and takes such files apart
 * again. segment frames a payload, jpeg and concat join the pieces, and exifBlock supplies the
 * body of the EXIF segment from data filled by the add functions. splitJpeg reads the layout back
 * on its own, so a test can compare files without relying on the library.
 */
#include "jpeg_fixture.h"

#include <libexif/exif-entry.h>
#include <libexif/exif-mem.h>

#include <cstring>
#include <stdexcept>

Bytes bytesOf(const std::string &text) { return Bytes(text.begin(), text.end()); }

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The length field counts its own two bytes but not FF and the marker: a body of 14 bytes gives
// 16, written 00 10. The largest body is therefore 65533 bytes.
Bytes segment(int marker, const Bytes &body) {
    std::size_t length = body.size() + 2;
    if (length > 0xFFFF) throw std::invalid_argument("segment too long");
    Bytes out{0xFF, static_cast<unsigned char>(marker), static_cast<unsigned char>(length >> 8),
              static_cast<unsigned char>(length & 0xFF)};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Filler depends only on the position, so equal arguments give equal bytes: after a four-byte
// prefix it begins with 4 * 7 + 3 = 31. A prefix longer than n is cut to n.
Bytes payload(const std::string &prefix, std::size_t n) {
    Bytes out(prefix.begin(), prefix.end());
    for (std::size_t i = out.size(); i < n; ++i) out.push_back(static_cast<unsigned char>(i * 7 + 3));
    out.resize(n);
    return out;
}

Bytes scanData() {
    return Bytes{0x12, 0x34, 0xFF, 0x00, 0x56, 0xFF, 0xD0, 0x78, 0x9A, 0xBC, 0xFF, 0xD9};
}

Bytes sosSegment() { return segment(0xDA, Bytes{0x01, 0x01, 0x00, 0x00, 0x3F, 0x00}); }

Bytes jpeg(std::initializer_list<Bytes> parts) {
    Bytes out{0xFF, 0xD8};
    for (const Bytes &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The table and frame segments hold filler, so the file has a JPEG's layout but no decodable
// picture.
Bytes jpegWithExif(ExifData *exif) {
    return jpeg({segment(0xE0, payload("JFIF", 14)), segment(0xE1, exifBlock(exif)),
                 segment(0xDB, payload("", 65)), segment(0xC0, payload("", 11)),
                 segment(0xC4, payload("", 20)), sosSegment(), scanData()});
}

// imageBytes counts only what lies between the SOS segment and EOI, not the size of the file.
Bytes cameraPhotoWithImage(std::size_t imageBytes) {
    imglib::ExifDataPtr exif = newExifData(EXIF_BYTE_ORDER_MOTOROLA);
    addAscii(exif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, "Quorvel");
    addEntry(exif.get(), EXIF_IFD_0, EXIF_TAG_ORIENTATION);
    return concat({jpeg({segment(0xE0, payload("JFIF", 14)), segment(0xE1, exifBlock(exif.get()))}),
                   segment(0xDB, payload("", 65)), segment(0xC0, payload("", 11)), sosSegment(),
                   payload("", imageBytes), Bytes{0xFF, 0xD9}});
}

Bytes exifBlock(ExifData *exif) {
    unsigned char *data = nullptr;
    unsigned int size = 0;
    exif_data_save_data(exif, &data, &size);
    if (data == nullptr || size == 0) throw std::runtime_error("libexif saved nothing");
    Bytes out(data, data + size);
    // libexif leaves the saved buffer to the caller; the bytes have been copied out by now.
    std::free(data);
    return out;
}

imglib::ExifDataPtr newExifData(ExifByteOrder order) {
    ExifData *d = exif_data_new();
    if (d == nullptr) throw std::bad_alloc();
    // With this option on, libexif may add, correct or remove entries to meet the specification; a
    // test needs exactly those it put in.
    exif_data_unset_option(d, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_set_byte_order(d, order);
    return imglib::ExifDataPtr(d);
}

ExifEntry *addEntry(ExifData *exif, ExifIfd ifd, ExifTag tag) {
    // The entry must be in its IFD before it is initialised, because libexif takes the byte order
    // from the data above it. The IFD holds its own reference, so the returned pointer is borrowed
    // and lives no longer than exif.
    ExifEntry *e = exif_entry_new();
    exif_content_add_entry(exif->ifd[ifd], e);
    exif_entry_initialize(e, tag);
    exif_entry_unref(e);
    return e;
}

// Format, component count and bytes are stored as given, without a check that they agree, so a
// case can build an inconsistent entry. Empty data leaves the entry's pointer null.
ExifEntry *addRawEntry(ExifData *exif, ExifIfd ifd, int tag, ExifFormat format,
                       unsigned long components, const Bytes &data) {
    ExifEntry *e = exif_entry_new();
    e->tag = static_cast<ExifTag>(tag);
    e->format = format;
    e->components = components;
    e->size = static_cast<unsigned int>(data.size());
    if (!data.empty()) {
        // The entry frees its data through libexif's allocator, so the block has to come from
        // there too. Dropping the allocator's reference does not free the block.
        ExifMem *mem = exif_mem_new_default();
        e->data = static_cast<unsigned char *>(exif_mem_alloc(mem, e->size));
        exif_mem_unref(mem);
        std::memcpy(e->data, data.data(), data.size());
    }
    exif_content_add_entry(exif->ifd[ifd], e);
    exif_entry_unref(e);
    return e;
}

ExifEntry *addAscii(ExifData *exif, ExifIfd ifd, int tag, const std::string &text) {
    Bytes data(text.begin(), text.end());
    // The NUL counts as a component: "Quorvel" is stored as 8.
    data.push_back(0);
    return addRawEntry(exif, ifd, tag, EXIF_FORMAT_ASCII, data.size(), data);
}

Bytes segmentAfterFill(int fill, int marker, const Bytes &body) {
    Bytes out(static_cast<std::size_t>(fill), 0xFF);
    Bytes seg = segment(marker, body);
    // Drops the segment's own FF, since the fill supplies it: fill 1 gives an ordinary segment,
    // fill 3 gives FF FF FF and the marker, and fill 0 starts at the marker code.
    out.insert(out.end(), seg.begin() + 1, seg.end());
    return out;
}

namespace {

unsigned serialisedSize(ExifData *exif) {
    unsigned char *data = nullptr;
    unsigned int size = 0;
    exif_data_save_data(exif, &data, &size);
    std::free(data);
    return data != nullptr ? size : 0;
}

}  // namespace

imglib::ExifDataPtr exifDataOfSize(unsigned size) {
    // The frame around one ASCII value stored behind the IFD is fixed; the
    // value adds its own length, an even one here.
    imglib::ExifDataPtr probe = newExifData();
    addAscii(probe.get(), EXIF_IFD_0, EXIF_TAG_IMAGE_DESCRIPTION, std::string(15, 'd'));
    // The probe's 15 characters and NUL take 16 bytes; what remains is the part that does not
    // depend on the text.
    unsigned frame = serialisedSize(probe.get()) - 16;
    // Values of up to 4 bytes sit inside the IFD entry itself, so 6 is the smallest even length
    // stored behind it. At size = frame + 6 the text is 5 characters plus its NUL.
    if (size >= frame + 6 && (size - frame) % 2 == 0) {
        imglib::ExifDataPtr exif = newExifData();
        addAscii(exif.get(), EXIF_IFD_0, EXIF_TAG_IMAGE_DESCRIPTION, std::string(size - frame - 1, 'd'));
        // Measured again, so that a wrong estimate ends in the exception and not in data of
        // another size.
        if (serialisedSize(exif.get()) == size) return exif;
    }
    throw std::invalid_argument("libexif cannot serialise to " + std::to_string(size) + " bytes");
}

std::vector<FileSegment> splitJpeg(const Bytes &file, Bytes *imageData) {
    if (file.size() < 2 || file[0] != 0xFF || file[1] != 0xD8) throw std::runtime_error("no SOI");
    std::vector<FileSegment> out;
    std::size_t i = 2;
    for (;;) {
        if (i >= file.size() || file[i] != 0xFF) throw std::runtime_error("no marker");
        while (i < file.size() && file[i] == 0xFF) ++i;
        if (i + 3 > file.size()) throw std::runtime_error("cut short");
        int marker = file[i];
        // The length includes its own two bytes, so data starts at the length field. With length
        // 16, data gets 16 bytes and i moves on by 17, to the next FF.
        std::size_t length = file[i + 1] * 256u + file[i + 2];
        if (length < 2 || i + 1 + length > file.size()) throw std::runtime_error("bad length");
        out.push_back(FileSegment{marker, Bytes(file.begin() + static_cast<long>(i + 1),
                                                file.begin() + static_cast<long>(i + 1 + length))});
        i += 1 + length;
        // SOS is stored before the loop ends, so i now stands at the first byte of image data,
        // which is not searched for markers.
        if (marker == 0xDA) break;
        if (marker == 0xD9) throw std::runtime_error("EOI before SOS");
    }
    if (imageData != nullptr) imageData->assign(file.begin() + static_cast<long>(i), file.end());
    return out;
}

Bytes imageDataOf(const Bytes &file) {
    Bytes imageData;
    splitJpeg(file, &imageData);
    return imageData;
}
