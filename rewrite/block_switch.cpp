#include "block_switch.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>

#include "imglib_log.h"
#include "positional_io.h"
#include "sector_patch.h"

namespace imglib {
namespace {

bool inside(const std::vector<unsigned char> &payload, std::size_t offset, std::size_t length) {
    return offset <= payload.size() && length <= payload.size() - offset;
}

bool planFits(const std::vector<unsigned char> &payload, const BlockPlan &plan) {
    for (const PayloadWrite &w : plan.prepare) {
        if (!inside(payload, w.offset, w.bytes.size())) return false;
    }
    for (const PayloadRange &r : plan.zeroAfter) {
        if (!inside(payload, r.offset, r.length)) return false;
    }
    return plan.switchField.bytes.size() == 4 && inside(payload, plan.switchField.offset, 4) &&
           inside(payload, plan.trailerCleared.offset, plan.trailerCleared.bytes.size());
}

// Whether the 4-byte field at `at` reads as `value`; errno kept.
bool fieldHolds(int fd, off_t at, const unsigned char *value) noexcept {
    int error = errno;
    unsigned char now[4];
    bool holds = preadFully(fd, now, sizeof now, at) && std::memcmp(now, value, sizeof now) == 0;
    errno = error;
    return holds;
}

// Puts the stored bytes of the first `count` prepared writes back, so that
// the photo is byte for byte as it was.
void undoPrepared(int fd, off_t payloadAt, const std::vector<unsigned char> &old, const BlockPlan &plan,
                  std::size_t count) noexcept {
    int error = errno;
    for (std::size_t i = 0; i < count; ++i) {
        const PayloadWrite &w = plan.prepare[i];
        (void)pwriteFully(fd, old.data() + w.offset, w.bytes.size(), payloadAt + static_cast<off_t>(w.offset));
    }
    (void)syncFileData(fd);
    errno = error;
}

bool prepare(int fd, off_t payloadAt, const std::vector<unsigned char> &old, const BlockPlan &plan) noexcept {
    for (std::size_t i = 0; i < plan.prepare.size(); ++i) {
        const PayloadWrite &w = plan.prepare[i];
        if (!pwriteFully(fd, w.bytes.data(), w.bytes.size(), payloadAt + static_cast<off_t>(w.offset))) {
            undoPrepared(fd, payloadAt, old, plan, i + 1);
            return false;
        }
    }
    if (!syncFileData(fd)) {
        undoPrepared(fd, payloadAt, old, plan, plan.prepare.size());
        return false;
    }
    return true;
}

// The ranges the old version alone used, zeroed in the file (the page
// cache) before the commit returns. No sync: the trailer that prepare made
// durable lists them, so after a cut the next edit zeroes them again, and
// its own prepare sync makes them durable. A plan that also clears the list
// gets its zeros synced first, so that the cleared trailer can never reach
// the disk before them.
bool clear(int fd, off_t payloadAt, const BlockPlan &plan) noexcept {
    static const unsigned char kZeros[4096] = {};
    for (const PayloadRange &r : plan.zeroAfter) {
        for (std::size_t done = 0; done < r.length;) {
            std::size_t n = r.length - done < sizeof kZeros ? r.length - done : sizeof kZeros;
            if (!pwriteFully(fd, kZeros, n, payloadAt + static_cast<off_t>(r.offset + done))) return false;
            done += n;
        }
    }
    const PayloadWrite &t = plan.trailerCleared;
    if (t.bytes.empty()) return true;
    return syncFileData(fd) &&
           pwriteFully(fd, t.bytes.data(), t.bytes.size(), payloadAt + static_cast<off_t>(t.offset));
}

}  // namespace

bool switchInPlace(RewriteTarget &target, off_t payloadAt, const std::vector<unsigned char> &oldPayload,
                   const BlockPlan &plan) noexcept {
    const int fd = target.fd();
    const off_t field = payloadAt + static_cast<off_t>(plan.switchField.offset);
    if (!planFits(oldPayload, plan) || !insideOneSector(field, 4)) {
        errno = EINVAL;
        reportFailedPatchOf(fd, target.status(), target.name());
        return false;
    }
    // The first write: the room and the field were found in the photo as it
    // was read, and someone else may have rewritten it since. Prepare and
    // switch follow each other with no more than a sync between them.
    if (!target.stillAsRead()) return false;
    if (!prepare(fd, payloadAt, oldPayload, plan)) {
        reportFailedPatchOf(fd, target.status(), target.name());
        return false;
    }
    if (!patchSector(fd, field, plan.switchField.bytes.data(), oldPayload.data() + plan.switchField.offset, 4)) {
        // The room goes back only while the field still leads to the old
        // version: where putting the old field back failed too, the field
        // leads into the room, and taking the room away would leave it
        // pointing at zeros.
        if (fieldHolds(fd, field, oldPayload.data() + plan.switchField.offset)) {
            undoPrepared(fd, payloadAt, oldPayload, plan, plan.prepare.size());
        }
        reportFailedPatchOf(fd, target.status(), target.name());
        return false;
    }
    if (!clear(fd, payloadAt, plan)) {
        IMGLIB_LOGW("Could not clear the old EXIF data of %s: %s; the next edit clears it", target.name(),
                    std::strerror(errno));
    }
    target.afterInPlaceWrite();
    return true;
}

}  // namespace imglib
