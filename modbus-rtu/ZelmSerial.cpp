// The serial port table on POSIX terminals. The kernel's termios2 interface is used directly
// (not <termios.h>) so that 14400 and 28800 baud, which have no B-constant, can be set.
#include "detail/ZelmSerial.h"

#include "platform/core/ExclusiveTerminal.h"

#include <asm/termios.h>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <unistd.h>

// <sys/ioctl.h> would pull in glibc's termios, which clashes with the kernel's termios2.
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept;

namespace zelm
{
namespace
{

constexpr uint8_t kRtsBit = 1;
constexpr uint8_t kDtrBit = 2;

struct PortEntry
{
    int handle = -1;
    uint8_t lineBits = 0;
    termios2 settings{};
    cc_t savedVmin = 0; // what the terminal's read timing was before we opened it
    cc_t savedVtime = 0;
    // Another thread ends the owner's waits for a reply through these: the flag holds until
    // the port closes, the event wakes a wait already under way.
    int wakeFd = -1;
    std::atomic<bool> waitsEnded{false};
    // The device hung up or failed a read or write: this descriptor is done for.
    std::atomic<bool> failed{false};
};

struct LineDefaults
{
    int32_t baud = 19200;
    int16_t dataBits = 8;
    int16_t parity = 0;
    int16_t stopCode = 0;
};

// Opening and closing take the lock; the rest of the work on a port is done by the one
// thread that opened it.
std::mutex g_tableLock;
PortEntry g_ports[kPortCount];
LineDefaults g_defaults;

bool ValidIndex(int index)
{
    return index >= 0 && index < kPortCount;
}

// The B-constant for a rate, or BOTHER with the rate in the speed fields.
void PutBaudRate(termios2& t, int32_t baud)
{
    speed_t code = BOTHER;
    switch (baud)
    {
    case 1200:
        code = B1200;
        break;
    case 2400:
        code = B2400;
        break;
    case 4800:
        code = B4800;
        break;
    case 9600:
        code = B9600;
        break;
    case 19200:
        code = B19200;
        break;
    case 38400:
        code = B38400;
        break;
    case 57600:
        code = B57600;
        break;
    case 115200:
        code = B115200;
        break;
    default:
        break;
    }
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= code;
    t.c_ispeed = static_cast<speed_t>(baud);
    t.c_ospeed = static_cast<speed_t>(baud);
}

void PutFormat(termios2& t, int16_t parity, int16_t stopCode, int16_t dataBits)
{
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
    t.c_cflag |= dataBits == 6 ? CS6 : dataBits == 7 ? CS7 : CS8;
    if (parity == 1)
        t.c_cflag |= PARENB | PARODD;
    else if (parity == 2)
        t.c_cflag |= PARENB;
    if (stopCode != 0) t.c_cflag |= CSTOPB;
}

// Raw binary line: no echo, no line editing, no character translation, no software or
// hardware flow control, modem status lines ignored; reads return at once.
void PutRawMode(termios2& t)
{
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~CRTSCTS;
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VSTART] = 0x11;
    t.c_cc[VSTOP] = 0x13;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
}

// A line already where it is asked to be is left alone, which saves two system calls per
// transaction; force moves it all the same.
int ModemLine(int index, int line, uint8_t bit, LineCommand command, bool force = false)
{
    if (!ValidIndex(index)) return kSerialBadIndex;
    PortEntry& p = g_ports[index];
    if (p.handle < 0) return kSerialNotOpen;
    switch (command)
    {
    case LineCommand::Raise:
        if ((p.lineBits & bit) && !force) return kSerialOk;
        // Pseudo-terminals have no modem lines; the bit still records what was asked for,
        // so that DTR can follow RTS.
        ioctl(p.handle, TIOCMBIS, &line);
        p.lineBits |= bit;
        return kSerialOk;
    case LineCommand::Drop:
        if (!(p.lineBits & bit) && !force) return kSerialOk;
        ioctl(p.handle, TIOCMBIC, &line);
        p.lineBits &= static_cast<uint8_t>(~bit);
        return kSerialOk;
    case LineCommand::Read:
        return (p.lineBits & bit) ? 1 : 0;
    }
    return kSerialBadLineCommand;
}

} // namespace

