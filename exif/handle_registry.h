// The set of live handle records, and the Java int that names each one.
//
// On 32-bit targets a handle is the record's address. On wider targets an
// address does not fit a Java int, so a handle is a 32-bit value issued here.
// On every target a value that is not live is refused without touching the
// memory it might name.
#ifndef IMAGELIB_EXIF_HANDLE_REGISTRY_H
#define IMAGELIB_EXIF_HANDLE_REGISTRY_H

#include <jni.h>

#include <cstddef>

#include "exif_handle.h"

namespace imglib {

// Registers a live record and returns its handle, or 0 when none could be
// issued (out of memory, or no free value).
jint registerHandle(EXIF_HANDLE *record) noexcept;

// The live record that a handle names, or null.
EXIF_HANDLE *lookupHandle(jint handle) noexcept;

// Forgets a record; its handle is stale from now on. Unknown records are
// ignored.
void forgetRecord(const EXIF_HANDLE *record) noexcept;

// Deletes a released record. Where a handle is the record's address, the
// memory is held back for a while first, so that the allocator cannot hand
// the same address, and so the same handle, to the next record: a stale
// handle stays refused.
void disposeRecord(EXIF_HANDLE *record) noexcept;

// Number of live handles; for tests and diagnostics.
std::size_t liveHandleCount() noexcept;

}  // namespace imglib

#endif  // IMAGELIB_EXIF_HANDLE_REGISTRY_H
