#include "patch_plan.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>

#include "jpeg_sections.h"
#include "segment_rules.h"
#include "xmp_segment.h"

namespace imglib {
namespace {

constexpr int kMarkerSOI = 0xD8;
constexpr int kMarkerAPP1 = 0xE1;
// The writer reads the photo in this mode before it writes.
constexpr int kRewriteMode = READ_META | READ_IMAGE_DATA;

// Exact reads of the head at known positions, never past the end of the
// file; each read is one pread.
class HeadReader {
public:
    HeadReader(int fd, off_t fileSize) : fd_(fd), size_(fileSize) {}

    bool read(off_t at, unsigned char *out, std::size_t n) const noexcept {
        if (at < 0 || at > size_ || static_cast<off_t>(n) > size_ - at) return false;
        while (n > 0) {
            ssize_t got = pread(fd_, out, n, at);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            out += got;
            n -= static_cast<std::size_t>(got);
            at += got;
        }
        return true;
    }
    bool holds(off_t end) const noexcept { return end <= size_; }

private:
    int fd_;
    off_t size_;
};

struct SegmentHead {
    int marker = 0;
    std::size_t payloadSize = 0;
    off_t payloadAt = 0;
};

// The segment at `at` as the writer writes it: one 0xFF, the marker, the
// length. False for anything the writer would write otherwise (fill bytes,
// a missing 0xFF) or the reader refuse (a short length, a cut segment).
bool readSegmentHead(const HeadReader &in, off_t at, SegmentHead *head) {
    unsigned char b[4];
    if (!in.read(at, b, sizeof b) || b[0] != 0xFF || b[1] == 0xFF) return false;
    std::size_t length = static_cast<std::size_t>(b[2]) << 8 | b[3];
    if (length < 2) return false;
    head->marker = b[1];
    head->payloadSize = length - 2;
    head->payloadAt = at + 4;
    return in.holds(head->payloadAt + static_cast<off_t>(head->payloadSize));
}

// The reader's verdict on a segment, from the start of its payload.
Verdict judge(const HeadReader &in, const SegmentHead &head, bool *commentKept, int *heldType) {
    unsigned char prefix[kJudgedPayloadPrefix] = {};
    std::size_t n = 0;
    if (head.marker == kMarkerAPP1) {  // the only marker judged by its payload
        n = std::min(head.payloadSize, kJudgedPayloadPrefix);
        if (!in.read(head.payloadAt, prefix, n)) return Verdict::Drop;
    }
    return judgeSegment(head.marker, prefix, head.payloadSize, kRewriteMode, commentKept, heldType);
}

// Every segment behind the EXIF APP1 up to and including SOS is written
// again exactly as it stands.
bool restOfHeadIsKept(const HeadReader &in, off_t at) {
    bool commentKept = false;
    for (int planned = 0; planned < kMaxPlannedSegments; ++planned) {
        SegmentHead head;
        if (!readSegmentHead(in, at, &head)) return false;
        int heldType = 0;
        switch (judge(in, head, &commentKept, &heldType)) {
        case Verdict::Keep:
            if (replacedByNewExif(heldType)) return false;  // a second EXIF block, dropped
            break;
        case Verdict::StartOfScan:
            return true;
        case Verdict::Drop:
        case Verdict::NoImage:
            return false;
        }
        at = head.payloadAt + static_cast<off_t>(head.payloadSize);
    }
    return false;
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

}  // namespace

ByteRange PatchPlan::span() const noexcept {
    if (changes.empty()) return ByteRange{};
    off_t first = changes.front().offset;
    return ByteRange{first, static_cast<std::size_t>(changes.back().end() - first)};
}

bool planPatch(int fd, off_t fileSize, const unsigned char *newBlock, std::size_t newBlockSize,
               PatchPlan *plan) noexcept {
    *plan = PatchPlan{};
    if (pendingXmpReplacement() != nullptr) {
        return false;  // the XMP segment changes too: no patch of the EXIF block alone
    }
    try {
        HeadReader in(fd, fileSize);
        unsigned char soi[2];
        if (!in.read(0, soi, sizeof soi) || soi[0] != 0xFF || soi[1] != kMarkerSOI) return false;
        // The writer puts its APP1 right behind SOI: the photo's must stand
        // there, be the EXIF block that the writer replaces, and be as long.
        SegmentHead app1;
        if (!readSegmentHead(in, 2, &app1) || app1.marker != kMarkerAPP1 || app1.payloadSize != newBlockSize) {
            return false;
        }
        plan->blockOffset = app1.payloadAt;
        plan->oldBlock.resize(newBlockSize);
        if (!in.read(app1.payloadAt, plan->oldBlock.data(), newBlockSize)) return false;
        bool commentKept = false;
        int heldType = 0;
        Verdict verdict = judgeSegment(app1.marker, plan->oldBlock.data(), newBlockSize, kRewriteMode,
                                       &commentKept, &heldType);
        if (verdict != Verdict::Keep || !replacedByNewExif(heldType)) return false;
        if (!restOfHeadIsKept(in, app1.payloadAt + static_cast<off_t>(newBlockSize))) return false;
        listChanges(plan, newBlock);
        plan->inPlace = true;
        return true;
    } catch (...) {
        *plan = PatchPlan{};  // no memory for the old block or the list
        return false;
    }
}

}  // namespace imglib
