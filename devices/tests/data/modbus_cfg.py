#!/usr/bin/python3
"""An independent writer and reader of "ModBus.cfg", made from the file's description alone.

The file is 64 records, slot 0 first. Each record: address, count, function, port address,
slave and refresh in ms as little-endian signed 32-bit integers; the comment as a string
with a length prefix (one byte below 255; else 0xFF and a 16-bit length below 0xFFFE; else
0xFF, 0xFFFF and a 32-bit length) followed by its bytes; the enabled byte.

Records on standard input and output are lines of
    address count function port slave refresh enabled comment-in-hex
(the comment hex is "-" when empty).

    modbus_cfg.py write PATH   reads 64 lines from standard input and writes PATH
    modbus_cfg.py read PATH    prints the 64 records of PATH; exits 2 when PATH is not
                               exactly 64 whole records
"""
import struct
import sys

RECORDS = 64


def pack_string(data):
    n = len(data)
    if n < 255:
        prefix = struct.pack("<B", n)
    elif n < 0xFFFE:
        prefix = struct.pack("<BH", 0xFF, n)
    else:
        prefix = struct.pack("<BHI", 0xFF, 0xFFFF, n)
    return prefix + data


def unpack_string(blob, at):
    (n,) = struct.unpack_from("<B", blob, at)
    at += 1
    if n == 0xFF:
        (n,) = struct.unpack_from("<H", blob, at)
        at += 2
        if n == 0xFFFF:
            (n,) = struct.unpack_from("<I", blob, at)
            at += 4
    if at + n > len(blob):
        raise ValueError("string runs past the end")
    return blob[at:at + n], at + n


def write(path):
    out = bytearray()
    lines = [l.split() for l in sys.stdin.read().splitlines() if l.strip()]
    if len(lines) != RECORDS:
        sys.exit("need %d records, got %d" % (RECORDS, len(lines)))
    for f in lines:
        address, count, function, port, slave, refresh, enabled = (int(v) for v in f[:7])
        comment = b"" if f[7] == "-" else bytes.fromhex(f[7])
        out += struct.pack("<6i", address, count, function, port, slave, refresh)
        out += pack_string(comment)
        out += struct.pack("<B", enabled)
    with open(path, "wb") as fh:
        fh.write(out)


def read(path):
    blob = open(path, "rb").read()
    at = 0
    rows = []
    try:
        for _ in range(RECORDS):
            numbers = struct.unpack_from("<6i", blob, at)
            at += 24
            comment, at = unpack_string(blob, at)
            (enabled,) = struct.unpack_from("<B", blob, at)
            at += 1
            rows.append(" ".join(str(v) for v in numbers + (enabled,)) + " " + (comment.hex() or "-"))
    except (struct.error, ValueError) as e:
        print("short file: %s" % e, file=sys.stderr)
        sys.exit(2)
    if at != len(blob):
        print("%d bytes after the last record" % (len(blob) - at), file=sys.stderr)
        sys.exit(2)
    print("\n".join(rows))


if __name__ == "__main__":
    {"write": write, "read": read}[sys.argv[1]](sys.argv[2])
