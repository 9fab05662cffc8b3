// The line settings the ports under test hand the kernel. A pseudo-terminal keeps most of a
// line setting but always reads back 8 data bits without parity, so the data bits and the
// parity switch asked for are taken here, on their way into the kernel: this test program
// puts its own ioctl in front of the C library's and hands every call on unchanged.
//
// Only <asm/termios.h> is included here (it clashes with <termios.h>); the flag words of
// termios2 start the record exactly as they do in <termios.h>'s termios.
#include "KernelLineRequests.h"

#include <asm/termios.h>
#include <cstdarg>
#include <dlfcn.h>
#include <mutex>

namespace
{
std::mutex g_Lock;
devices_test::LineRequest g_Last;
} // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) noexcept
{
    va_list args;
    va_start(args, request);
    void* argument = va_arg(args, void*);
    va_end(args);
    static const auto next = reinterpret_cast<int (*)(int, unsigned long, ...)>(dlsym(RTLD_NEXT, "ioctl"));
    if (request == TCSETS2 && argument != nullptr)
    {
        const auto* t = static_cast<const termios2*>(argument);
        std::lock_guard lock(g_Lock);
        g_Last = {true, t->c_iflag, t->c_oflag, t->c_cflag, t->c_lflag};
    }
    return next(fd, request, argument);
}

namespace devices_test
{
LineRequest LastLineRequest()
{
    std::lock_guard lock(g_Lock);
    return g_Last;
}
} // namespace devices_test
