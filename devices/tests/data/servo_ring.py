#!/usr/bin/python3
"""A ring of servo drives on the far end of a serial line, through pyserial.

    servo_ring.py DEVICE READY LOG DRIVES STATUS...

opens DEVICE at 57600 baud, creates READY, and answers every frame (bytes up to 0x98):
the ring reset 9C 20 9B 98 comes back as it went out; the ring initialisation A0 9B 98 is
answered with A0+DRIVES 9B 98; a request E0+d TEXT 98 to a drive of the ring gets
C0+d PAYLOAD 9B 98. STATUS gives each drive's status word; "b" clears its bit 7. Every
request's drive and text go to LOG, one line each ("2 w16 2048").
"""
import sys

import serial


def main():
    device, ready, log_path, drives = sys.argv[1:5]
    drives = int(drives)
    status = [int(s) for s in sys.argv[5:]] + [0] * 6
    params = {}
    line = serial.Serial(device, 57600, bytesize=8, parity="N", stopbits=2, timeout=0.05)
    open(ready, "w").close()
    log = open(log_path, "a", buffering=1)
    frame = bytearray()
    while True:
        data = line.read(4096)
        for b in data:
            frame.append(b)
            if b != 0x98:
                continue
            answer = handle(bytes(frame), drives, status, params, log)
            frame.clear()
            if answer is not None:
                line.write(answer)
                line.flush()


def handle(frame, drives, status, params, log):
    if frame == b"\x9c\x20\x9b\x98":
        return frame
    if frame == b"\xa0\x9b\x98":
        return bytes([0xA0 + drives, 0x9B, 0x98])
    d = frame[0] - 0xE0
    if d < 0 or d >= drives:
        return None
    text = frame[1:-1].decode("ascii")
    log.write("%d %s\n" % (d, text))
    if text == "F":
        payload = "FW%d.2" % d
    elif text == "D":
        payload = str(status[d])
    elif text == "b":
        status[d] &= ~0x80
        payload = ""
    elif text.startswith("z"):
        payload = str(params.get((d, int(text[1:])), 256 if int(text[1:]) == 12 else 0))
    elif text.startswith("w"):
        row, raw = text[1:].split(" ")
        params[(d, int(row))] = int(raw)
        payload = ""
    elif text == "p":
        payload = "1200 -5"
    elif text == "v":
        payload = "524288"
    elif text == "L":
        payload = "65536"
    else:
        payload = ""
    return bytes([0xC0 + d]) + payload.encode("ascii") + b"\x9b\x98"


if __name__ == "__main__":
    main()
