#!/usr/bin/env python3
"""Writes the metafile decoder's seed pictures: a Windows metafile and an enhanced metafile that
each use every record the decoder plays (window and viewport mapping, pens and brushes of every
style, stock objects, object slots filled, selected and deleted, fill modes, text colour, lines,
rectangles, ellipses, rounded boxes, polygons, polylines, groups of polygons and text), on a
picture of about 100 pixels a side.

    imaging/tests/fuzz/metafile_seeds.py imaging/tests/fuzz/corpus/metafile_fuzz
"""
import struct
import sys
from pathlib import Path


def wmf_record(function, *words, raw=b""):
    body = struct.pack(f"<{len(words)}h", *words) + raw
    if len(body) % 2:
        body += b"\0"
    return struct.pack("<IH", 3 + len(body) // 2, function) + body


def colour(r, g, b):
    return struct.pack("<I", r | g << 8 | b << 16)


def wmf():
    records = [
        wmf_record(0x020B, 0, 0),          # window origin y, x
        wmf_record(0x020C, 1000, 1000),    # window extent y, x
        # Pens: solid, dashed, dotted, null, wide; brushes: solid, null, hatched.
        wmf_record(0x02FA, 0, 1, 0, raw=colour(200, 0, 0)),
        wmf_record(0x02FA, 1, 1, 0, raw=colour(0, 100, 0)),
        wmf_record(0x02FA, 2, 1, 0, raw=colour(0, 0, 200)),
        wmf_record(0x02FA, 5, 0, 0, raw=colour(0, 0, 0)),
        wmf_record(0x02FA, 0, 40, 0, raw=colour(90, 90, 0)),
        wmf_record(0x02FC, 0, raw=colour(0, 200, 200) + b"\0\0"),
        wmf_record(0x02FC, 1, raw=colour(0, 0, 0) + b"\0\0"),
        wmf_record(0x02FC, 2, raw=colour(100, 0, 100) + struct.pack("<h", 3)),
        wmf_record(0x02FB, raw=bytes(18) + b"Sans\0\0"),  # a font: holds a slot
        wmf_record(0x00F7, 0x300, 1, raw=bytes(4)),       # a palette: holds a slot
        wmf_record(0x06FF),                               # a region: holds a slot
        wmf_record(0x012D, 0), wmf_record(0x012D, 5),
        wmf_record(0x041B, 900, 900, 100, 100),           # rectangle bottom, right, top, left
        wmf_record(0x012D, 1), wmf_record(0x012D, 7),
        wmf_record(0x0418, 800, 700, 200, 150),           # ellipse
        wmf_record(0x012D, 2), wmf_record(0x012D, 6),
        wmf_record(0x061C, 80, 120, 600, 950, 300, 500),  # rounded box: corner, box
        wmf_record(0x012D, 4), wmf_record(0x012D, 9),
        wmf_record(0x0106, 1),                            # alternate fill
        wmf_record(0x0324, 4, 100, 100, 900, 200, 500, 900, 100, 100),
        wmf_record(0x0106, 2),                            # winding fill
        wmf_record(0x0538, 2, 3, 4, 50, 50, 300, 50, 50, 300, 600, 600, 950, 600, 950, 950, 600, 950),
        wmf_record(0x012D, 3),
        wmf_record(0x0325, 3, 0, 0, 500, 999, 999, 0),    # polyline
        wmf_record(0x0214, 10, 10), wmf_record(0x0213, 990, 990),
        wmf_record(0x0209, raw=colour(10, 20, 200)),
        wmf_record(0x0521, 5, raw=b"Hello\0" + struct.pack("<hh", 500, 200)),
        wmf_record(0x01F0, 0), wmf_record(0x01F0, 3),
        wmf_record(0x02FC, 0, raw=colour(1, 2, 3) + b"\0\0"),  # lands in the first free slot
        wmf_record(0x012D, 0),
        wmf_record(0x041B, 990, 990, 950, 950),
        wmf_record(0x0000),                               # end
    ]
    body = b"".join(records)
    words = (18 + len(body)) // 2
    header = struct.pack("<HHHIHIH", 1, 9, 0x300, words, 12, 40, 0)
    place = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, 0, 0, 1000, 1000, 1000, 0)
    check = 0
    for i in range(0, 20, 2):
        check ^= struct.unpack("<H", place[i:i + 2])[0]
    return place + struct.pack("<H", check) + header + body


