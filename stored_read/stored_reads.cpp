#include "stored_reads.h"

#include <libexif/exif-content.h>
#include <libexif/exif-entry.h>
#include <libexif/exif-mem.h>

#include <cstring>

#include "exif_handle.h"

namespace imglib {
namespace {

constexpr int kSelectorIfd0 = 0;
constexpr std::uint16_t kTagMake = 0x010F;
constexpr std::uint16_t kTagModel = 0x0110;
constexpr std::uint16_t kTagFocalLength = 0x920A;

struct MemUnref {
    void operator()(ExifMem *m) const noexcept { exif_mem_unref(m); }
};
struct DataUnref {
    void operator()(ExifData *d) const noexcept { exif_data_unref(d); }
};

// Puts a copy of the stored entry into the IFD of the model that selector
// names. False where memory runs out.
bool addCopy(ExifData *model, ExifMem *mem, const StoredExif &stored, int selector, const IndexedEntry &e) {
    ExifEntry *entry = exif_entry_new_mem(mem);
    if (entry == nullptr) return false;
    const std::uint32_t size = stored.valueSize(e);
    entry->data = static_cast<unsigned char *>(exif_mem_alloc(mem, size));
    if (entry->data == nullptr) {
        exif_entry_unref(entry);
        return false;
    }
    std::memcpy(entry->data, stored.valueOf(e), size);
    entry->size = size;
    entry->tag = static_cast<ExifTag>(e.tag);
    entry->format = static_cast<ExifFormat>(e.type);
    entry->components = e.count;
    exif_content_add_entry(model->ifd[getIfd(selector)], entry);
    exif_entry_unref(entry);
    return true;
}

// Components in big-endian order, from the block's: each 16-, 32- and
// 64-bit word turned where the block is little-endian (each half of a
// rational on its own), single bytes as they are.
void toBigEndian(const std::uint8_t *from, bool bigEndian, std::uint8_t *to, std::uint16_t type,
                 std::uint32_t size) {
    const unsigned unit = tiffTypeSize(type);
    const unsigned word = type == 5 || type == 10 ? 4 : unit;  // RATIONAL, SRATIONAL
    if (bigEndian || word <= 1) {
        std::memcpy(to, from, size);
        return;
    }
    for (std::uint32_t at = 0; at + word <= size; at += word) {
        for (unsigned k = 0; k < word; ++k) to[at + k] = from[at + word - 1 - k];
    }
}

}  // namespace

ExifByteOrder byteOrderOf(const StoredExif &stored) noexcept {
    return stored.bigEndian() ? EXIF_BYTE_ORDER_MOTOROLA : EXIF_BYTE_ORDER_INTEL;
}

ExifEntry entryView(const StoredExif &stored, const IndexedEntry &entry) noexcept {
    ExifEntry view;
    std::memset(&view, 0, sizeof view);
    view.tag = static_cast<ExifTag>(entry.tag);
    view.format = static_cast<ExifFormat>(entry.type);
    view.components = entry.count;
    view.size = stored.valueSize(entry);
    view.data = const_cast<unsigned char *>(stored.valueOf(entry));
    return view;
}

namespace {

// An empty model of each byte order and an entry of libexif's own, one of
// each per thread: what a stored value is rendered through in place.
// exif_entry_get_value reads the byte order and the IFD from the parents and
// takes scratch memory through the entry's allocator (for the XP texts).
struct EntryUnref {
    void operator()(ExifEntry *e) const noexcept {
        e->data = nullptr;  // the stored block's, never the entry's
        e->size = 0;
        exif_entry_unref(e);
    }
};

struct RenderParents {
    std::unique_ptr<ExifData, DataUnref> bigEndian, littleEndian;
    std::unique_ptr<ExifEntry, EntryUnref> entry;
    ExifData *of(ExifByteOrder order) {
        std::unique_ptr<ExifData, DataUnref> &model = order == EXIF_BYTE_ORDER_MOTOROLA ? bigEndian : littleEndian;
        if (!model) {
            model.reset(exif_data_new());
            if (model) exif_data_set_byte_order(model.get(), order);
        }
        return model.get();
    }
    ExifEntry *scratchEntry() {
        if (!entry) entry.reset(exif_entry_new());
        return entry.get();
    }
};

// FocalLength, whose rendering looks at Make and Model beside it: a model of
// the three entries.
void renderWithCompanions(const StoredExif &stored, int selector, const IndexedEntry &entry, char *value,
                          unsigned int size) {
    std::unique_ptr<ExifMem, MemUnref> mem(exif_mem_new_default());
    if (!mem) return;
    std::unique_ptr<ExifData, DataUnref> model(exif_data_new_mem(mem.get()));
    if (!model) return;
    exif_data_set_byte_order(model.get(), byteOrderOf(stored));
    if (!addCopy(model.get(), mem.get(), stored, selector, entry)) return;
    for (std::uint16_t tag : {kTagMake, kTagModel}) {
        const IndexedEntry *beside = stored.entry(kSelectorIfd0, tag);
        if (beside != nullptr && !addCopy(model.get(), mem.get(), stored, kSelectorIfd0, *beside)) return;
    }
    ExifEntry *copy = exif_content_get_entry(model->ifd[getIfd(selector)], static_cast<ExifTag>(entry.tag));
    if (copy != nullptr) exif_entry_get_value(copy, value, size);
}

}  // namespace

void renderStoredValue(const StoredExif &stored, int selector, const IndexedEntry &entry, char *value,
                       unsigned int size) noexcept {
    std::memset(value, 0, size);
    if (entry.tag == kTagFocalLength) {
        renderWithCompanions(stored, selector, entry, value, size);
    } else {
        // The stored value rendered where it stands, under an empty model.
        static thread_local RenderParents parents;
        ExifData *model = parents.of(byteOrderOf(stored));
        ExifEntry *view = parents.scratchEntry();
        if (model == nullptr || view == nullptr) return;
        view->tag = static_cast<ExifTag>(entry.tag);
        view->format = static_cast<ExifFormat>(entry.type);
        view->components = entry.count;
        view->size = stored.valueSize(entry);
        view->data = const_cast<unsigned char *>(stored.valueOf(entry));
        view->parent = model->ifd[getIfd(selector)];
        exif_entry_get_value(view, value, size);
        view->data = nullptr;
        view->size = 0;
        view->parent = nullptr;
    }
    value[size - 1] = '\0';
}

void storedEntryBytes(const StoredExif &stored, const IndexedEntry &entry, std::vector<unsigned char> *out) {
    constexpr std::size_t kHead = 5;  // format, then the count of components
    const std::uint32_t size = stored.valueSize(entry);
    out->assign(kHead + size, 0);
    unsigned char *bytes = out->data();
    bytes[0] = static_cast<unsigned char>(entry.type);
    for (int i = 0; i < 4; ++i) bytes[1 + i] = static_cast<unsigned char>(entry.count >> (24 - 8 * i));
    toBigEndian(stored.valueOf(entry), stored.bigEndian(), bytes + kHead, entry.type, size);
}

}  // namespace imglib
