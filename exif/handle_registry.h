// The set of live handle records, and the Java int that names each one.
//
// A handle is a 32-bit value issued here, on every target: values are handed
// out in order through the whole 32-bit range before one comes round again,
// so a stale handle is refused for the next 2^32 handles instead of naming a
// newer record. A value or a record pointer that is not live is refused
// without touching the memory it might name.
//
// Calls on a handle hold its record while they run, one call at a time per
// record; ending a handle takes it out of the registry first, then waits
// until the calls that hold it are done, so no call ever sees the record
// freed under it.
//
// The registry is never destroyed: threads that are still inside a handle
// call while the process exits keep finding it.
#ifndef IMAGELIB_EXIF_HANDLE_REGISTRY_H
#define IMAGELIB_EXIF_HANDLE_REGISTRY_H

#include <jni.h>

#include <cstddef>

#include "exif_handle.h"

namespace imglib {

// Makes a new record live, before it has a handle: checkSign and
// releaseResource accept it from now on. False when memory runs out.
bool enrolRecord(EXIF_HANDLE *record) noexcept;

// Issues the handle of a live record that has none yet; 0 when none could
// be issued (out of memory, no free value, or not a live record).
jint registerHandle(EXIF_HANDLE *record) noexcept;

// The live record that a handle names, or null, with libexif's model built
// (handle_record.h, leaveStoredBlock). Nothing is held: for callers that
// keep to one call at a time per handle.
EXIF_HANDLE *lookupHandle(jint handle) noexcept;

// True when record is a live record (not being ended) that holds both
// signature words. Reads the words only of a record known to be live.
bool isLiveRecord(const EXIF_HANDLE *record) noexcept;

// Holds the live record that a handle names for one call and returns it, or
// returns null. The caller has the record to itself until it calls letGo;
// other calls on the same handle wait.
EXIF_HANDLE *holdRecord(jint handle) noexcept;
void letGo(EXIF_HANDLE *record) noexcept;

// Ends the live record that a handle names: its handle is stale at once,
// then the calls that hold it are waited for, then the record is forgotten
// and returned for the caller to free. Null when the handle names no live
// record (a second End of one handle among them).
EXIF_HANDLE *takeForEnd(jint handle) noexcept;

// The same for a record pointer: true when it was a live record and is now
// the caller's to free.
bool takeRecordForEnd(EXIF_HANDLE *record) noexcept;

// Number of live handles; for tests and diagnostics.
std::size_t liveHandleCount() noexcept;

}  // namespace imglib

#endif  // IMAGELIB_EXIF_HANDLE_REGISTRY_H