def emf_record(kind, data=b""):
    return struct.pack("<II", kind, 8 + len(data)) + data


def emf():
    ints = lambda *v: struct.pack(f"<{len(v)}i", *v)
    bounds = ints(0, 0, 99, 99)
    records = [
        emf_record(9, ints(2000, 2000)), emf_record(10, ints(0, 0)),
        emf_record(11, ints(100, 100)), emf_record(12, ints(0, 0)),
        emf_record(38, ints(1, 0, 1, 0) + colour(200, 0, 0)),
        emf_record(38, ints(2, 2, 1, 0) + colour(0, 0, 200)),
        emf_record(38, ints(3, 0, 60, 0) + colour(0, 90, 0)),
        emf_record(39, ints(4, 0) + colour(0, 200, 200) + ints(0)),
        emf_record(39, ints(5, 2) + colour(100, 0, 100) + ints(4)),
        emf_record(37, ints(1)), emf_record(37, ints(4)),
        emf_record(43, ints(100, 100, 1900, 1900)),
        emf_record(37, struct.pack("<I", 0x80000005)), emf_record(37, ints(2)),
        emf_record(42, ints(200, 300, 1800, 1600)),
        emf_record(37, ints(5)), emf_record(37, ints(3)),
        emf_record(44, ints(300, 300, 1500, 1000, 200, 150)),
        emf_record(37, struct.pack("<I", 0x80000001)), emf_record(37, struct.pack("<I", 0x80000008)),
        emf_record(19, ints(1)),
        emf_record(3, bounds + ints(3, 100, 100, 1900, 100, 1000, 1900)),
        emf_record(19, ints(2)),
        emf_record(86, bounds + ints(4) + struct.pack("<8h", 50, 50, 500, 50, 500, 500, 50, 500)),
        emf_record(37, struct.pack("<I", 0x80000007)),
        emf_record(4, bounds + ints(3, 0, 0, 1000, 1999, 1999, 0)),
        emf_record(87, bounds + ints(2) + struct.pack("<4h", 0, 1999, 1999, 0)),
        emf_record(8, bounds + ints(2, 7, 3, 4) + ints(10, 10, 400, 10, 10, 400, 1200, 1200, 1900, 1200, 1900, 1900, 1200, 1900)),
        emf_record(91, bounds + ints(1, 3, 3) + struct.pack("<6h", 1500, 100, 1900, 100, 1700, 500)),
        emf_record(24, colour(0, 0, 255)),
        emf_record(27, ints(10, 1990)), emf_record(54, ints(1990, 10)),
        emf_record(40, ints(1)), emf_record(37, ints(1)),
        emf_record(14, ints(0, 16, 20)),  # end of file
    ]
    body = b"".join(records)
    header_size = 108
    header = (struct.pack("<II", 1, header_size) + bounds + ints(0, 0, 2646, 2646)
              + struct.pack("<IIIIHHIII", 0x464D4520, 0x10000, header_size + len(body), len(records) + 1,
                            6, 0, 0, 0, 0)
              + ints(1920, 1080, 508, 286) + ints(0, 0, 0) + ints(508000, 286000))
    header = header.ljust(header_size, b"\0")
    return header + body


def main(folder):
    out = Path(folder)
    out.mkdir(parents=True, exist_ok=True)
    (out / "every-record.wmf").write_bytes(wmf())
    (out / "every-record.emf").write_bytes(emf())


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "imaging/tests/fuzz/corpus/metafile_fuzz")