std::string SerialDeviceName(int index)
{
    std::string var = "CORVANE_COM" + std::to_string(index + 1);
    if (const char* named = std::getenv(var.c_str()); named != nullptr && named[0] != '\0') return named;
    return "/dev/ttyS" + std::to_string(index);
}

int SerialOpen(int index, int inputQueue, int /*outputQueue*/)
{
    if (!ValidIndex(index)) return kSerialBadIndex;
    std::lock_guard lock(g_tableLock);
    PortEntry& p = g_ports[index];
    // The port is held by another thread of this process.
    if (p.handle >= 0)
    {
        errno = EBUSY;
        return kSerialPlatformFailed;
    }

    // Not shared: another Corvane holds its ports with flock, a terminal program or a getty
    // with exclusive mode; a port whose exclusive mode nobody holds any more is taken.
    const int fd = platform::OpenTerminalExclusive(SerialDeviceName(index).c_str());
    if (fd < 0) return kSerialPlatformFailed;
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0)
    {
        ::close(fd);
        return kSerialPlatformFailed;
    }
    p.savedVmin = t.c_cc[VMIN];
    p.savedVtime = t.c_cc[VTIME];

    PutRawMode(t);
    PutBaudRate(t, g_defaults.baud);
    PutFormat(t, g_defaults.parity, g_defaults.stopCode, g_defaults.dataBits);
    (void)inputQueue; // the kernel sizes its own queues
    if (ioctl(fd, TCSETS2, &t) != 0)
    {
        ::close(fd);
        return kSerialPlatformFailed;
    }
    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0)
    {
        ::close(fd);
        return kSerialPlatformFailed;
    }
    ioctl(fd, TCFLSH, TCIOFLUSH);
    platform::HoldTerminalExclusive(fd);
    p.wakeFd = wake;
    p.waitsEnded.store(false);
    p.failed.store(false);
    p.handle = fd;
    p.settings = t;
    // Both lines move only when we say so: they start dropped.
    ModemLine(index, TIOCM_RTS, kRtsBit, LineCommand::Drop, true);
    ModemLine(index, TIOCM_DTR, kDtrBit, LineCommand::Drop, true);
    return kSerialOk;
}

int SerialClose(int index)
{
    if (!ValidIndex(index)) return kSerialBadIndex;
    std::lock_guard lock(g_tableLock);
    PortEntry& p = g_ports[index];
    if (p.handle < 0) return kSerialNotOpen;
    termios2 t{};
    if (ioctl(p.handle, TCGETS2, &t) == 0)
    {
        t.c_cc[VMIN] = p.savedVmin;
        t.c_cc[VTIME] = p.savedVtime;
        ioctl(p.handle, TCSETS2, &t);
    }
    const int fd = p.handle;
    p.handle = -1;
    p.lineBits = 0;
    platform::CloseTerminalExclusive(fd);
    ::close(p.wakeFd);
    p.wakeFd = -1;
    p.waitsEnded.store(false);
    p.failed.store(false);
    return kSerialOk;
}

int SerialEndWaits(int index)
{
    if (!ValidIndex(index)) return kSerialBadIndex;
    // The lock keeps the owner from closing the event under us.
    std::lock_guard lock(g_tableLock);
    PortEntry& p = g_ports[index];
    if (p.handle < 0) return kSerialNotOpen;
    p.waitsEnded.store(true);
    const uint64_t one = 1;
    if (::write(p.wakeFd, &one, sizeof one) < 0) return kSerialPlatformFailed;
    return kSerialOk;
}

int SerialHandle(int index)
{
    return ValidIndex(index) ? g_ports[index].handle : -1;
}

bool SerialFailed(int index)
{
    return ValidIndex(index) && g_ports[index].handle >= 0 && g_ports[index].failed.load();
}

int SerialRts(int index, LineCommand command)
{
    return ModemLine(index, TIOCM_RTS, kRtsBit, command);
}
int SerialDtr(int index, LineCommand command)
{
    return ModemLine(index, TIOCM_DTR, kDtrBit, command);
}

int SerialSetBaudRate(int index, int32_t baud)
{
    if (!ValidIndex(index)) return kSerialBadIndex;
    PortEntry& p = g_ports[index];
    if (p.handle < 0) return kSerialNotOpen;
    termios2 t = p.settings;
    PutBaudRate(t, baud);
    if (ioctl(p.handle, TCSETS2, &t) == 0) p.settings = t;
    return kSerialOk;
}

