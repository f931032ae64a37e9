// How a photo's stored EXIF block becomes the edited one: every byte of the
// stored TIFF data that no changed entry owns stays at its offset from the
// TIFF header, so offsets inside any maker note and pointers to previews
// outside it stay valid without knowing the vendor. New IFDs and values go
// into room of the library's own at the end of the APP1 (outside every IFD
// and value, closed by a trailer), and one 4-byte field switches the block
// from the old version to the new one.
#ifndef IMAGELIB_STORED_BLOCK_BLOCK_PLAN_H
#define IMAGELIB_STORED_BLOCK_BLOCK_PLAN_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "block_edits.h"

namespace imglib {

// Bytes to write at an offset of the APP1 payload (the payload starts with
// "Exif\0\0"; the TIFF header is at payload offset 6).
struct PayloadWrite {
    std::size_t offset = 0;
    std::vector<std::uint8_t> bytes;
};

struct PayloadRange {
    std::size_t offset = 0;
    std::size_t length = 0;
};

// The largest payload of one APP1 segment (its length field counts itself).
constexpr std::size_t kMaxApp1Payload = 65533;

// The byte order of a block made by planNewBlock: little-endian ("II", as
// most phones write). The data of its edits must be in this order (an
// ExifData made with EXIF_BYTE_ORDER_INTEL).
constexpr bool kNewBlockBigEndian = false;

// What the image itself says, for the tags a new IFD must carry.
struct ImageFacts {
    std::uint32_t width = 0;   // from the SOF, 0 when unknown
    std::uint32_t height = 0;
    int components = 3;
};

struct BlockPlan {
    enum class Kind {
        Unchanged,   // the edits change no byte: the photo stays as it is
        SameLength,  // newPayload has the stored payload's length
        Grown,       // newPayload is longer (or shorter): the APP1 is rewritten
        TooLarge,    // the stored data and the new parts exceed one APP1
        Unreadable,  // the stored TIFF structure cannot be walked
    };
    Kind kind = Kind::Unreadable;

    // The whole new payload, for SameLength and Grown: what the photo's
    // APP1 holds once the commit is done (the pending ranges zeroed and the
    // trailer's list cleared).
    std::vector<std::uint8_t> newPayload;

    // For SameLength when the edit is a switch through the room: in order,
    // `prepare` (room and trailer; nothing the current block references,
    // the trailer listing every range that either version may leave
    // unreferenced), made durable; then `switchField`, one 4-byte field
    // inside one 512-byte sector of the file, made durable; then the
    // ranges in `zeroAfter` zeroed, made durable; then `trailerCleared`
    // written, made durable. Empty `prepare` and a switchField of no bytes: not a switch
    // (the changed bytes of newPayload are written as they are).
    //
    // prepare[0] is always the new trailer: a sync after it (before the
    // other writes) keeps the room usable after a cut during prepare; with
    // one sync for all of prepare a cut there may leave room that no longer
    // checks, so the next edit rewrites the block whole (the photo is the
    // old one either way). trailerCleared lists no range to zero, only the
    // parts of the room the new version uses.
    std::vector<PayloadWrite> prepare;
    PayloadWrite switchField;
    std::vector<PayloadRange> zeroAfter;
    PayloadWrite trailerCleared;

    bool isSwitch() const noexcept { return !switchField.bytes.empty(); }
};

// Plans edits of the stored payload (the APP1 payload as read, `size`
// bytes), which starts at file offset payloadFileOffset (for the 512-byte
// sector rule of the switch). Never reads outside the payload.
BlockPlan planBlockEdit(const std::uint8_t *payload, std::size_t size, off_t payloadFileOffset,
                        const BlockEdits &edits, const ImageFacts &image);

// A new payload for a photo without EXIF, holding the edits and the tags
// that every IFD the library creates must carry. Unchanged (empty) when
// there are no edits.
BlockPlan planNewBlock(const BlockEdits &edits, const ImageFacts &image, off_t payloadFileOffset);

}  // namespace imglib

#endif  // IMAGELIB_STORED_BLOCK_BLOCK_PLAN_H
