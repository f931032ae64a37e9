// The journal of a rewrite into the photo's own file, through a power loss
// on paper: each state that the photo, its pending-edit mark and the
// journal the mark names can be left in is made here directly (the journal
// with the module's own writer, then cut or moved; the mark with the
// module's own encoding), and the next open of the photo (read or modify,
// by path or through a descriptor) must give the complete old photo or the
// complete new one, leaving no journal of its rewrite and no mark behind,
// or fail with the reason logged: it never reads a photo that may be a mix.
// What the mark names that is no journal of this rewrite is never applied
// and never removed.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <libexif/exif-utils.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "child_process.h"
#include "descriptor_rewrite.h"
#include "exif_handle.h"
#include "photo_opens.h"
#include "failure_reason.h"
#include "fake_jni.h"
#include "journal.h"
#include "journal_folder.h"
#include "journal_mark.h"
#include "jpeg_fixture.h"
#include "jpeg_layer.h"
#include "libc_hooks.h"
#include "log_capture.h"
#include "photo_descriptor.h"
#include "sha256.h"
#include "test_files.h"

namespace {

using imglib::FailureReason;
using imglib::JournalId;
using imglib::MarkState;

const int kOrientationTag = 0x0112;
const struct timespec kOldTime = {1300000000, 5000};
const int kNoHandle = -100;

Bytes subrange(const Bytes &b, std::size_t from, std::size_t to) {
    return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(to));
}

// A photo with Orientation orientation and image data of its own, with
// an APP2 of padding bytes after its EXIF block (none for 0).
Bytes photoBytes(int orientation, std::size_t padding, std::size_t imageBytes = 200000) {
    imglib::ExifDataPtr exif = newExifData(EXIF_BYTE_ORDER_MOTOROLA);
    ExifEntry *e = addEntry(exif.get(), EXIF_IFD_0, EXIF_TAG_ORIENTATION);
    exif_set_short(e->data, EXIF_BYTE_ORDER_MOTOROLA, static_cast<ExifShort>(orientation));
    Bytes head = jpeg({segment(0xE1, exifBlock(exif.get()))});
    if (padding > 0) head = concat({head, segment(0xE2, payload("ICC_PROFILE", padding))});
    return concat({head, segment(0xDB, payload("", 65)), segment(0xC0, payload("", 11)), sosSegment(),
                   payload("", imageBytes), Bytes{0xFF, 0xD9}});
}

// The old photo (Orientation 1) and the new one (6) of a rewrite.
struct PhotoPair {
    const char *what;
    Bytes oldPhoto, newPhoto;
};

std::vector<PhotoPair> photoPairs() {
    return {
        {"a longer new file", photoBytes(1, 0), photoBytes(6, 30000)},
        {"a shorter new file", photoBytes(1, 30000), photoBytes(6, 0)},
        // Both inside the journal's head, the new one ending inside a sector.
        {"a small photo made smaller", photoBytes(1, 3000, 2000), photoBytes(6, 0, 2000)},
    };
}

enum class Opener { PathReader, PathEditor, DescriptorReader, DescriptorEditor };
const Opener kOpeners[] = {Opener::PathReader, Opener::PathEditor, Opener::DescriptorReader,
                           Opener::DescriptorEditor};
const char *nameOf(Opener o) {
    switch (o) {
    case Opener::PathReader: return "read by path";
    case Opener::PathEditor: return "modify by path";
    case Opener::DescriptorReader: return "read through a descriptor";
    case Opener::DescriptorEditor: return "modify through a descriptor";
    }
    return "?";
}

std::string markText(const std::string &photo) {
    char value[8192];
    ssize_t n = getxattr(photo.c_str(), imglib::kJournalMarkName, value, sizeof value);
    return n < 0 ? std::string("<none>") : std::string(value, static_cast<std::size_t>(n));
}

void setMarkText(const std::string &photo, const std::string &text) {
    ASSERT_EQ(setxattr(photo.c_str(), imglib::kJournalMarkName, text.data(), text.size(), 0), 0);
}

// What stands at a name: its bytes, or that nothing does.
std::string atName(const std::string &path) {
    if (!fileExists(path)) return "<nothing>";
    Bytes b = readFile(path);
    return std::string(b.begin(), b.end());
}

class JournalStates : public ::testing::Test {
public:
    FakeJni jni;
    TempDir dir;
    std::string journals = dir.file("journals");      // this user's journal folder
    std::string openFolder = dir.file("shared");      // a folder every user may write
    std::string path = dir.file("photo.jpg");
    Bytes oldPhoto, newPhoto;
    JournalId id{};  // the interrupted rewrite's

    void SetUp() override {
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
        ASSERT_EQ(mkdir(journals.c_str(), 0700), 0);
        ASSERT_EQ(mkdir(openFolder.c_str(), 0700), 0);
        ASSERT_EQ(chmod(openFolder.c_str(), 01777), 0);
        imglib::setJournalFolder(journals);
        ASSERT_TRUE(imglib::newJournalId(&id));
    }

    void TearDown() override { imglib::setJournalFolder(""); }

    void photos(const PhotoPair &pair) {
        oldPhoto = pair.oldPhoto;
        newPhoto = pair.newPhoto;
        putPhoto(oldPhoto);
    }

    void photos(bool grows) { photos(photoPairs()[grows ? 0 : 1]); }

