// The handle layer's tag writers: adapters over the EXIF core's writes
// (exif/tag_writes.h), with the text taken as the VM hands it out.
#include <memory>

#include "exif_handle.h"
#include "java_string_copy.h"
#include "tag_writes.h"

jint setExifTagString(JNIEnv *env, jobject /*obj*/, jint handle, jint ifd, jint tag,
                      jstring value) {
    // Copying the text logs nothing, so the write's lines come as before.
    std::unique_ptr<char[]> text(value != nullptr ? allocAndConvertString(env, value) : nullptr);
    return imglib::writeTagText(handle, ifd, tag, text.get());
}

jint setExifTagInt(JNIEnv * /*env*/, jobject /*obj*/, jint handle, jint ifd, jint tag, jint value) {
    return imglib::writeTagInt(handle, ifd, tag, value);
}
