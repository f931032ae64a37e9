#include "exif_head.h"

#include <sys/types.h>

#include <algorithm>
#include <cstring>

#include "positional_io.h"
#include "xmp_segment.h"

namespace imglib {
namespace {

constexpr int kMarkerAPP1 = 0xE1;
constexpr int kMarkerEOI = 0xD9;
constexpr int kMarkerSOS = 0xDA;
constexpr int kMaxFillBytes = 16;
// Most photos hold their EXIF APP1 right behind SOI: the first window
// takes its head, and one more read the rest of it.
constexpr std::size_t kWindow = 4u << 10;

// A window onto the file, moved by positional reads only.
class HeadWindow {
public:
    HeadWindow(int fd, std::uint64_t fileSize) noexcept : fd_(fd), fileSize_(fileSize) {}

    // The byte at pos, or -1 past the end of the file (or on a read error).
    int byteAt(std::uint64_t pos) {
        if (!holds(pos, 1) && !moveTo(pos)) return -1;
        return bytes_[static_cast<std::size_t>(pos - base_)];
    }

    // Copies [pos, pos + n) into to: what the window holds, the rest read
    // straight into to. False past the end of the file or on a read error.
    bool copy(std::uint64_t pos, std::size_t n, std::uint8_t *to) {
        if (pos + n > fileSize_) return false;
        std::size_t have = 0;
        if (pos >= base_ && pos < base_ + length_) {
            have = std::min<std::size_t>(n, static_cast<std::size_t>(base_ + length_ - pos));
            std::memcpy(to, bytes_ + (pos - base_), have);
        }
        return have == n || preadFully(fd_, to + have, n - have, static_cast<off_t>(pos + have));
    }

private:
    bool holds(std::uint64_t pos, std::size_t n) const { return pos >= base_ && pos + n <= base_ + length_; }

    bool moveTo(std::uint64_t pos) {
        if (pos >= fileSize_) return false;
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kWindow, fileSize_ - pos));
        length_ = 0;
        if (!preadFully(fd_, bytes_, n, static_cast<off_t>(pos))) return false;
        base_ = pos;
        length_ = n;
        return true;
    }

    int fd_;
    std::uint64_t fileSize_;
    std::uint8_t bytes_[kWindow];
    std::uint64_t base_ = 0;
    std::size_t length_ = 0;
};

ExifHead walkToExif(HeadWindow &window, std::uint64_t fileSize);

// The walk itself; throws std::bad_alloc where memory runs out.
ExifHead walk(int fd, std::uint64_t fileSize, bool withXmp) {
    ExifHead head;
    HeadWindow window(fd, fileSize);
    head = walkToExif(window, fileSize);
    if (withXmp && head.found != ExifHead::Found::Unusual) {
        head.hasXmp = walkToMainXmp(window, &head.xmp);
        if (!head.hasXmp) head.xmp.clear();
    }
    return head;
}

// The walk of the section reader, to the first EXIF APP1.
ExifHead walkToExif(HeadWindow &window, std::uint64_t fileSize) {
    ExifHead head;
    if (window.byteAt(0) != 0xFF || window.byteAt(1) != 0xD8) return head;
    std::uint64_t pos = 2;
    for (;;) {
        int fill = 0;
        int code;
        while ((code = window.byteAt(pos)) == 0xFF) {
            ++pos;
            if (++fill > kMaxFillBytes) return head;
        }
        if (code < 0) return head;
        ++pos;  // pos: the segment's length
        int high = window.byteAt(pos), low = window.byteAt(pos + 1);
        if (high < 0 || low < 0) return head;
        const std::uint32_t length = static_cast<std::uint32_t>(high) * 256 + static_cast<std::uint32_t>(low);
        if (length < 2 || pos + length > fileSize) return head;
        const std::size_t payload = length - 2;
        if (code == kMarkerEOI) return head;
        if (code == kMarkerSOS) {
            head.found = ExifHead::Found::NoExif;
            return head;
        }
        if (code == kMarkerAPP1 && payload >= 4 && window.byteAt(pos + 2) == 'E' && window.byteAt(pos + 3) == 'x' &&
            window.byteAt(pos + 4) == 'i' && window.byteAt(pos + 5) == 'f') {
            head.app1 = ByteBlock(payload);
            if (!window.copy(pos + 2, payload, head.app1.data())) {
                head.app1 = ByteBlock();
                return head;
            }
            head.app1At = pos + 2;
            head.found = ExifHead::Found::Exif;
            return head;
        }
        pos += length;
    }
}

}  // namespace

ExifHead readExifHead(int fd, std::uint64_t fileSize, bool withXmp) noexcept {
    try {
        return walk(fd, fileSize, withXmp);
    } catch (...) {
        return ExifHead();
    }
}

}  // namespace imglib
