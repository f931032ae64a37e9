/*
 * Lays out a TIFF block in memory, one IFD after another, through a Writer whose byte 0 is TIFF
 * offset 0. Pointers to IFDs written later start as zeros and are patched once the target's
 * position is known. The maker note is sized first and then written over its placeholder, because
 * its offsets may depend on where it lands. The whole block is built twice, since a note may also
 * hold the offset of a preview stored behind everything else. The remaining functions wrap the
 * payload in a JPEG and make edits whose data is encoded by the same helpers.
 */
#include "tiff_builder.h"

#include <cstring>
#include <functional>

#include "jpeg_fixture.h"

using imglib::BlockEdits;
using imglib::BlockIfd;
using imglib::EntryEdit;

// Numerator and denominator pairs for degrees, minutes and seconds: 48/1, 51/1 and 2436/100 make
// 48° 51' 24.36", and the longitude is 2° 21' 6.00".
const std::vector<std::uint32_t> kFixtureLatitude = {48, 1, 51, 1, 2436, 100};
const std::vector<std::uint32_t> kFixtureLongitude = {2, 1, 21, 1, 600, 100};

namespace {

// The field type numbers of the TIFF format, as they go into an entry.
enum : std::uint16_t { BYTE = 1, ASCII = 2, SHORT = 3, LONG = 4, RATIONAL = 5, UNDEF = 7, SLONG = 9, SRATIONAL = 10, IFD = 13 };

// Appends numbers to out in one byte order, chosen by be. Positions count from the writer's own
// first byte, which is a TIFF offset only when the writer started at the TIFF header; a note's
// writer does not.
struct Writer {
    bool be;
    Bytes out;
    std::size_t pos() const { return out.size(); }
    // Keeps the low eight bits, so callers can pass a shifted number without masking it.
    void u8(unsigned v) { out.push_back(static_cast<unsigned char>(v)); }
    void u16(unsigned v) {
        if (be) { u8(v >> 8); u8(v); } else { u8(v); u8(v >> 8); }
    }
    void u32(std::uint32_t v) {
        // Orders the two halves here and leaves the bytes of each half to u16: 0x12345678 becomes
        // 78 56 34 12 in little-endian order.
        if (be) { u16(v >> 16); u16(v & 0xFFFF); } else { u16(v & 0xFFFF); u16(v >> 16); }
    }
    // Overwrites four bytes that are already written, which is how pointers get patched; at + 4
    // must not pass the end of out.
    void put32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = static_cast<unsigned char>(v >> (8 * (be ? 3 - i : i)));
    }
    void bytes(const Bytes &b) { out.insert(out.end(), b.begin(), b.end()); }
    // Pads to an even position, where TIFF wants its values. The count is the writer's own, so a
    // note keeps even TIFF offsets only because it starts at one.
    void align() { if (out.size() % 2) u8(0); }
};

// The reverse of put32. Widening each byte before the shift keeps a top byte of 0x80 or more from
// overflowing an int.
std::size_t readU32Field(const Writer &w, std::size_t at) {
    const unsigned char *p = w.out.data() + at;
    return w.be ? (std::size_t(p[0]) << 24 | std::size_t(p[1]) << 16 | std::size_t(p[2]) << 8 | p[3])
                : (std::size_t(p[3]) << 24 | std::size_t(p[2]) << 16 | std::size_t(p[1]) << 8 | p[0]);
}

Bytes shorts(std::initializer_list<unsigned> v, bool be) {
    Writer w{be, {}};
    for (unsigned x : v) w.u16(x);
    return w.out;
}
Bytes longs(std::initializer_list<std::uint32_t> v, bool be) {
    Writer w{be, {}};
    for (std::uint32_t x : v) w.u32(x);
    return w.out;
}
// With n = 0 the text gets one closing NUL. Otherwise the result is exactly n bytes, padded with
// zeros or cut: text("0100", 4) has no NUL, as the version fields need.
Bytes text(const std::string &s, std::size_t n = 0) {
    Bytes b(s.begin(), s.end());
    b.resize(n ? n : s.size() + 1, 0);
    return b;
}

