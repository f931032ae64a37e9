#include "journal.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/falloc.h>
#include <sys/file.h>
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
#include "positional_io.h"

namespace imglib {
namespace {

// Copies go through a buffer of this size, aligned to pages in the file.
constexpr std::size_t kCopyChunk = 1u << 20;
constexpr std::size_t kSector = 512;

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

void syncFolder(const std::string &dir) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)fsync(fd);
        close(fd);
    }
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


// True when every 512-byte sector of the photo's head holds the old file's
// bytes or the new file's: what a photo can hold at any moment of its
// journal's copy, as each sector is written whole. A new file that ends
// inside the head leaves the sector where it ends with its last bytes and
// then the old file's, until the photo is cut.
bool headIsOldOrNew(const unsigned char *photo, std::size_t photoHead, const unsigned char *oldHead,
                    std::size_t oldHeadSize, const unsigned char *newHead, std::size_t newHeadSize) {
    for (std::size_t at = 0; at < photoHead; at += kSector) {
        std::size_t n = photoHead - at < kSector ? photoHead - at : kSector;
        bool old = at + n <= oldHeadSize && std::memcmp(photo + at, oldHead + at, n) == 0;
        bool now = at + n <= newHeadSize && std::memcmp(photo + at, newHead + at, n) == 0;
        if (!now && at < newHeadSize && at + n > newHeadSize && at + n <= oldHeadSize) {
            std::size_t fromNew = newHeadSize - at;
            now = std::memcmp(photo + at, newHead + at, fromNew) == 0 &&
                  std::memcmp(photo + newHeadSize, oldHead + newHeadSize, n - fromNew) == 0;
        }
        if (!old && !now) return false;
    }
    return true;
}

// A complete journal describes this photo when the photo's length lies
// between the old and the new length and its head is made of their heads.
bool boundToPhoto(int journalFd, const JournalHeader &h, int photoFd, const struct stat &photo) {
    std::uint64_t size = static_cast<std::uint64_t>(photo.st_size);
    std::uint64_t low = h.oldSize < h.newSize ? h.oldSize : h.newSize;
    std::uint64_t high = h.oldSize < h.newSize ? h.newSize : h.oldSize;
    if (size < low || size > high) return false;
    std::unique_ptr<unsigned char[]> heads(new (std::nothrow) unsigned char[3 * kJournalHeadBytes]);
    if (!heads) return false;
    unsigned char *oldHead = heads.get();
    unsigned char *newHead = oldHead + kJournalHeadBytes;
    unsigned char *photoHead = newHead + kJournalHeadBytes;
    std::size_t photoHeadSize = journalHeadSize(size);
    return preadFully(journalFd, oldHead, h.oldHeadSize, kJournalHeaderBytes) &&
           preadFully(journalFd, newHead, h.newHeadSize, static_cast<off_t>(h.newBytesOffset())) &&
           preadFully(photoFd, photoHead, photoHeadSize, 0) &&
           headIsOldOrNew(photoHead, photoHeadSize, oldHead, h.oldHeadSize, newHead, h.newHeadSize);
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
// locked from creating it until it goes. Journals are named by inode number
// only, so this may be the journal of a photo on another file system,
// written right now under that photo's lock, not this one's.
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

// Whether the journal's owner is one who may write the photo: this user,
// the photo's owner, root, or anyone the photo's mode lets write it.
bool madeByAWriterOf(const struct stat &journal, const struct stat &photo) {
    return journal.st_uid == geteuid() || journal.st_uid == photo.st_uid || journal.st_uid == 0 ||
           (photo.st_mode & S_IWOTH) != 0 || ((photo.st_mode & S_IWGRP) != 0 && journal.st_gid == photo.st_gid);
}

}  // namespace

