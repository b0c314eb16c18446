#!/usr/bin/env python3
"""Writes the DEFLATE stream of each PNG named, its IDAT data without the two-byte zlib header,
to OUTDIR/NAME.deflate: the seeds of the inflate fuzz target. Streams over 64 KiB are left out,
as are files whose chunks run past their end before any IDAT.
  fuzz/idat_streams.py OUTDIR PNG..."""
import os
import struct
import sys

MAX_STREAM = 64 << 10


def idat_data(png):
    data, at = b"", 8
    while at + 8 <= len(png):
        length, kind = struct.unpack(">I4s", png[at:at + 8])
        if kind == b"IDAT":
            data += png[at + 8:at + 8 + length]
        at += 12 + length
    return data


def main(outdir, paths):
    os.makedirs(outdir, exist_ok=True)
    for path in paths:
        with open(path, "rb") as f:
            stream = idat_data(f.read())[2:]
        if 0 < len(stream) <= MAX_STREAM:
            name = os.path.splitext(os.path.basename(path))[0] + ".deflate"
            with open(os.path.join(outdir, name), "wb") as f:
                f.write(stream)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2:])
