package com.quorvel.imagelib;

import java.io.IOException;
import java.io.InputStream;

/**
 * The bytes of a pipe or socket descriptor, read through read(2): the descriptor stays the
 * caller's and open. What is read is gone from the pipe for every other reader.
 */
final class StreamDescriptorInput extends InputStream {
    private final int fd;
    private final byte[] one = new byte[1];

    StreamDescriptorInput(int fd) {
        this.fd = fd;
    }

    @Override
    public int read() throws IOException {
        int n = read(one, 0, 1);
        return n < 0 ? -1 : one[0] & 0xFF;
    }

    @Override
    public int read(byte[] into, int offset, int length) throws IOException {
        if (length == 0) {
            return 0;
        }
        int n = ExifNative.readStream(fd, into, offset, length);
        if (n == -2) {
            throw ExifException.fromNative(ExifNative.lastFailure(), "descriptor " + fd);
        }
        return n;
    }
}