    // Writes bytes into the photo's own file (same inode) with the old time.
    void putPhoto(const Bytes &bytes) {
        writeFile(path, bytes);
        struct timespec times[2] = {kOldTime, kOldTime};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    // The photo's old bytes with the first `copied` bytes of the new file
    // over them: where a copy into the photo stopped.
    Bytes copiedUpTo(std::size_t copied) const {
        std::size_t n = std::min(copied, newPhoto.size());
        Bytes out = subrange(newPhoto, 0, n);
        if (oldPhoto.size() > n) out = concat({out, subrange(oldPhoto, n, oldPhoto.size())});
        return out;
    }

    std::string journalIn(const std::string &folder, const JournalId &of) const {
        return imglib::journalPathFor(folder, of);
    }
    std::string journalIn(const std::string &folder) const { return journalIn(folder, id); }

    // A journal at `at` of the rewrite `of` of the photo (as it is now) into
    // `into`, written with the module's own writer; sealed, or as it stands
    // when its writer dies before the seal.
    void writeJournal(const std::string &at, const JournalId &of, bool seal = true, const Bytes *into = nullptr) {
        const Bytes &bytes = into != nullptr ? *into : newPhoto;
        int fd = open(path.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        struct stat st {};
        ASSERT_EQ(fstat(fd, &st), 0);
        Bytes unsealed;
        {
            imglib::JournalWriter writer;
            ASSERT_TRUE(writer.begin(at, of, fd, st, "photo"));
            std::FILE *out = writer.openNewBytesStream();
            ASSERT_NE(out, nullptr);
            ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out), bytes.size());
            ASSERT_EQ(std::fclose(out), 0);
            std::string digest;
            if (seal) {
                ASSERT_TRUE(writer.seal("photo", &digest));
            } else {
                unsealed = readFile(at);  // what stands at the name if the process dies now
            }
        }
        // The writer removes what it did not seal as it goes: put it back.
        if (!seal) {
            writeFile(at, unsealed);
            ASSERT_EQ(chmod(at.c_str(), 0600), 0);
        }
        close(fd);
    }
    void writeJournal(const std::string &at, bool seal = true) { writeJournal(at, id, seal); }

    // The new file's digest, as the library computes it.
    std::string digestOf(const Bytes &bytes) {
        std::string scratch = dir.file("digest.scratch");
        writeFile(scratch, bytes);
        int fd = open(scratch.c_str(), O_RDONLY);
        std::array<unsigned char, 32> digest{};
        bool ok = fd >= 0 && imglib::sha256OfFile(fd, bytes.size(), &digest);
        if (fd >= 0) close(fd);
        unlink(scratch.c_str());
        EXPECT_TRUE(ok) << "no digest";
        return imglib::sha256Hex(digest);
    }

    // The mark of the rewrite `of` (this one by default) into newPhoto, in
    // state, naming journal.
    std::string markFor(MarkState state, const std::string &journal) { return markFor(state, journal, id); }
    std::string markFor(MarkState state, const std::string &journal, const JournalId &of) {
        imglib::PendingMark mark;
        mark.state = state;
        mark.id = of;
        mark.writer = geteuid();
        if (state != MarkState::Begun) {
            mark.newSize = newPhoto.size();
            mark.digest = digestOf(newPhoto);
        }
        mark.journal = journal;
        return imglib::encodePendingMark(mark);
    }

    // Opens the photo as o does and gives the Orientation the handle sees,
    // or kNoHandle; *name: the name the library gives the photo.
    int openAndRead(Opener o, std::string *name = nullptr, int descriptorFlags = O_RDWR) {
        jint handle = 0;
        int fd = -1;
        switch (o) {
        case Opener::PathReader: handle = readExifDataBegin(jni.env(), nullptr, jni.string(path)); break;
        case Opener::PathEditor: handle = modifyExifDataBegin(jni.env(), nullptr, jni.string(path)); break;
        case Opener::DescriptorReader:
        case Opener::DescriptorEditor:
            fd = open(path.c_str(), descriptorFlags);
            EXPECT_GE(fd, 0);
            handle = o == Opener::DescriptorReader ? imglib::openOnDescriptor(fd, journals, imglib::OpenFor::Reading).handle
                                                   : imglib::openOnDescriptor(fd, journals, imglib::OpenFor::Editing).handle;
            break;
        }
        if (name != nullptr) *name = fd >= 0 ? "descriptor " + std::to_string(fd) : path;
        int orientation = kNoHandle;
        if (handle != 0) {
            orientation = getExifTagInt(jni.env(), nullptr, handle, 0, kOrientationTag);
            EXPECT_EQ(readExifDataEnd(jni.env(), nullptr, handle), 0);
        }
        if (fd >= 0) close(fd);
        return orientation;
    }

    void expectPhotoIs(const Bytes &expected) {
        Bytes now = readFile(path);
        EXPECT_TRUE(now == expected) << "the photo holds " << now.size() << " bytes, not the expected "
                                     << expected.size() << (now == oldPhoto   ? " (it is the old photo)"
                                                            : now == newPhoto ? " (it is the new photo)"
                                                                              : "");
    }

    // Empties the folders a case may have written into, for the next one.
    void clearFolders() {
        for (const std::string &folder : {journals, openFolder}) {
            for (const std::string &name : directoryEntries(folder)) unlink((folder + "/" + name).c_str());
        }
        unlink(path.c_str());
    }

    std::string interruptedBy(const std::string &name, const std::string &journal) const {
        return name + " holds an interrupted rewrite by " + imglib::userName(geteuid()) + " (" + journal + ")";
    }
};

// ---- the states, as a table ----------------------------------------------

// The photo's bytes; false where the state does not arise for this pair.
struct PhotoState {
    const char *what;
    std::function<bool(const JournalStates &, Bytes *)> bytes;
};

const PhotoState kOld = {"the old photo", [](const JournalStates &t, Bytes *b) {
                             *b = t.oldPhoto;
                             return true;
                         }};
const PhotoState kNew = {"the new photo", [](const JournalStates &t, Bytes *b) {
                             *b = t.newPhoto;
                             return true;
                         }};

// A prefix of the copy, short of the new file's end.
PhotoState copiedPrefix(const char *what, std::size_t copied) {
    return {what, [copied](const JournalStates &t, Bytes *b) {
                if (copied >= t.newPhoto.size()) return false;
                *b = t.copiedUpTo(copied);
                return true;
            }};
}

