// The kernel's termios2 interface is used directly (not <termios.h>, which clashes with it).
#include "devices/detail/SerialLine.h"

#include "platform/core/ExclusiveTerminal.h"

#include <asm/termios.h>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

// <sys/ioctl.h> would pull in glibc's termios, which clashes with the kernel's termios2.
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept;

namespace devices::detail
{

static_assert(LineDtr == TIOCM_DTR && LineRts == TIOCM_RTS && LineCts == TIOCM_CTS &&
              LineCarrier == TIOCM_CAR && LineRing == TIOCM_RNG && LineDsr == TIOCM_DSR);

namespace
{

int Result(int rc)
{
    return rc == 0 ? 0 : errno;
}

struct Rate
{
    int32_t baud;
    speed_t code;
};
constexpr Rate StandardRates[] = {
    {50, B50},           {75, B75},           {110, B110},         {134, B134},         {150, B150},
    {200, B200},         {300, B300},         {600, B600},         {1200, B1200},       {1800, B1800},
    {2400, B2400},       {4800, B4800},       {9600, B9600},       {19200, B19200},     {38400, B38400},
    {57600, B57600},     {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000},
    {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000}, {3500000, B3500000}, {4000000, B4000000},
};

// The B-constant of a standard rate, so that programs reading the line through
// <termios.h> see the rate; BOTHER with the rate in the speed fields otherwise.
speed_t SpeedCode(int32_t baud)
{
    for (const Rate& r : StandardRates)
        if (r.baud == baud) return r.code;
    return BOTHER;
}

int32_t SpeedOf(const termios2& t)
{
    const speed_t code = t.c_cflag & CBAUD;
    for (const Rate& r : StandardRates)
        if (r.code == code) return r.baud;
    return static_cast<int32_t>(t.c_ospeed);
}

// The process that holds a lock (flock) on the device file, from the system's lock table, which
// every user may read; 0 when none does.
pid_t LockHolder(const struct stat& device)
{
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line))
    {
        // "1: FLOCK  ADVISORY  WRITE 4242 00:19:3 0 EOF": the holder, then the file's device
        // (major and minor in hex) and inode.
        char kind[16] = {}, mode[16] = {}, access[16] = {};
        long pid = 0;
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        int id = 0;
        if (std::sscanf(line.c_str(), "%d: %15s %15s %15s %ld %x:%x:%llu", &id, kind, mode, access, &pid,
                        &major, &minor, &inode) != 8)
            continue;
        if (std::strcmp(kind, "FLOCK") == 0 && pid > 0 && major == ::major(device.st_dev) &&
            minor == ::minor(device.st_dev) && inode == device.st_ino)
            return static_cast<pid_t>(pid);
    }
    return 0;
}

void PutRaw(termios2& t)
{
    t.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IMAXBEL);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
}

} // namespace

std::string SerialDeviceForPort(int port)
{
    if (port < 1) return {};
    const std::string var = "CORVANE_COM" + std::to_string(port);
    if (const char* named = std::getenv(var.c_str()); named != nullptr && named[0] != '\0') return named;
    return "/dev/ttyS" + std::to_string(port - 1);
}

std::string SerialDeviceFor(std::string_view name)
{
    std::string_view rest = name;
    if (rest.substr(0, 4) == "\\\\.\\") rest.remove_prefix(4);
    if (rest.size() > 3 && std::toupper(static_cast<unsigned char>(rest[0])) == 'C' &&
        std::toupper(static_cast<unsigned char>(rest[1])) == 'O' &&
        std::toupper(static_cast<unsigned char>(rest[2])) == 'M')
    {
        std::string_view digits = rest.substr(3);
        if (!digits.empty() && digits.back() == ':') digits.remove_suffix(1);
        int port = 0;
        bool numeric = !digits.empty() && digits.size() <= 4;
        for (char c : digits)
        {
            numeric = numeric && c >= '0' && c <= '9';
            port = port * 10 + (c - '0');
        }
        if (numeric) return SerialDeviceForPort(port);
    }
    return std::string(name);
}

