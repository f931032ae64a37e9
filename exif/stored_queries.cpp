/*
 * Answers questions about a handle's photo from its record: byte order from the block or libexif's
 * model, value positions and XMP from the layout kept with its origin. Each call holds the record
 * while it works. replaceXmp only keeps the new packet in the origin and writes no file.
 */
#include "stored_queries.h"

#include <libexif/exif-data.h>

#include "exif_handle.h"
#include "handle_results.h"
#include "handle_record.h"
#include "xmp_segment.h"

namespace imglib {

jint blockByteOrder(jint handle) noexcept {
    HeldRecord record(handle, HeldRecord::Stored::AsIs);
    if (const StoredExif *stored = storedExifOf(record.get())) return stored->bigEndian() ? 0 : 1;
    if (!record || record->exifData == nullptr) return kInvalidHandle;
    return exif_data_get_byte_order(record->exifData) == EXIF_BYTE_ORDER_INTEL ? 1 : 0;
}

bool storedValueRange(jint handle, jint selector, jint tag, std::int64_t range[2]) noexcept {
    HeldRecord record(handle, HeldRecord::Stored::AsIs);
    if (!record) return false;
    StoredLayout &layout = originOf(record.get()).layout;
    const StoredExif *stored = storedExifOf(record.get());
    // The map stays in the layout, so later calls skip the walk unless it found no values.
    if (stored != nullptr && layout.tiffAt >= 0 && layout.values.empty()) {
        // A block read lazily maps its values when first asked.
        try {
            layout.values = mapTiffValues(stored->tiff(), stored->tiffSize());
        } catch (...) {
            return false;
        }
    }
    const StoredValue *value = layout.tiffAt < 0 ? nullptr : findStoredValue(layout, selector, tag);
    if (value == nullptr) return false;
    // Value offsets count from the TIFF header: with the header at 12 in the file, a value at 200
    // is at 212.
    range[0] = static_cast<std::int64_t>(layout.tiffAt) + value->offset;
    range[1] = value->length;
    return true;
}

bool storedXmp(jint handle, std::vector<std::uint8_t> *out) noexcept {
    HeldRecord record(handle, HeldRecord::Stored::AsIs);
    if (!record) return false;
    const StoredLayout &layout = originOf(record.get()).layout;
    if (!layout.hasXmp) return false;
    try {
        *out = layout.xmp;
    } catch (...) {
        return false;
    }
    return true;
}

jint replaceXmp(jint handle, const std::uint8_t *packet, std::size_t size) noexcept {
    HeldRecord record(handle);
    if (!record) return kInvalidHandle;
    // Checked before the origin is touched, so a refusal leaves an earlier packet in place.
    if (size > kMaxXmpPacket) return kRefused;
    HandleOrigin &origin = originOf(record.get());
    try {
        origin.newXmp.assign(packet, packet + size);
    } catch (...) {
        return kRefused;
    }
    // Set only after the copy succeeded. An empty packet sets it too, so the flag, not newXmp's
    // size, tells that one was given.
    origin.replacesXmp = true;
    return kStored;
}

}  // namespace imglib