// The new length durable and nothing past the old end landed: zeros there;
// with the first 4 KiB of the new file landed, or not.
PhotoState grownOverZeros(const char *what, bool withNewHead) {
    return {what, [withNewHead](const JournalStates &t, Bytes *b) {
                if (t.newPhoto.size() <= t.oldPhoto.size()) return false;
                *b = withNewHead ? t.copiedUpTo(4096) : t.oldPhoto;
                b->resize(t.newPhoto.size(), 0);
                return true;
            }};
}

// Every state the copy into the photo can leave under a sealed mark.
std::vector<PhotoState> everyCopyState() {
    return {
        kOld,
        copiedPrefix("its first sector copied", 512),
        copiedPrefix("copied up to a page inside the new head's last sectors", 36864),
        copiedPrefix("copied beyond its head", 131072),
        {"sectors of its head landed out of order",
         [](const JournalStates &t, Bytes *b) {
             if (std::min(t.oldPhoto.size(), t.newPhoto.size()) < 40000) return false;
             *b = t.oldPhoto;
             for (std::size_t at : {std::size_t{4096}, std::size_t{9216}, std::size_t{30720}}) {
                 std::copy(t.newPhoto.begin() + static_cast<long>(at), t.newPhoto.begin() + static_cast<long>(at + 512),
                           b->begin() + static_cast<long>(at));
             }
             return true;
         }},
        {"copied, not yet cut to its length",
         [](const JournalStates &t, Bytes *b) {
             if (t.oldPhoto.size() <= t.newPhoto.size()) return false;
             *b = t.copiedUpTo(t.newPhoto.size());
             return true;
         }},
        grownOverZeros("grown, nothing past the old end landed", false),
        grownOverZeros("grown, the new file's first 4 KiB landed and nothing past the old end", true),
        kNew,
    };
}

enum class Kind { Absent, Empty, Unsealed, TailLost, Complete, OtherId, OtherUser, InOpenFolder };

// What the mark names, made for the case; ours: a journal of this rewrite,
// which an open that may write removes once it is done with it.
struct JournalState {
    const char *what;
    Kind kind;
};

const JournalState kJournals[] = {
    {"no journal", Kind::Absent},
    {"a journal created, nothing written", Kind::Empty},
    {"a journal written, never sealed", Kind::Unsealed},
    {"a sealed journal whose tail was lost", Kind::TailLost},
    {"a complete journal", Kind::Complete},
    {"a complete journal of another rewrite (another id)", Kind::OtherId},
    {"a complete journal owned by another user", Kind::OtherUser},
    {"a complete journal in a folder that others may write", Kind::InOpenFolder},
};

bool ours(Kind k) { return k != Kind::OtherId && k != Kind::OtherUser && k != Kind::InOpenFolder; }

// Makes the journal (while the photo still holds its old bytes) and gives
// the name the mark names.
std::string makeJournal(JournalStates &t, Kind kind) {
    std::string at = t.journalIn(kind == Kind::InOpenFolder ? t.openFolder : t.journals);
    switch (kind) {
    case Kind::Absent: break;
    case Kind::Empty:
        writeFile(at, Bytes{});
        EXPECT_EQ(chmod(at.c_str(), 0600), 0);
        break;
    case Kind::Unsealed: t.writeJournal(at, false); break;
    case Kind::TailLost: {
        t.writeJournal(at);
        Bytes journal = readFile(at);
        writeFile(at, subrange(journal, 0, journal.size() - 700));
        break;
    }
    case Kind::Complete:
    case Kind::InOpenFolder: t.writeJournal(at); break;
    case Kind::OtherId: {
        JournalId other{};
        EXPECT_TRUE(imglib::newJournalId(&other));
        t.writeJournal(at, other);
        break;
    }
    case Kind::OtherUser:
        t.writeJournal(at);
        EXPECT_EQ(chown(at.c_str(), nobodyUid(), nogroupGid()), 0);
        break;
    }
    return at;
}

// Why an open that may not build on the photo fails, for each journal a
// sealed mark may name.
struct Refusal {
    std::string line;
    FailureReason reason;
};

Refusal refusalFor(const JournalStates &t, Kind kind, const std::string &name, const std::string &journal) {
    switch (kind) {
    case Kind::Absent: return {t.interruptedBy(name, journal) + ", and that journal is gone", FailureReason::IoError};
    case Kind::Empty:
    case Kind::Unsealed:
    case Kind::TailLost:
        return {t.interruptedBy(name, journal) + ", and that journal is damaged", FailureReason::IoError};
    case Kind::OtherId:
    case Kind::InOpenFolder:
    case Kind::OtherUser:
        return {name + " holds an interrupted rewrite whose journal " + journal + ", owned by " +
                    imglib::userName(kind == Kind::OtherUser ? nobodyUid() : geteuid()) +
                    ", is not one its writers made: it is left alone",
                FailureReason::AccessDenied};
    case Kind::Complete: break;
    }
    return {"", FailureReason::None};
}

enum class Outcome { Old, New, Refused };

enum class MarkKind { None, Begun, Sealed, Copied, Unparseable };

const char *nameOf(MarkKind m) {
    switch (m) {
    case MarkKind::None: return "no mark";
    case MarkKind::Begun: return "mark begun";
    case MarkKind::Sealed: return "mark sealed";
    case MarkKind::Copied: return "mark copied";
    case MarkKind::Unparseable: return "a mark that is none of today's";
    }
    return "?";
}

struct Row {
    MarkKind mark;
    std::vector<PhotoState> photos;
    std::vector<Kind> journals;
    Outcome outcome;
};

const std::vector<Kind> kEveryJournal = {Kind::Absent,   Kind::Empty,    Kind::Unsealed,  Kind::TailLost,
                                         Kind::Complete, Kind::OtherId, Kind::OtherUser, Kind::InOpenFolder};