std::string WhyNotOpened(const std::string& device, int error)
{
    if (device.empty()) return "no device is named for it";
    switch (error)
    {
    case ENOENT:
    case ENXIO:
    case ENODEV:
        return "there is no device at " + device;
    case EACCES:
    case EPERM:
        return "no permission to open " + device;
    case EBUSY:
        break;
    default:
        return device + ": " + std::strerror(error);
    }
    // Held: by whom, as far as this user may look.
    struct stat st
    {
    };
    if (::stat(device.c_str(), &st) != 0 || !S_ISCHR(st.st_mode))
        return device + " is held by another program";
    const pid_t self = ::getpid();
    auto named = [self](pid_t pid)
    {
        if (pid == self) return std::string("Corvane");
        std::string name;
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::getline(comm, name);
        return (name.empty() ? std::string("a program") : name) + " (pid " + std::to_string(pid) + ")";
    };
    // The one that locked it (another Corvane, a program that locks as we do) holds it, whoever
    // else has it open; the system's lock table tells every user.
    if (const pid_t locker = LockHolder(st); locker != 0)
        return locker == self ? "Corvane holds " + device + " already, for another of its ports"
                              : named(locker) + " holds " + device;
    // Who set the exclusive mode the terminal does not say: one program with the terminal open
    // holds it; of several, none is blamed.
    const std::vector<pid_t> users = platform::TerminalUsers(st.st_rdev, -1);
    if (users.size() == 1)
        return users.front() == self ? "Corvane holds " + device + " already, for another of its ports"
                                     : named(users.front()) + " holds " + device;
    if (!users.empty())
    {
        std::string list;
        for (size_t i = 0; i < users.size(); ++i)
            list += (i == 0 ? "" : i + 1 == users.size() ? " and " : ", ") + named(users[i]);
        return device + " is in exclusive mode, open in " + list;
    }
    // Nobody we can see has it open, yet it stays in exclusive mode. Root sees every program: the
    // one that set the mode ended without clearing it, and the terminal lives on (a pseudo-
    // terminal's other side is still open). Another user does not see root's or other users'
    // programs, so cannot tell whether one of them still holds it.
    if (::geteuid() == 0)
        return device + " stays in exclusive mode though no program Corvane can see holds it (one that "
                        "ended left it so): only root can open it until that is cleared";
    return device + " is in exclusive mode, which only root can open: a program of another user may hold "
                    "it (Corvane, run as this user, cannot see other users' programs), or one that ended "
                    "left it so";
}

int OpenExclusive(const std::string& device)
{
    if (device.empty())
    {
        errno = ENOENT;
        return -1;
    }
    const int fd = platform::OpenTerminalExclusive(device.c_str());
    if (fd < 0) return -1;
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0)
    {
        const int error = errno;
        ::close(fd);
        errno = error; // not a terminal: ENOTTY
        return -1;
    }
    platform::HoldTerminalExclusive(fd);
    return fd;
}

void CloseExclusive(int fd)
{
    platform::CloseTerminalExclusive(fd);
}

