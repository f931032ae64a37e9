// SHA-256 against the published vectors and against sha256sum: the
// padding at every block boundary, pieces of any size, and whole files read
// in chunks.
#include <gtest/gtest.h>

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>

#include "sha256.h"
#include "test_files.h"

namespace {

// Hashes text in a single add, so other tests can use it as the digest expected for bytes they
// hold in memory.
std::string hexOf(const std::string &text) {
    imglib::Sha256 sum;
    sum.add(text.data(), text.size());
    return imglib::sha256Hex(sum.finish());
}

// The digest as the system's sha256sum prints it, "" when it cannot run.
std::string sha256sumOf(const std::string &path) {
    // A stream from popen must be closed with pclose, which also waits for the child. unique_ptr
    // skips the deleter on null, so a failed popen closes nothing.
    struct Closer {
        void operator()(FILE *f) const { pclose(f); }
    };
    // The single quotes keep spaces in the path from splitting the argument, so path itself must
    // hold no single quote.
    std::unique_ptr<FILE, Closer> pipe(popen(("sha256sum '" + path + "'").c_str(), "r"));
    if (!pipe) return "";
    char line[256] = {};
    if (fgets(line, sizeof line, pipe.get()) == nullptr) return "";
    // The digest leads the line, 32 bytes as 64 hex digits, so a long path cut off by fgets does
    // no harm.
    return std::string(line).substr(0, 64);
}

// Uses EXPECT because ASSERT cannot return from a function with a value. "<failed>" matches
// neither a hex digest nor the "" of sha256sumOf, so two failures never compare equal.
std::string fileDigest(const std::string &path, std::uint64_t size) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    std::array<unsigned char, 32> digest{};
    bool ok = imglib::sha256OfFile(fd, size, &digest);
    close(fd);
    return ok ? imglib::sha256Hex(digest) : "<failed>";
}

TEST(Sha256, PublishedVectors) {
    EXPECT_EQ(hexOf(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hexOf("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hexOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(Sha256, AMillionAsInUnevenPiecesAndTheObjectStartsOverAfterFinish) {
    const std::string as(1000, 'a');
    imglib::Sha256 sum;
    std::size_t fed = 0;
    // Pieces of 1, 2, ... 127 bytes, wrapping: every offset inside a block.
    for (std::size_t piece = 1; fed < 1000000; piece = piece % 127 + 1) {
        // Cuts the last piece so that exactly 1,000,000 bytes go in: 123 rounds of 8,128 bytes
        // make 999,744, pieces 1 to 22 add 253, and the piece of 23 is cut to 3.
        std::size_t n = std::min(piece, static_cast<std::size_t>(1000000 - fed));
        sum.add(as.data(), n);
        fed += n;
    }
    EXPECT_EQ(imglib::sha256Hex(sum.finish()),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
    // With nothing added since the last finish, this must be the digest of the empty message:
    // neither buffered bytes nor the length count may survive.
    EXPECT_EQ(imglib::sha256Hex(sum.finish()),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    sum.add("abc", 3);
    EXPECT_EQ(imglib::sha256Hex(sum.finish()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // No bytes, as an empty vector gives them (a null pointer), between
    // others and alone: nothing is read from the pointer.
    sum.add("ab", 2);
    sum.add(nullptr, 0);
    sum.add("c", 1);
    EXPECT_EQ(imglib::sha256Hex(sum.finish()),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    sum.add(nullptr, 0);
    EXPECT_EQ(imglib::sha256Hex(sum.finish()),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// The lengths where the padding spills into a second block, or just fits.
TEST(Sha256, EveryLengthAroundABlockBoundaryAgreesWithSha256sum) {
    TempDir dir;
    // Padding takes at least 9 bytes, 0x80 and an 8-byte length: 55 + 9 = 64 just fills one block,
    // 56 needs a second; 119 and 120 do the same one block later.
    for (std::size_t size : {1u, 55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 127u, 128u, 129u}) {
        std::string text;
        // Gives printable characters from '!' to 'z' that repeat every 90 bytes, not every 64, so
        // neighbouring blocks differ and a skipped or repeated block shows.
        for (std::size_t i = 0; i < size; ++i) text += static_cast<char>('!' + (i * 7) % 90);
        std::string path = dir.file("len" + std::to_string(size));
        writeFile(path, Bytes(text.begin(), text.end()));
        std::string expected = sha256sumOf(path);
        ASSERT_EQ(expected.size(), 64u) << "sha256sum did not run";
        EXPECT_EQ(hexOf(text), expected) << size << " bytes";
        EXPECT_EQ(fileDigest(path, size), expected) << size << " bytes";
    }
}

TEST(Sha256, OfFileAgreesWithSha256sumOverCorpusPhotosAndAcrossChunks) {
    REQUIRE_CORPUS();
    TempDir dir;
    Bytes big;
    for (const std::string &photo : corpusPhotos()) {
        EXPECT_EQ(fileDigest(photo, readFile(photo).size()), sha256sumOf(photo)) << photo;
        Bytes bytes = readFile(photo);
        big.insert(big.end(), bytes.begin(), bytes.end());
    }
    // Over three 1 MiB chunks and a piece of a fourth.
    while (big.size() < (3u << 20) + 17) big.insert(big.end(), big.begin(), big.begin() + 100000);
    // Fixes the size at 3,145,745 bytes whatever the corpus holds, so the last chunk has 17 bytes.
    big.resize((3u << 20) + 17);
    std::string path = dir.file("big");
    writeFile(path, big);
    EXPECT_EQ(fileDigest(path, big.size()), sha256sumOf(path));
}

TEST(Sha256, OfFileCoversOnlyTheSizeAskedAndKeepsTheOffset) {
    TempDir dir;
    std::string path = dir.file("f");
    writeFile(path, Bytes{'a', 'b', 'c', 'd', 'e'});
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Starts away from 0: hashing from the current offset would see "cde" and not "abc", and a
    // moved offset shows in the last check.
    ASSERT_EQ(lseek(fd, 2, SEEK_SET), 2);
    std::array<unsigned char, 32> digest{};
    ASSERT_TRUE(imglib::sha256OfFile(fd, 3, &digest));
    EXPECT_EQ(imglib::sha256Hex(digest), hexOf("abc"));
    ASSERT_TRUE(imglib::sha256OfFile(fd, 0, &digest));
    EXPECT_EQ(imglib::sha256Hex(digest), hexOf(""));
    EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 2);
    close(fd);
}

TEST(Sha256, OfFileFailsWithErrnoOnAShortFileOrABadDescriptor) {
    TempDir dir;
    std::string path = dir.file("f");
    writeFile(path, Bytes{'a', 'b', 'c'});
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::array<unsigned char, 32> digest{};
    // A known pattern, compared at the end, shows that neither failure writes to the digest.
    digest.fill(0x5A);
    // Cleared so that a value left by an earlier call cannot pass for the one expected.
    errno = 0;
    EXPECT_FALSE(imglib::sha256OfFile(fd, 4, &digest));
    // Checked before close, which may change errno. Reaching the end of a file is no error to
    // read, so EIO has to come from sha256OfFile itself.
    EXPECT_EQ(errno, EIO);
    close(fd);

    int writeOnly = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writeOnly, 0);
    errno = 0;
    // The size matches the file here, so only the descriptor's access mode can make this fail.
    EXPECT_FALSE(imglib::sha256OfFile(writeOnly, 3, &digest));
    EXPECT_EQ(errno, EBADF);
    close(writeOnly);
    std::array<unsigned char, 32> untouched{};
    untouched.fill(0x5A);
    EXPECT_EQ(digest, untouched);
}

}  // namespace