std::vector<Row> rows() {
    // Where a refusal is checked: before the copy, inside it, and a grown
    // photo whose end never landed.
    const std::vector<PhotoState> mixes = {kOld, copiedPrefix("its first sector copied", 512),
                                           grownOverZeros("grown, the new file's first 4 KiB landed", true)};
    return {
        {MarkKind::None, {kOld}, {Kind::Absent}, Outcome::Old},
        {MarkKind::None, {kNew}, {Kind::Absent}, Outcome::New},
        // The photo was never written while the mark said begun.
        {MarkKind::Begun, {kOld}, kEveryJournal, Outcome::Old},
        {MarkKind::Sealed, everyCopyState(), {Kind::Complete}, Outcome::New},
        {MarkKind::Sealed, mixes,
         {Kind::Absent, Kind::Empty, Kind::Unsealed, Kind::TailLost, Kind::OtherId, Kind::OtherUser,
          Kind::InOpenFolder},
         Outcome::Refused},
        {MarkKind::Copied, {kNew},
         {Kind::Absent, Kind::Complete, Kind::OtherId, Kind::OtherUser, Kind::InOpenFolder},
         Outcome::New},
        // A mark of no version this library reads names nothing: whatever
        // stands at the journal's name stays.
        {MarkKind::Unparseable, {kOld}, {Kind::Absent, Kind::Complete}, Outcome::Old},
        {MarkKind::Unparseable, {kNew}, {Kind::Complete}, Outcome::New},
    };
}

TEST_F(JournalStates, TheNextOpenGivesTheOldOrTheNewPhotoOrFailsWithTheReason) {
    int cases = 0;
    for (const PhotoPair &pair : photoPairs()) {
        for (const Row &row : rows()) {
            for (const PhotoState &photo : row.photos) {
                for (Kind kind : row.journals) {
                    for (Opener opener : kOpeners) {
                        photos(pair);
                        Bytes photoNow;
                        if (!photo.bytes(*this, &photoNow)) continue;
                        const JournalState &journalState = kJournals[static_cast<int>(kind)];
                        SCOPED_TRACE(std::string(pair.what) + "; " + nameOf(row.mark) + "; " + photo.what + "; " +
                                     journalState.what + "; " + nameOf(opener));
                        ++cases;
                        std::string journal = makeJournal(*this, kind);
                        putPhoto(photoNow);
                        std::string mark;
                        switch (row.mark) {
                        case MarkKind::None: break;
                        case MarkKind::Begun: mark = markFor(MarkState::Begun, journal); break;
                        case MarkKind::Sealed: mark = markFor(MarkState::Sealed, journal); break;
                        case MarkKind::Copied: mark = markFor(MarkState::Copied, journal); break;
                        case MarkKind::Unparseable: mark = journal; break;  // an older version's: the path alone
                        }
                        if (!mark.empty()) setMarkText(path, mark);
                        const std::string journalBefore = atName(journal);

                        LogCapture log;
                        std::string name;
                        imglib::clearFailure();  // the old path entry points leave that to their callers
                        int orientation = openAndRead(opener, &name);
                        FailureReason failure = imglib::lastFailure();
                        if (row.outcome == Outcome::Refused) {
                            EXPECT_EQ(orientation, kNoHandle) << "a photo that may be a mix was read";
                            expectPhotoIs(photoNow);
                            EXPECT_EQ(markText(path), mark);
                            EXPECT_EQ(atName(journal), journalBefore) << "the journal was changed";
                            Refusal r = refusalFor(*this, kind, name, journal);
                            EXPECT_TRUE(log.contains(imglibLine(6, r.line))) << ::testing::PrintToString(log.lines());
                            EXPECT_EQ(failure, r.reason);
                        } else {
                            bool isNew = row.outcome == Outcome::New;
                            EXPECT_EQ(orientation, isNew ? 6 : 1);
                            expectPhotoIs(isNew ? newPhoto : oldPhoto);
                            EXPECT_EQ(markText(path), "<none>") << "the mark was left";
                            bool named = row.mark != MarkKind::None && row.mark != MarkKind::Unparseable;
                            if (named && ours(kind)) {
                                EXPECT_FALSE(fileExists(journal)) << "the journal was left";
                            } else {
                                EXPECT_EQ(atName(journal), journalBefore) << "what the mark names was changed";
                            }
                            struct stat st {};
                            ASSERT_EQ(stat(path.c_str(), &st), 0);
                            EXPECT_EQ(st.st_mtim.tv_sec, kOldTime.tv_sec) << "the photo's time moved";
                            const LogLine finished =
                                imglibLine(5, "Finished the interrupted rewrite of " + name + " from its journal");
                            EXPECT_EQ(log.contains(finished), row.mark == MarkKind::Sealed)
                                << ::testing::PrintToString(log.lines());
                            for (const LogLine &l : log.lines()) EXPECT_LT(l.priority, 6) << l;
                        }
                        clearFolders();
                    }
                }
            }
        }
    }
    EXPECT_GT(cases, 300);
}

