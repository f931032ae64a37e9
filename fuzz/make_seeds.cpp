// Writes the seed corpora of the fuzz targets into OUT/reader, OUT/rewrite,
// OUT/tags, OUT/entries, OUT/stored_read and OUT/block_plan: layouts built
// with the test fixtures' builder, and the photos of the test corpus
// (tests/corpus, or IMAGELIB_CORPUS) cut short behind their SOS segment, so
// that seeds stay small; the tags, entries and stored_read targets get EXIF
// blocks.
//
//   fuzz_make_seeds OUT
#include <libexif/exif-data.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "jpeg_fixture.h"
#include "tiff_builder.h"
#include "test_files.h"

namespace {

// mkdir may fail because the directory is there from an earlier call, so its result is not looked
// at. It makes one level only: the parent of dir must exist already.
void put(const std::string &dir, const std::string &name, const Bytes &bytes) {
    mkdir(dir.c_str(), 0755);
    writeFile(dir + "/" + name, bytes);
}

// The first argument is taken by value, so the caller's bytes stay as they were and calls can be
// nested to join several parts.
Bytes with(Bytes b, const Bytes &tail) {
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

// EXIF data with an entry of every format in every IFD, and a thumbnail.
imglib::ExifDataPtr richExif(ExifByteOrder order) {
    imglib::ExifDataPtr exif = newExifData(order);
    ExifData *d = exif.get();
    addAscii(d, EXIF_IFD_0, EXIF_TAG_MAKE, "Quorvel");
    addAscii(d, EXIF_IFD_0, EXIF_TAG_MODEL, "A model name longer than twenty-four");
    addEntry(d, EXIF_IFD_0, EXIF_TAG_ORIENTATION);
    addEntry(d, EXIF_IFD_0, EXIF_TAG_X_RESOLUTION);
    addEntry(d, EXIF_IFD_EXIF, EXIF_TAG_EXPOSURE_TIME);
    addEntry(d, EXIF_IFD_EXIF, EXIF_TAG_EXPOSURE_BIAS_VALUE);
    addEntry(d, EXIF_IFD_EXIF, EXIF_TAG_ISO_SPEED_RATINGS);
    addEntry(d, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION);
    // The byte count must be the component count times the format's size, here 3 times 2. Read in
    // Motorola order these are -1, 1 and 2; the same bytes are passed for Intel order, where they
    // stand for other numbers.
    addRawEntry(d, EXIF_IFD_EXIF, 0x9999, EXIF_FORMAT_SSHORT, 3, Bytes{0xFF, 0xFF, 0, 1, 0, 2});
    addRawEntry(d, EXIF_IFD_EXIF, 0x9998, EXIF_FORMAT_FLOAT, 1, Bytes{0x3F, 0xC0, 0, 0});
    addRawEntry(d, EXIF_IFD_EXIF, 0x9997, EXIF_FORMAT_DOUBLE, 1, Bytes{0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18});
    addRawEntry(d, EXIF_IFD_EXIF, 0x9996, EXIF_FORMAT_SBYTE, 1, Bytes{0x80});
    addRawEntry(d, EXIF_IFD_EXIF, 0x9995, EXIF_FORMAT_SLONG, 1, Bytes{0xFF, 0xFF, 0xFF, 0xFF});
    // A rational is two 32-bit numbers, numerator first: in Motorola order this is -2/3, a
    // negative value for the signed format.
    addRawEntry(d, EXIF_IFD_EXIF, 0x9994, EXIF_FORMAT_SRATIONAL, 1, Bytes{0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 3});
    addRawEntry(d, EXIF_IFD_EXIF, 0x9993, EXIF_FORMAT_UNDEFINED, 4, Bytes{'0', '2', '3', '0'});
    addEntry(d, EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_VERSION_ID));
    addEntry(d, EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE_REF));
    addEntry(d, EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_LATITUDE));
    addEntry(d, EXIF_IFD_GPS, static_cast<ExifTag>(EXIF_TAG_GPS_ALTITUDE_REF));
    addAscii(d, EXIF_IFD_INTEROPERABILITY, EXIF_TAG_INTEROPERABILITY_INDEX, "R98");
    addEntry(d, EXIF_IFD_1, EXIF_TAG_COMPRESSION);
    static const unsigned char thumb[] = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x02, 0xFF, 0xD9};
    // libexif frees this buffer together with the data, so it must come from malloc; a pointer to
    // the static array would be passed to free.
    d->data = static_cast<unsigned char *>(std::malloc(sizeof thumb));
    std::memcpy(d->data, thumb, sizeof thumb);
    d->size = sizeof thumb;
    return exif;
}