int ChangeLine(int fd, const SerialLineChange& change)
{
    if (change.Baud < 0 || (change.DataBits != 0 && (change.DataBits < 5 || change.DataBits > 8)) ||
        change.Parity > ParitySpace ||
        (change.StopBits >= 0 && change.StopBits != 1 && change.StopBits != 2) || change.Flow > FlowXonXoff)
        return EINVAL;
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0) return errno;
    PutRaw(t);
    if (change.Baud > 0)
    {
        t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
        t.c_cflag |= SpeedCode(change.Baud);
        t.c_ispeed = static_cast<speed_t>(change.Baud);
        t.c_ospeed = static_cast<speed_t>(change.Baud);
    }
    if (change.DataBits != 0)
    {
        static constexpr tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
        t.c_cflag = (t.c_cflag & ~CSIZE) | sizes[change.DataBits - 5];
    }
    if (change.Parity >= 0)
    {
        t.c_cflag &= ~(PARENB | PARODD | CMSPAR);
        t.c_iflag &= ~INPCK;
        switch (change.Parity)
        {
        case ParityOdd:
            t.c_cflag |= PARENB | PARODD;
            break;
        case ParityEven:
            t.c_cflag |= PARENB;
            break;
        case ParityMark:
            t.c_cflag |= PARENB | PARODD | CMSPAR;
            break;
        case ParitySpace:
            t.c_cflag |= PARENB | CMSPAR;
            break;
        default:
            break;
        }
        if (change.Parity != ParityNone) t.c_iflag |= INPCK;
    }
    if (change.StopBits == 2)
        t.c_cflag |= CSTOPB;
    else if (change.StopBits == 1)
        t.c_cflag &= ~CSTOPB;
    if (change.Flow >= 0)
    {
        t.c_cflag &= ~CRTSCTS;
        t.c_iflag &= ~(IXON | IXOFF | IXANY);
        if (change.Flow == FlowRtsCts) t.c_cflag |= CRTSCTS;
        if (change.Flow == FlowXonXoff)
        {
            t.c_iflag |= IXON | IXOFF;
            t.c_cc[VSTART] = 0x11;
            t.c_cc[VSTOP] = 0x13;
        }
    }
    if (change.HangUpOnClose == 1)
        t.c_cflag |= HUPCL;
    else if (change.HangUpOnClose == 0)
        t.c_cflag &= ~HUPCL;
    return Result(ioctl(fd, TCSETS2, &t));
}

int ReadLine(int fd, SerialLineChange& line)
{
    termios2 t{};
    if (ioctl(fd, TCGETS2, &t) != 0) return errno;
    line.Baud = SpeedOf(t);
    switch (t.c_cflag & CSIZE)
    {
    case CS5:
        line.DataBits = 5;
        break;
    case CS6:
        line.DataBits = 6;
        break;
    case CS7:
        line.DataBits = 7;
        break;
    default:
        line.DataBits = 8;
        break;
    }
    if (!(t.c_cflag & PARENB))
        line.Parity = ParityNone;
    else if (t.c_cflag & CMSPAR)
        line.Parity = (t.c_cflag & PARODD) ? ParityMark : ParitySpace;
    else
        line.Parity = (t.c_cflag & PARODD) ? ParityOdd : ParityEven;
    line.StopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    line.Flow = (t.c_cflag & CRTSCTS) ? FlowRtsCts : (t.c_iflag & (IXON | IXOFF)) ? FlowXonXoff : FlowNone;
    line.HangUpOnClose = (t.c_cflag & HUPCL) ? 1 : 0;
    return 0;
}

int MoveModemLines(int fd, int raise, int drop)
{
    if (raise != 0 && ioctl(fd, TIOCMBIS, &raise) != 0) return errno;
    if (drop != 0 && ioctl(fd, TIOCMBIC, &drop) != 0) return errno;
    return 0;
}

int ReadModemLines(int fd, int& lines)
{
    return Result(ioctl(fd, TIOCMGET, &lines));
}

int SetBreak(int fd, bool on)
{
    return Result(ioctl(fd, on ? TIOCSBRK : TIOCCBRK));
}

int DrainOutput(int fd)
{
    // TCSBRK with a nonzero argument waits for the output to drain and sends no break.
    return Result(ioctl(fd, TCSBRK, 1));
}

int DiscardQueues(int fd, bool input, bool output)
{
    if (!input && !output) return 0;
    return Result(ioctl(fd, TCFLSH, input && output ? TCIOFLUSH : input ? TCIFLUSH : TCOFLUSH));
}

int SuspendOutput(int fd, bool suspend)
{
    return Result(ioctl(fd, TCXONC, suspend ? TCOOFF : TCOON));
}

int QueueCounts(int fd, int& input, int& output)
{
    if (ioctl(fd, TIOCINQ, &input) != 0) return errno;
    return Result(ioctl(fd, TIOCOUTQ, &output));
}

} // namespace devices::detail