// One entry to write; base is what its out-of-line offset counts from
// (TIFF offset), so a note's IFD can count from the note's start.
struct E {
    std::uint16_t tag, type;
    std::uint32_t count;
    Bytes data;            // in the writer's order; empty for a pointer
    int child = -1;        // index of a later IFD this entry points at
    // Position of the entry's four-byte value field in the writer. writeIfd sets it, and later
    // patches depend on it.
    std::size_t fieldAt = 0;
};


// Writes an IFD at the writer's end (in w's order, offsets = TIFF offset of
// the value - base + shift) followed by its values; returns the position of
// its next-IFD link. `tiffAt` is the TIFF offset of w's byte 0.
std::size_t writeIfd(Writer &w, std::vector<E> &entries, std::uint32_t tiffAt, std::uint32_t base,
                     std::int64_t shift = 0) {
    w.u16(static_cast<unsigned>(entries.size()));
    for (E &e : entries) {
        w.u16(e.tag);
        w.u16(e.type);
        w.u32(e.count);
        e.fieldAt = w.pos();
        Bytes field = e.data;
        // A value of up to four bytes stands in the field itself, left-aligned and padded with
        // zeros. A pointer has no data yet, so its field becomes four zeros to patch.
        field.resize(4, 0);
        if (e.data.size() <= 4) w.bytes(field); else w.u32(0);
    }
    std::size_t link = w.pos();
    // Zero means that no IFD follows; it stays so unless the caller patches the returned position.
    w.u32(0);
    for (E &e : entries) {
        if (e.data.size() <= 4) continue;
        w.align();
        std::uint32_t at = static_cast<std::uint32_t>(tiffAt + w.pos());
        // For the NoteRelative note, the header takes 14 bytes and the IFD 2 + 5 * 12 + 4 = 66, so
        // its first long value stands at 80 in the note and 80 is stored wherever the note lies.
        // With base 0 and shift -32, a value at TIFF offset 600 is stored as 568. The signed
        // 64-bit sum keeps the negative shift from wrapping midway.
        w.put32(e.fieldAt, static_cast<std::uint32_t>(std::int64_t(at) - base + shift));
        w.bytes(e.data);
    }
    w.align();
    return link;
}

