// The handle layer's access to the records behind handles, for native code
// that used a handle as an EXIF_HANDLE pointer: adapters over the registry
// (exif/handle_registry.h).
#include "exif_handle.h"
#include "handle_record.h"
#include "handle_registry.h"

EXIF_HANDLE *handleToRecord(jint handle) { return imglib::lookupHandle(handle); }

// A pointer is first looked up among the live records: only then are its
// signature words read, so a stale or forged pointer is refused without
// touching the memory it names.
int checkSign(EXIF_HANDLE *handle) { return imglib::isLiveRecord(handle) ? 1 : 0; }

void releaseResource(JNIEnv * /*env*/, EXIF_HANDLE *handle) { imglib::discardRecord(handle); }
