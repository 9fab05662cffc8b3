#pragma once
// The terminal calls both serial-port classes share: finding the device behind a port name,
// opening it for this program alone, and setting its line. Everything here talks to the
// kernel's termios2 interface, so rates without a B-constant (14400, 28800, ...) can be set,
// and this header includes no terminal header, so its users may include <termios.h>.
// Failures come back as an errno value (0 for success).

#include <cstdint>
#include <string>
#include <string_view>

namespace devices::detail
{

// The device behind "COM<n>" (also "COM<n>:", "\\.\COM<n>", any case): $CORVANE_COM<n>
// when set, else /dev/ttyS<n-1>, as Zelm names its ports. A name that is not of that form
// is taken as the device path itself. Empty for COM0 and for an empty name.
std::string SerialDeviceFor(std::string_view name);
std::string SerialDeviceForPort(int port);

// Why device could not be opened, as the operator reads it, from the open's errno: "there is
// no device at /dev/ttyUSB0", "socat (pid 4242) holds /dev/pts/7", or, for a terminal left in
// exclusive mode by a program that ended without clearing it, that only root can open it.
std::string WhyNotOpened(const std::string& device, int error);

// Opens the device for reading and writing, non-blocking, for this program alone: a
// device that another program holds (its flock, or the terminal's exclusive mode that
// terminal programs set) is refused with EBUSY, to root as well. While open it is flocked
// and in exclusive mode. Returns the descriptor, or -1 with errno set.
int OpenExclusive(const std::string& device);
// Leaves exclusive mode and closes; -1 is ignored.
void CloseExclusive(int fd);

enum SerialParityBits
{
    ParityNone,
    ParityOdd,
    ParityEven,
    ParityMark,
    ParitySpace,
};

enum SerialFlowControl
{
    FlowNone,    // no hardware or software flow control
    FlowRtsCts,  // CTS holds our output, RTS tells the far end when we can take more
    FlowXonXoff, // XON 0x11 / XOFF 0x13 both ways
};

// A change of the line: negative (or 0 for rate and data bits) leaves a setting as the
// device has it. Every change also makes the line raw: binary, no echo, no line editing,
// no character translation, modem status lines ignored, reads returning at once.
struct SerialLineChange
{
    int32_t Baud = 0;       // bits per second
    int DataBits = 0;       // 5 to 8
    int Parity = -1;        // a SerialParityBits
    int StopBits = -1;      // 1 or 2
    int Flow = -1;          // a SerialFlowControl
    int HangUpOnClose = -1; // 1: DTR drops when the last descriptor closes, 0: it stays
};

// Applies the change: EINVAL for a value outside the ranges above (nothing is changed
// then), the kernel's errno when the device refuses.
int ChangeLine(int fd, const SerialLineChange& change);

// The line as the device has it, in the terms of a change (every field filled).
int ReadLine(int fd, SerialLineChange& line);

// The modem lines, as the kernel numbers them.
enum SerialModemLines : int
{
    LineDtr = 0x002,
    LineRts = 0x004,
    LineCts = 0x020,
    LineCarrier = 0x040,
    LineRing = 0x080,
    LineDsr = 0x100,
};
// Raises the lines of raise and drops those of drop. Pseudo-terminals have no modem lines:
// they answer ENOTTY or EINVAL.
int MoveModemLines(int fd, int raise, int drop);
// The state of the lines in lines.
int ReadModemLines(int fd, int& lines);

int SetBreak(int fd, bool on);
// Waits until the output queue has left the device.
int DrainOutput(int fd);
// Throws away what waits to be read (input) or written (output).
int DiscardQueues(int fd, bool input, bool output);
// Stops or restarts our output as if XOFF or XON had been received.
int SuspendOutput(int fd, bool suspend);
// Bytes waiting in the input and the output queue.
int QueueCounts(int fd, int& input, int& output);

} // namespace devices::detail
