// The lazy read of a stored block against libexif's model of the same
// bytes (an APP1 payload: "Exif\0\0" and the TIFF data). Wherever the
// block is taken to read lazily, every entry libexif holds is there with
// its format, count and bytes, and renders as libexif renders it; the lazy
// read holds more only where a sub-IFD pointer or the thumbnail's offset or
// length leads past the block (libexif gives up the rest of that IFD). A
// block left to libexif is left as it was.
#include <libexif/exif-content.h>
#include <libexif/exif-entry.h>

#include <cstring>

#include "exif_handle.h"
#include "exif_loading.h"
#include "fuzz_common.h"
#include "stored_exif.h"
#include "stored_reads.h"

namespace {

using imglib::BlockIfd;
using imglib::IndexedEntry;

bool pointsPastTheBlock(const imglib::TiffIndex &index) {
    for (const IndexedEntry &e : index.entries()) {
        if (e.pointer && index.get32(e.fieldOffset) >= index.size()) return true;
    }
    for (std::uint16_t tag : {imglib::kTagThumbnailOffset, imglib::kTagThumbnailLength}) {
        const IndexedEntry *e = index.find(BlockIfd::Ifd1, tag);
        if (e != nullptr && index.get32(e->fieldOffset) >= index.size()) return true;
    }
    return false;
}

bool isText(ExifFormat f) { return f == EXIF_FORMAT_ASCII || f == EXIF_FORMAT_RATIONAL || f == EXIF_FORMAT_SRATIONAL; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    quietLog();
    if (size > 0xFFFF) return 0;  // no APP1 holds more
    imglib::ByteBlock app1(data, size);
    std::unique_ptr<imglib::StoredExif> stored = imglib::StoredExif::adopt(app1);
    if (!stored) {
        FUZZ_CHECK(app1.size() == size && (size == 0 || std::memcmp(app1.data(), data, size) == 0),
                   "a block left to libexif was changed");
        return 0;
    }
    imglib::ExifDataPtr model = imglib::loadExifBlock(data, static_cast<unsigned int>(size));
    FUZZ_CHECK(model != nullptr, "no model");
    FUZZ_CHECK(exif_data_get_byte_order(model.get()) == imglib::byteOrderOf(*stored), "byte order");
    std::size_t held = 0;
    for (int s = 0; s < imglib::kBlockIfdCount; ++s) {
        const ExifContent *c = model->ifd[getIfd(s)];
        for (unsigned i = 0; i < c->count; ++i, ++held) {
            const ExifEntry *m = c->entries[i];
            const IndexedEntry *e = stored->entry(s, m->tag);
            FUZZ_CHECK(e != nullptr, "IFD %d tag %#x held by libexif only", s, m->tag);
            FUZZ_CHECK(e->type == m->format && e->count == m->components, "IFD %d tag %#x: format or count", s,
                       m->tag);
            FUZZ_CHECK(stored->valueSize(*e) == m->size && std::memcmp(stored->valueOf(*e), m->data, m->size) == 0,
                       "IFD %d tag %#x: value", s, m->tag);
            if (isText(m->format)) {
                char fromModel[25] = {}, fromStored[25] = {};
                exif_entry_get_value(const_cast<ExifEntry *>(m), fromModel, sizeof fromModel);
                imglib::renderStoredValue(*stored, s, *e, fromStored, sizeof fromStored);
                FUZZ_CHECK(std::strcmp(fromModel, fromStored) == 0, "IFD %d tag %#x: '%s' rendered '%s'", s, m->tag,
                           fromModel, fromStored);
            }
        }
    }
    std::vector<std::int32_t> listed;
    stored->listTags(&listed);
    if (listed.size() != held) {
        imglib::TiffIndex index;
        FUZZ_CHECK(index.build(stored->tiff(), stored->tiffSize()), "index");
        FUZZ_CHECK(listed.size() > held && pointsPastTheBlock(index), "%zu entries read lazily, %zu by libexif",
                   listed.size(), held);
    }
    return 0;
}
