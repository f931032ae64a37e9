#if 0
// The journal of a rewrite into the photo's own file, through a power loss
// on paper: each state that the journal and the photo can be left in is
// made here directly, with the journal module's own writer or by cutting
// the files, and the next open of the photo (read or modify, by path or
// through a descriptor) must leave the complete old photo or the complete
// new one, with the journal gone when it was ours, and anything else at the
// journal's name untouched.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <libexif/exif-utils.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "child_process.h"
#include "descriptor_handles.h"
#include "exif_handle.h"
#include "failure_reason.h"
#include "fake_jni.h"
#include "descriptor_rewrite.h"
#include "journal.h"
#include "jpeg_fixture.h"
#include "jpeg_sections.h"
#include "log_capture.h"
#include "test_files.h"

namespace {

using imglib::FailureReason;

const int kOrientationTag = 0x0112;
const struct timespec kOldTime = {1300000000, 5000};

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
bool byDescriptor(Opener o) { return o == Opener::DescriptorReader || o == Opener::DescriptorEditor; }

class JournalStates : public ::testing::Test {
public:
    FakeJni jni;
    TempDir dir;
    std::string journals = dir.file("journals");
    std::string path = dir.file("photo.jpg");
    Bytes oldPhoto, newPhoto;

    void SetUp() override {
        ASSERT_EQ(mkdir(journals.c_str(), 0755), 0);
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    }

    // The old photo at path, with the old time; the new one to journal.
    void photos(bool grows) {
        oldPhoto = photoBytes(1, grows ? 0 : 30000);
        newPhoto = photoBytes(6, grows ? 30000 : 0);
        putPhoto(oldPhoto);
    }

    // Writes bytes into the photo's own file (same inode) with the old time.
    void putPhoto(const Bytes &bytes) {
        writeFile(path, bytes);
        struct timespec times[2] = {kOldTime, kOldTime};
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }

    ino_t inode() {
        struct stat st {};
        EXPECT_EQ(stat(path.c_str(), &st), 0);
        return st.st_ino;
    }

    std::string journalOf(Opener o) {
        return imglib::journalPathFor(byDescriptor(o) ? journals : dir.path(), inode());
    }