// A caller who may not write the photo, while a complete journal of it is
// pending, gets no handle and the reason, never half a photo; the journal
// and the mark stay for a caller who may, whose open finishes the rewrite.
TEST_F(JournalStates, ACallerWhoCannotWriteGetsAFailureNotHalfAPhoto) {
    for (Opener opener : kOpeners) {
        SCOPED_TRACE(nameOf(opener));
        photos(true);
        ASSERT_EQ(chmod(path.c_str(), 0644), 0);
        std::string journal = journalIn(journals);
        writeJournal(journal);
        Bytes half = copiedUpTo(65536);
        putPhoto(half);
        const std::string mark = markFor(MarkState::Sealed, journal);
        setMarkText(path, mark);
        const std::string finishOnly = " that only a caller who may write it can finish";
        if (opener == Opener::DescriptorReader || opener == Opener::DescriptorEditor) {
            // A descriptor open for reading only, as root.
            LogCapture log;
            std::string name;
            EXPECT_EQ(openAndRead(opener, &name, O_RDONLY), kNoHandle);
            EXPECT_EQ(imglib::lastFailure(), FailureReason::AccessDenied);
            EXPECT_TRUE(log.contains(imglibLine(6, interruptedBy(name, journal) + finishOnly)))
                << ::testing::PrintToString(log.lines());
        } else {
            // Another user, who cannot enter the journal folder, then one who
            // may read the journal.
            for (bool readable : {false, true}) {
                SCOPED_TRACE(readable ? "the journal readable" : "the journal folder closed");
                ASSERT_EQ(chmod(journals.c_str(), readable ? 0755 : 0700), 0);
                ASSERT_EQ(chmod(journal.c_str(), readable ? 0644 : 0600), 0);
                ChildOutcome outcome = inChild(becomeNobody, [&] { return openAndRead(opener); });
                ASSERT_TRUE(outcome.ran);
                EXPECT_EQ(outcome.result, kNoHandle);
                EXPECT_NE(std::find(outcome.lines.begin(), outcome.lines.end(),
                                    imglibLine(6, interruptedBy(path, journal) + (readable ? finishOnly : ""))),
                          outcome.lines.end())
                    << ::testing::PrintToString(outcome.lines);
            }
            ASSERT_EQ(chmod(journals.c_str(), 0700), 0);
        }
        expectPhotoIs(half);
        EXPECT_EQ(markText(path), mark);
        EXPECT_TRUE(fileExists(journal));
        EXPECT_EQ(openAndRead(opener), 6);
        expectPhotoIs(newPhoto);
        EXPECT_FALSE(fileExists(journal));
        EXPECT_EQ(markText(path), "<none>");
        clearFolders();
    }
}

// A commit finishes a pending rewrite before its own: what it writes is
// its edit of the finished photo, never of the half-copied one.
TEST_F(JournalStates, ACommitFinishesThePendingRewriteFirst) {
    photos(false);
    imglib::ExifDataPtr exif = newExifData(EXIF_BYTE_ORDER_MOTOROLA);
    ExifEntry *e = addEntry(exif.get(), EXIF_IFD_0, EXIF_TAG_ORIENTATION);
    exif_set_short(e->data, EXIF_BYTE_ORDER_MOTOROLA, 8);
    addAscii(exif.get(), EXIF_IFD_0, EXIF_TAG_MODEL, "A model name that makes the block longer");
    // What a commit makes of the new photo when nothing was pending.
    std::string copy = dir.file("copy.jpg");
    writeFile(copy, newPhoto);
    ASSERT_EQ(ModifyExif(copy.c_str(), nullptr, exif.get()), 1);
    const Bytes expected = readFile(copy);
    unlink(copy.c_str());

    for (bool descriptor : {false, true}) {
        SCOPED_TRACE(descriptor ? "through a descriptor" : "by path");
        putPhoto(oldPhoto);
        std::string journal = journalIn(journals);
        writeJournal(journal);
        putPhoto(copiedUpTo(4096));
        setMarkText(path, markFor(MarkState::Sealed, journal));
        if (descriptor) {
            int fd = open(path.c_str(), O_RDWR);
            ASSERT_GE(fd, 0);
            imglib::PhotoDescriptor photo;
            ASSERT_TRUE(photo.adopt(fd));
            EXPECT_EQ(imglib::rewriteThroughDescriptor(photo, journals, exif.get()), 1);
            close(fd);
        } else {
            EXPECT_EQ(ModifyExif(path.c_str(), nullptr, exif.get()), 1);
        }
        expectPhotoIs(expected);
        EXPECT_EQ(directoryEntries(journals), std::vector<std::string>{});
        EXPECT_EQ(markText(path), "<none>");
        clearFolders();
    }
}

