#!/usr/bin/env python3
"""Wraps a raw PAL or NTSC DV stream into a type 1 AVI (one interleaved 'iavs' stream, idx1) for benchmarks."""
import struct
import sys


def chunk(ident, body):
    data = ident + struct.pack('<I', len(body)) + body
    return data + (b'\0' if len(body) % 2 else b'')


def main(source, destination):
    with open(source, 'rb') as f:
        head = f.read(4)
    pal = bool(head[3] & 0x80)
    size = 144000 if pal else 120000
    scale, rate = (1, 25) if pal else (1001, 30000)
    height = 576 if pal else 480
    import os
    frames = os.path.getsize(source) // size
    avih = struct.pack('<10I4I', round(1e6 * scale / rate), size * rate // scale, 0, 0x10, frames, 0, 1, size, 720, height, 0, 0, 0, 0)
    strh = b'iavsdvsd' + struct.pack('<IHHIIIIIIIIhhhh', 0, 0, 0, 0, scale, rate, 0, frames, size, 0xFFFFFFFF, 0, 0, 0, 720, height)
    strf = bytes(32)
    hdrl = chunk(b'LIST', b'hdrl' + chunk(b'avih', avih) + chunk(b'LIST', b'strl' + chunk(b'strh', strh) + chunk(b'strf', strf)))
    movi_size = 4 + frames * (8 + size)
    idx1_size = 16 * frames
    riff_size = 4 + len(hdrl) + 8 + movi_size + 8 + idx1_size
    with open(source, 'rb') as src, open(destination, 'wb') as out:
        out.write(b'RIFF' + struct.pack('<I', riff_size) + b'AVI ' + hdrl)
        out.write(b'LIST' + struct.pack('<I', movi_size) + b'movi')
        for _ in range(frames):
            out.write(b'00__' + struct.pack('<I', size) + src.read(size))
        out.write(b'idx1' + struct.pack('<I', idx1_size))
        offset = 4
        for _ in range(frames):
            out.write(b'00__' + struct.pack('<III', 0x10, offset, size))
            offset += 8 + size


if __name__ == '__main__':
    main(sys.argv[1], sys.argv[2])
