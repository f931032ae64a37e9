// The whole rewrite, as Java drives it: arbitrary bytes as the photo, its
// EXIF data loaded by libexif through a modify handle, tags set through the
// handle layer, and the photo rewritten in place by modifyExifDataEnd.
// Afterwards either the rewrite failed and the file is byte for byte as it
// was, or the new file parses, holds the new EXIF segment followed by the
// old file's kept segments, and its bytes behind SOS equal the old file's;
// in both cases no ".t" file remains, and the file keeps its mode and time.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "exif_handle.h"
#include "fake_jni.h"
#include "fuzz_common.h"
#include "handle_registry.h"
#include "section_table.h"

namespace {

const mode_t kMode = 0640;
const struct timespec kTime = {1234567890, 123456789};
const uint8_t kStale[] = "left over";

struct TagWrite {
    int selector;
    int tag;
};
// A spread of integer tags of each format in each IFD, and some that
// libexif has no integer format for.
const TagWrite kIntWrites[] = {
    {0, 0x0112}, {0, 0x0100}, {0, 0x011A}, {1, 0x8827}, {1, 0xA002}, {1, 0x9209},
    {3, 0x0000}, {3, 0x0005}, {3, 0x001E}, {4, 0x0201}, {2, 0x0001}, {0, 0x010F},
    {1, 0x829A}, {4, 0x0103}, {5, 0x0112}, {-1, 0x0112},
};

// Trailing bytes of the file (part of the image data, or of whatever the
// fuzzer made) choose what is changed, so that the photo itself needs no
// header of the fuzzer's.
uint32_t controlWord(const uint8_t *data, std::size_t size) {
    uint32_t w = 0;
    for (std::size_t i = 0; i < 4 && i < size; ++i) w = (w << 8) | data[size - 1 - i];
    return w;
}

// The file's kept sections as ReadJpegSections holds them in mode 3.
bool tableOf(const Bytes &file, std::vector<HeldSection> *held) {
    return readTable(file.data(), file.size(), READ_META | READ_IMAGE_DATA, held) == 1;
}

void checkMetadata(const std::string &path) {
    struct stat st;
    FUZZ_CHECK(stat(path.c_str(), &st) == 0, "no file after the rewrite");
    FUZZ_CHECK((st.st_mode & 07777) == kMode, "mode %o", static_cast<unsigned>(st.st_mode & 07777));
    FUZZ_CHECK(st.st_mtim.tv_sec == kTime.tv_sec && st.st_mtim.tv_nsec == kTime.tv_nsec,
               "modification time not kept");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    quietLog();
    scratchDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    const std::string path = scratchDir() + "/photo.jpg";
    const std::string backup = path + ".t";
    unlink(path.c_str());
    unlink(backup.c_str());
    FUZZ_CHECK(writeAll(path, data, size), "cannot write the input: %s", std::strerror(errno));
    struct timespec times[2] = {kTime, kTime};
    FUZZ_CHECK(chmod(path.c_str(), kMode) == 0 && utimensat(AT_FDCWD, path.c_str(), times, 0) == 0,
               "cannot set mode and times");
    const uint32_t control = controlWord(data, size);
    if (control & 1) {
        // A backup left by a rewrite that did not end.
        FUZZ_CHECK(writeAll(backup, kStale, sizeof kStale), "cannot plant a stale backup");
    }

    const std::size_t handlesBefore = imglib::liveHandleCount();
    {
        FakeJni jni;
        jint handle = modifyExifDataBegin(jni.env(), nullptr, jni.string(path));
        FUZZ_CHECK(handle != 0, "no modify handle");
        uint32_t bits = control >> 1;
        for (const TagWrite &w : kIntWrites) {
            if (bits & 1) {
                jint value = static_cast<jint>(control * 2654435761u) ^ w.tag;
                int r = setExifTagInt(jni.env(), nullptr, handle, w.selector, w.tag, value);
                FUZZ_CHECK(r == 0 || r == -1, "setExifTagInt gave %d", r);
            }
            bits >>= 1;
        }
        if (control & 0x40000000u) {
            int r = setExifTagString(jni.env(), nullptr, handle, 3, 1, jni.string("N"));
            FUZZ_CHECK(r == 0 || r == -1, "setExifTagString gave %d", r);
        }
        int result = modifyExifDataEnd(jni.env(), nullptr, handle, jni.string(path));
        FUZZ_CHECK(result == 0 || result == -1, "modifyExifDataEnd gave %d", result);
        FUZZ_CHECK(jni.charsHandedOut() == jni.charsHandedBack(), "a Java string not released");

        Bytes input(data, data + size);
        std::vector<HeldSection> before;
        const bool parses = tableOf(input, &before);
        if (exists(backup)) {
            // Only a planted one may stay, and only when the file could not
            // be read: then no rewrite began.
            FUZZ_CHECK((control & 1) && !parses && result == -1 &&
                           readAll(backup) == Bytes(kStale, kStale + sizeof kStale),
                       "a .t file remains (result %d)", result);
        }
        Bytes after = readAll(path);
        checkMetadata(path);
        const bool untouched = after.size() == size && (size == 0 || std::memcmp(after.data(), data, size) == 0);
        if (result != 0) {
            FUZZ_CHECK(untouched, "a failed rewrite changed the file");
        } else if (untouched) {
            // The edits changed no byte of the stored block: nothing written.
            FUZZ_CHECK(parses, "a file that does not parse taken as holding its block");
        } else {
            std::vector<HeldSection> written;
            FUZZ_CHECK(parses, "a rewrite of a file that does not parse");
            FUZZ_CHECK(tableOf(after, &written), "the rewritten file does not parse");
            // The new EXIF segment first, then every kept segment but the
            // old APP0 and EXIF ones, then the same image data.
            FUZZ_CHECK(!written.empty() && written[0].type == 0xE1, "no EXIF segment first");
            std::vector<HeldSection> expected{written[0]};
            for (const HeldSection &s : before) {
                if (s.type != 0xE0 && s.type != 0xE1) expected.push_back(s);
            }
            // An MPF index's offsets follow the images behind EOI: its
            // bytes may change, its place and size not.
            auto isMpf = [](const HeldSection &h) {
                return h.type == 0xE2 && h.bytes.size() >= 6 && std::memcmp(h.bytes.data() + 2, "MPF", 4) == 0;
            };
            bool same = written.size() == expected.size();
            for (std::size_t i = 0; same && i < written.size(); ++i) {
                same = isMpf(written[i]) && isMpf(expected[i])
                           ? written[i].bytes.size() == expected[i].bytes.size()
                           : written[i] == expected[i];
            }
            FUZZ_CHECK(same, "the rewritten file's segments are not the old ones");
            FUZZ_CHECK(written.back().type == IMAGE_DATA_MARKER &&
                           written.back().bytes == before.back().bytes,
                       "the bytes behind SOS changed");
        }
    }
    FUZZ_CHECK(imglib::liveHandleCount() == handlesBefore, "a handle stayed live");
    return 0;
}