// A journal whose writer is still at work (it holds the journal locked):
// an open meanwhile reads the photo, which the mark says was never written,
// and removes neither the journal nor the mark, or the rewrite's copy would
// run with no journal to finish it after a kill.
TEST_F(JournalStates, AJournalBeingWrittenIsLeftAlone) {
    for (Opener opener : kOpeners) {
        SCOPED_TRACE(nameOf(opener));
        photos(true);
        std::string journal = journalIn(journals);
        const std::string mark = markFor(MarkState::Begun, journal);
        setMarkText(path, mark);
        int fd = open(path.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        struct stat st {};
        ASSERT_EQ(fstat(fd, &st), 0);
        {
            imglib::JournalWriter writer;
            ASSERT_TRUE(writer.begin(journal, id, fd, st, "photo"));
            std::FILE *out = writer.openNewBytesStream();
            ASSERT_NE(out, nullptr);
            ASSERT_EQ(std::fwrite(newPhoto.data(), 1, 5000, out), 5000u);
            ASSERT_EQ(std::fflush(out), 0);
            EXPECT_EQ(openAndRead(opener), 1);
            expectPhotoIs(oldPhoto);
            EXPECT_TRUE(fileExists(journal)) << "the journal was removed while being written";
            EXPECT_EQ(markText(path), mark) << "the mark was removed while its journal was being written";
            ASSERT_EQ(std::fwrite(newPhoto.data() + 5000, 1, newPhoto.size() - 5000, out), newPhoto.size() - 5000);
            ASSERT_EQ(std::fclose(out), 0);
            std::string digest;
            EXPECT_TRUE(writer.seal("photo", &digest));
        }
        close(fd);
        // Its writer gone with the mark still begun: the photo was never
        // written, and the next open clears both away.
        EXPECT_EQ(openAndRead(opener), 1);
        expectPhotoIs(oldPhoto);
        EXPECT_FALSE(fileExists(journal));
        EXPECT_EQ(markText(path), "<none>");
        clearFolders();
    }
}

// A user who may write the photo can set a mark naming anything: a complete
// journal forged in that user's own folder, or in a folder everyone may
// write, with another picture as its new file. An open by root (neither the
// forger nor the photo's owner) never copies that in, never removes it,
// and fails with the reason.
TEST_F(JournalStates, AJournalForgedByAnotherUserIsNeverApplied) {
    const Bytes forged = photoBytes(3, 12345);
    std::string forgersFolder = dir.file("nobody's");
    ASSERT_EQ(mkdir(forgersFolder.c_str(), 0700), 0);
    ASSERT_EQ(chown(forgersFolder.c_str(), nobodyUid(), nogroupGid()), 0);
    for (const std::string &folder : {forgersFolder, openFolder}) {
        for (Opener opener : kOpeners) {
            SCOPED_TRACE(folder + "; " + nameOf(opener));
            photos(true);
            ASSERT_EQ(chmod(path.c_str(), 0666), 0);
            std::string journal = journalIn(folder);
            ChildOutcome outcome = inChild(becomeNobody, [&] {
                int fd = open(path.c_str(), O_RDWR);
                if (fd < 0) return 0;
                struct stat st {};
                bool marked = false;
                imglib::PendingMark mark;
                mark.state = MarkState::Sealed;
                mark.id = id;
                mark.writer = geteuid();
                mark.journal = journal;
                if (fstat(fd, &st) == 0) {
                    imglib::JournalWriter writer;
                    std::FILE *out = nullptr;
                    marked = writer.begin(journal, id, fd, st, "photo") &&
                             (out = writer.openNewBytesStream()) != nullptr &&
                             std::fwrite(forged.data(), 1, forged.size(), out) == forged.size() &&
                             std::fclose(out) == 0 && writer.seal("photo", &mark.digest);
                    mark.newSize = forged.size();
                    marked = marked && imglib::writePendingMark(fd, mark);
                }
                close(fd);
                return marked ? 1 : 0;
            });
            ASSERT_TRUE(outcome.ran);
            ASSERT_EQ(outcome.result, 1);
            const std::string planted = atName(journal);
            const std::string mark = markText(path);
            LogCapture log;
            std::string name;
            EXPECT_EQ(openAndRead(opener, &name), kNoHandle);
            EXPECT_EQ(imglib::lastFailure(), FailureReason::AccessDenied);
            EXPECT_TRUE(log.contains(imglibLine(6, name + " holds an interrupted rewrite whose journal " + journal +
                                                       ", owned by nobody, is not one its writers made: it is "
                                                       "left alone")))
                << ::testing::PrintToString(log.lines());
            expectPhotoIs(oldPhoto);
            EXPECT_EQ(atName(journal), planted) << "the forged journal was changed";
            EXPECT_EQ(markText(path), mark);
            unlink(journal.c_str());
            clearFolders();
        }
    }
}

// Reads the photo through a read-only descriptor: a caller who cannot
// write it. The Orientation, or kNoHandle.
int readOnlyDescriptorRead(FakeJni &jni, const std::string &path, const std::string &journals) {
    int fd = open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    jint handle = imglib::openOnDescriptor(fd, journals, imglib::OpenFor::Reading).handle;
    int orientation = kNoHandle;
    if (handle != 0) {
        orientation = getExifTagInt(jni.env(), nullptr, handle, 0, kOrientationTag);
        EXPECT_EQ(readExifDataEnd(jni.env(), nullptr, handle), 0);
    }
    close(fd);
    return orientation;
}

// A mark whose rewrite never began its copy and whose journal is gone, one
// whose journal went after the copy, and marks that are none this library
// reads: none makes a read fail. A reader who cannot write passes over it,
// and the next open that may write the photo removes it.
TEST_F(JournalStates, AStaleOrUnparseableMarkIsPassedOverByAReaderAndRemovedByAWriter) {
    photos(true);
    const std::string gone = journalIn(journals);
    const std::string hex = imglib::journalIdHex(id);
    const std::string marks[] = {
        markFor(MarkState::Begun, gone),
        markFor(MarkState::Copied, gone),
        gone,  // an older version's mark: the journal's path alone
        "imglib-journal 2 begun " + hex + " 0 0 - relative/name.imgjournal",
        "imglib-journal 2 sealed " + hex + " 0 5 short-digest " + gone,
        "imglib-journal 3 begun " + hex + " 0 0 - " + gone,
        std::string(3000, '/'),
    };
    for (const std::string &mark : marks) {
        for (Opener o : kOpeners) {
            SCOPED_TRACE(std::string(nameOf(o)) + ", mark " + mark.substr(0, 120));
            setMarkText(path, mark);
            EXPECT_EQ(readOnlyDescriptorRead(jni, path, journals), 1);
            EXPECT_EQ(markText(path), mark);
            ChildOutcome other = inChild(becomeNobody, [&] { return openAndRead(Opener::PathReader); });
            ASSERT_TRUE(other.ran);
            EXPECT_EQ(other.result, 1);
            EXPECT_EQ(markText(path), mark);
            EXPECT_EQ(openAndRead(o), 1);
            EXPECT_EQ(markText(path), "<none>");
            expectPhotoIs(oldPhoto);
        }
    }
}

// A mark not written as this library writes it names no journal, though a
// complete one stands at the name it gives: a NUL inside, other blanks or
// more of them, signs on its numbers, a uid past 32 bits (which an unsigned
// long of 64 would cut down to another user), a digest not in lowercase
// hex. A reader passes over it; a writer removes it; neither applies or
// removes the journal.
TEST_F(JournalStates, AMarkNotWrittenAsThisLibraryWritesItNamesNoJournal) {
    photos(true);
    const std::string journal = journalIn(journals);
    writeJournal(journal);
    const std::string journalBytes = atName(journal);
    const std::string hex = imglib::journalIdHex(id);
    const std::string uid = std::to_string(geteuid());
    const std::string size = std::to_string(newPhoto.size());
    const std::string digest = digestOf(newPhoto);
    auto sealed = [&](const std::string &u, const std::string &n, const std::string &d) {
        return "imglib-journal 2 sealed " + hex + " " + u + " " + n + " " + d + " " + journal;
    };
    std::string upper = digest;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
    ASSERT_EQ(sealed(uid, size, digest), markFor(MarkState::Sealed, journal)) << "the valid mark, for the variants";
    const std::string marks[] = {
        sealed(uid, size, digest) + std::string(1, '\0') + "junk",
        std::string("imglib-journal\t2 sealed ") + hex + " " + uid + " " + size + " " + digest + " " + journal,
        "imglib-journal  2 sealed " + hex + " " + uid + " " + size + " " + digest + " " + journal,
        " " + sealed(uid, size, digest),
        sealed("+" + uid, size, digest),
        sealed(std::to_string(4294967296ull + geteuid()), size, digest),
        sealed(uid, "-" + size, digest),
        sealed(uid, "+" + size, digest),
        sealed(uid, size, upper),
        sealed(uid, size, std::string(64, 'z')),
    };
    for (const std::string &mark : marks) {
        for (Opener o : kOpeners) {
            std::string shown = mark;
            std::replace(shown.begin(), shown.end(), '\0', '@');
            SCOPED_TRACE(std::string(nameOf(o)) + ", mark " + shown);
            putPhoto(oldPhoto);
            setMarkText(path, mark);
            EXPECT_EQ(readOnlyDescriptorRead(jni, path, journals), 1);
            EXPECT_EQ(markText(path), mark);
            EXPECT_EQ(openAndRead(o), 1);
            EXPECT_EQ(markText(path), "<none>");
            expectPhotoIs(oldPhoto);
            EXPECT_EQ(atName(journal), journalBytes) << "the journal was applied or removed";
        }
    }
}

// The journal is removed where it was examined: a mark may reach its folder
// through a link that its planter swaps while the open reads the journal
// (here at the open's first read of it) for a link to another folder, where
// a file of the same name stands (another photo's journal, say). That file
// is never removed; the examined journal is.
TEST_F(JournalStates, TheJournalIsRemovedWhereItWasExaminedThoughItsFolderIsSwapped) {
    const std::string viaLink = dir.file("link");
    const std::string victims = dir.file("victims");
    ASSERT_EQ(mkdir(victims.c_str(), 0700), 0);
    struct Case {
        MarkState state;
        bool finished;  // the photo ends the new file
    };
    const Case cases[] = {{MarkState::Begun, false}, {MarkState::Sealed, true}, {MarkState::Copied, true}};
    for (const Case &c : cases) {
        for (Opener o : {Opener::PathEditor, Opener::DescriptorEditor}) {
            SCOPED_TRACE(std::string(nameOf(o)) + ", mark " + markFor(c.state, journalIn(viaLink)));
            photos(true);
            const std::string journal = journalIn(journals);
            writeJournal(journal);
            const std::string victim = journalIn(victims);
            writeFile(victim, bytesOf("a file of the same name in another folder"));
            unlink(viaLink.c_str());
            ASSERT_EQ(symlink(journals.c_str(), viaLink.c_str()), 0);
            if (c.state == MarkState::Copied) putPhoto(newPhoto);
            setMarkText(path, markFor(c.state, journalIn(viaLink)));
            bool swapped = false;
            {
                libc_hooks::Scoped hook([&](const libc_hooks::Event &e) {
                    if (swapped || !e.after || e.call != libc_hooks::Call::Pread) return 0;
                    char target[4096];
                    std::string link = "/proc/self/fd/" + std::to_string(e.fd);
                    ssize_t n = readlink(link.c_str(), target, sizeof target);
                    if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == journal) {
                        unlink(viaLink.c_str());
                        swapped = symlink(victims.c_str(), viaLink.c_str()) == 0;
                    }
                    return 0;
                });
                EXPECT_EQ(openAndRead(o), c.finished ? 6 : 1);
            }
            EXPECT_TRUE(swapped) << "the journal was never read";
            expectPhotoIs(c.finished ? newPhoto : oldPhoto);
            EXPECT_EQ(atName(victim), "a file of the same name in another folder") << "the other folder's file went";
            EXPECT_FALSE(fileExists(journal)) << "the examined journal was left";
            EXPECT_EQ(markText(path), "<none>");
            unlink(victim.c_str());
            clearFolders();
        }
    }
}

