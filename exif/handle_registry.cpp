#include "handle_registry.h"

#include <array>
#include <cstdint>
#include <mutex>
#include <new>
#include <unordered_map>

namespace imglib {
namespace {

// Released records whose memory is held back before it is deleted.
class Quarantine {
public:
    ~Quarantine() {
        for (EXIF_HANDLE *r : held_) delete r;
    }
    // Holds record back and returns the oldest one held, now free to delete.
    EXIF_HANDLE *hold(EXIF_HANDLE *record) {
        EXIF_HANDLE *oldest = held_[next_];
        held_[next_] = record;
        next_ = (next_ + 1) % held_.size();
        return oldest;
    }

private:
    std::array<EXIF_HANDLE *, 4096> held_{};
    std::size_t next_ = 0;
};

struct Registry {
    std::mutex mutex;
    std::unordered_map<uint32_t, EXIF_HANDLE *> byHandle;
    std::unordered_map<const EXIF_HANDLE *, uint32_t> byRecord;
    // Next value to issue on wide targets. Values are handed out in order
    // through the whole 32-bit range before one comes round again, so a
    // stale handle is refused rather than naming a newer record.
    uint32_t next = 1;
    Quarantine released;
};

Registry &registry() {
    static Registry instance;
    return instance;
}

constexpr bool kHandleIsAddress = sizeof(void *) <= sizeof(jint);

// Picks the value for a new record; 0 when every value is taken.
uint32_t chooseValue(Registry &r, const EXIF_HANDLE *record) {
    if (kHandleIsAddress) {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record));
    }
    for (uint64_t tries = 0; tries <= UINT32_MAX; ++tries) {
        uint32_t value = r.next++;
        if (value != 0 && r.byHandle.find(value) == r.byHandle.end()) {
            return value;
        }
    }
    return 0;
}

}  // namespace

jint registerHandle(EXIF_HANDLE *record) noexcept {
    if (record == nullptr) {
        return 0;
    }
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    uint32_t value = chooseValue(r, record);
    if (value == 0) {
        return 0;
    }
    try {
        r.byHandle.emplace(value, record);
        try {
            r.byRecord.emplace(record, value);
        } catch (...) {
            r.byHandle.erase(value);
            return 0;
        }
    } catch (...) {
        return 0;
    }
    return static_cast<jint>(value);
}

EXIF_HANDLE *lookupHandle(jint handle) noexcept {
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.byHandle.find(static_cast<uint32_t>(handle));
    return it == r.byHandle.end() ? nullptr : it->second;
}

void forgetRecord(const EXIF_HANDLE *record) noexcept {
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.byRecord.find(record);
    if (it == r.byRecord.end()) {
        return;
    }
    r.byHandle.erase(it->second);
    r.byRecord.erase(it);
}

void disposeRecord(EXIF_HANDLE *record) noexcept {
    if (!kHandleIsAddress) {
        delete record;
        return;
    }
    EXIF_HANDLE *expired;
    {
        Registry &r = registry();
        std::lock_guard<std::mutex> lock(r.mutex);
        expired = r.released.hold(record);
    }
    delete expired;
}

std::size_t liveHandleCount() noexcept {
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.byHandle.size();
}

}  // namespace imglib