int SerialSetFormat(int index, int16_t parity, int16_t stopCode, int16_t dataBits)
{
    if (!ValidIndex(index)) return kSerialBadIndex;
    PortEntry& p = g_ports[index];
    if (p.handle < 0) return kSerialNotOpen;
    termios2 t = p.settings;
    PutFormat(t, parity, stopCode, dataBits);
    if (ioctl(p.handle, TCSETS2, &t) != 0) return kSerialOk;
    p.settings = t;
    // Some drivers move the modem lines on a format change: put back what we hold raised.
    if (p.lineBits & kRtsBit) ModemLine(index, TIOCM_RTS, kRtsBit, LineCommand::Raise);
    if (p.lineBits & kDtrBit) ModemLine(index, TIOCM_DTR, kDtrBit, LineCommand::Raise);
    return kSerialOk;
}

void SerialSetDefaultBaudRate(int32_t baud)
{
    std::lock_guard lock(g_tableLock);
    g_defaults.baud = baud;
}

void SerialSetDefaultFormat(int16_t parity, int16_t stopCode, int16_t dataBits)
{
    std::lock_guard lock(g_tableLock);
    g_defaults.parity = parity;
    g_defaults.stopCode = stopCode;
    g_defaults.dataBits = dataBits;
}

int SerialRead(int index, uint8_t* bytes, int max)
{
    if (!ValidIndex(index)) return kSerialBadIndex;
    const int fd = g_ports[index].handle;
    if (fd < 0) return kSerialNotOpen;
    const ssize_t n = ::read(fd, bytes, static_cast<size_t>(max));
    if (n >= 0) return static_cast<int>(n);
    if (errno == EAGAIN || errno == EINTR) return 0;
    g_ports[index].failed.store(true);
    return kSerialPlatformFailed;
}

int SerialWrite(int index, const uint8_t* bytes, int length)
{
    if (!ValidIndex(index)) return kSerialBadIndex;
    const int fd = g_ports[index].handle;
    if (fd < 0) return kSerialNotOpen;
    const ssize_t n = ::write(fd, bytes, static_cast<size_t>(length));
    if (n >= 0) return static_cast<int>(n);
    if (errno == EAGAIN || errno == EINTR) return 0;
    g_ports[index].failed.store(true);
    return kSerialPlatformFailed;
}

int SerialOutputCount(int index)
{
    int count = 0;
    const int fd = SerialHandle(index);
    if (fd < 0 || ioctl(fd, TIOCOUTQ, &count) != 0) return 0;
    if (count > 0) return count;
    // An empty driver queue still leaves the UART shifting out its own buffer: dropping RTS
    // then would cut the end of the request off an RS-485 line. Count a byte while the
    // transmitter is not yet physically empty; devices without a line status (pseudo-
    // terminals, many USB adapters) answer with an error and count as empty.
    unsigned int lineStatus = 0;
    if (ioctl(fd, TIOCSERGETLSR, &lineStatus) == 0 && (lineStatus & TIOCSER_TEMT) == 0) return 1;
    return 0;
}

bool SerialWaitReady(int index, PortWait what, int64_t waitUs)
{
    const int fd = SerialHandle(index);
    if (fd < 0) return false;
    PortEntry& entry = g_ports[index];
    // Only waits for what the slave sends end early: a request already going out leaves whole.
    const bool reading = what == PortWait::Readable;
    if (reading && entry.waitsEnded.load()) return false;
    const short events = reading ? POLLIN : POLLOUT;
    pollfd p[2] = {{fd, events, 0}, {entry.wakeFd, POLLIN, 0}};
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(waitUs / 1000000);
    ts.tv_nsec = static_cast<long>((waitUs % 1000000) * 1000);
    const int n = ppoll(p, reading ? 2 : 1, &ts, nullptr);
    if (reading && entry.waitsEnded.load()) return false;
    // A terminal that hung up reports itself readable and writable too, and reads nothing
    // from then on: it is gone, whatever else it says.
    if (n > 0 && (p[0].revents & (POLLERR | POLLNVAL | POLLHUP)))
    {
        entry.failed.store(true);
        return false;
    }
    return true;
}

} // namespace zelm