// Every reader of a photo can read its mark, and a writer of another photo
// can copy it there. Another photo's pending journal, named by its own id
// through a begun or copied mark on this one, is not this photo's to drop:
// a begun mark's journal is removed only when it holds this photo as its
// old file, a copied mark's only when this photo is its new file; a sealed
// mark's is never copied into a photo whose bytes its copy cannot have left
// (its length between the old and new file's, each sector of its head below
// the old length the old or the new file's): the open refuses, and nothing
// is applied nor removed. The other photo's next open still finishes it.
TEST_F(JournalStates, AnotherPhotosMarkCopiedHereNeverDropsItsJournal) {
    photos(true);
    const std::string mine = path;
    path = dir.file("other.jpg");
    putPhoto(photoBytes(1, 5000));  // its own old photo, other than this one's
    const Bytes othersOld = readFile(path);
    JournalId othersId{};
    ASSERT_TRUE(imglib::newJournalId(&othersId));
    const std::string othersJournal = journalIn(journals, othersId);
    writeJournal(othersJournal, othersId);
    // Its own copy cut after 4 KiB: the new file's first bytes over its old ones.
    putPhoto(concat({subrange(newPhoto, 0, 4096), subrange(othersOld, 4096, othersOld.size())}));
    const Bytes othersMix = readFile(path);
    path = mine;
    const std::string othersBefore = atName(othersJournal);
    for (MarkState state : {MarkState::Begun, MarkState::Copied}) {
        for (Opener o : kOpeners) {
            SCOPED_TRACE(std::string(nameOf(o)) + ", mark " + markFor(state, othersJournal, othersId));
            putPhoto(oldPhoto);
            setMarkText(path, markFor(state, othersJournal, othersId));
            EXPECT_EQ(openAndRead(o), 1);
            expectPhotoIs(oldPhoto);
            EXPECT_EQ(markText(path), "<none>");
            EXPECT_EQ(atName(othersJournal), othersBefore) << "the other photo's journal was removed";
        }
    }
    for (Opener o : kOpeners) {
        SCOPED_TRACE(std::string(nameOf(o)) + ", the other photo's sealed mark");
        putPhoto(oldPhoto);
        setMarkText(path, markFor(MarkState::Sealed, othersJournal, othersId));
        EXPECT_EQ(openAndRead(o), -100);
        expectPhotoIs(oldPhoto);
        EXPECT_EQ(markText(path), markFor(MarkState::Sealed, othersJournal, othersId));
        EXPECT_EQ(atName(othersJournal), othersBefore) << "the other photo's journal was touched";
    }
    path = dir.file("other.jpg");
    ASSERT_TRUE(readFile(path) == othersMix);
    setMarkText(path, markFor(MarkState::Sealed, othersJournal, othersId));
    EXPECT_EQ(openAndRead(Opener::PathEditor), 6);
    expectPhotoIs(newPhoto);
    EXPECT_FALSE(fileExists(othersJournal));
}

