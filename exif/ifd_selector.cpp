#include "ifd_selector.h"

#include <libexif/exif-ifd.h>

#include <cstdint>

namespace {

// The caller's IFD numbering, which is not libexif's: the EXIF sub-IFD
// comes first after IFD0, and the thumbnail's IFD1 last.
const unsigned char kIfdOfSelector[] = {
    EXIF_IFD_0,                 // 0
    EXIF_IFD_EXIF,              // 1
    EXIF_IFD_INTEROPERABILITY,  // 2
    EXIF_IFD_GPS,               // 3
    EXIF_IFD_1,                 // 4
};

}  // namespace

int getIfd(int selector) {
    // Compared unsigned so that every negative selector falls out too.
    uint32_t index = static_cast<uint32_t>(selector);
    if (index >= sizeof kIfdOfSelector) {
        return EXIF_IFD_COUNT;
    }
    return kIfdOfSelector[index];
}
