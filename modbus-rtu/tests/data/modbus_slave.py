#!/usr/bin/python3
"""A real Modbus RTU slave for Zelm's tests, on one end of a pseudo-terminal pair.

Usage: modbus_slave.py DEVICE STATE_FILE READY_FILE [REGISTERS [ADDRESS=VALUE,... [CONTROL_FILE]]]

Serves units 1 and 2 (two devices on one line), each with 2000 coils and discrete inputs and
200 (or REGISTERS) holding and input registers, all from address 0, with the same starting
values; input registers may be given values of their own. After every write it saves the whole
data store to STATE_FILE (written to a temporary file and renamed), one line per table: a name,
then the values; unit 1's tables are "co", "di", "hr", "ir", unit 2's "co@2", "di@2", "hr@2",
"ir@2". READY_FILE appears once the port is open and the slave answers.

A test changes the slave while it runs through CONTROL_FILE: every line appended to it is
one command, taken within 20 ms: "TABLE ADDRESS VALUE" sets one value of unit 1 ("hr 2 0"),
"pulse TABLE ADDRESS VALUE MS" sets it for MS milliseconds and then puts the old value back,
"mute" makes the slave answer nothing (as a slave that was switched off), "garbage" makes it
answer every request with a frame whose CRC is wrong, "refuse CODE" with that exception code,
"delay MS" makes it answer MS milliseconds late, and "answer" brings back its plain answers.
A command that starts with "@1" or "@2" is for that unit alone: "@2 hr 2 0", "@2 mute",
"@1 refuse 4", "@2 answer"; the others are for both.
"""
import asyncio
import logging
import os
import struct
import sys
import time

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.device import ModbusDeviceIdentification
from pymodbus.pdu import ExceptionResponse
from pymodbus.server.async_io import ModbusSerialServer
from pymodbus.transaction import ModbusRtuFramer
from pymodbus.utilities import computeCRC

device, state_path, ready_path = sys.argv[1:4]
# Exception replies are part of the tests, not news.
logging.getLogger("pymodbus").setLevel(logging.CRITICAL)
tables = {}


def save_state():
    tmp = state_path + ".tmp"
    with open(tmp, "w", encoding="ascii") as f:
        for name, block in tables.items():
            f.write(name + " " + " ".join(str(int(v)) for v in block.values) + "\n")
    os.replace(tmp, state_path)


class SavingBlock(ModbusSequentialDataBlock):
    def setValues(self, address, values):  # pylint: disable=invalid-name
        super().setValues(address, values)
        save_state()


registers = int(sys.argv[4]) if len(sys.argv) > 4 else 200
inputs = [2000 + i for i in range(registers)]
for pair in (sys.argv[5].split(",") if len(sys.argv) > 5 and sys.argv[5] else []):
    address, value = pair.split("=")
    inputs[int(address, 0)] = int(value, 0)
UNITS = (1, 2)
units = {}
for number in UNITS:
    suffix = "" if number == 1 else "@" + str(number)
    own = {}
    own["co"] = SavingBlock(0, [1 if i % 3 == 0 else 0 for i in range(2000)])
    own["di"] = SavingBlock(0, [1 if i % 2 == 1 else 0 for i in range(2000)])
    own["hr"] = SavingBlock(0, [1000 + i for i in range(registers)])
    own["ir"] = SavingBlock(0, list(inputs))
    for name, block in own.items():
        tables[name + suffix] = block
    units[number] = ModbusSlaveContext(di=own["di"], co=own["co"], hr=own["hr"], ir=own["ir"], zero_mode=True)
context = ModbusServerContext(slaves=dict(units), single=False)
identity = ModbusDeviceIdentification()
identity.VendorName = "Zelm tests"


control_path = sys.argv[6] if len(sys.argv) > 6 else ""
MUTED = 100  # a muted unit waits at its number + 100: nobody asks for it


def mute(number):
    if number in context.slaves():
        context[number + MUTED] = units[number]
        del context[number]


def answer(number):
    if number not in context.slaves():
        context[number] = units[number]
        del context[number + MUTED]
    faults.pop(number, None)


faults = {}  # a unit's wrong answers: ("garbage",), ("refuse", code), ("delay", ms)


def manipulate(response):
    """Gives a faulty unit's answer instead of the plain one."""
    fault = faults.get(response.unit_id)
    if fault is None:
        return response, False
    if fault[0] == "delay":
        time.sleep(fault[1] / 1000.0)
        return response, False
    if fault[0] == "refuse":
        refusal = ExceptionResponse(response.function_code & 0x7F, fault[1])
        refusal.unit_id = response.unit_id
        refusal.transaction_id = response.transaction_id
        return refusal, False
    frame = struct.pack(">BB", response.unit_id, response.function_code) + response.encode()
    return frame + struct.pack(">H", computeCRC(frame) ^ 0xFFFF), True


async def follow_control():
    done = 0
    while True:
        await asyncio.sleep(0.02)
        try:
            with open(control_path, encoding="ascii") as f:
                lines = f.read().splitlines()
        except FileNotFoundError:
            continue
        for line in lines[done:]:
            words = line.split()
            which = UNITS
            suffix = ""
            if words and words[0].startswith("@"):
                which = (int(words[0][1:]),)
                suffix = "" if which == (1,) else words[0]
                words = words[1:]
            if words == ["mute"]:
                for number in which:
                    mute(number)
            elif words == ["answer"]:
                for number in which:
                    answer(number)
            elif words == ["garbage"]:
                for number in which:
                    faults[number] = ("garbage",)
            elif len(words) == 2 and words[0] in ("refuse", "delay"):
                for number in which:
                    faults[number] = (words[0], int(words[1], 0))
            elif len(words) == 5 and words[0] == "pulse" and words[1] + suffix in tables:
                block = tables[words[1] + suffix]
                address = int(words[2], 0)
                before = block.getValues(address, 1)
                block.setValues(address, [int(words[3], 0)])
                asyncio.get_running_loop().call_later(int(words[4], 0) / 1000.0, block.setValues, address, before)
            elif len(words) == 3 and words[0] + suffix in tables:
                tables[words[0] + suffix].setValues(int(words[1], 0), [int(words[2], 0)])
        done = len(lines)


async def main():
    server = ModbusSerialServer(context, ModbusRtuFramer, identity=identity, port=device, baudrate=115200, ignore_missing_slaves=True,
                                timeout=0.005, response_manipulator=manipulate)
    await server.start()
    save_state()
    if control_path:
        asyncio.get_running_loop().create_task(follow_control())
    with open(ready_path, "w", encoding="ascii") as f:
        f.write("ready\n")
    await server.serve_forever()


asyncio.run(main())
