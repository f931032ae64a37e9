// ExifNative's entry calls over EXIF data that libexif loads from arbitrary
// bytes (with its fixes, and again without them), held by a handle. Checked
// besides the sanitizers: every listed entry reads back in its layout's
// length, and stored back as read changes no entry (only a text without
// its NUL, or a sub-IFD pointer, is refused); libexif then serialises the
// data; writes of formats, counts and data drawn from the input either read
// back exactly as given or are refused leaving every entry as it was; a
// removed entry is gone; the thumbnail is the data's own; no handle stays
// live.
#include <libexif/exif-content.h>
#include <libexif/exif-data.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "exif_handle.h"
#include "handle_results.h"
#include "entry_bytes.h"
#include "entry_reads.h"
#include "entry_store.h"
#include "fuzz_common.h"
#include "handle_record.h"
#include "handle_registry.h"
#include "tag_entries.h"

namespace {

constexpr std::size_t kHead = 5;

Bytes blockOf(ExifData *data) {
    unsigned char *saved = nullptr;
    unsigned int size = 0;
    exif_data_save_data(data, &saved, &size);
    Bytes out(saved, saved + (saved != nullptr ? size : 0));
    std::free(saved);
    return out;
}

// Every entry as it stands: IFD, tag, format, count and data. libexif's
// serialisation is no fixed point (a maker note written anew moves what
// follows it), so the data itself is compared.
Bytes snapshotOf(ExifData *data) {
    Bytes out;
    auto put32 = [&out](uint32_t v) {
        for (int i = 24; i >= 0; i -= 8) out.push_back(static_cast<unsigned char>(v >> i));
    };
    for (int ifd = 0; ifd < EXIF_IFD_COUNT; ++ifd) {
        const ExifContent *c = data->ifd[ifd];
        put32(0xFFFF0000u | static_cast<uint32_t>(ifd));
        for (unsigned int i = 0; i < c->count; ++i) {
            const ExifEntry *e = c->entries[i];
            // What a save writes of the entry: its components, no more. A
            // load with libexif's fixes can leave bytes past them (a
            // UserComment given its 8-byte charset grows in size, not in
            // components); those are never written, so they are no part of
            // the data.
            const uint32_t written = exif_format_get_size(e->format) * static_cast<uint32_t>(e->components);
            const uint32_t held = e->data != nullptr ? std::min(written, e->size) : 0;
            put32(e->tag);
            put32(e->format);
            put32(static_cast<uint32_t>(e->components));
            put32(held);
            out.insert(out.end(), e->data, e->data + held);
        }
    }
    return out;
}

std::size_t entryCount(ExifData *data) {
    std::size_t n = 0;
    for (ExifContent *c : data->ifd) n += c->count;
    return n;
}

uint32_t next(uint32_t &seed) {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
}

// Every entry read and stored back: the block stays byte for byte.
void storeEveryEntryBack(jint handle, ExifData *data) {
    std::vector<jint> tags;
    FUZZ_CHECK(imglib::listEntryTags(handle, &tags), "listTags refused a live handle");
    FUZZ_CHECK(tags.size() == entryCount(data), "listed %zu of %zu entries", tags.size(), entryCount(data));
    Bytes before = snapshotOf(data);
    for (jint packed : tags) {
        int selector = packed >> 16, tag = packed & 0xFFFF;
        Bytes got;
        FUZZ_CHECK(imglib::readEntryBytes(handle, selector, tag, &got), "listed entry not read");
        FUZZ_CHECK(got.size() >= kHead, "entry shorter than its head");
        uint32_t count = (uint32_t(got[1]) << 24) | (uint32_t(got[2]) << 16) | (uint32_t(got[3]) << 8) | got[4];
        FUZZ_CHECK(got.size() == kHead + std::size_t(count) * imglib::componentSize(got[0]),
                   "%zu bytes for %u components of format %d", got.size(), count, got[0]);
        jint stored = imglib::storeEntry(handle, selector, tag, got[0], static_cast<jint>(count),
                                         got.data() + kHead, got.size() - kHead);
        bool unterminated = got[0] == EXIF_FORMAT_ASCII && (got.size() == kHead || got.back() != 0);
        bool refused = unterminated || imglib::isSubIfdPointer(tag);
        FUZZ_CHECK(stored == (refused ? imglib::kRefused : imglib::kStored),
                   "stored back as read: %d (format %d, tag 0x%x)", stored, got[0], tag);
    }
    FUZZ_CHECK(snapshotOf(data) == before, "entries stored back as read changed the data");
}

// Writes drawn from the seed: exact read-back, or a refusal that changes
// nothing.
uint32_t storeDrawnEntries(jint handle, ExifData *data, uint32_t seed) {
    static const int kTags[] = {0x0000, 0x0001, 0x0002, 0x0112, 0x010F, 0x011A, 0x9000, 0x9003,
                                0x9204, 0x927C, 0x8769, 0xA005, 0xFE00, 0xFFFF, 0x10000, -1};
    for (int i = 0; i < 24; ++i) {
        int selector = static_cast<int>(next(seed) % 7) - 1;
        int tag = kTags[next(seed) % (sizeof kTags / sizeof kTags[0])];
        int format = static_cast<int>(next(seed) % 15) - 1;
        int components = static_cast<int>(next(seed) % 6) - (next(seed) % 8 == 0 ? 1 : 0);
        std::size_t length = std::size_t(components > 0 ? components : 0) * imglib::componentSize(format);
        if (next(seed) % 6 == 0) length += next(seed) % 3;  // lengths that disagree now and then
        Bytes value(length);
        for (unsigned char &b : value) b = static_cast<unsigned char>(next(seed));
        if (format == EXIF_FORMAT_ASCII && !value.empty() && next(seed) % 4 != 0) value.back() = 0;

        Bytes before = snapshotOf(data);
        std::size_t entries = entryCount(data);
        jint stored = imglib::storeEntry(handle, selector, tag, format, components, value.data(), value.size());
        FUZZ_CHECK(stored == imglib::kStored || stored == imglib::kRefused, "setEntry gave %d", stored);
        if (stored == imglib::kRefused) {
            FUZZ_CHECK(entryCount(data) == entries, "a refused write added an entry");
            FUZZ_CHECK(snapshotOf(data) == before, "a refused write changed the data");
            continue;
        }
        Bytes got;
        FUZZ_CHECK(imglib::readEntryBytes(handle, selector, tag, &got), "stored entry not read");
        FUZZ_CHECK(got.size() == kHead + value.size() && got[0] == format &&
                       std::equal(value.begin(), value.end(), got.begin() + kHead),
                   "stored entry reads back otherwise (format %d, %d components)", format, components);
        if (next(seed) % 3 == 0) {
            FUZZ_CHECK(imglib::removeEntryOf(handle, selector, tag) == imglib::kStored, "removeEntry refused");
            FUZZ_CHECK(!imglib::readEntryBytes(handle, selector, tag, &got), "removed entry still read");
        }
    }
    return seed;
}

void runOn(ExifData *data, uint32_t seed) {
    EXIF_HANDLE *record = imglib::newHandleRecord();
    FUZZ_CHECK(record != nullptr, "no record");
    record->exifData = data;  // the handle owns it now
    jint handle = imglib::issueHandle(record);
    FUZZ_CHECK(handle != 0, "no handle");

    Bytes thumbnail;
    bool has = imglib::readThumbnail(handle, &thumbnail);
    FUZZ_CHECK(has == (data->data != nullptr && data->size > 0), "thumbnail presence");
    FUZZ_CHECK(!has || (thumbnail.size() == data->size && std::memcmp(thumbnail.data(), data->data, data->size) == 0),
               "thumbnail bytes");

    storeEveryEntryBack(handle, data);
    (void)blockOf(data);
    storeDrawnEntries(handle, data, seed);
    (void)blockOf(data);

    FUZZ_CHECK(readExifDataEnd(nullptr, nullptr, handle) == 0, "End refused the handle");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    quietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    runOnBothLoads(data, size, runOn);
    return 0;
}
