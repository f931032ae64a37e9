#include "journal.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <new>

#include "checksum64.h"
#include "failure_detail.h"
#include "failure_reason.h"
#include "imglib_log.h"
#include "journal_header.h"
#include "folder_sync.h"
#include "journal_folder.h"
#include "photo_writers.h"
#include "positional_io.h"
#include "sha256.h"

namespace imglib {
namespace {

// Copies go through a buffer of this size, aligned to pages in the file.
constexpr std::size_t kCopyChunk = 1u << 20;

struct CopyBuffer {
    std::unique_ptr<unsigned char[]> bytes{new (std::nothrow) unsigned char[kCopyChunk]};
    explicit operator bool() const { return bytes != nullptr; }
};

// Adds size bytes of fd from at to sum, through buffer.
bool sumRange(int fd, std::uint64_t at, std::uint64_t size, Checksum64 *sum, CopyBuffer &buffer) {
    while (size > 0) {
        std::size_t n = size < kCopyChunk ? static_cast<std::size_t>(size) : kCopyChunk;
        if (!preadFully(fd, buffer.bytes.get(), n, static_cast<off_t>(at))) return false;
        sum->add(buffer.bytes.get(), n);
        at += n;
        size -= n;
    }
    return true;
}

// One read of everything behind the header: the journal's content
// checksum over all of it, and the new file's SHA-256 over the part that is
// the new file, so that sealing reads the new file once.
bool sumContent(int fd, const JournalHeader &h, Checksum64 *content, Sha256 *digest, CopyBuffer &buffer) {
    const std::uint64_t end = h.journalSize();
    const std::uint64_t newFrom = h.newBytesOffset();
    for (std::uint64_t at = kJournalHeaderBytes; at < end;) {
        std::size_t n = end - at < kCopyChunk ? static_cast<std::size_t>(end - at) : kCopyChunk;
        if (!preadFully(fd, buffer.bytes.get(), n, static_cast<off_t>(at))) return false;
        content->add(buffer.bytes.get(), n);
        if (at + n > newFrom) {
            std::size_t skip = newFrom > at ? static_cast<std::size_t>(newFrom - at) : 0;
            digest->add(buffer.bytes.get() + skip, n - skip);
        }
        at += n;
    }
    return true;
}

// The journal folder, not the photo, refused: the message says so.
void noteJournalFolderRefusal(const std::string &journal, const char *photoName, int error) {
    if (error != EACCES && error != EPERM && error != EROFS) return;
    try {
        noteFailureDetail("the journal folder " + folderOf(journal) + " refuses the journal of " +
                          (photoName != nullptr ? photoName : "the photo"));
    } catch (...) {
        // No memory for the words: the message names the photo only.
    }
}

void logAndNote(const char *what, const char *photoName, int error) {
    IMGLIB_LOGE("%s for %s: %s", what, photoName != nullptr ? photoName : "(null)", std::strerror(error));
    noteErrnoFailure(error);
}


// The checksums of the header, the old head and the new file all hold.
bool sumsHold(int fd, const unsigned char header[kJournalHeaderBytes], const JournalHeader &h) {
    CopyBuffer buffer;
    if (!buffer) return false;
    Checksum64 content = journalHeaderSum(header);
    Checksum64 oldHead;
    Checksum64 newHead;
    return sumRange(fd, kJournalHeaderBytes, h.oldHeadSize, &oldHead, buffer) &&
           oldHead.value() == h.oldHeadSum &&
           sumRange(fd, h.newBytesOffset(), h.newHeadSize, &newHead, buffer) &&
           newHead.value() == h.newHeadSum &&
           sumRange(fd, kJournalHeaderBytes, h.journalSize() - kJournalHeaderBytes, &content, buffer) &&
           content.value() == h.contentSum;
}

// Whether the journal's writer is still at work: it holds its journal
// locked from creating it until it goes (where the photo's own lock is
// refused, a live rewrite may be writing it right now).
bool beingWritten(int journalFd) {
    int r;
    do {
        r = flock(journalFd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    return r != 0 && errno == EWOULDBLOCK;
}

// Whether the name still leads to the file open at fd.
bool nameLeadsTo(const std::string &path, int fd) {
    struct stat atName;
    struct stat open;
    return lstat(path.c_str(), &atName) == 0 && fstat(fd, &open) == 0 && atName.st_ino == open.st_ino &&
           atName.st_dev == open.st_dev;
}

// Whether the journal open at fd (status st, in the folder open at dirFd)
// is one the photo's writers made: its owner is this caller, root or the
// photo's owner, and nobody else may write the folder, so nobody else can
// have put it there or swapped it since. A user who may only read the photo
// can set no mark; one who may write it can set a mark naming anything,
// so the mark alone never vouches for the journal.
bool trustedJournal(const struct stat &st, int dirFd, const struct stat &photo) {
    return ownedByAWriterOf(st.st_uid, photo) && writableOnlyBy(dirFd, st.st_uid);
}

char hexDigit(unsigned v) { return "0123456789abcdef"[v & 15]; }

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

bool newJournalId(JournalId *id) noexcept {
    std::size_t got = 0;
    while (got < id->size()) {
        ssize_t n = getrandom(id->data() + got, id->size() - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        got += static_cast<std::size_t>(n);
    }
    return true;
}

std::string journalIdHex(const JournalId &id) {
    std::string hex;
    for (unsigned char byte : id) {
        hex += hexDigit(byte >> 4);
        hex += hexDigit(byte);
    }
    return hex;
}

bool journalIdFromHex(const std::string &hex, JournalId *id) {
    if (hex.size() != 2 * id->size()) return false;
    for (std::size_t i = 0; i < id->size(); ++i) {
        int hi = hexValue(hex[2 * i]);
        int lo = hexValue(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        (*id)[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    return true;
}

std::string journalPathFor(const std::string &dir, const JournalId &id) {
    std::string name = journalIdHex(id) + ".imgjournal";
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

JournalWriter::~JournalWriter() {
    if (fd_ && !sealed_) {
        fd_.reset();
        (void)unlink(path_.c_str());
    }
}

bool JournalWriter::begin(const std::string &path, const JournalId &id, int photoFd, const struct stat &photo,
                          const char *photoName) noexcept {
    try {
        path_ = path;
    } catch (...) {
        noteFailure(FailureReason::IoError);
        return false;
    }
    // Never over anything. Readable by this user only: it holds the whole
    // photo, whose own folder may keep it from others.
    fd_.reset(open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd_) {
        int error = errno;
        if (error == EEXIST) {
            IMGLIB_LOGE("Cannot journal the rewrite of %s: %s is taken", photoName, path.c_str());
            noteFailure(FailureReason::IoError);
        } else {
            logAndNote("Cannot create the journal", photoName, error);
            noteJournalFolderRefusal(path, photoName, error);
        }
        return false;
    }
    // Locked for as long as this writer has it, so that an open that finds
    // it unfinished while this writer is at work (where the photo's own lock
    // is refused) leaves it alone. An open that locked it first, finding it
    // empty, removes it before it lets go.
    int locked;
    do {
        locked = flock(fd_.get(), LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    if (locked == 0 && !nameLeadsTo(path, fd_.get())) {
        IMGLIB_LOGE("Cannot journal the rewrite of %s: %s was taken away", photoName, path.c_str());
        noteFailure(FailureReason::IoError);
        fd_.reset();
        return false;
    }
    header_.id = id;
    header_.inode = static_cast<std::uint64_t>(photo.st_ino);
    header_.oldSize = static_cast<std::uint64_t>(photo.st_size);
    header_.oldHeadSize = static_cast<std::uint32_t>(journalHeadSize(header_.oldSize));
    header_.mtimeSeconds = static_cast<std::int64_t>(photo.st_mtim.tv_sec);
    header_.mtimeNanoseconds = static_cast<std::uint32_t>(photo.st_mtim.tv_nsec);
    std::unique_ptr<unsigned char[]> head(new (std::nothrow) unsigned char[kJournalHeadBytes]);
    unsigned char header[kJournalHeaderBytes];
    // Not valid yet: its content checksum is 0 and its new size too.
    encodeJournalHeader(header_, header);
    if (!head || !preadFully(photoFd, head.get(), header_.oldHeadSize, 0)) {
        logAndNote("Cannot read the photo's head", photoName, head ? errno : ENOMEM);
        return false;
    }
    header_.oldHeadSum = checksum64(head.get(), header_.oldHeadSize);
    if (!pwriteFully(fd_.get(), header, sizeof header, 0) ||
        !pwriteFully(fd_.get(), head.get(), header_.oldHeadSize, kJournalHeaderBytes)) {
        logAndNote("Cannot write the journal", photoName, errno);
        return false;
    }
    return true;
}

std::FILE *JournalWriter::openNewBytesStream() noexcept {
    UniqueFd own(fcntl(fd_.get(), F_DUPFD_CLOEXEC, 0));
    if (!own || lseek(own.get(), static_cast<off_t>(header_.newBytesOffset()), SEEK_SET) < 0) {
        return nullptr;
    }
    std::FILE *out = fdopen(own.get(), "wb");
    if (out != nullptr) (void)own.release();
    return out;
}

std::uint64_t JournalWriter::newBytesWritten() const noexcept {
    struct stat st;
    if (fstat(fd_.get(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) < header_.newBytesOffset()) {
        return 0;
    }
    return static_cast<std::uint64_t>(st.st_size) - header_.newBytesOffset();
}

bool JournalWriter::seal(const char *photoName, std::string *digest) noexcept {
    struct stat st;
    if (fstat(fd_.get(), &st) != 0) {
        logAndNote("Cannot seal the journal", photoName, errno);
        return false;
    }
    std::uint64_t written = static_cast<std::uint64_t>(st.st_size);
    if (written < header_.newBytesOffset()) {
        logAndNote("Cannot seal the journal", photoName, EIO);
        return false;
    }
    header_.newSize = written - header_.newBytesOffset();
    header_.newHeadSize = static_cast<std::uint32_t>(journalHeadSize(header_.newSize));
    CopyBuffer buffer;
    Checksum64 newHead;
    if (!buffer || !sumRange(fd_.get(), header_.newBytesOffset(), header_.newHeadSize, &newHead, buffer)) {
        logAndNote("Cannot seal the journal", photoName, buffer ? errno : ENOMEM);
        return false;
    }
    header_.newHeadSum = newHead.value();
    unsigned char header[kJournalHeaderBytes];
    encodeJournalHeader(header_, header);
    Checksum64 content = journalHeaderSum(header);
    Sha256 newDigest;
    if (!sumContent(fd_.get(), header_, &content, &newDigest, buffer)) {
        logAndNote("Cannot seal the journal", photoName, errno);
        return false;
    }
    header_.contentSum = content.value();
    encodeJournalHeader(header_, header);
    try {
        *digest = sha256Hex(newDigest.finish());
    } catch (...) {
        logAndNote("Cannot seal the journal", photoName, ENOMEM);
        return false;
    }
    // One write inside one sector: it lands whole or not at all.
    if (!pwriteFully(fd_.get(), header, sizeof header, 0) || fsync(fd_.get()) != 0) {
        logAndNote("Cannot write the journal", photoName, errno);
        return false;
    }
    // The journal's name must be durable before the photo changes: a photo
    // half copied and no journal to finish it would be lost.
    if (!syncFolderOf(path_)) {
        logAndNote("Cannot sync the journal's folder", photoName, errno);
        return false;
    }
    sealed_ = true;
    return true;
}

FoundJournal examineJournal(const std::string &path, const JournalId &id, const struct stat &photo) noexcept {
    FoundJournal found;
    std::string folder;
    std::string base;
    try {
        folder = folderOf(path);
        base = path.substr(path.find_last_of('/') + 1);
    } catch (...) {
        found.verdict = JournalVerdict::Unreadable;
        return found;
    }
    UniqueFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) {
        found.verdict = errno == ENOENT || errno == ENOTDIR ? JournalVerdict::Missing : JournalVerdict::Unreadable;
        return found;
    }
    // The name inside the folder that was checked, never a link planted there.
    UniqueFd fd(openat(dir.get(), base.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) {
        found.verdict = errno == ENOENT || errno == ELOOP ? JournalVerdict::Missing : JournalVerdict::Unreadable;
        // Whose it is shows without reading it: a journal this caller may
        // not read is still told apart from one the photo's writers did
        // not make.
        struct stat st;
        if (found.verdict == JournalVerdict::Unreadable &&
            fstatat(dir.get(), base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            found.owner = st.st_uid;
            found.ownerKnown = true;
            if (!S_ISREG(st.st_mode)) found.verdict = JournalVerdict::Missing;
            else if (!trustedJournal(st, dir.get(), photo)) found.verdict = JournalVerdict::Untrusted;
        }
        return found;
    }
    struct stat st;
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return found;
    found.owner = st.st_uid;
    found.ownerKnown = true;
    found.device = st.st_dev;
    found.inode = st.st_ino;
    try {
        found.name = base;
    } catch (...) {
        found.verdict = JournalVerdict::Unreadable;
        return found;
    }
    found.folder = std::move(dir);
    if (!trustedJournal(st, found.folder.get(), photo)) {
        found.verdict = JournalVerdict::Untrusted;
        return found;
    }
    unsigned char header[kJournalHeaderBytes];
    bool headed = st.st_size >= static_cast<off_t>(kJournalHeaderBytes) &&
                  preadFully(fd.get(), header, sizeof header, 0) && decodeJournalHeader(header, &found.header);
    // A mark can name any file its writer likes: only a file with this
    // rewrite's own name, or whose header carries its id, is its journal.
    // Anything else (a file of the user's) is never read as one, nor removed.
    if (!headed && base != journalIdHex(id) + ".imgjournal") {
        found.verdict = JournalVerdict::Untrusted;
        return found;
    }
    found.verdict = JournalVerdict::Unfinished;
    if (!headed) {
        // Killed before its header was written: it holds nothing yet; or
        // its writer, which locks it until it goes, is still at work.
        if (beingWritten(fd.get())) found.verdict = JournalVerdict::BeingWritten;
        found.fd = std::move(fd);
        return found;
    }
    if (found.header.id != id) {
        found.verdict = JournalVerdict::Untrusted;
        return found;
    }
    if (journalSizesAgree(found.header, static_cast<std::uint64_t>(st.st_size)) &&
        sumsHold(fd.get(), header, found.header)) {
        found.verdict = JournalVerdict::Complete;
    } else if (beingWritten(fd.get())) {
        found.verdict = JournalVerdict::BeingWritten;
    }
    found.fd = std::move(fd);
    return found;
}

bool reservePhotoRoom(int photoFd, std::uint64_t oldSize, std::uint64_t newSize,
                      const char *photoName) noexcept {
    if (newSize <= oldSize) return true;
    int r;
    do {
        r = fallocate(photoFd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(oldSize),
                      static_cast<off_t>(newSize - oldSize));
    } while (r != 0 && errno == EINTR);
    if (r == 0 || errno == EOPNOTSUPP || errno == ENOSYS) return true;
    logAndNote("No room for the new file", photoName, errno);
    return false;
}

bool applyJournal(int journalFd, const JournalHeader &header, int photoFd, const char *photoName) noexcept {
    CopyBuffer buffer;
    if (!buffer) {
        logAndNote("Cannot finish the rewrite from its journal", photoName, ENOMEM);
        return false;
    }
    std::uint64_t from = header.newBytesOffset();
    for (std::uint64_t at = 0; at < header.newSize;) {
        std::uint64_t left = header.newSize - at;
        std::size_t n = left < kCopyChunk ? static_cast<std::size_t>(left) : kCopyChunk;
        if (!preadFully(journalFd, buffer.bytes.get(), n, static_cast<off_t>(from + at)) ||
            !pwriteFully(photoFd, buffer.bytes.get(), n, static_cast<off_t>(at))) {
            logAndNote("Cannot finish the rewrite from its journal", photoName, errno);
            return false;
        }
        at += n;
    }
    struct timespec times[2];
    times[0].tv_sec = static_cast<time_t>(header.mtimeSeconds);
    times[0].tv_nsec = static_cast<long>(header.mtimeNanoseconds);
    times[1] = times[0];
    if (ftruncate(photoFd, static_cast<off_t>(header.newSize)) != 0) {
        logAndNote("Cannot finish the rewrite from its journal", photoName, errno);
        return false;
    }
    // Where the time cannot be set the photo keeps the time of the copy.
    (void)futimens(photoFd, times);
    if (fsync(photoFd) != 0) {
        logAndNote("Cannot finish the rewrite from its journal", photoName, errno);
        return false;
    }
    return true;
}

bool removeFoundJournal(const FoundJournal &found) noexcept {
    if (!found.folder || found.name.empty()) return false;
    struct stat st;
    if (fstatat(found.folder.get(), found.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
    // Only its owner may write the folder (it was trusted): the name still
    // leads to the file examined unless that owner moved it.
    if (st.st_dev != found.device || st.st_ino != found.inode) return false;
    if (unlinkat(found.folder.get(), found.name.c_str(), 0) != 0 && errno != ENOENT) return false;
    (void)fsync(found.folder.get());
    return true;
}

bool removeJournal(const std::string &path) noexcept {
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        return false;
    }
    (void)syncFolderOf(path);  // the name is gone all the same
    return true;
}

}  // namespace imglib
