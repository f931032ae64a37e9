/*
 * Builds pairs of JPEG photos whose EXIF data differs in one value. Each photo joins an EXIF block
 * to otherwise fixed segments; the finished file is searched for the Make text, and the
 * description's length is adjusted until that text starts at the offset asked for.
 */
#include "placed_value.h"

#include <libexif/exif-utils.h>

#include <algorithm>
#include <stdexcept>

namespace {

imglib::ExifDataPtr exifWith(std::size_t descriptionLength, const std::string &make, int orientation) {
    imglib::ExifDataPtr exif = newExifData(EXIF_BYTE_ORDER_MOTOROLA);
    addAscii(exif.get(), EXIF_IFD_0, EXIF_TAG_IMAGE_DESCRIPTION, std::string(descriptionLength, 'd'));
    addAscii(exif.get(), EXIF_IFD_0, EXIF_TAG_MAKE, make);
    ExifEntry *e = addEntry(exif.get(), EXIF_IFD_0, EXIF_TAG_ORIENTATION);
    exif_set_short(e->data, EXIF_BYTE_ORDER_MOTOROLA, static_cast<ExifShort>(orientation));
    return exif;
}

Bytes photoWith(ExifData *exif) {
    static const Bytes image = concat({payload("", 5000), scanData()});
    return concat({jpeg({segment(0xE1, exifBlock(exif))}), segment(0xDB, payload("", 65)),
                   segment(0xC0, payload("", 11)), segment(0xC4, payload("", 20)), sosSegment(), image});
}

// The description is all 'd', so a run of 'a' cannot match inside it; -1 means the text is absent.
long long offsetOf(const Bytes &file, const std::string &text) {
    auto it = std::search(file.begin(), file.end(), text.begin(), text.end());
    return it == file.end() ? -1 : static_cast<long long>(it - file.begin());
}

}  // namespace

PlacedValue placedMake(long long at, std::size_t n, int orientation) {
    const std::string a(n, 'a'), b(n, 'b');
    std::size_t length = 8;
    for (int tries = 0; tries < 4; ++tries) {
        imglib::ExifDataPtr before = exifWith(length, a, orientation);
        Bytes oldFile = photoWith(before.get());
        long long found = offsetOf(oldFile, a);
        if (found == at) {
            PlacedValue p;
            p.after = exifWith(length, b, orientation);
            p.newFile = photoWith(p.after.get());
            p.before = std::move(before);
            p.oldFile = std::move(oldFile);
            return p;
        }
        // The miss is added to the description's length: Make found at 200 but wanted at 512 turns
        // 8 into 320, and the next try measures again.
        long long moved = static_cast<long long>(length) + (at - found);
        if (found < 0 || moved < 5) break;
        length = static_cast<std::size_t>(moved);
    }
    throw std::runtime_error("no photo puts Make at " + std::to_string(at));
}

PlacedValue orientationChange(long long at, std::size_t n, int from, int to) {
    PlacedValue p = placedMake(at, n, from);
    PlacedValue q = placedMake(at, n, to);
    // Both photos carry the same Make of 'a', so q's before half differs from p's in Orientation
    // alone and can serve as p's after half.
    p.after = std::move(q.before);
    p.newFile = std::move(q.oldFile);
    return p;
}