// The maker note, written where it stands (noteAt, a TIFF offset).
Bytes makerNote(NoteLayout layout, bool blockBe, std::uint32_t noteAt, std::uint32_t previewAt,
                std::uint32_t previewLength) {
    // The length of the note depends on the layout alone, not on the offsets passed in, because
    // every offset is a fixed four bytes. buildOnce needs this to size a note before it knows its
    // place.
    switch (layout) {
    case NoteLayout::NoteRelative: {
        // Big-endian whatever the block's order is; the MM in the header says so.
        Writer w{true, {}};
        w.bytes(text("Apple iOS"));
        w.u16(1);
        w.bytes({'M', 'M'});
        std::vector<E> es = {
            {0x0001, SLONG, 1, longs({11}, true)},
            {0x0004, SLONG, 1, longs({1}, true)},
            {0x0008, SRATIONAL, 3, longs({0xFFFFFFF0u, 100, 5, 100, 0xFFFFFF9Cu, 100}, true)},
            {0x000a, SLONG, 1, longs({2}, true)},
            {0x000b, ASCII, 37, text("6D5A1F7E-0B8A-4B4A-9C8E-0123456789AB", 37)},
        };
        writeIfd(w, es, noteAt, noteAt);
        return w.out;
    }
    case NoteLayout::TiffRelative:
    case NoteLayout::OtherOrder:
    case NoteLayout::Shifted: {
        // These notes have no header to name their byte order, so in OtherOrder nothing in the
        // note announces that it differs from the block.
        bool be = layout == NoteLayout::OtherOrder ? !blockBe : blockBe;
        Writer w{be, {}};
        std::vector<E> es = {
            {0x0006, ASCII, 32, text("IMG:PowerShot SD1200 IS JPEG", 32)},
            {0x0007, ASCII, 24, text("Firmware Version 1.00", 24)},
            {0x0009, ASCII, 32, text("Quorvel Test", 32)},
            {0x000c, LONG, 1, longs({0x12345678}, be)},
            {0x0010, LONG, 1, longs({0x03200000}, be)},
        };
        writeIfd(w, es, noteAt, 0, layout == NoteLayout::Shifted ? -32 : 0);
        return w.out;
    }
    case NoteLayout::SubIfds: {
        Writer w{false, {}};
        w.bytes(text("OLYMPUS"));
        w.bytes({'I', 'I', 3, 0});
        std::vector<E> top = {
            {0x0000, UNDEF, 4, text("0100", 4)},
            {0x2010, IFD, 1, longs({0}, false)},
            {0x2020, LONG, 1, longs({0}, false)},
        };
        std::size_t topLink = writeIfd(w, top, noteAt, noteAt);
        (void)topLink;
        std::vector<E> equipment = {
            {0x0000, UNDEF, 4, text("0100", 4)},
            {0x0101, ASCII, 32, text("BH1234567", 32)},
            {0x0202, ASCII, 32, text("ABC123456", 32)},
        };
        // Sub-IFD positions are taken from the writer as they are, because this note counts its
        // offsets from its own start. The header of 12 bytes and a top IFD of 42 put this one at
        // 54.
        std::uint32_t equipmentAt = static_cast<std::uint32_t>(w.pos());
        writeIfd(w, equipment, noteAt, noteAt);
        std::vector<E> settings = {
            {0x0000, UNDEF, 4, text("0100", 4)},
            {0x0200, SHORT, 1, shorts({3}, false)},
            {0x0300, SHORT, 1, shorts({1}, false)},
        };
        std::uint32_t settingsAt = static_cast<std::uint32_t>(w.pos());
        writeIfd(w, settings, noteAt, noteAt);
        // The two pointers differ in type, one IFD and one LONG, but both hold a plain offset, so
        // they are patched alike.
        w.put32(top[1].fieldAt, equipmentAt);
        w.put32(top[2].fieldAt, settingsAt);
        return w.out;
    }
    case NoteLayout::PreviewAfter: {
        Writer w{true, {}};
        w.bytes({'A', 'O', 'C', 0, 'M', 'M'});
        std::vector<E> es = {
            {0x0000, BYTE, 4, {3, 0, 0, 0}},
            {0x0002, SHORT, 2, shorts({64, 48}, true)},
            {0x0003, LONG, 1, longs({previewLength}, true)},
            {0x0004, LONG, 1, longs({previewAt}, true)},
            {0x0008, SHORT, 1, shorts({2}, true)},
        };
        // All five values fit in their fields, so the entry with the preview's offset is the only
        // part that a move of the preview changes.
        writeIfd(w, es, noteAt, 0);
        return w.out;
    }
    case NoteLayout::None:
        break;
    }
    return {};
}

// The Make goes with the note, since a layout without a header leaves a reader nothing else to
// recognise it by.
const char *makeOf(NoteLayout layout) {
    switch (layout) {
    case NoteLayout::NoteRelative: return "Apple";
    case NoteLayout::SubIfds: return "OLYMPUS IMAGING CORP.";
    case NoteLayout::PreviewAfter: return "PENTAX Corporation";
    case NoteLayout::TiffRelative:
    case NoteLayout::OtherOrder:
    case NoteLayout::Shifted: return "Canon";
    default: return "Quorvel";
    }
}

// Only the start and end markers are real, the rest is filler, so this cannot be decoded. n must
// be at least 4 to keep the markers apart. Different fill bytes let a test tell the preview from
// the thumbnail.
Bytes fakeJpeg(std::size_t n, unsigned char fill) {
    Bytes b(n, fill);
    b[0] = 0xFF; b[1] = 0xD8; b[n - 2] = 0xFF; b[n - 1] = 0xD9;
    return b;
}