// The mark finds a complete journal in another folder than the one this
// open was given (made through a descriptor with another journal folder):
// a writer finishes it, a reader who cannot write, or cannot reach it,
// gets a failure.
TEST_F(JournalStates, TheMarkFindsAJournalInAnotherFolder) {
    std::string elsewhere = dir.file("elsewhere");
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0700), 0);
    for (Opener opener : kOpeners) {
        SCOPED_TRACE(nameOf(opener));
        photos(true);
        ASSERT_EQ(chmod(path.c_str(), 0644), 0);
        std::string journal = journalIn(elsewhere);
        writeJournal(journal);
        setMarkText(path, markFor(MarkState::Sealed, journal));
        EXPECT_EQ(readOnlyDescriptorRead(jni, path, journals), kNoHandle);
        EXPECT_EQ(imglib::lastFailure(), FailureReason::AccessDenied);
        ChildOutcome other = inChild(becomeNobody, [&] { return openAndRead(Opener::PathReader); });
        ASSERT_TRUE(other.ran);
        EXPECT_EQ(other.result, kNoHandle);
        EXPECT_NE(std::find(other.lines.begin(), other.lines.end(), imglibLine(6, interruptedBy(path, journal))),
                  other.lines.end())
            << ::testing::PrintToString(other.lines);
        expectPhotoIs(oldPhoto);
        EXPECT_EQ(openAndRead(opener), 6);
        expectPhotoIs(newPhoto);
        EXPECT_EQ(markText(path), "<none>");
        EXPECT_EQ(directoryEntries(elsewhere), std::vector<std::string>{});
        clearFolders();
    }
}

// What a mark names is applied only when it is a complete journal of its
// rewrite: a file of the user's, a link to one, or another photo's complete
// journal, named by a mark of any state, is never applied nor removed.
TEST_F(JournalStates, AMarkNamingAForeignFileIsNeverAppliedNorRemoved) {
    photos(true);
    std::string notes = dir.file("notes.txt");
    std::string link = dir.file("link-to-notes");
    // Another photo, with its rewrite pending in its own journal.
    std::string mine = path;
    path = dir.file("other.jpg");
    putPhoto(oldPhoto);
    JournalId othersId{};
    ASSERT_TRUE(imglib::newJournalId(&othersId));
    std::string othersJournal = journalIn(journals, othersId);
    writeJournal(othersJournal, othersId);
    path = mine;
    for (const std::string &named : {notes, link, othersJournal}) {
        for (MarkState state : {MarkState::Begun, MarkState::Sealed, MarkState::Copied}) {
            for (Opener o : kOpeners) {
                SCOPED_TRACE(std::string(nameOf(o)) + ", mark " + markFor(state, named));
                writeFile(notes, bytesOf("my own notes, which a mark happens to name\n"));
                unlink(link.c_str());
                ASSERT_EQ(symlink(notes.c_str(), link.c_str()), 0);
                const std::string notesBefore = atName(notes), othersBefore = atName(othersJournal);
                setMarkText(path, markFor(state, named));
                int orientation = openAndRead(o);
                // A sealed mark whose journal is not its own leaves the photo
                // to nobody: the open fails rather than read a possible mix.
                EXPECT_EQ(orientation, state == MarkState::Sealed ? kNoHandle : 1);
                expectPhotoIs(oldPhoto);
                EXPECT_EQ(atName(notes), notesBefore) << "the user's file was changed";
                EXPECT_TRUE(fileExists(link)) << "the link was removed";
                EXPECT_EQ(atName(othersJournal), othersBefore) << "the other photo's journal was changed";
                removexattr(path.c_str(), imglib::kJournalMarkName);
            }
        }
    }
    // The other photo's journal is still its own: its next open finishes it.
    path = dir.file("other.jpg");
    setMarkText(path, markFor(MarkState::Sealed, othersJournal, othersId));
    EXPECT_EQ(openAndRead(Opener::DescriptorReader), 6);
    expectPhotoIs(newPhoto);
    EXPECT_FALSE(fileExists(othersJournal));
}

}  // namespace
