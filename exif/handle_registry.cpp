#include "handle_registry.h"

#include "handle_record.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <unordered_map>

namespace imglib {
namespace {

// What the registry knows of one live record.
struct Slot {
    uint32_t handle = 0;   // 0 until issued, and again once its End has begun
    unsigned holders = 0;  // calls that hold the record or wait for their turn
    bool ending = false;
    std::mutex call;       // locked by the one call that has the record
};

struct Registry {
    std::mutex mutex;
    // Signalled when a record being ended loses its last holder.
    std::condition_variable released;
    std::unordered_map<uint32_t, EXIF_HANDLE *> byHandle;
    std::unordered_map<const EXIF_HANDLE *, Slot> slots;
    // Next value to issue: in order through the whole 32-bit range.
    uint32_t next = 1;
};

// Built in static storage on first use and never destroyed, so that a
// thread still inside a handle call when the process exits finds it intact.
// Building it allocates nothing, so it cannot fail.
Registry &registry() {
    alignas(Registry) static unsigned char storage[sizeof(Registry)];
    static Registry *instance = new (storage) Registry;
    return *instance;
}

bool holdsBothSignWords(const EXIF_HANDLE *record) {
    return record->signHead == EXIF_HANDLE_SIGN_HEAD && record->signTail == EXIF_HANDLE_SIGN_TAIL;
}

// The slot of a live record with both words; null for anything else. The
// record's memory is read only once the registry knows it as live.
Slot *liveSlot(Registry &r, const EXIF_HANDLE *record) {
    auto it = r.slots.find(record);
    if (it == r.slots.end() || it->second.ending || !holdsBothSignWords(record)) {
        return nullptr;
    }
    return &it->second;
}

EXIF_HANDLE *recordOf(Registry &r, jint handle) {
    auto it = r.byHandle.find(static_cast<uint32_t>(handle));
    return it == r.byHandle.end() ? nullptr : it->second;
}

// Picks the value for a new handle; 0 when every value is taken.
uint32_t chooseValue(Registry &r) {
    for (uint64_t tries = 0; tries <= UINT32_MAX; ++tries) {
        uint32_t value = r.next++;
        if (value != 0 && r.byHandle.find(value) == r.byHandle.end()) {
            return value;
        }
    }
    return 0;
}

// Makes the record's handle stale, waits until no call holds it, and
// forgets it. The registry's lock is held on entry and on return.
void endSlot(Registry &r, std::unique_lock<std::mutex> &lock, const EXIF_HANDLE *record,
             Slot &slot) {
    if (slot.handle != 0) {
        r.byHandle.erase(slot.handle);
        slot.handle = 0;
    }
    slot.ending = true;
    r.released.wait(lock, [&slot] { return slot.holders == 0; });
    r.slots.erase(record);
}

}  // namespace

bool enrolRecord(EXIF_HANDLE *record) noexcept {
    if (record == nullptr) {
        return false;
    }
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    try {
        return r.slots.try_emplace(record).second;
    } catch (...) {
        return false;
    }
}

jint registerHandle(EXIF_HANDLE *record) noexcept {
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    Slot *slot = liveSlot(r, record);
    if (slot == nullptr || slot->handle != 0) {
        return 0;
    }
    uint32_t value = chooseValue(r);
    if (value == 0) {
        return 0;
    }
    try {
        r.byHandle.emplace(value, record);
    } catch (...) {
        return 0;
    }
    slot->handle = value;
    return static_cast<jint>(value);
}

EXIF_HANDLE *lookupHandle(jint handle) noexcept {
    Registry &r = registry();
    EXIF_HANDLE *record;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        record = recordOf(r, handle);
        Slot *slot = liveSlot(r, record);
        // Its caller may read and change libexif's model directly: the model
        // is built in a turn of its own, never while a call holds the record
        // (nor waiting for one: this lookup holds nothing).
        if (slot == nullptr || !slot->call.try_lock()) return record;
        ++slot->holders;
    }
    leaveStoredBlock(record);
    letGo(record);
    return record;
}

bool isLiveRecord(const EXIF_HANDLE *record) noexcept {
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return liveSlot(r, record) != nullptr;
}

EXIF_HANDLE *holdRecord(jint handle) noexcept {
    Registry &r = registry();
    Slot *slot;
    EXIF_HANDLE *record;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        record = recordOf(r, handle);
        slot = liveSlot(r, record);
        if (slot == nullptr) {
            return nullptr;
        }
        ++slot->holders;
    }
    // The slot stays while it has holders, so its mutex outlives this wait.
    slot->call.lock();
    return record;
}

void letGo(EXIF_HANDLE *record) noexcept {
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.slots.find(record);
    if (it == r.slots.end()) {
        return;
    }
    Slot &slot = it->second;
    slot.call.unlock();
    if (--slot.holders == 0 && slot.ending) {
        r.released.notify_all();
    }
}

EXIF_HANDLE *takeForEnd(jint handle) noexcept {
    Registry &r = registry();
    std::unique_lock<std::mutex> lock(r.mutex);
    EXIF_HANDLE *record = recordOf(r, handle);
    Slot *slot = liveSlot(r, record);
    if (slot == nullptr) {
        return nullptr;
    }
    endSlot(r, lock, record, *slot);
    return record;
}

bool takeRecordForEnd(EXIF_HANDLE *record) noexcept {
    Registry &r = registry();
    std::unique_lock<std::mutex> lock(r.mutex);
    Slot *slot = liveSlot(r, record);
    if (slot == nullptr) {
        return false;
    }
    endSlot(r, lock, record, *slot);
    return true;
}

std::size_t liveHandleCount() noexcept {
    Registry &r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.byHandle.size();
}

}  // namespace imglib