// One pass over the layout. previewAt is what the note records, while previewAtOut receives where
// the preview really went and is written only for PreviewAfter.
Bytes buildOnce(const FixtureSpec &s, std::uint32_t previewAt, std::uint32_t *previewAtOut) {
    const bool be = s.bigEndian;
    Writer w{be, {}};
    w.bytes(be ? Bytes{'M', 'M', 0, 42} : Bytes{'I', 'I', 42, 0});
    // IFD0 begins right behind the eight-byte header.
    w.u32(8);
    const Bytes preview = fakeJpeg(300, 0x5A);
    std::vector<E> ifd0 = {
        {0x010F, ASCII, 0, text(makeOf(s.note))},
        {0x0110, ASCII, 0, text("Test Model 1")},
        {0x0112, SHORT, 1, shorts({1}, be)},
        {0x011A, RATIONAL, 1, longs({72, 1}, be)},
        {0x011B, RATIONAL, 1, longs({72, 1}, be)},
        {0x0128, SHORT, 1, shorts({2}, be)},
        {0x0131, ASCII, 0, text("Firmware 1.0")},
        {0x0132, ASCII, 20, text("2024:05:01 10:20:30", 20)},
        {0x0213, SHORT, 1, shorts({1}, be)},
        {0x8769, LONG, 1, {}, 1},
    };
    // Entries listed with count 0 take the length of their text, closing NUL included.
    for (E &e : ifd0) if (e.type == ASCII && e.count == 0) e.count = static_cast<std::uint32_t>(e.data.size());
    // Must run before a GPS pointer is appended, while back() is still the EXIF pointer. Only type
    // and count change: the field is still four bytes and gets the real offset below.
    if (s.exifPointerAscii) { ifd0.back().type = ASCII; ifd0.back().count = 154; }
    if (s.gps) ifd0.push_back({0x8825, LONG, 1, {}, 3});
    // The child number -2 marks an entry that is patched with the EXIF IFD's offset although its
    // count is 0.
    if (s.gpsPointerCount0) ifd0.push_back({0x8825, LONG, 0, {}, -2});
    std::size_t link0 = writeIfd(w, ifd0, 0, 0);
    // The EXIF IFD, the note among its values.
    std::uint32_t exifAt = static_cast<std::uint32_t>(w.pos());
    std::vector<E> exif = {
        {0x829A, RATIONAL, 1, longs({1, 125}, be)},
        {0x829D, RATIONAL, 1, longs({28, 10}, be)},
        {0x8827, SHORT, 1, shorts({100}, be)},
        {0x9000, UNDEF, 4, text("0230", 4)},
        {0x9003, ASCII, 20, text("2024:05:01 10:20:30", 20)},
        {0x9101, UNDEF, 4, {1, 2, 3, 0}},
        {0xA000, UNDEF, 4, text("0100", 4)},
        {0xA001, SHORT, 1, shorts({1}, be)},
        {0xA002, LONG, 1, longs({16}, be)},
        {0xA003, LONG, 1, longs({16}, be)},
        {0xA005, LONG, 1, {}, 2},
    };
    std::size_t noteIndex = 0;
    if (s.note != NoteLayout::None) {
        // Sized first, written in place once its offset is known.
        Bytes probe = makerNote(s.note, be, 0, 0, 0);
        exif.insert(exif.begin() + 9, E{0x927C, UNDEF, static_cast<std::uint32_t>(probe.size()), probe});
        noteIndex = 9;
    }
    writeIfd(w, exif, 0, 0);
    if (s.note != NoteLayout::None) {
        // writeIfd has stored the placeholder's offset in the entry, counted from the TIFF header,
        // so it can be read back as the note's place.
        std::size_t noteAt = readU32Field(w, exif[noteIndex].fieldAt);
        Bytes note = makerNote(s.note, be, static_cast<std::uint32_t>(noteAt), previewAt,
                               static_cast<std::uint32_t>(preview.size()));
        // Fits exactly, because the note has the same length as the placeholder it replaces.
        std::memcpy(w.out.data() + noteAt, note.data(), note.size());
    }
    std::uint32_t interopAt = static_cast<std::uint32_t>(w.pos());
    std::vector<E> interop = {{0x0001, ASCII, 4, text("R98")}, {0x0002, UNDEF, 4, text("0100", 4)}};
    writeIfd(w, interop, 0, 0);
    std::uint32_t gpsAt = 0;
    if (s.gps) {
        gpsAt = static_cast<std::uint32_t>(w.pos());
        // South and west, unlike the position that addGpsPosition writes, so a test can tell the
        // camera's position from an edited one.
        std::vector<E> gps = {
            {0x0000, BYTE, 4, {2, 3, 0, 0}},
            {0x0001, ASCII, 2, text("S")},
            {0x0002, RATIONAL, 3, longs({33, 1, 52, 1, 1234, 100}, be)},
            {0x0003, ASCII, 2, text("W")},
            {0x0004, RATIONAL, 3, longs({151, 1, 12, 1, 3456, 100}, be)},
            {0x0005, BYTE, 1, {0, 0, 0, 0}},
            {0x0006, RATIONAL, 1, longs({4321, 10}, be)},
        };
        gps[5].data = {0};
        writeIfd(w, gps, 0, 0);
    }
    std::uint32_t ifd1At = 0;
    if (s.thumbnail) {
        ifd1At = static_cast<std::uint32_t>(w.pos());
        const Bytes thumb = fakeJpeg(160, 0xA5);
        std::vector<E> ifd1 = {
            {0x0103, SHORT, 1, shorts({6}, be)},
            {0x011A, RATIONAL, 1, longs({72, 1}, be)},
            {0x011B, RATIONAL, 1, longs({72, 1}, be)},
            {0x0128, SHORT, 1, shorts({2}, be)},
            {0x0201, LONG, 1, longs({0}, be)},
            {0x0202, LONG, 1, longs({static_cast<std::uint32_t>(thumb.size())}, be)},
        };
        writeIfd(w, ifd1, 0, 0);
        // The thumbnail follows IFD1 directly, so its offset is known only now. Index 4 is the
        // 0x0201 entry and must stay in step with the list above.
        w.put32(ifd1[4].fieldAt, static_cast<std::uint32_t>(w.pos()));
        w.bytes(thumb);
        w.align();
    }
    for (E &e : ifd0) {
        if (e.child == 1) w.put32(e.fieldAt, exifAt);
        if (e.child == 3) w.put32(e.fieldAt, gpsAt);
        if (e.child == -2) w.put32(e.fieldAt, exifAt);
    }
    for (E &e : exif) if (e.child == 2) w.put32(e.fieldAt, interopAt);
    // Without a thumbnail ifd1At is still 0, which ends the chain of IFDs after IFD0.
    w.put32(link0, ifd1At);
    if (s.note == NoteLayout::PreviewAfter) {
        *previewAtOut = static_cast<std::uint32_t>(w.pos());
        w.bytes(preview);
    }
    w.out.resize(w.out.size() + s.trailingZeros, 0);
    // The two zeros after "Exif" come from the fill, and TIFF offset 0 is payload offset 6.
    Bytes payload(6 + w.out.size(), 0);
    std::memcpy(payload.data(), "Exif", 4);
    std::memcpy(payload.data() + 6, w.out.data(), w.out.size());
    return payload;
}

}  // namespace