// The photo up to the end of its SOS segment and a little of its scan,
// then EOI; empty when no SOS is found.
Bytes cutBehindSos(const Bytes &photo) {
    // Starts behind SOI and steps from marker to marker. The length counts its own two bytes but
    // not the marker, so a segment at 2 with length 67 puts the next at 71. Even a length of 0
    // moves on by 2, so the loop ends.
    std::size_t i = 2;
    while (i + 4 <= photo.size() && photo[i] == 0xFF) {
        int marker = photo[i + 1];
        std::size_t length = photo[i + 2] * 256u + photo[i + 3];
        i += 2 + length;
        if (marker == 0xDA) {
            // By now i is already behind the SOS header, so up to 384 scan bytes are kept. The
            // minimum also covers a photo that ends sooner or an SOS length that runs past it.
            std::size_t end = std::min(photo.size(), i + 384);
            return with(Bytes(photo.begin(), photo.begin() + static_cast<long>(end)), Bytes{0xFF, 0xD9});
        }
    }
    return {};
}

// The payload of the first EXIF APP1 segment, empty when there is none.
Bytes exifPayload(const Bytes &photo) {
    std::size_t i = 2;
    while (i + 4 <= photo.size() && photo[i] == 0xFF) {
        int marker = photo[i + 1];
        std::size_t length = photo[i + 2] * 256u + photo[i + 3];
        // A length above 8 leaves at least one byte behind the 2 length bytes and the 6-byte EXIF
        // header. The bounds test comes before memcmp and the copy, so both stay inside the photo.
        // An APP1 with other contents, such as XMP, is passed over and the walk goes on.
        if (marker == 0xE1 && length > 8 && i + 2 + length <= photo.size() &&
            std::memcmp(&photo[i + 4], "Exif", 4) == 0) {
            // The payload leaves out marker and length: from i + 4 to i + 2 + length, which is
            // length - 2 bytes.
            return Bytes(photo.begin() + static_cast<long>(i + 4),
                         photo.begin() + static_cast<long>(i + 2 + length));
        }
        // Behind SOS comes scan data, which cannot be walked as segments.
        if (marker == 0xDA) break;
        i += 2 + length;
    }
    return {};
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1];
    // OUT has to exist before the first put, which creates only the directory below it.
    mkdir(out.c_str(), 0755);
    const std::string jpegDirs[] = {out + "/reader", out + "/rewrite"};
    const std::string exifDirs[] = {out + "/tags", out + "/entries", out + "/stored_read"};
    const std::string planDir = out + "/block_plan";
    // Counts seeds, not files: a layout written to both JPEG directories adds one, and a corpus
    // photo adds up to two, for its cut and for its EXIF block.
    int count = 0;

    for (ExifByteOrder order : {EXIF_BYTE_ORDER_MOTOROLA, EXIF_BYTE_ORDER_INTEL}) {
        std::string o = order == EXIF_BYTE_ORDER_MOTOROLA ? "mm" : "ii";
        imglib::ExifDataPtr rich = richExif(order);
        Bytes block = exifBlock(rich.get());
        Bytes xmp = with(bytesOf("http://ns.adobe.com/xap/1.0/"), with(Bytes{0}, bytesOf("<x:xmpmeta/>")));
        // The second layout puts XMP and ICC ahead of EXIF, so a reader cannot take the first APP1
        // as the EXIF one. It also has two COM segments, of which the reader may hold one, and
        // bytes behind the scan that belong to the image data.
        struct {
            std::string name;
            Bytes bytes;
        } layouts[] = {
            {"exif-" + o, jpegWithExif(rich.get())},
            {"xmp-icc-before-exif-" + o,
             jpeg({segment(0xE1, xmp), segment(0xE2, payload("ICC_PROFILE", 40)), segment(0xE1, block),
                   segment(0xED, payload("Photoshop 3.0", 30)), segment(0xFE, bytesOf("first")),
                   segment(0xFE, bytesOf("second")), segment(0xDB, payload("", 65)),
                   segment(0xC0, payload("", 11)), segment(0xDD, Bytes{0, 4}),
                   segment(0xC4, payload("", 20)), sosSegment(), scanData(), bytesOf("trailer")})},
        };
        for (const auto &l : layouts) {
            for (const std::string &dir : jpegDirs) put(dir, l.name + ".jpg", l.bytes);
            ++count;
        }
        // These targets get the bare APP1 payload, without marker and length.
        for (const std::string &dir : exifDirs) put(dir, "rich-" + o + ".exif", block);
        // The plan target's input: two bytes choosing the edits, one the
        // file offset, then the payload.
        for (NoteLayout note : {NoteLayout::None, NoteLayout::NoteRelative, NoteLayout::SubIfds,
                                NoteLayout::PreviewAfter, NoteLayout::Shifted}) {
            FixtureSpec fixture;
            fixture.bigEndian = order == EXIF_BYTE_ORDER_MOTOROLA;
            fixture.note = note;
            // Only the sub-IFD layout gets GPS data.
            fixture.gps = note == NoteLayout::SubIfds;
            put(planDir, "plan-" + layoutName(note) + "-" + o + ".bin",
                with(Bytes{0x07, 0x11, 0x00}, buildPayload(fixture)));
        }
        put(planDir, "plan-rich-" + o + ".bin", with(Bytes{0x0C, 0x05, 0x00}, block));
        ++count;
    }
    // The last of these 16 bytes forms the marker with the 0xDB appended below; the 15 before it
    // are padding, which JPEG allows ahead of a marker.
    Bytes fill(16, 0xFF);
    // Edge cases of the segment walk: EOI followed by bytes that would pass as a segment of length
    // 4, an APP1 with no payload, a length of 1 where the field alone takes 2, and a file that
    // stops right behind SOS.
    struct {
        std::string name;
        Bytes bytes;
    } small[] = {
        {"minimal", jpeg({sosSegment(), scanData()})},
        {"fill-bytes", jpeg({with(fill, Bytes{0xDB, 0x00, 0x03, 0x01}), sosSegment(), scanData()})},
        {"eoi-before-sos", jpeg({segment(0xDB, payload("", 5)), Bytes{0xFF, 0xD9, 0x00, 0x04, 0xAA, 0xBB}})},
        {"empty-app1-and-short-length", jpeg({segment(0xE1, {}), Bytes{0xFF, 0xC4, 0x00, 0x01}})},
        {"no-scan-data", jpeg({segment(0xE1, exifBlock(newExifData().get())), sosSegment()})},
    };
    for (const auto &s : small) {
        for (const std::string &dir : jpegDirs) put(dir, s.name + ".jpg", s.bytes);
        ++count;
    }

    for (const std::string &photo : corpusPhotos()) {
        Bytes bytes = readFile(photo);
        // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is
        // the name.
        std::string name = photo.substr(photo.find_last_of('/') + 1);
        Bytes cut = cutBehindSos(bytes);
        if (!cut.empty()) {
            for (const std::string &dir : jpegDirs) put(dir, name, cut);
            ++count;
        }
        // Taken from the whole photo, not from the cut, so a photo without SOS can still give an
        // EXIF seed.
        Bytes exif = exifPayload(bytes);
        if (!exif.empty()) {
            for (const std::string &dir : exifDirs) put(dir, name + ".exif", exif);
            if (exif.size() > 6 && std::memcmp(exif.data(), "Exif", 4) == 0) {
                put(planDir, name + ".bin", with(Bytes{0x07, 0x11, 0x00}, exif));
            }
            ++count;
        }
    }
    std::printf("fuzz_make_seeds: %d seeds in %s\n", count, out.c_str());
    return 0;
}
