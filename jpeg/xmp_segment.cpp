#include "xmp_segment.h"

#include <cstring>

namespace imglib {

const unsigned char kXmpNamespace[kXmpNamespaceSize] = {
    'h', 't', 't', 'p', ':', '/', '/', 'n', 's', '.', 'a', 'd', 'o', 'b', 'e',
    '.', 'c', 'o', 'm', '/', 'x', 'a', 'p', '/', '1', '.', '0', '/', '\0'};

namespace {

constexpr int kMarkerSOI = 0xD8;
constexpr int kMarkerSOS = 0xDA;
constexpr int kMarkerEOI = 0xD9;
constexpr int kMarkerAPP1 = 0xE1;

thread_local const std::vector<std::uint8_t> *tPending = nullptr;

bool standalone(int marker) { return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7); }

// The next marker code: fill bytes 0xFF skipped; -1 at the end or on a byte
// that starts no marker.
int nextMarker(std::FILE *in) {
    int c = std::fgetc(in);
    if (c != 0xFF) return -1;
    while ((c = std::fgetc(in)) == 0xFF) {
    }
    return c == EOF ? -1 : c;
}

}  // namespace

bool isMainXmpPayload(const unsigned char *payload, std::size_t size) noexcept {
    return size >= kXmpNamespaceSize && std::memcmp(payload, kXmpNamespace, kXmpNamespaceSize) == 0;
}

bool readMainXmp(std::FILE *in, std::vector<std::uint8_t> *packet) {
    if (std::fseek(in, 0, SEEK_SET) != 0 || std::fgetc(in) != 0xFF || std::fgetc(in) != kMarkerSOI) {
        return false;
    }
    for (;;) {
        int marker = nextMarker(in);
        if (marker < 0 || marker == kMarkerSOS || marker == kMarkerEOI) return false;
        if (standalone(marker)) continue;
        int hi = std::fgetc(in), lo = std::fgetc(in);
        if (hi == EOF || lo == EOF) return false;
        std::size_t length = static_cast<std::size_t>((hi << 8) | lo);
        if (length < 2) return false;
        std::size_t payload = length - 2;
        if (marker == kMarkerAPP1 && payload >= kXmpNamespaceSize) {
            unsigned char head[kXmpNamespaceSize];
            if (std::fread(head, 1, sizeof head, in) != sizeof head) return false;
            std::size_t rest = payload - kXmpNamespaceSize;
            if (isMainXmpPayload(head, sizeof head)) {
                packet->assign(rest, 0);
                return rest == 0 || std::fread(packet->data(), 1, rest, in) == rest;
            }
            payload = rest;
        }
        if (std::fseek(in, static_cast<long>(payload), SEEK_CUR) != 0) return false;
    }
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
