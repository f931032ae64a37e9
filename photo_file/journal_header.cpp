/*
 * Turns a JournalHeader into its fixed 128 bytes and back, and checks what was read. Encoding and
 * decoding share one set of byte offsets, so a change to either needs the same change in the
 * other. Decoding checks only the magic, version and header size; the sizes and the checksum are
 * separate steps that work on the decoded fields and on the raw bytes.
 */
#include "journal_header.h"

#include <cstring>

namespace imglib {
namespace {

const unsigned char kMagic[8] = {'Q', 'V', 'I', 'M', 'G', 'J', 'N', 'L'};
constexpr std::uint32_t kVersion = 2;
// The header's fields that the content checksum covers; the checksum
// itself follows them.
constexpr std::size_t kSummedHeaderBytes = 64;

// Shifts fix the byte order whatever the host's: 0x0102 is stored as 02 01 00 00.
void put32(unsigned char *p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void put64(unsigned char *p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
std::uint32_t get32(const unsigned char *p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
std::uint64_t get64(const unsigned char *p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

void encodeJournalHeader(const JournalHeader &h, unsigned char out[kJournalHeaderBytes]) {
    // Bytes 84 to 87 and 104 to 127 belong to no field but are summed, so they must be zeroed, not
    // left as stack garbage.
    std::memset(out, 0, kJournalHeaderBytes);
    std::memcpy(out, kMagic, sizeof kMagic);
    put32(out + 8, kVersion);
    put32(out + 12, static_cast<std::uint32_t>(kJournalHeaderBytes));
    put64(out + 16, h.inode);
    put64(out + 24, h.oldSize);
    put64(out + 32, h.newSize);
    put32(out + 40, h.oldHeadSize);
    put32(out + 44, h.newHeadSize);
    put64(out + 48, h.oldHeadSum);
    put64(out + 56, h.newHeadSum);
    put64(out + 64, h.contentSum);
    // A time before 1970 survives the unsigned cast: -1 becomes eight 0xFF bytes and decodes to -1
    // again.
    put64(out + 72, static_cast<std::uint64_t>(h.mtimeSeconds));
    put32(out + 80, h.mtimeNanoseconds);
    std::memcpy(out + 88, h.id.data(), kJournalIdBytes);
}

// On false *h is left untouched.
bool decodeJournalHeader(const unsigned char in[kJournalHeaderBytes], JournalHeader *h) {
    if (std::memcmp(in, kMagic, sizeof kMagic) != 0 || get32(in + 8) != kVersion ||
        get32(in + 12) != kJournalHeaderBytes) {
        return false;
    }
    h->inode = get64(in + 16);
    h->oldSize = get64(in + 24);
    h->newSize = get64(in + 32);
    h->oldHeadSize = get32(in + 40);
    h->newHeadSize = get32(in + 44);
    h->oldHeadSum = get64(in + 48);
    h->newHeadSum = get64(in + 56);
    h->contentSum = get64(in + 64);
    h->mtimeSeconds = static_cast<std::int64_t>(get64(in + 72));
    h->mtimeNanoseconds = get32(in + 80);
    std::memcpy(h->id.data(), in + 88, kJournalIdBytes);
    return true;
}

// The header's part of the content checksum: every field but the checksum
// itself, the old time included, so that a torn header restores nothing.
Checksum64 journalHeaderSum(const unsigned char header[kJournalHeaderBytes]) {
    Checksum64 sum;
    sum.add(header, kSummedHeaderBytes);
    // Skips bytes 64 to 71, so the sum is the same before and after the checksum is stored there.
    sum.add(header + 72, kJournalHeaderBytes - 72);
    return sum;
}

std::size_t journalHeadSize(std::uint64_t fileSize) {
    return fileSize < kJournalHeadBytes ? static_cast<std::size_t>(fileSize) : kJournalHeadBytes;
}

// The header's own sizes agree with each other and with the journal's length.
bool journalSizesAgree(const JournalHeader &h, std::uint64_t journalSize) {
    // Comparing newSize first keeps a huge value from wrapping journalSize() round to a match. Old
    // size 100000 and new size 10 give heads of 65536 and 10, and a length of 128 + 65536 + 10 =
    // 65674.
    return h.newSize <= journalSize && h.oldHeadSize == journalHeadSize(h.oldSize) &&
           h.newHeadSize == journalHeadSize(h.newSize) && h.journalSize() == journalSize;
}

}  // namespace imglib
