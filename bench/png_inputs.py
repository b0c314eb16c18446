#!/usr/bin/env python3
"""Writes the benchmark PNGs that ImageMagick cannot make, compressing row by row, so that none
is ever held whole. The same bytes on every run.
  png_inputs.py paeth SOURCE OUT
      the PNG SOURCE's pixels as 8-bit RGB, which ImageMagick reads, every row Paeth-filtered:
      ImageMagick 6 writes filter 0 whichever single filter it is asked for
  png_inputs.py page-1bit OUT
      a 26752x26752 1-bit greyscale page, white but for a dozen lines of blocky text: the
      largest square of whole bytes a row that the decoder takes (3 bytes a pixel must fit in
      an int, which holds up to 26754 a side)
  png_inputs.py one-pixel-gigabyte OUT
      a 1x1 RGB image whose data inflates to 1 GiB, zeros past its one row: what an attacker
      sends"""
import random
import struct
import subprocess
import sys
import zlib

# ImageMagick's chunk size, so that big-paeth.png and big-rgb.png differ in their filters alone.
IDAT_SIZE = 32768
GREY, RGB = 0, 2
NO_FILTER, PAETH = 0, 4


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def write_png(out, width, height, depth, colour, pieces, level):
    """Writes the image data in `pieces` (filter bytes included) as one zlib stream."""
    header = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0)
    stream = zlib.compressobj(level)
    pending = bytearray()
    with open(out, "wb") as png:
        png.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header))
        for piece in pieces:
            pending += stream.compress(piece)
            while len(pending) >= IDAT_SIZE:
                png.write(chunk(b"IDAT", bytes(pending[:IDAT_SIZE])))
                del pending[:IDAT_SIZE]
        pending += stream.flush()
        for start in range(0, len(pending), IDAT_SIZE):
            png.write(chunk(b"IDAT", bytes(pending[start:start + IDAT_SIZE])))
        png.write(chunk(b"IEND", b""))


def paeth_row(row, above, bpp):
    out = bytearray([PAETH])
    for x, a, b, c in zip(row, bytes(bpp) + row[:-bpp], above, bytes(bpp) + above[:-bpp]):
        # The distances of a + b - c from a, b and c.
        pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - c - c)
        if pa <= pb and pa <= pc:
            out.append((x - a) & 255)
        elif pb <= pc:
            out.append((x - b) & 255)
        else:
            out.append((x - c) & 255)
    return out


def paeth_rows(rgb, width, height):
    stride = width * 3
    above = bytes(stride)
    for _ in range(height):
        row = rgb.read(stride)
        if len(row) != stride:
            sys.exit(f"png_inputs.py: ImageMagick gave fewer than {height} rows of {width} pixels")
        yield paeth_row(row, above, 3)
        above = row


def write_paeth(source, out):
    with open(source, "rb") as png:
        width, height = struct.unpack(">II", png.read(24)[16:24])
    convert = ["convert", source, "-depth", "8", "rgb:-"]
    with subprocess.Popen(convert, stdout=subprocess.PIPE) as pixels:
        # Level 7 is ImageMagick's default, big-rgb.png's.
        write_png(out, width, height, 8, RGB, paeth_rows(pixels.stdout, width, height), 7)
    if pixels.returncode != 0:
        sys.exit(f"png_inputs.py: {' '.join(convert)} failed")


PAGE_SIDE = 26752
WHITE, BLACK = 0xFF, 0x00
# A glyph is 5x7 cells of 8x8 pixels: a cell is one byte of a row, so rows are joined from bytes.
CELL = 8
GLYPH_COLUMNS, GLYPH_ROWS = 5, 7
LINE_PITCH = 12 * CELL
MARGIN_BYTES = 250
LINE_GLYPHS = 160
TEXT_LINES = 12
FONT_SIZE = 64


def make_font(rng):
    """Each glyph's rows of cells, a blank column after each for the space between glyphs."""
    def glyph_row():
        cells = bytes(BLACK if rng.random() < 0.45 else WHITE for _ in range(GLYPH_COLUMNS))
        return cells + bytes([WHITE])
    return [[glyph_row() for _ in range(GLYPH_ROWS)] for _ in range(FONT_SIZE)]


def text_line(rng, length):
    """Glyph numbers, None for a space: words of 2 to 9 glyphs up to `length`."""
    line = []
    while True:
        word = 2 + int(rng.random() * 8)
        if len(line) + word > length:
            return line
        line += [int(rng.random() * FONT_SIZE) for _ in range(word)] + [None]


def page_rows():
    rng = random.Random(1)
    font = make_font(rng)
    stride = PAGE_SIDE // 8
    white_row = bytes([NO_FILTER]) + bytes([WHITE]) * stride
    space = bytes([WHITE]) * (GLYPH_COLUMNS + 1)
    top = MARGIN_BYTES * CELL
    yield from [white_row] * top
    for number in range(TEXT_LINES):
        # A paragraph ends every sixth line, short of the full width.
        length = LINE_GLYPHS if number % 6 != 5 else int(LINE_GLYPHS * rng.random())
        glyphs = text_line(rng, length)
        for cell_row in range(GLYPH_ROWS):
            text = b"".join(space if g is None else font[g][cell_row] for g in glyphs)
            row = (bytes([NO_FILTER]) + bytes([WHITE]) * MARGIN_BYTES + text +
                   bytes([WHITE]) * (stride - MARGIN_BYTES - len(text)))
            yield from [row] * CELL
        yield from [white_row] * (LINE_PITCH - GLYPH_ROWS * CELL)
    yield from [white_row] * (PAGE_SIDE - top - TEXT_LINES * LINE_PITCH)


def write_page(out):
    write_png(out, PAGE_SIDE, PAGE_SIDE, 1, GREY, page_rows(), 9)


MIB = 1 << 20
GIB = 1 << 30


def gigabyte_data():
    pixel = bytes([NO_FILTER, 0x4A, 0x90, 0xD9])
    yield pixel + bytes(MIB - len(pixel))
    zeros = bytes(MIB)
    for _ in range(GIB // MIB - 1):
        yield zeros


def write_one_pixel_gigabyte(out):
    write_png(out, 1, 1, 8, RGB, gigabyte_data(), 9)


def main():
    kind, args = sys.argv[1], sys.argv[2:]
    if kind == "paeth":
        write_paeth(args[0], args[1])
    elif kind == "page-1bit":
        write_page(args[0])
    elif kind == "one-pixel-gigabyte":
        write_one_pixel_gigabyte(args[0])
    else:
        sys.exit(f"png_inputs.py: no input of kind {kind}")


main()
