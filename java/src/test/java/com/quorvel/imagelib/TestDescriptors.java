package com.quorvel.imagelib;

/** Descriptors that Java cannot open by itself, made by the test hooks' native side. */
final class TestDescriptors {
    static {
        System.loadLibrary("imagelib_testhooks");
    }

    private TestDescriptors() {}

    /** open(path, O_PATH): a descriptor that names the file but can be neither read nor written. */
    static native int openPathOnly(String path);

    static native void close(int fd);
}
