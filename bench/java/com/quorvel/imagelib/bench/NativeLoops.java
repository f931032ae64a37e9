package com.quorvel.imagelib.bench;

/** The native twins of the Java loops, in libimagelib_bench_jni.so. */
final class NativeLoops {
    static {
        System.loadLibrary("imagelib_bench_jni");
    }

    private NativeLoops() {}

    /** n times open, read Orientation, close, in C++: nanoseconds, or -1. */
    static native long read(String path, int n);

    /** n times libexif's exif_data_new_from_file and exif_data_free: nanoseconds, or -1. */
    static native long libexif(String path, int n);

    /** One rewrite through a modify handle, in C++: nanoseconds, or -1. */
    static native long rewrite(String path, int value);

    /** n times getExifTagInt(handle, IFD0, Orientation) in C++: nanoseconds, or -1. */
    static native long getInt(int handle, int n);

    /** The bare one-byte patch of the byte at `at`, in C: nanoseconds, or -1. */
    static native long barePatch(String path, long at);

    /** sync(2), outside every timed part. */
    static native void sync();
}