// The first pass only finds where the preview lands, the second records that offset in the note.
// The result is right because the offset's value moves nothing. For other layouts previewAt stays
// 0 and both passes give the same bytes.
Bytes buildPayload(const FixtureSpec &fixture) {
    std::uint32_t previewAt = 0;
    buildOnce(fixture, 0, &previewAt);
    std::uint32_t again = 0;
    return buildOnce(fixture, previewAt, &again);
}

Bytes jpegAroundPayload(const Bytes &payload) {
    // Eight bits per sample, 16 by 16 pixels and three components, the first sampled at twice the
    // rate of the others in both directions.
    Bytes sof = {8, 0, 16, 0, 16, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1};
    // APP1 must come first: kFixturePayloadOffset counts only the two bytes of SOI and the four of
    // this segment's marker and length. The :: is needed because the parameter hides the fixture
    // function payload.
    return jpeg({segment(0xE1, payload), segment(0xDB, ::payload("", 65)), segment(0xC0, sof),
                 segment(0xC4, ::payload("", 20)), sosSegment(), scanData()});
}

std::string layoutName(NoteLayout layout) {
    switch (layout) {
    case NoteLayout::None: return "NoNote";
    case NoteLayout::NoteRelative: return "NoteRelative";
    case NoteLayout::TiffRelative: return "TiffRelative";
    case NoteLayout::OtherOrder: return "OtherOrder";
    case NoteLayout::SubIfds: return "SubIfds";
    case NoteLayout::PreviewAfter: return "PreviewAfter";
    case NoteLayout::Shifted: return "Shifted";
    }
    return "?";
}

