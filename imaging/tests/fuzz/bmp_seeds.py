#!/usr/bin/env python3
"""Writes the bmp decoder's seed pictures beyond the plain ones already kept: 4-bit, run-length
coded 8- and 4-bit pictures (runs, literal stretches, line ends, jumps), 16-bit pictures with and
without colour masks, 32-bit with masks, a picture stored top-down, a bare header without the
file header, and the 64-byte and 108-byte headers. Pictures are a few pixels, odd widths so rows
carry padding.

    imaging/tests/fuzz/bmp_seeds.py imaging/tests/fuzz/corpus/bmp_fuzz
"""
import struct
import sys
from pathlib import Path

WIDTH, HEIGHT = 5, 3


def stride(width, bits):
    return (width * bits + 31) // 32 * 4


def info(width, height, bits, compression=0, size_image=0, colours=0, header_size=40):
    head = struct.pack("<IiiHHIIiiII", header_size, width, height, 1, bits, compression, size_image,
                       2835, 2835, colours, 0)
    return head + bytes(header_size - 40)


def palette(n):
    return b"".join(bytes((i * 50 % 256, i * 90 % 256, 255 - i * 15 % 256, 0)) for i in range(n))


def bmp(body, pixel_offset):
    return b"BM" + struct.pack("<IHHI", 14 + len(body), 0, 0, 14 + pixel_offset) + body


def plain(bits, width=WIDTH, height=HEIGHT, compression=0, masks=b"", header_size=40, size_image=0):
    colours = 1 << bits if bits <= 8 else 0
    rows = b""
    for y in range(abs(height)):
        row = bytes((x * 37 + y * 11) % 256 for x in range(width * bits // 8 + 1))
        if bits == 4:
            row = bytes(((2 * x + y) % 16) << 4 | ((2 * x + 1 + y) % 16) for x in range((width + 1) // 2))
        rows += row[:stride(width, bits)].ljust(stride(width, bits), b"\0")
    head = info(width, height, bits, compression, size_image, colours if bits <= 8 else 0, header_size)
    table = palette(colours) if bits <= 8 else masks
    return bmp(head + table + rows, len(head) + len(table))


def rle(bits, data):
    colours = 1 << bits
    head = info(WIDTH, HEIGHT, bits, 1 if bits == 8 else 2, len(data), colours)
    return bmp(head + palette(colours) + data, len(head) + colours * 4)


def main(folder):
    out = Path(folder)
    out.mkdir(parents=True, exist_ok=True)
    cases = {
        "bmp4": plain(4),
        "topdown8": plain(8, height=-HEIGHT),
        "bmp16": plain(16),
        "bmp16-masks565": plain(16, compression=3, masks=struct.pack("<III", 0xF800, 0x07E0, 0x001F)),
        "bmp32-masks": plain(32, compression=3, masks=struct.pack("<III", 0xFF0000, 0xFF00, 0xFF)),
        "header64-8": plain(8, header_size=64),
        "header108-24": plain(24, header_size=108, size_image=stride(WIDTH, 24) * HEIGHT),
        # Runs, a literal stretch of three (padded to a word), line ends, a jump, the end mark.
        "rle8": rle(8, bytes([3, 1, 2, 2, 0, 0, 0, 3, 5, 6, 7, 0, 2, 4, 0, 0, 2, 1, 0, 1, 0, 0, 5, 9, 0, 1])),
        "rle4": rle(4, bytes([5, 0x12, 0, 0, 0, 3, 0x34, 0x50, 0, 0, 0, 2, 1, 0, 2, 0xAB, 0, 1])),
    }
    # A bare header and its pixels, without the file header.
    cases["bare8"] = plain(8)[14:]
    for name, data in cases.items():
        (out / f"{name}.bmp").write_bytes(data)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "imaging/tests/fuzz/corpus/bmp_fuzz")
