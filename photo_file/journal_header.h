// The header of a journal (photo_file/journal.h) as it stands in the file.
// A journal, little-endian: a 128-byte header (at 0 the magic "QVIMGJNL",
// 8 the version, 12 the header size, 16 the photo's inode number, 24 and
// 32 the old and new sizes, 40 and 44 the sizes of the old and new heads,
// 48 and 56 their checksums, 64 the content checksum, over the rest of the
// header and everything behind it, 72 and 80 the old modification time, 88
// the rewrite's random id, which the photo's mark carries too),
// then the photo's old head (its first bytes, up to kJournalHeadBytes),
// then the new file.
#ifndef IMAGELIB_PHOTO_FILE_JOURNAL_HEADER_H
#define IMAGELIB_PHOTO_FILE_JOURNAL_HEADER_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "checksum64.h"

namespace imglib {

// How much of the start of both files binds a journal to its photo.
constexpr std::size_t kJournalHeadBytes = 64 * 1024;
constexpr std::size_t kJournalHeaderBytes = 128;
constexpr std::size_t kJournalIdBytes = 16;

using JournalId = std::array<unsigned char, kJournalIdBytes>;

struct JournalHeader {
    std::uint64_t inode = 0;
    std::uint64_t oldSize = 0;
    std::uint64_t newSize = 0;
    std::uint32_t oldHeadSize = 0;
    std::uint32_t newHeadSize = 0;
    std::uint64_t oldHeadSum = 0;
    std::uint64_t newHeadSum = 0;
    std::int64_t mtimeSeconds = 0;
    std::uint32_t mtimeNanoseconds = 0;
    std::uint64_t contentSum = 0;
    JournalId id{};

    // Where the new file starts in the journal, and the journal's length.
    std::uint64_t newBytesOffset() const { return kJournalHeaderBytes + oldHeadSize; }
    std::uint64_t journalSize() const { return newBytesOffset() + newSize; }
};

// The header's bytes (kJournalHeaderBytes of them).
void encodeJournalHeader(const JournalHeader &h, unsigned char out[kJournalHeaderBytes]);

// False when the bytes are not a header of this library's journal.
bool decodeJournalHeader(const unsigned char in[kJournalHeaderBytes], JournalHeader *h);

// The header's part of the content checksum: every field but the checksum
// itself, the old time included, so that a torn header restores nothing.
Checksum64 journalHeaderSum(const unsigned char header[kJournalHeaderBytes]);

// How much of a file of this size a journal holds as its head.
std::size_t journalHeadSize(std::uint64_t fileSize);

// The header's own sizes agree with each other and with the journal's length.
bool journalSizesAgree(const JournalHeader &h, std::uint64_t journalSize);

}  // namespace imglib

#endif  // IMAGELIB_PHOTO_FILE_JOURNAL_HEADER_H