EntryEdit shortEdit(BlockIfd ifd, std::uint16_t tag, std::uint16_t value, bool be) {
    EntryEdit e;
    e.ifd = ifd; e.tag = tag; e.format = 3; e.components = 1;
    e.data = shorts({value}, be);
    return e;
}
EntryEdit asciiEdit(BlockIfd ifd, std::uint16_t tag, const std::string &t) {
    EntryEdit e;
    e.ifd = ifd; e.tag = tag; e.format = 2;
    e.data = text(t);
    // The count includes the closing NUL, so "N" is stored as two components.
    e.components = static_cast<std::uint32_t>(e.data.size());
    return e;
}
EntryEdit rationalEdit(BlockIfd ifd, std::uint16_t tag, const std::vector<std::uint32_t> &numbers, bool be) {
    EntryEdit e;
    e.ifd = ifd; e.tag = tag; e.format = 5;
    // Two numbers make one component, so the list must have an even length: six numbers give 3
    // components and 24 bytes.
    e.components = static_cast<std::uint32_t>(numbers.size() / 2);
    Writer w{be, {}};
    for (std::uint32_t n : numbers) w.u32(n);
    e.data = w.out;
    return e;
}
EntryEdit removeEdit(BlockIfd ifd, std::uint16_t tag) {
    EntryEdit e;
    e.ifd = ifd; e.tag = tag; e.remove = true;
    return e;
}

BlockEdits orientationAndIso(bool be) {
    BlockEdits edits;
    // The fixture holds orientation 1 and ISO 100 as single SHORTs, so both edits change a value
    // without changing its size.
    edits.record(shortEdit(BlockIfd::Ifd0, 0x0112, 6, be));
    edits.record(shortEdit(BlockIfd::Exif, 0x8827, 400, be));
    return edits;
}
BlockEdits addGpsPosition(bool be) {
    BlockEdits edits;
    edits.record(asciiEdit(BlockIfd::Gps, 0x0001, "N"));
    edits.record(rationalEdit(BlockIfd::Gps, 0x0002, kFixtureLatitude, be));
    edits.record(asciiEdit(BlockIfd::Gps, 0x0003, "E"));
    edits.record(rationalEdit(BlockIfd::Gps, 0x0004, kFixtureLongitude, be));
    return edits;
}
BlockEdits removeGpsPosition() {
    BlockEdits edits;
    // Version and altitude are not touched, so the fixture's own GPS IFD keeps entries after this
    // edit.
    for (std::uint16_t tag : {0x0001, 0x0002, 0x0003, 0x0004}) {
        edits.record(removeEdit(BlockIfd::Gps, tag));
    }
    return edits;
}
