#include "patch_plan.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "jpeg_layer.h"
#include "xmp_segment.h"

namespace imglib {
namespace {

constexpr int kMarkerSOI = 0xD8;
constexpr int kMarkerAPP0 = 0xE0;
constexpr int kMarkerAPP1 = 0xE1;
constexpr int kMaxFillBytes = 16;
// The writer reads the photo in this mode before it writes.
constexpr int kRewriteMode = READ_META | READ_IMAGE_DATA;
// Exact reads of the head at known positions, never past the end of the
// file and never behind what is asked (so never behind SOS); each read
// that the last one did not cover is one pread.
class HeadReader {
public:
    HeadReader(int fd, off_t fileSize) : fd_(fd), size_(fileSize) {}

    bool read(off_t at, unsigned char *out, std::size_t n) {
        if (at < 0 || at > size_ || static_cast<off_t>(n) > size_ - at) return false;
        if (!(at >= windowAt_ && at + static_cast<off_t>(n) <= windowAt_ + static_cast<off_t>(window_.size()))) {
            if (!fill(at, n)) return false;
        }
        std::memcpy(out, window_.data() + (at - windowAt_), n);
        return true;
    }
    bool holds(off_t end) const noexcept { return end <= size_; }

private:
    bool fill(off_t at, std::size_t n) {
        std::size_t want = n;
        window_.resize(want);
        windowAt_ = at;
        unsigned char *to = window_.data();
        std::size_t left = want;
        while (left > 0) {
            ssize_t got = pread(fd_, to, left, at);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) {
                window_.clear();
                return false;
            }
            to += got;
            left -= static_cast<std::size_t>(got);
            at += got;
        }
        return true;
    }

