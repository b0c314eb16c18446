#!/usr/bin/env python3
"""large_png.py OUT SIDE: writes a SIDE x SIDE RGB PNG of one colour, #4A90D9, large enough that
decoding it takes a while, so that a test can look at the process while it decodes. The rows
are compressed one by one: an 8192 x 8192 image takes a few seconds to write."""
import struct
import sys
import zlib


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def main():
    out, side = sys.argv[1], int(sys.argv[2])
    row = b"\0" + bytes.fromhex("4A90D9") * side
    stream = zlib.compressobj(9)
    idat = b"".join(stream.compress(row) for _ in range(side)) + stream.flush()
    header = struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)
    with open(out, "wb") as png:
        png.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", idat) +
                  chunk(b"IEND", b""))


main()
