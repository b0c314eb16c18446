"""Writes the PNG seeds, the PPM/PGM sources of the JPEG seeds and the palette seeds into OUT.

Every PNG is encoded here rather than by an image tool, so that each colour type, bit depth,
filter type, interlacing and chunk layout the decoder distinguishes is present exactly once.
"""
import struct
import sys
import zlib
from pathlib import Path

WIDTH, HEIGHT = 13, 9  # odd sizes leave partial bytes, blocks and interlace passes
ADAM7 = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
         (0, 1, 1, 2)]
CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def rgb_at(x, y):
    return (x * 19) & 255, (y * 28) & 255, (x * y * 7 + 40) & 255


def sample(colour_type, depth, x, y):
    """The channel values of one pixel, each below 2**depth."""
    r, g, b = rgb_at(x, y)
    top = (1 << depth) - 1
    scale = lambda v: v * top // 255
    alpha = scale((x + y) * 20 & 255)
    if colour_type == 0:
        return [scale((r + g + b) // 3)]
    if colour_type == 3:
        return [(x + y * WIDTH) & top]
    if colour_type == 4:
        return [scale((r + g + b) // 3), alpha]
    rgb = [scale(r), scale(g), scale(b)]
    return rgb + [alpha] if colour_type == 6 else rgb


def pack_row(values, depth):
    if depth == 16:
        return b"".join(struct.pack(">H", v) for v in values)
    if depth == 8:
        return bytes(values)
    out, acc, bits = bytearray(), 0, 0
    for v in values:
        acc, bits = acc << depth | v, bits + depth
        if bits == 8:
            out.append(acc)
            acc, bits = 0, 0
    if bits:
        out.append(acc << (8 - bits))
    return bytes(out)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    return a if pa <= pb and pa <= pc else b if pb <= pc else c


def filter_row(kind, row, prior, bpp):
    out = bytearray([kind])
    for i, v in enumerate(row):
        a = row[i - bpp] if i >= bpp else 0
        b = prior[i] if prior else 0
        c = prior[i - bpp] if prior and i >= bpp else 0
        pred = [0, a, b, (a + b) // 2, paeth(a, b, c)][kind]
        out.append((v - pred) & 255)
    return bytes(out)


def scanlines(colour_type, depth, xs, ys):
    """Filtered rows of the pixels at xs by ys, cycling through all five filter types."""
    bpp = max(1, CHANNELS[colour_type] * depth // 8)
    out, prior = bytearray(), None
    for n, y in enumerate(ys):
        row = pack_row([v for x in xs for v in sample(colour_type, depth, x, y)], depth)
        out += filter_row(n % 5, row, prior, bpp)
        prior = row
    return bytes(out)


def image_data(colour_type, depth, interlaced, width=WIDTH, height=HEIGHT):
    if not interlaced:
        return scanlines(colour_type, depth, range(width), range(height))
    return b"".join(scanlines(colour_type, depth, range(x0, width, dx), range(y0, height, dy))
                    for x0, y0, dx, dy in ADAM7 if x0 < width and y0 < height)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(
        ">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def ihdr(width, height, depth, colour_type, interlaced):
    return chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour_type, 0, 0,
                                      int(interlaced)))


def palette_chunks(depth, with_trns, entries=None):
    entries = entries or 1 << depth
    plte = b"".join(bytes(rgb_at(i % WIDTH, i // WIDTH)) for i in range(entries))
    chunks = chunk(b"PLTE", plte)
    if with_trns:
        chunks += chunk(b"tRNS", bytes((i * 37) & 255 for i in range(min(entries, 7))))
    return chunks


def png(colour_type, depth, interlaced=False, extra=b"", idat_parts=1, level=9, width=WIDTH,
        height=HEIGHT):
    data = image_data(colour_type, depth, interlaced, width, height)
    packer = zlib.compressobj(level)
    stream = packer.compress(data) + packer.flush()
    step = -(-len(stream) // idat_parts)
    idats = b"".join(chunk(b"IDAT", stream[i:i + step]) for i in range(0, len(stream), step))
    signature = b"\x89PNG\r\n\x1a\n"
    return (signature + ihdr(width, height, depth, colour_type, interlaced) + extra + idats +
            chunk(b"IEND", b""))


def png_seeds():
    seeds = {}
    for colour_type, depths in [(0, [1, 2, 4, 8, 16]), (2, [8, 16]), (3, [1, 2, 4, 8]),
                                (4, [8, 16]), (6, [8, 16])]:
        for depth in depths:
            extra = palette_chunks(depth, False) if colour_type == 3 else b""
            for interlaced in (False, True):
                name = f"png-ct{colour_type}-{depth}bit{'-adam7' if interlaced else ''}.png"
                seeds[name] = png(colour_type, depth, interlaced, extra)
    seeds["png-ct3-8bit-trns.png"] = png(3, 8, extra=palette_chunks(8, True))
    seeds["png-ct3-4bit-trns-adam7.png"] = png(3, 4, True, palette_chunks(4, True))
    # Indices past the end of a short palette.
    seeds["png-ct3-8bit-short-plte.png"] = png(3, 8, extra=palette_chunks(8, False, 20))
    seeds["png-ct0-8bit-trns.png"] = png(0, 8, extra=chunk(b"tRNS", b"\x00\x40"))
    seeds["png-ct0-16bit-trns.png"] = png(0, 16, extra=chunk(b"tRNS", b"\x12\x34"))
    seeds["png-ct2-8bit-trns.png"] = png(2, 8, extra=chunk(b"tRNS", b"\x00\x13\x00\x1c\x00\x28"))
    seeds["png-ct2-16bit-trns.png"] = png(2, 16, extra=chunk(b"tRNS", b"\x00\x13\x00\x1c\x00\x28"))
    seeds["png-ct2-8bit-1x1.png"] = png(2, 8, width=1, height=1)
    seeds["png-ct6-8bit-1x40-adam7.png"] = png(6, 8, True, width=1, height=40)
    seeds["png-ct2-8bit-split-idat.png"] = png(2, 8, idat_parts=4)
    seeds["png-ct2-8bit-stored.png"] = png(2, 8, level=0)
    seeds["png-ct2-8bit-fast.png"] = png(2, 8, level=1)
    seeds["png-ct2-8bit-gama-text.png"] = png(
        2, 8, extra=chunk(b"gAMA", struct.pack(">I", 45455)) + chunk(b"tEXt", b"k\x00v"))
    return seeds


def netpbm(magic, channels):
    pixels = bytes(v for y in range(HEIGHT + 10) for x in range(WIDTH + 6)
                   for v in rgb_at(x, y)[:channels])
    return f"{magic}\n{WIDTH + 6} {HEIGHT + 10}\n255\n".encode() + pixels


def palette_seeds():
    rows = lambda width, height: bytes(v for y in range(height) for x in range(width)
                                       for v in rgb_at(x * 3, y * 5))
    return {"palette-w1.bin": bytes([0]) + rows(1, 30), "palette-w21.bin": bytes([20]) +
            rows(21, 21), "palette-w256.bin": bytes([255]) + rows(256, 2)}


def main():
    out = Path(sys.argv[1])
    (out / "decode").mkdir(parents=True, exist_ok=True)
    (out / "palette").mkdir(parents=True, exist_ok=True)
    for name, data in png_seeds().items():
        (out / "decode" / name).write_bytes(data)
    for name, data in palette_seeds().items():
        (out / "palette" / name).write_bytes(data)
    (out / "source.ppm").write_bytes(netpbm("P6", 3))
    (out / "source.pgm").write_bytes(netpbm("P5", 1))


main()
