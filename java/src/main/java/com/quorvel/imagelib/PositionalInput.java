package com.quorvel.imagelib;

import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;

/**
 * A file's bytes from its start through positional reads, which leave the position of the
 * descriptor under the channel alone (the descriptor stays the caller's). Never closes the
 * channel: that would close the caller's descriptor.
 */
final class PositionalInput extends InputStream {
    private final FileChannel channel;
    private long position;

    PositionalInput(FileChannel channel) {
        this.channel = channel;
    }

    @Override
    public int read() throws IOException {
        byte[] one = new byte[1];
        return read(one, 0, 1) < 0 ? -1 : one[0] & 0xFF;
    }

    @Override
    public int read(byte[] into, int offset, int length) throws IOException {
        if (length == 0) {
            return 0;
        }
        int n = channel.read(ByteBuffer.wrap(into, offset, length), position);
        if (n > 0) {
            position += n;
        }
        return n;
    }
}
