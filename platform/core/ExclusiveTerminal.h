#pragma once
// A serial port held for this program alone: locked with flock (another Corvane) and in
// the terminal's exclusive mode (TIOCEXCL: other programs cannot open it). The exclusive
// mode is a flag of the terminal, not of our descriptor: it outlives us wherever the
// terminal lives on without us (a pseudo-terminal's other side keeps it), so it is given
// up explicitly when the port closes, and released by the end of a process that did not
// get to close its ports.
//
// Header only: Zelm, which links nothing else of ours, shares it with the program.

#include <asm/ioctls.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <vector>

// The kernel's request numbers only: <sys/ioctl.h> would pull in glibc's termios, which
// clashes with the kernel's termios2 that the serial code uses.
extern "C" int ioctl(int fd, unsigned long request, ...) noexcept;

namespace platform
{

namespace detail
{
// The index of the pseudo-terminal whose device end rdev is (/dev/pts/<index>), or -1 when rdev
// is no pseudo-terminal's.
inline int PtyIndex(dev_t rdev)
{
    constexpr unsigned FirstPtsMajor = 136, PtsMajors = 8; // the kernel's numbering of /dev/pts
    const unsigned major = ::major(rdev);
    if (major < FirstPtsMajor || major >= FirstPtsMajor + PtsMajors) return -1;
    return static_cast<int>((major - FirstPtsMajor) * 256 + ::minor(rdev));
}

// Whether descriptor fd of process pid (its /proc/<pid>/fdinfo) is the master of pseudo-terminal
// index, that is, the other side of the pair.
inline bool IsPtyMaster(long pid, const char* fd, int index)
{
    char path[64 + sizeof(dirent::d_name)];
    std::snprintf(path, sizeof path, "/proc/%ld/fdinfo/%s", pid, fd);
    FILE* info = std::fopen(path, "re");
    if (info == nullptr) return false;
    char line[128];
    bool master = false;
    while (std::fgets(line, sizeof line, info) != nullptr)
    {
        int of = -1;
        if (std::sscanf(line, "tty-index: %d", &of) == 1)
        {
            master = of == index;
            break;
        }
    }
    std::fclose(info);
    return master;
}
} // namespace detail

// The processes that use the terminal device rdev: those with a descriptor open on it, other
// than descriptor ownFd of this process (-1: none excepted); other processes first, this one
// last. The keeper of a pseudo-terminal pair (socat and its like hold the master and keep the
// device end open with it, so that the pair lives) is the far end of the line, not a program
// using the port: the one descriptor of the device end it holds beside the master does not
// count, a further one does. Processes whose descriptors cannot be read (another user's, to a
// user who is not root) are not seen.
inline std::vector<pid_t> TerminalUsers(dev_t rdev, int ownFd)
{
    std::vector<pid_t> users;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return users;
    const pid_t self = ::getpid();
    const int pty = detail::PtyIndex(rdev);
    const dev_t ptmx = ::makedev(5, 2);
    bool selfUses = false;
    while (const dirent* process = ::readdir(proc))
    {
        char* end = nullptr;
        const long pid = std::strtol(process->d_name, &end, 10);
        if (end == process->d_name || *end != '\0') continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/fd", pid);
        DIR* fds = ::opendir(path);
        if (fds == nullptr) continue;
        int opened = 0; // descriptors on the device
        bool keeper = false;
        while (const dirent* entry = ::readdir(fds))
        {
            const long n = std::strtol(entry->d_name, &end, 10);
            if (end == entry->d_name || *end != '\0' || (pid == self && n == ownFd)) continue;
            struct stat other
            {
            };
            if (::fstatat(::dirfd(fds), entry->d_name, &other, 0) != 0 || !S_ISCHR(other.st_mode)) continue;
            if (other.st_rdev == rdev)
                ++opened;
            else if (pty >= 0 && other.st_rdev == ptmx && detail::IsPtyMaster(pid, entry->d_name, pty))
                keeper = true;
        }
        ::closedir(fds);
        if (keeper && opened > 0) --opened;
        if (opened == 0) continue;
        if (pid == self)
            selfUses = true;
        else
            users.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(proc);
    if (selfUses) users.push_back(self);
    return users;
}

// The first of the terminal's users (TerminalUsers), or 0 when none is seen.
inline pid_t TerminalHolder(dev_t rdev, int ownFd)
{
    const std::vector<pid_t> users = TerminalUsers(rdev, ownFd);
    return users.empty() ? 0 : users.front();
}

// Whether any descriptor but fd, in this process or another, has the terminal fd is open
// on open (as TerminalUsers sees them). Counts as held when fd itself cannot be looked at.
inline bool TerminalHeldElsewhere(int fd)
{
    struct stat own
    {
    };
    if (::fstat(fd, &own) != 0 || !S_ISCHR(own.st_mode)) return true;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return true;
    ::closedir(proc);
    return TerminalHolder(own.st_rdev, fd) != 0;
}

// Opens the terminal at path for reading and writing, without becoming its controlling
// terminal, non-blocking, and takes its lock: the descriptor, or -1 with errno. A terminal
// that another program holds is refused with EBUSY: one locked by another Corvane, one in
// exclusive mode with its holder still there (a terminal program, a getty). The kernel
// refuses the open of a terminal in exclusive mode itself (EBUSY), except to root; so root
// alone can open one whose exclusive mode nobody holds any more, as a Corvane that was
// killed leaves it, and takes it, though the keeper of its pseudo-terminal pair keeps it open.
inline int OpenTerminalExclusive(const char* path)
{
    const int fd = ::open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    int exclusive = 0;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0 && TerminalHeldElsewhere(fd)))
    {
        ::close(fd);
        errno = EBUSY;
        return -1;
    }
    return fd;
}

// Once the port is set up: from here on other programs cannot open it.
inline void HoldTerminalExclusive(int fd)
{
    ::ioctl(fd, TIOCEXCL);
}

// Exclusive mode given up, then the descriptor closed (which releases the lock).
inline void CloseTerminalExclusive(int fd)
{
    if (fd < 0) return;
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
}

// Every terminal this process holds in exclusive mode given up, for an end that does not
// close its ports one by one (a fatal signal). Async-signal-safe: system calls only.
inline void ReleaseExclusiveTerminals()
{
    auto release = [](int fd)
    {
        int exclusive = 0;
        if (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive != 0) ::ioctl(fd, TIOCNXCL);
    };
    const int dir = ::open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
    {
        for (int fd = 0; fd < 1024; ++fd)
            release(fd);
        return;
    }
    // The kernel's directory records: inode, offset, record length, type, name.
    alignas(8) char buffer[4096];
    for (;;)
    {
        const long got = ::syscall(SYS_getdents64, dir, buffer, sizeof buffer);
        if (got <= 0) break;
        for (long at = 0; at < got;)
        {
            unsigned short length = 0;
            std::memcpy(&length, buffer + at + 16, sizeof length);
            const char* name = buffer + at + 19;
            int fd = 0;
            bool number = *name != '\0';
            for (const char* c = name; *c != '\0' && number; ++c)
            {
                number = *c >= '0' && *c <= '9';
                fd = fd * 10 + (*c - '0');
            }
            if (number && fd != dir) release(fd);
            if (length == 0) break;
            at += length;
        }
    }
    ::close(dir);
}

} // namespace platform