    int fd_;
    off_t size_;
    std::vector<unsigned char> window_;
    off_t windowAt_ = 0;
};

struct SegmentHead {
    int marker = 0;
    std::size_t payloadSize = 0;
    off_t payloadAt = 0;
    bool filled = false;  // fill bytes, or no 0xFF: the writer writes it otherwise
};

// The segment at `at`: 0 to 16 fill bytes, the marker, the length. False
// for what the reader refuses (a short length, a cut segment).
bool readSegmentHead(HeadReader &in, off_t at, SegmentHead *head) {
    unsigned char b[4];
    if (!in.read(at, b, sizeof b)) return false;
    head->filled = b[0] != 0xFF || b[1] == 0xFF;
    off_t code = at + 1;  // where the marker code stands
    if (head->filled) {
        // Fill bytes, or no 0xFF at all: the reader's rule, a byte at a
        // time, for what no camera writes.
        code = at;
        int fill = 0;
        unsigned char c = 0;
        for (;;) {
            if (!in.read(code, &c, 1)) return false;
            if (c != 0xFF) break;
            ++code;
            if (++fill > kMaxFillBytes) return false;
        }
        if (!in.read(code, b + 1, 3)) return false;
    }
    head->marker = b[1];
    std::size_t length = static_cast<std::size_t>(b[2]) << 8 | b[3];
    if (length < 2) return false;
    head->payloadSize = length - 2;
    head->payloadAt = code + 3;
    return in.holds(head->payloadAt + static_cast<off_t>(head->payloadSize));
}

bool isStartOfFrame(int marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

void readFrame(HeadReader &in, const SegmentHead &s, PhotoHead *head) {
    unsigned char f[6];
    if (head->width != 0 || s.payloadSize < sizeof f || !in.read(s.payloadAt, f, sizeof f)) return;
    head->height = static_cast<std::uint32_t>(f[1]) << 8 | f[2];
    head->width = static_cast<std::uint32_t>(f[3]) << 8 | f[4];
    head->components = f[5];
}

bool isJfif(HeadReader &in, const SegmentHead &s) {
    unsigned char p[5];
    return s.marker == kMarkerAPP0 && s.payloadSize >= 5 && in.read(s.payloadAt, p, 5) &&
           std::memcmp(p, "JFIF\0", 5) == 0;
}

void listChanges(PatchPlan *plan, const unsigned char *newBlock) {
    const std::vector<unsigned char> &old = plan->oldBlock;
    std::size_t i = 0;
    while (i < old.size()) {
        if (old[i] == newBlock[i]) {
            ++i;
            continue;
        }
        std::size_t end = i + 1;
        for (std::size_t same = 0; end + same < old.size() && same < kJoinedGap;) {
            if (old[end + same] != newBlock[end + same]) {
                end += same + 1;
                same = 0;
            } else {
                ++same;
            }
        }
        plan->changes.push_back(ByteRange{plan->blockOffset + static_cast<off_t>(i), end - i});
        i = end;
    }
}

// Walks the segments; head->readable once SOS is reached.
void walkHead(HeadReader &in, SegmentRules rules, PhotoHead *head) {
    unsigned char soi[2];
    if (!in.read(0, soi, sizeof soi) || soi[0] != 0xFF || soi[1] != kMarkerSOI) return;
    head->newBlockOffset = 2 + 4;
    bool asIs = true;
    JudgedSoFar soFar;
    off_t at = 2;
    for (int planned = 0; planned < kMaxPlannedSegments; ++planned) {
        SegmentHead s;
        if (!readSegmentHead(in, at, &s)) return;
        unsigned char prefix[kJudgedPayloadPrefix] = {};
        std::size_t n = s.marker == kMarkerAPP1 ? std::min(s.payloadSize, kJudgedPayloadPrefix) : 0;
        if (n > 0 && !head->hasExif) {
            // The first APP1s are read whole, in one read: the first EXIF
            // block among them is wanted whole.
            head->oldBlock.resize(s.payloadSize);
            if (!in.read(s.payloadAt, head->oldBlock.data(), s.payloadSize)) return;
            std::memcpy(prefix, head->oldBlock.data(), n);
        } else if (n > 0 && !in.read(s.payloadAt, prefix, n)) {
            return;
        }
        int heldType = 0;
        Verdict verdict = judgeSegment(s.marker, prefix, s.payloadSize, kRewriteMode, rules, &soFar, &heldType);
        if (s.filled) asIs = false;
        if (planned == 0 && isJfif(in, s)) head->newBlockOffset = s.payloadAt + static_cast<off_t>(s.payloadSize) + 4;
        if (isStartOfFrame(s.marker)) readFrame(in, s, head);
        const bool firstExif = !head->hasExif && heldType == kMarkerAPP1 && verdict == Verdict::Keep;
        if (!head->hasExif && !firstExif) head->oldBlock.clear();
        switch (verdict) {
        case Verdict::StartOfScan:
            head->readable = true;
            head->writtenAsIs = asIs && head->hasExif;
            return;
        case Verdict::NoImage:
            return;
        case Verdict::Drop:
            asIs = false;
            break;
        case Verdict::Keep:
            if (firstExif) {
                head->hasExif = true;
                head->blockOffset = s.payloadAt;
                // The natives write their block right behind SOI.
                if (rules == SegmentRules::NewExifFirst && planned != 0) asIs = false;
            } else if (replacedByNewExif(heldType, rules)) {
                asIs = false;  // a second EXIF block, or an APP0, that the writer drops
            }
            break;
        }
        at = s.payloadAt + static_cast<off_t>(s.payloadSize);
    }
}

}  // namespace

ByteRange PatchPlan::span() const noexcept {
    if (changes.empty()) return ByteRange{};
    off_t first = changes.front().offset;
    return ByteRange{first, static_cast<std::size_t>(changes.back().end() - first)};
}

bool readPhotoHead(int fd, off_t fileSize, SegmentRules rules, PhotoHead *head) noexcept {
    *head = PhotoHead{};
    try {
        HeadReader in(fd, fileSize);
        walkHead(in, rules, head);
    } catch (...) {
        *head = PhotoHead{};  // no memory for the window or the block
    }
    if (!head->readable) {
        *head = PhotoHead{};
        return false;
    }
    return true;
}

bool planPatchOfHead(PhotoHead &&head, const unsigned char *newBlock, std::size_t newBlockSize,
                     PatchPlan *plan) noexcept {
    *plan = PatchPlan{};
    if (!head.writtenAsIs || head.oldBlock.size() != newBlockSize) return false;
    if (pendingXmpReplacement() != nullptr) {
        return false;  // the XMP segment changes too: no patch of the EXIF block alone
    }
    try {
        plan->blockOffset = head.blockOffset;
        plan->oldBlock = std::move(head.oldBlock);
        listChanges(plan, newBlock);
        plan->inPlace = true;
        return true;
    } catch (...) {
        *plan = PatchPlan{};  // no memory for the list
        return false;
    }
}

bool planPatch(int fd, off_t fileSize, const unsigned char *newBlock, std::size_t newBlockSize,
               PatchPlan *plan) noexcept {
    *plan = PatchPlan{};
    PhotoHead head;
    if (!readPhotoHead(fd, fileSize, SegmentRules::NewExifFirst, &head)) return false;
    return planPatchOfHead(std::move(head), newBlock, newBlockSize, plan);
}

}  // namespace imglib
