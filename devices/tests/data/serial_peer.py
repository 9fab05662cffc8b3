#!/usr/bin/python3
"""The far end of a serial line for the port tests, through pyserial.

    serial_peer.py sink DEVICE READY OUT
        opens DEVICE, creates READY, then appends every byte that arrives to OUT
    serial_peer.py source DEVICE READY HEX
        opens DEVICE, creates READY, sends the bytes given in hex, then stays on the line
    serial_peer.py echo DEVICE READY
        opens DEVICE, creates READY, sends back every byte that arrives

Each mode runs until it is stopped.
"""
import sys
import time

import serial


def main():
    mode, device, ready = sys.argv[1:4]
    line = serial.Serial(device, 57600, timeout=0.05)
    open(ready, "w").close()
    if mode == "sink":
        with open(sys.argv[4], "ab", buffering=0) as out:
            while True:
                data = line.read(4096)
                if data:
                    out.write(data)
    elif mode == "source":
        line.write(bytes.fromhex(sys.argv[4]))
        line.flush()
        while True:
            time.sleep(1)
    elif mode == "echo":
        while True:
            data = line.read(4096)
            if data:
                line.write(data)
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
