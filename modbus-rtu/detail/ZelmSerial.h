// The process-wide table of 32 serial ports under Zelm's exports: open, configure, move the
// RTS and DTR lines, read, write and wait. Results below 0 are failures. ZelmSerial.cpp is the
// table of real terminals; a program that drives the transactions from a script (the reply
// fuzzer) links a table of its own in its place.
#pragma once

#include <cstdint>
#include <string>

namespace zelm
{

constexpr int kPortCount = 32;

enum SerialStatus : int
{
    kSerialOk = 0,
    kSerialBadIndex = -1,
    kSerialNotOpen = -3,
    kSerialBadLineCommand = -101,
    kSerialPlatformFailed = -103,
    kSerialQueueRefused = -105,
};

enum class LineCommand
{
    Raise,
    Drop,
    Read,
};

// The device behind COM(index+1): $CORVANE_COM<n> when set, else /dev/ttyS<index>.
std::string SerialDeviceName(int index);

// Opens the port exclusively and sets it up raw at the process-wide line defaults with both
// lines dropped. A port that another thread holds, or another program with flock or in the
// terminal's exclusive mode (as terminal programs and gettys do), is refused, to root as
// well. While we hold it, it is flocked and in exclusive mode: other programs cannot open it,
// except programs run by root that look at neither.
int SerialOpen(int index, int inputQueue, int outputQueue);
int SerialClose(int index);
// From any thread: the owner's waits for the port to become readable end at once, the one
// under way and every later one, until the port is closed. kSerialNotOpen when it is not open.
int SerialEndWaits(int index);

// The open device's descriptor, or -1.
int SerialHandle(int index);

// The device behind the open port has failed or gone away since the port was opened: it hung
// up (a USB adapter pulled, the far end of a pseudo-terminal closed) or a read or write of it
// failed. Nothing more comes through this descriptor; the port must be closed and opened again.
bool SerialFailed(int index);

int SerialRts(int index, LineCommand command);
int SerialDtr(int index, LineCommand command);

// Hands a rate or a character format to the open device. kSerialNotOpen when there is no
// device; a device that refuses the values is not reported.
int SerialSetBaudRate(int index, int32_t baud);
int SerialSetFormat(int index, int16_t parity, int16_t stopCode, int16_t dataBits);

// The line settings a port gets when it opens; taken from a thread's settings while its
// port is closed.
void SerialSetDefaultBaudRate(int32_t baud);
void SerialSetDefaultFormat(int16_t parity, int16_t stopCode, int16_t dataBits);

// Up to max bytes that are waiting: the count read (0 when none), kSerialPlatformFailed
// when the device failed or went away (SerialFailed says so from then on).
int SerialRead(int index, uint8_t* bytes, int max);
// The count written (possibly short when the output queue is full), or a failure.
int SerialWrite(int index, const uint8_t* bytes, int length);
// Bytes written but not yet out on the line.
int SerialOutputCount(int index);

enum class PortWait
{
    Readable,
    Writable,
};
// Waits up to waitUs for the open port to become readable (or writable), or less; false when
// the device has gone away and nothing can come any more (SerialFailed says so from then on),
// or (readable) its waits were ended.
bool SerialWaitReady(int index, PortWait what, int64_t waitUs);

} // namespace zelm
