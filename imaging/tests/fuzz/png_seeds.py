#!/usr/bin/env python3
"""Writes the png decoder's seed pictures: every colour type at every bit depth the format
allows, plain and interlaced, with the chunks the decoder reads (palette, transparency,
background, resolution). Pictures are 5 x 3 or 9 x 7 pixels, odd sizes so that packed rows end
inside a byte and every interlace pass has pixels; rows use every filter type. A few are stored
without compression, so a changed byte is a changed pixel.

    imaging/tests/fuzz/png_seeds.py imaging/tests/fuzz/corpus/png_fuzz
"""
import struct
import sys
import zlib
from pathlib import Path


def chunk(kind, body=b""):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def samples(width, height, channels, depth):
    """A deterministic pattern of sample values, one list a row."""
    top = (1 << depth) - 1
    return [[((x * 7 + y * 13 + c * 5) * 37) % (top + 1) for x in range(width) for c in range(channels)]
            for y in range(height)]


def pack(row, depth):
    if depth == 16:
        return b"".join(struct.pack(">H", v) for v in row)
    if depth == 8:
        return bytes(row)
    out, acc, used = bytearray(), 0, 0
    for v in row:
        acc = (acc << depth) | v
        used += depth
        if used == 8:
            out.append(acc)
            acc, used = 0, 0
    if used:
        out.append(acc << (8 - used))
    return bytes(out)


def filtered(rows, bpp):
    """Filters row i with filter type i % 5."""
    out, prev = bytearray(), bytes(len(rows[0]) if rows else 0)
    for i, raw in enumerate(rows):
        kind = i % 5
        line = bytearray()
        for x, v in enumerate(raw):
            a = raw[x - bpp] if x >= bpp else 0
            b = prev[x]
            c = prev[x - bpp] if x >= bpp else 0
            if kind == 0:
                p = 0
            elif kind == 1:
                p = a
            elif kind == 2:
                p = b
            elif kind == 3:
                p = (a + b) // 2
            else:
                pa, pb, pc = abs(b - c), abs(a - c), abs(a + b - 2 * c)
                p = a if pa <= pb and pa <= pc else b if pb <= pc else c
            line.append((v - p) & 0xFF)
        out += bytes([kind]) + line
        prev = raw
    return bytes(out)


PASSES = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]


def image_data(width, height, colour, depth, interlace):
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
    bpp = max(1, channels * depth // 8)
    grid = samples(width, height, channels, depth)
    if not interlace:
        return filtered([pack(r, depth) for r in grid], bpp)
    out = b""
    for x0, y0, dx, dy in PASSES:
        xs = range(x0, width, dx)
        rows = [pack([grid[y][x * channels + c] for x in xs for c in range(channels)], depth)
                for y in range(y0, height, dy)]
        if xs and rows:
            out += filtered(rows, bpp)
    return out


def png(width, height, colour, depth, interlace=0, extra=(), level=9):
    head = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace)
    body = chunk(b"IHDR", head)
    for kind, data in extra:
        body += chunk(kind, data)
    if colour == 3 and not any(k == b"PLTE" for k, _ in extra):
        n = 1 << depth
        body += chunk(b"PLTE", bytes(v for i in range(n) for v in (i * 40 % 256, i * 90 % 256, 255 - i)))
    data = zlib.compress(image_data(width, height, colour, depth, interlace), level)
    # Two data chunks where there is enough data: the library joins them.
    half = len(data) // 2
    body += chunk(b"IDAT", data[:half]) + chunk(b"IDAT", data[half:])
    return b"\x89PNG\r\n\x1a\n" + body + chunk(b"IEND")


def main(folder):
    out = Path(folder)
    out.mkdir(parents=True, exist_ok=True)
    phys_metre = (b"pHYs", struct.pack(">IIB", 3780, 2835, 1))
    phys_ratio = (b"pHYs", struct.pack(">IIB", 2, 3, 0))
    cases = {}
    for depth in (1, 2, 4, 8, 16):
        cases[f"gray{depth}"] = png(5, 3, 0, depth)
    for depth in (8, 16):
        cases[f"rgb{depth}"] = png(5, 3, 2, depth, extra=[phys_metre])
        cases[f"grayalpha{depth}"] = png(5, 3, 4, depth)
        cases[f"rgba{depth}"] = png(5, 3, 6, depth, extra=[phys_ratio])
    for depth in (1, 2, 4, 8):
        cases[f"palette{depth}"] = png(5, 3, 3, depth)
    # Eight colours for indices up to 255: the pixels beyond the palette.
    cases["palette8-short-palette-trns"] = png(5, 3, 3, 8, extra=[
        (b"PLTE", bytes(range(24))), (b"tRNS", bytes([0, 128, 255]))])
    cases["palette4-trns-one"] = png(5, 3, 3, 4, extra=[
        (b"PLTE", bytes(range(48))), (b"tRNS", bytes([0]))])
    cases["palette2-bkgd"] = png(5, 3, 3, 2, extra=[
        (b"PLTE", bytes(range(12))), (b"tRNS", bytes([9, 200])), (b"bKGD", bytes([1]))])
    cases["grayalpha8-bkgd"] = png(5, 3, 4, 8, extra=[(b"bKGD", struct.pack(">H", 77))])
    cases["rgba16-bkgd"] = png(5, 3, 6, 16, extra=[(b"bKGD", struct.pack(">HHH", 1000, 40000, 65535))])
    cases["rgba8-bkgd"] = png(5, 3, 6, 8, extra=[(b"bKGD", struct.pack(">HHH", 10, 20, 30))])
    cases["gray16-trns"] = png(5, 3, 0, 16, extra=[(b"tRNS", struct.pack(">H", 5))])
    cases["rgb8-trns"] = png(5, 3, 2, 8, extra=[(b"tRNS", struct.pack(">HHH", 1, 2, 3))])
    for name, colour, depth in (("gray2", 0, 2), ("palette4", 3, 4), ("rgb8", 2, 8), ("grayalpha16", 4, 16),
                                ("rgba8", 6, 8), ("gray1", 0, 1), ("rgba16", 6, 16)):
        cases[f"{name}-interlaced"] = png(9, 7, colour, depth, interlace=1)
    # Stored, not compressed: the fuzzer's byte changes land on filter types and samples.
    cases["rgba8-stored"] = png(5, 3, 6, 8, level=0)
    cases["palette8-stored"] = png(5, 3, 3, 8, level=0)
    cases["gray8-stored-interlaced"] = png(9, 7, 0, 8, interlace=1, level=0)
    for name, data in cases.items():
        (out / f"{name}.png").write_bytes(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "imaging/tests/fuzz/corpus/png_fuzz")
