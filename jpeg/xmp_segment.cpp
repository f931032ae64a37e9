#include "xmp_segment.h"

#include <climits>
#include <cstring>

namespace imglib {

const unsigned char kXmpNamespace[kXmpNamespaceSize] = {
    'h', 't', 't', 'p', ':', '/', '/', 'n', 's', '.', 'a', 'd', 'o', 'b', 'e',
    '.', 'c', 'o', 'm', '/', 'x', 'a', 'p', '/', '1', '.', '0', '/', '\0'};

namespace {

constexpr int kMarkerAPP1 = 0xE1;

thread_local const std::vector<std::uint8_t> *tPending = nullptr;

// The bytes of a stdio stream at positions, sought only where the walk
// does not read on from where it stands.
class StreamBytes {
public:
    explicit StreamBytes(std::FILE *in) noexcept : in_(in) {}

    int byteAt(std::uint64_t pos) {
        if (!moveTo(pos)) return -1;
        const int c = std::fgetc(in_);
        if (c == EOF) {
            at_ = kUnknown;
            return -1;
        }
        at_ = pos + 1;
        return c;
    }

    bool copy(std::uint64_t pos, std::size_t n, std::uint8_t *to) {
        if (!moveTo(pos)) return false;
        at_ = kUnknown;
        return std::fread(to, 1, n, in_) == n;
    }

private:
    static constexpr std::uint64_t kUnknown = ~std::uint64_t{0};

    bool moveTo(std::uint64_t pos) {
        if (pos == at_) return true;
        // Positions past what a long holds are past the end of any photo
        // this walk reads (a head ends within a few megabytes).
        if (pos > static_cast<std::uint64_t>(LONG_MAX) || std::fseek(in_, static_cast<long>(pos), SEEK_SET) != 0) {
            at_ = kUnknown;
            return false;
        }
        at_ = pos;
        return true;
    }

    std::FILE *in_;
    std::uint64_t at_ = kUnknown;
};

}  // namespace

bool isMainXmpPayload(const unsigned char *payload, std::size_t size) noexcept {
    return size >= kXmpNamespaceSize && std::memcmp(payload, kXmpNamespace, kXmpNamespaceSize) == 0;
}

bool readMainXmp(std::FILE *in, std::vector<std::uint8_t> *packet) {
    StreamBytes bytes(in);
    return walkToMainXmp(bytes, packet);
}

XmpReplacement::XmpReplacement(const std::vector<std::uint8_t> *packet) noexcept : previous_(tPending) {
    tPending = packet;
}

XmpReplacement::~XmpReplacement() { tPending = previous_; }

const std::vector<std::uint8_t> *pendingXmpReplacement() noexcept { return tPending; }

bool writeXmpSegment(std::FILE *out, const std::vector<std::uint8_t> &packet) {
    std::size_t length = 2 + kXmpNamespaceSize + packet.size();
    if (packet.size() > kMaxXmpPacket) return false;
    const unsigned char head[4] = {0xFF, static_cast<unsigned char>(kMarkerAPP1),
                                   static_cast<unsigned char>(length >> 8),
                                   static_cast<unsigned char>(length & 0xFF)};
    return std::fwrite(head, 1, sizeof head, out) == sizeof head &&
           std::fwrite(kXmpNamespace, 1, kXmpNamespaceSize, out) == kXmpNamespaceSize &&
           (packet.empty() || std::fwrite(packet.data(), 1, packet.size(), out) == packet.size());
}

}  // namespace imglib