std::string journalPathFor(const std::string &dir, ino_t inode) {
    std::string name = ".imglib-" + std::to_string(static_cast<unsigned long long>(inode)) + ".journal";
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string folderOf(const std::string &path) {
    std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

JournalWriter::~JournalWriter() {
    if (fd_ && !sealed_) {
        fd_.reset();
        (void)unlink(path_.c_str());
    }
}

bool JournalWriter::begin(const std::string &path, int photoFd, const struct stat &photo,
                          const char *photoName) noexcept {
    try {
        path_ = path;
    } catch (...) {
        noteFailure(FailureReason::IoError);
        return false;
    }
    // Never over anything: a journal of another photo, or a file of the
    // user's, may stand at the name.
    // Readable by whoever may read the photo, so that every reader of the
    // photo can tell what the journal holds.
    fd_.reset(open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, photo.st_mode & 0666));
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
    // Locked for as long as this writer has it, so that the open of another
    // photo with the same inode number leaves it alone. An open that locked
    // it first, finding it empty, removes it before it lets go.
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

bool JournalWriter::seal(const char *photoName) noexcept {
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
    if (!sumRange(fd_.get(), kJournalHeaderBytes, written - kJournalHeaderBytes, &content, buffer)) {
        logAndNote("Cannot seal the journal", photoName, errno);
        return false;
    }
    header_.contentSum = content.value();
    encodeJournalHeader(header_, header);
    // One write inside one sector: it lands whole or not at all.
    if (!pwriteFully(fd_.get(), header, sizeof header, 0) || fsync(fd_.get()) != 0) {
        logAndNote("Cannot write the journal", photoName, errno);
        return false;
    }
    // The journal's name must be durable before the photo changes: a photo
    // half copied and no journal to finish it would be lost.
    int dir = open(folderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool synced = dir >= 0 && (fsync(dir) == 0 || errno == EINVAL);
    int error = errno;
    if (dir >= 0) close(dir);
    if (!synced) {
        logAndNote("Cannot sync the journal's folder", photoName, error);
        return false;
    }
    sealed_ = true;
    return true;
}

FoundJournal examineJournal(const std::string &path, int photoFd, const struct stat &photo) noexcept {
    FoundJournal found;
    UniqueFd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat st;
    if (!fd) {
        // A link planted at the name is not followed, and is not ours.
        found.verdict = errno == ENOENT ? JournalVerdict::Absent
                        : errno == ELOOP ? JournalVerdict::NotOurs
                                         : JournalVerdict::Unreadable;
        return found;
    }
    found.verdict = JournalVerdict::NotOurs;
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return found;
    // A journal folder may be open to every user: what another user, who
    // may not write the photo, put at the name is never copied into it nor
    // removed. Only a journal of someone who may write the photo is taken;
    // for anything else this caller cannot tell.
    if (!madeByAWriterOf(st, photo)) {
        found.verdict = JournalVerdict::Unreadable;
        return found;
    }
    if (st.st_size == 0) {
        // What a rewrite killed between creating its journal and writing
        // the journal's header leaves: it holds nothing.
        if (beingWritten(fd.get())) {
            found.verdict = JournalVerdict::OtherPhoto;
            return found;
        }
        found.verdict = JournalVerdict::Unfinished;
        found.fd = std::move(fd);
        return found;
    }
    unsigned char header[kJournalHeaderBytes];
    if (!preadFully(fd.get(), header, sizeof header, 0) || !decodeJournalHeader(header, &found.header)) {
        return found;
    }
    if (found.header.inode != static_cast<std::uint64_t>(photo.st_ino)) {
        found.verdict = JournalVerdict::OtherPhoto;
        return found;
    }
    if (!journalSizesAgree(found.header, static_cast<std::uint64_t>(st.st_size)) ||
        !sumsHold(fd.get(), header, found.header)) {
        if (beingWritten(fd.get())) {
            found.verdict = JournalVerdict::OtherPhoto;
            return found;
        }
        found.verdict = JournalVerdict::Unfinished;
    } else {
        found.verdict = boundToPhoto(fd.get(), found.header, photoFd, photo) ? JournalVerdict::Complete
                                                                             : JournalVerdict::OtherPhoto;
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

bool removeJournal(const std::string &path) noexcept {
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        return false;
    }
    try {
        syncFolder(folderOf(path));
    } catch (...) {
    }
    return true;
}

}  // namespace imglib