    // A complete journal of the photo's rewrite into newPhoto, written and
    // sealed with the module's own writer.
    void writeJournal(const std::string &at, bool seal = true) {
        int fd = open(path.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        struct stat st {};
        ASSERT_EQ(fstat(fd, &st), 0);
        Bytes unsealed;
        {
            imglib::JournalWriter writer;
            ASSERT_TRUE(writer.begin(at, fd, st, "photo"));
            std::FILE *out = writer.openNewBytesStream();
            ASSERT_NE(out, nullptr);
            ASSERT_EQ(std::fwrite(newPhoto.data(), 1, newPhoto.size(), out), newPhoto.size());
            ASSERT_EQ(std::fclose(out), 0);
            if (seal) {
                ASSERT_TRUE(writer.seal("photo"));
            } else {
                unsealed = readFile(at);  // what stands at the name if the process dies now
            }
        }
        // The writer removes what it did not seal as it goes: put it back.
        if (!seal) writeFile(at, unsealed);
        close(fd);
    }

    // Opens the photo as o does and gives the Orientation the handle
    // sees, or -100 when no handle was opened.
    int openAndRead(Opener o) {
        jint handle = 0;
        int fd = -1;
        switch (o) {
        case Opener::PathReader: handle = readExifDataBegin(jni.env(), nullptr, jni.string(path)); break;
        case Opener::PathEditor: handle = modifyExifDataBegin(jni.env(), nullptr, jni.string(path)); break;
        case Opener::DescriptorReader:
        case Opener::DescriptorEditor:
            fd = open(path.c_str(), O_RDWR);
            EXPECT_GE(fd, 0);
            handle = o == Opener::DescriptorReader ? imglib::openDescriptorReader(fd, journals)
                                                   : imglib::openDescriptorEditor(fd, journals);
            break;
        }
        int orientation = -100;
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
};

// What the next open does with each state a power loss can leave: the
// journal still being written, or complete but its tail not yet on disk
// (its checksum fails: dropped, the photo was never touched); complete,
// with the photo untouched, partly copied (in order, or with sectors of
// its head landed out of order), copied but not yet cut to its length
// (finished to the new photo); the journal already removed (nothing to
// do). Each for every way of opening, for a new file longer and shorter
// than the old.
TEST_F(JournalStates, TheNextOpenLeavesTheOldOrTheNewPhoto) {
    enum Expect { Old, New };
    struct State {
        const char *what;
        std::function<void(JournalStates &, const std::string &journal)> make;
        Expect expect;
    };
    const std::vector<State> states = {
        {"journal created, nothing written yet",
         [](JournalStates &, const std::string &j) { writeFile(j, Bytes{}); }, Old},
        {"journal partly written: never sealed",
         [](JournalStates &t, const std::string &j) { t.writeJournal(j, false); }, Old},
        {"journal sealed, its tail lost",
         [](JournalStates &t, const std::string &j) {
             t.writeJournal(j);
             Bytes journal = readFile(j);
             writeFile(j, subrange(journal, 0, journal.size() - 700));
         },
         Old},
        {"journal sealed, a byte of the new file lost",
         [](JournalStates &t, const std::string &j) {
             t.writeJournal(j);
             Bytes journal = readFile(j);
             journal[journal.size() - 5000] ^= 0x40;
             writeFile(j, journal);
         },
         Old},
        {"journal complete, photo untouched", [](JournalStates &t, const std::string &j) { t.writeJournal(j); },
         New},
        {"photo's first sector copied",
         [](JournalStates &t, const std::string &j) {
             t.writeJournal(j);
             t.putPhoto(concat({subrange(t.newPhoto, 0, 512), subrange(t.oldPhoto, 512, t.oldPhoto.size())}));
         },
         New},
        {"photo copied up to a page inside the new head's last sectors",
         [](JournalStates &t, const std::string &j) {
             t.writeJournal(j);
             t.putPhoto(concat({subrange(t.newPhoto, 0, 36864), subrange(t.oldPhoto, 36864, t.oldPhoto.size())}));
         },
         New},
        {"photo copied beyond its head",
         [](JournalStates &t, const std::string &j) {
             t.writeJournal(j);
             t.putPhoto(concat({subrange(t.newPhoto, 0, 131072), subrange(t.oldPhoto, 131072, t.oldPhoto.size())}));
         },
         New},
        {"sectors of the head landed out of order",
         [](JournalStates &t, const std::string &j) {
             t.writeJournal(j);
             Bytes mixed = t.oldPhoto;
             for (std::size_t at : {std::size_t{4096}, std::size_t{9216}, std::size_t{30720}}) {
                 std::copy(t.newPhoto.begin() + static_cast<long>(at), t.newPhoto.begin() + static_cast<long>(at + 512),
                           mixed.begin() + static_cast<long>(at));
             }
             t.putPhoto(mixed);
         },
         New},
        {"photo copied, not yet cut to its length",
         [](JournalStates &t, const std::string &j) {
             t.writeJournal(j);
             Bytes copied = t.newPhoto;
             if (t.oldPhoto.size() > copied.size()) {
                 copied = concat({copied, subrange(t.oldPhoto, copied.size(), t.oldPhoto.size())});
             }
             t.putPhoto(copied);
         },
         New},
        {"photo cut and synced, journal not yet removed",
         [](JournalStates &t, const std::string &j) {
             t.writeJournal(j);
             t.putPhoto(t.newPhoto);
         },
         New},
        {"journal removed", [](JournalStates &t, const std::string &) { t.putPhoto(t.newPhoto); }, New},
    };
    for (bool grows : {true, false}) {
        for (const State &state : states) {
            for (Opener opener : kOpeners) {
                SCOPED_TRACE(std::string(grows ? "longer new file; " : "shorter new file; ") + state.what + "; " +
                             nameOf(opener));
                photos(grows);
                std::string journal = journalOf(opener);
                state.make(*this, journal);
                LogCapture log;
                EXPECT_EQ(openAndRead(opener), state.expect == New ? 6 : 1);
                expectPhotoIs(state.expect == New ? newPhoto : oldPhoto);
                EXPECT_FALSE(fileExists(journal)) << "the journal was left";
                struct stat st {};
                ASSERT_EQ(stat(path.c_str(), &st), 0);
                EXPECT_EQ(st.st_mtim.tv_sec, kOldTime.tv_sec) << "the photo's time moved";
                bool finishedNow = state.expect == New && std::string(state.what) != "journal removed";
                std::string finished = "Finished the interrupted rewrite of " +
                                       (byDescriptor(opener) ? std::string("descriptor ") : path);
                bool logged = false;
                for (const LogLine &l : log.lines()) {
                    EXPECT_LT(l.priority, 6) << l;
                    if (l.priority == 5 && l.text.rfind(finished, 0) == 0) logged = true;
                }
                EXPECT_EQ(logged, finishedNow);
                unlink(path.c_str());
            }
        }
    }
}

// Whatever is not this photo's journal is never applied and never removed:
// a file of the user's at the name, a file too short to be a journal, a
// complete journal of another photo (another inode, or the same inode
// number on another file system, whose head the photo does not have).
TEST_F(JournalStates, AnythingElseAtTheJournalsNameIsLeftAlone) {
    struct Case {
        const char *what;
        std::function<Bytes(JournalStates &, const std::string &journal)> make;
    };
    const std::vector<Case> cases = {
        {"a file of the user's",
         [](JournalStates &, const std::string &j) {
             Bytes notes = bytesOf("my own notes, which happen to have this name\n");
             writeFile(j, notes);
             return notes;
         }},
        {"too short for a journal's header",
         [](JournalStates &, const std::string &j) {
             Bytes start = bytesOf("QVIMGJNL");
             writeFile(j, start);
             return start;
         }},
        {"the journal of another photo, renamed here",
         [](JournalStates &t, const std::string &j) {
             std::string other = t.dir.file("other.jpg");
             writeFile(other, t.oldPhoto);
             int fd = open(other.c_str(), O_RDWR);
             struct stat st {};
             EXPECT_EQ(fstat(fd, &st), 0);
             std::string at = t.dir.file("other.journal");
             {
                 imglib::JournalWriter writer;
                 EXPECT_TRUE(writer.begin(at, fd, st, "other"));
                 std::FILE *out = writer.openNewBytesStream();
                 std::fwrite(t.newPhoto.data(), 1, t.newPhoto.size(), out);
                 std::fclose(out);
                 EXPECT_TRUE(writer.seal("other"));
             }
             close(fd);
             EXPECT_EQ(rename(at.c_str(), j.c_str()), 0);
             return readFile(j);
         }},
        {"a journal of this inode number whose photo has another head",
         [](JournalStates &t, const std::string &j) {
             t.writeJournal(j);
             Bytes journal = readFile(j);
             // The photo now is another picture altogether.
             Bytes stranger = photoBytes(3, 12345);
             t.putPhoto(stranger);
             t.oldPhoto = stranger;
             return journal;
         }},
    };
    for (const Case &c : cases) {
        for (Opener opener : kOpeners) {
            SCOPED_TRACE(std::string(c.what) + "; " + nameOf(opener));
            photos(true);
            std::string journal = journalOf(opener);
            Bytes atName = c.make(*this, journal);
            int expected = oldPhoto == photoBytes(3, 12345) ? 3 : 1;
            EXPECT_EQ(openAndRead(opener), expected);
            expectPhotoIs(oldPhoto);
            EXPECT_EQ(readFile(journal), atName) << "what stood at the journal's name was changed";
            unlink(journal.c_str());
            unlink(path.c_str());
            unlink(dir.file("other.jpg").c_str());
        }
    }
}

// A caller who may not write the photo, while a complete journal of it is
// pending, gets no handle and the reason, never half a photo; the journal
// stays for a caller who may, whose open finishes it.
TEST_F(JournalStates, ACallerWhoCannotWriteGetsAFailureNotHalfAPhoto) {
    for (Opener opener : kOpeners) {
        SCOPED_TRACE(nameOf(opener));
        photos(true);
        ASSERT_EQ(chmod(path.c_str(), 0644), 0);
        std::string journal = journalOf(opener);
        writeJournal(journal);
        Bytes half = concat({subrange(newPhoto, 0, 65536), subrange(oldPhoto, 65536, oldPhoto.size())});
        putPhoto(half);
        std::string line;
        if (byDescriptor(opener)) {
            // A descriptor open for reading only, as root.
            int fd = open(path.c_str(), O_RDONLY);
            ASSERT_GE(fd, 0);
            LogCapture log;
            jint handle = opener == Opener::DescriptorReader ? imglib::openDescriptorReader(fd, journals)
                                                              : imglib::openDescriptorEditor(fd, journals);
            EXPECT_EQ(handle, 0);
            EXPECT_EQ(imglib::lastFailure(), FailureReason::AccessDenied);
            EXPECT_EQ(log.lines(),
                      std::vector<LogLine>{imglibLine(6, "descriptor " + std::to_string(fd) +
                                                             " holds an interrupted rewrite that only a caller "
                                                             "who may write it can finish")});
            close(fd);
        } else {
            ChildOutcome outcome = inChild(becomeNobody, [&] { return openAndRead(opener); });
            ASSERT_TRUE(outcome.ran);
            EXPECT_EQ(outcome.result, -100);
            ASSERT_FALSE(outcome.lines.empty());
            EXPECT_EQ(outcome.lines.front(),
                      imglibLine(6, path + " holds an interrupted rewrite that only a caller who may write it "
                                           "can finish"));
            // A journal that the caller cannot even read may be pending as well.
            ASSERT_EQ(chmod(journal.c_str(), 0600), 0);
            outcome = inChild(becomeNobody, [&] { return openAndRead(opener); });
            ASSERT_TRUE(outcome.ran);
            EXPECT_EQ(outcome.result, -100);
            ASSERT_FALSE(outcome.lines.empty());
            EXPECT_EQ(outcome.lines.front(),
                      imglibLine(6, path + " may hold an interrupted rewrite: its journal " + journal +
                                        " cannot be read"));
        }
        expectPhotoIs(half);
        EXPECT_TRUE(fileExists(journal));
        EXPECT_EQ(openAndRead(opener), 6);
        expectPhotoIs(newPhoto);
        EXPECT_FALSE(fileExists(journal));
        unlink(path.c_str());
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
        std::string journal = journalOf(descriptor ? Opener::DescriptorEditor : Opener::PathEditor);
        writeJournal(journal);
        putPhoto(concat({subrange(newPhoto, 0, 4096), subrange(oldPhoto, 4096, oldPhoto.size())}));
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
        EXPECT_FALSE(fileExists(journal));
        unlink(path.c_str());
    }
}

// A photo shorter than the journal's head that a rewrite made shorter
// still: killed after the copy and before the cut, the photo is the new
// file followed by the old one's tail, which ends inside the head. The
// sector where the new file ends holds new bytes and then old ones, and
// the next open must still take the journal for this photo's and finish it.
TEST_F(JournalStates, ASmallPhotoCopiedButNotCutIsFinished) {
    for (Opener opener : kOpeners) {
        SCOPED_TRACE(nameOf(opener));
        oldPhoto = photoBytes(1, 3000, 2000);
        newPhoto = photoBytes(6, 0, 2000);
        ASSERT_LT(oldPhoto.size(), imglib::kJournalHeadBytes);
        ASSERT_NE(newPhoto.size() % 512, 0u);
        putPhoto(oldPhoto);
        std::string journal = journalOf(opener);
        writeJournal(journal);
        putPhoto(concat({newPhoto, subrange(oldPhoto, newPhoto.size(), oldPhoto.size())}));
        EXPECT_EQ(openAndRead(opener), 6);
        expectPhotoIs(newPhoto);
        EXPECT_FALSE(fileExists(journal)) << "the journal was left";
        unlink(journal.c_str());
        unlink(path.c_str());
    }
}

// Journals are named by inode number alone, and a folder set for
// descriptors is shared by photos of every file system: another photo with
// the same inode number may be having its journal written there right now.
// An open of this photo meanwhile must not take that journal for its own
// unfinished one and remove it, or the other photo's copy would run with no
// journal to finish it after a kill.
TEST_F(JournalStates, AJournalBeingWrittenForAnotherPhotoIsLeftAlone) {
    for (Opener opener : kOpeners) {
        SCOPED_TRACE(nameOf(opener));
        photos(true);
        std::string journal = journalOf(opener);
        std::string other = dir.file("other.jpg");
        Bytes otherPhoto = photoBytes(3, 12345);
        writeFile(other, otherPhoto);
        int fd = open(other.c_str(), O_RDWR);
        ASSERT_GE(fd, 0);
        struct stat st {};
        ASSERT_EQ(fstat(fd, &st), 0);
        st.st_ino = inode();  // the other photo's number on its own file system
        {
            imglib::JournalWriter writer;
            ASSERT_TRUE(writer.begin(journal, fd, st, "other"));
            std::FILE *out = writer.openNewBytesStream();
            ASSERT_NE(out, nullptr);
            ASSERT_EQ(std::fwrite(newPhoto.data(), 1, 5000, out), 5000u);
            ASSERT_EQ(std::fflush(out), 0);
            EXPECT_EQ(openAndRead(opener), 1);
            expectPhotoIs(oldPhoto);
            EXPECT_TRUE(fileExists(journal)) << "the other photo's journal was removed while being written";
            ASSERT_EQ(std::fwrite(newPhoto.data() + 5000, 1, newPhoto.size() - 5000, out), newPhoto.size() - 5000);
            ASSERT_EQ(std::fclose(out), 0);
            EXPECT_TRUE(writer.seal("other"));
        }
        close(fd);
        unlink(journal.c_str());
        unlink(other.c_str());
        unlink(path.c_str());
    }
}

// A descriptor's journal folder may be open to every user, as the default
// temporary folder is. A user who may read the photo but not write it can
// forge a complete journal of it there, with another picture as its new
// file; an open by whoever may write the photo must never copy that in.
TEST_F(JournalStates, AJournalForgedByAnotherUserIsNeverApplied) {
    ASSERT_EQ(chmod(journals.c_str(), 01777), 0);
    const Bytes forged = photoBytes(3, 12345);
    for (Opener opener : {Opener::DescriptorReader, Opener::DescriptorEditor}) {
        SCOPED_TRACE(nameOf(opener));
        photos(true);
        ASSERT_EQ(chmod(path.c_str(), 0644), 0);
        std::string journal = journalOf(opener);
        ChildOutcome outcome = inChild(becomeNobody, [&] {
            int fd = open(path.c_str(), O_RDONLY);
            if (fd < 0) return 0;
            struct stat st {};
            bool sealed = false;
            if (fstat(fd, &st) == 0) {
                imglib::JournalWriter writer;
                std::FILE *out = nullptr;
                sealed = writer.begin(journal, fd, st, "photo") && (out = writer.openNewBytesStream()) != nullptr &&
                         std::fwrite(forged.data(), 1, forged.size(), out) == forged.size() &&
                         std::fclose(out) == 0 && writer.seal("photo");
            }
            close(fd);
            return sealed ? 1 : 0;
        });
        ASSERT_TRUE(outcome.ran);
        ASSERT_EQ(outcome.result, 1);
        const Bytes planted = readFile(journal);
        EXPECT_NE(openAndRead(opener), 3);
        expectPhotoIs(oldPhoto);
        EXPECT_EQ(readFile(journal), planted) << "what stood at the journal's name was changed";
        unlink(journal.c_str());
        unlink(path.c_str());
    }
}

}  // namespace

// The pending-edit mark on the photo (the extended attribute that names its
// journal): what it names is taken only where it is a journal of this
// photo, at a journal's name; anything else makes the mark stale.
namespace {

const char kMark[] = "user.imglib.journal";

void setMark(const std::string &photo, const std::string &value) {
    ASSERT_EQ(setxattr(photo.c_str(), kMark, value.data(), value.size(), 0), 0);
}

bool hasMark(const std::string &photo) {
    char value[4096];
    return getxattr(photo.c_str(), kMark, value, sizeof value) >= 0;
}

// Reads the photo through a read-only descriptor: a caller who cannot
// write it. The Orientation, or -100 without a handle.
int readOnlyDescriptorRead(FakeJni &jni, const std::string &path, const std::string &journals) {
    int fd = open(path.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    jint handle = imglib::openDescriptorReader(fd, journals);
    int orientation = -100;
    if (handle != 0) {
        orientation = getExifTagInt(jni.env(), nullptr, handle, 0, kOrientationTag);
        EXPECT_EQ(readExifDataEnd(jni.env(), nullptr, handle), 0);
    }
    close(fd);
    return orientation;
}

}  // namespace

// A mark whose journal is gone, or that names nothing usable, never makes a
// read fail: a reader who cannot write passes over it, and the next open
// that may write the photo removes it.
TEST_F(JournalStates, AStaleMarkIsPassedOverByAReaderAndRemovedByAWriter) {
    photos(true);
    const std::string marks[] = {imglib::journalPathFor(journals, inode()),
                                 imglib::journalPathFor(dir.path(), inode()), "relative/name.journal",
                                 std::string(3000, '/')};
    for (const std::string &mark : marks) {
        for (Opener o : kOpeners) {
            SCOPED_TRACE(std::string(nameOf(o)) + ", mark " + mark.substr(0, 80));
            setMark(path, mark);
            EXPECT_EQ(readOnlyDescriptorRead(jni, path, journals), 1);
            EXPECT_TRUE(hasMark(path));
            ChildOutcome other = inChild(becomeNobody, [&] { return openAndRead(Opener::PathReader); });
            ASSERT_TRUE(other.ran);
            EXPECT_EQ(other.result, 1);
            EXPECT_TRUE(hasMark(path));
            EXPECT_EQ(openAndRead(o), 1);
            EXPECT_FALSE(hasMark(path));
            expectPhotoIs(oldPhoto);
        }
    }
}

// The mark finds a complete journal that is not at the name this open
// looks at (made through a descriptor with another journal folder): a
// writer finishes it, a reader who cannot write gets a failure.
TEST_F(JournalStates, TheMarkFindsAJournalInAnotherFolder) {
    photos(true);
    std::string elsewhere = dir.file("elsewhere");
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
    std::string journal = imglib::journalPathFor(elsewhere, inode());
    writeJournal(journal);
    setMark(path, journal);
    EXPECT_EQ(readOnlyDescriptorRead(jni, path, journals), -100);
    EXPECT_EQ(imglib::lastFailure(), FailureReason::AccessDenied);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    ChildOutcome other = inChild(becomeNobody, [&] { return openAndRead(Opener::PathReader); });
    ASSERT_TRUE(other.ran);
    EXPECT_EQ(other.result, -100);
    ASSERT_FALSE(other.lines.empty());
    EXPECT_EQ(other.lines.front(),
              imglibLine(6, path + " holds an interrupted rewrite that only a caller who may write it can finish"));
    expectPhotoIs(oldPhoto);
    EXPECT_EQ(openAndRead(Opener::PathReader), 6);
    expectPhotoIs(newPhoto);
    EXPECT_FALSE(hasMark(path));
    EXPECT_TRUE(directoryEntries(elsewhere).empty());
}

// What a mark names is applied only when it is a journal of this photo at
// a journal's name: a complete journal of this photo under another name
// (a file of the user's), or a complete journal of another photo, is never
// applied nor removed; the mark is dropped.
TEST_F(JournalStates, AMarkNamingAForeignFileOrAnotherPhotosJournalIsNeverApplied) {
    photos(true);
    std::string foreign = dir.file("notes.bin");
    writeJournal(foreign);
    Bytes foreignBytes = readFile(foreign);
    // Another photo, with its rewrite pending in its own journal.
    std::string mine = path;
    path = dir.file("other.jpg");
    putPhoto(oldPhoto);
    std::string othersJournal = imglib::journalPathFor(journals, inode());
    writeJournal(othersJournal);
    Bytes othersBytes = readFile(othersJournal);
    path = mine;
    for (const std::string &named : {foreign, othersJournal}) {
        for (Opener o : kOpeners) {
            SCOPED_TRACE(std::string(nameOf(o)) + ", mark " + named);
            setMark(path, named);
            EXPECT_EQ(readOnlyDescriptorRead(jni, path, journals), 1);
            EXPECT_EQ(openAndRead(o), 1);
            expectPhotoIs(oldPhoto);
            EXPECT_FALSE(hasMark(path));
            EXPECT_TRUE(readFile(foreign) == foreignBytes);
            EXPECT_TRUE(readFile(othersJournal) == othersBytes);
        }
    }
    // The other photo's journal is still its own: its next open finishes it.
    path = dir.file("other.jpg");
    EXPECT_EQ(openAndRead(Opener::DescriptorReader), 6);
    expectPhotoIs(newPhoto);
}
#endif
