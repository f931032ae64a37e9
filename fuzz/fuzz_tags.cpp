// The tag readers and writers over EXIF data that libexif loads from
// arbitrary bytes: every selector from -1 to 5, the tags the data holds and
// a fixed spread of others, through all four readers and both writers; then
// libexif serialises the changed data. Checked besides the sanitizers:
// every Java string made is valid modified UTF-8 and every string handed
// out is handed back; a stored integer reads back
// as the entry's format keeps it; a stored text lies at the start of the
// entry's data; no handle stays live.
#include <libexif/exif-content.h>
#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>

#include <cstring>
#include <set>

#include "exif_handle.h"
#include "ifd_selector.h"
#include "fake_jni.h"
#include "fuzz_common.h"
#include "handle_record.h"
#include "handle_registry.h"

namespace {

// Tags tried in every IFD: text tags 0 to 6, the two whose units are cut,
// tags of each format in some IFD, and numbers that name no tag.
const int kFixedTags[] = {
    0x0000, 0x0001, 0x0002, 0x0005, 0x0006, 0x0007, 0x0112, 0x011A, 0x0201,
    0x829A, 0x9204, 0x8827, 0x9286, 0xA002, 0xFFFF, 0x10000, -1,
};
// At most this many of the tags that the selected IFD holds.
const std::size_t kMaxTagsFromData = 24;

struct Collected {
    std::set<int> tags;
};
void collectTag(ExifEntry *e, void *user) {
    Collected *c = static_cast<Collected *>(user);
    if (c->tags.size() < kMaxTagsFromData) c->tags.insert(e->tag);
}

// The fixed tags and those that the IFD of the selector holds.
std::vector<int> tagsToTry(ExifData *data, int selector) {
    Collected found;
    int ifd = getIfd(selector);
    if (ifd >= 0 && ifd < EXIF_IFD_COUNT) {
        exif_content_foreach_entry(data->ifd[ifd], collectTag, &found);
    }
    found.tags.insert(std::begin(kFixedTags), std::end(kFixedTags));
    return std::vector<int>(found.tags.begin(), found.tags.end());
}

ExifEntry *entryOf(ExifData *data, int selector, int tag) {
    int ifd = getIfd(selector);
    if (ifd < 0 || ifd >= EXIF_IFD_COUNT || tag < 0 || tag > 0xFFFF) return nullptr;
    return exif_content_get_entry(data->ifd[ifd], static_cast<ExifTag>(tag));
}

void readTags(FakeJni &jni, jint handle, int selector, const std::vector<int> &tags) {
    for (int tag : tags) {
        // FakeJni counts the strings made of invalid bytes.
        (void)getExifTagString(jni.env(), nullptr, handle, selector, tag);
        (void)getExifTagInt(jni.env(), nullptr, handle, selector, tag);
        (void)getExifTagFloat(jni.env(), nullptr, handle, selector, tag);
        (void)getExifTagDouble(jni.env(), nullptr, handle, selector, tag);
    }
}

jint expectedAfterStore(const ExifEntry *e, jint value) {
    switch (e->format) {
        case EXIF_FORMAT_BYTE:
        case EXIF_FORMAT_SBYTE:
            return value & 0xFF;
        case EXIF_FORMAT_SHORT:
        case EXIF_FORMAT_SSHORT:
            return value & 0xFFFF;
        default:
            return value;
    }
}

uint32_t writeAndCheck(FakeJni &jni, jint handle, ExifData *data, int selector,
                       const std::vector<int> &tags, uint32_t seed) {
    static const char *const kTexts[] = {"", "N", "2.2.0.0", "A text longer than most entries hold"};
    {
        for (int tag : tags) {
            seed = seed * 1103515245u + 12345u;
            jint value = static_cast<jint>(seed);
            int r = setExifTagInt(jni.env(), nullptr, handle, selector, tag, value);
            FUZZ_CHECK(r == 0 || r == -1, "setExifTagInt gave %d", r);
            if (r == 0) {
                ExifEntry *e = entryOf(data, selector, tag);
                FUZZ_CHECK(e != nullptr, "stored into no entry");
                jint back = getExifTagInt(jni.env(), nullptr, handle, selector, tag);
                FUZZ_CHECK(back == expectedAfterStore(e, value), "stored %d, read %d (format %d)",
                           value, back, e->format);
            }
            const char *text = kTexts[(seed >> 8) % 4];
            r = setExifTagString(jni.env(), nullptr, handle, selector, tag, jni.string(text));
            FUZZ_CHECK(r == 0 || r == -1, "setExifTagString gave %d", r);
            ExifEntry *e = entryOf(data, selector, tag);
            if (r == 0 && tag >= 0 && tag <= 6 && *text != '\0') {
                FUZZ_CHECK(e != nullptr && e->data != nullptr && e->size >= std::strlen(text) &&
                               std::memcmp(e->data, text, std::strlen(text)) == 0,
                           "text not stored at the start of the data");
            }
        }
    }
    return seed;
}

void runOn(ExifData *data, uint32_t seed) {
    FakeJni jni;
    EXIF_HANDLE *record = imglib::newHandleRecord();
    FUZZ_CHECK(record != nullptr, "no record");
    record->exifData = data;  // the handle owns it now
    jint handle = imglib::issueHandle(record);
    FUZZ_CHECK(handle != 0, "no handle");

    for (int selector = -1; selector <= 5; ++selector) {
        std::vector<int> tags = tagsToTry(data, selector);
        readTags(jni, handle, selector, tags);
        seed = writeAndCheck(jni, handle, data, selector, tags, seed);
    }

    unsigned char *saved = nullptr;
    unsigned int savedSize = 0;
    exif_data_save_data(data, &saved, &savedSize);
    std::free(saved);

    FUZZ_CHECK(readExifDataEnd(jni.env(), nullptr, handle) == 0, "End refused the handle");
    FUZZ_CHECK(jni.charsHandedOut() == jni.charsHandedBack(), "a Java string not released");
    FUZZ_CHECK(jni.invalidNewStrings() == 0, "NewStringUTF given invalid bytes");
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
