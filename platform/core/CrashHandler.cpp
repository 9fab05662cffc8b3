/*
 * Installation stores the log path and motion callback in file-level variables, then hooks five
 * fatal signals, so both are in place before a handler can run. When a signal arrives, the handler
 * formats the progress code into a stack buffer, writes it out, does the clean-up and raises the
 * signal again.
 */
#include "platform/core/CrashHandler.h"

#include "platform/core/ExclusiveTerminal.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform
{

std::atomic<int> ProgressCode{0};

namespace
{

char g_LogPath[4096];
void (*g_StopMotion)() = nullptr;
volatile sig_atomic_t g_InHandler = 0;

// Decimal text without the C library (async-signal-safe).
size_t FormatInt(int value, char* out)
{
    char tmp[16];
    size_t n = 0;
    // Negating in unsigned arithmetic also covers INT_MIN, whose magnitude 2147483648 does not fit
    // an int.
    unsigned u = value < 0 ? 0u - unsigned(value) : unsigned(value);
    do
    {
        tmp[n++] = char('0' + u % 10);
        u /= 10;
    } while (u);
    size_t len = 0;
    if (value < 0) out[len++] = '-';
    while (n)
        out[len++] = tmp[--n];
    return len;
}

size_t BuildText(int code, char* out)
{
    static const char head[] = "Error found , Tuvo Code: ";
    std::memcpy(out, head, sizeof head - 1);
    size_t len = sizeof head - 1;
    len += FormatInt(code, out + len);
    return len;
}

void OnFatalSignal(int sig)
{
    // The handler's mask is empty, so a different fatal signal can interrupt it; that one skips
    // the report and goes straight to dying.
    if (!g_InHandler)
    {
        g_InHandler = 1;
        // At most 38 bytes are used: 25 of heading, 11 of number, 2 of line end.
        char line[64];
        size_t len = BuildText(ProgressCode.load(std::memory_order_relaxed), line);
        line[len++] = '\n';
        (void)!::write(2, line, len);
        if (g_LogPath[0])
        {
            int fd = ::open(g_LogPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
            if (fd >= 0)
            {
                line[len - 1] = '\r';
                line[len++] = '\n';
                (void)!::write(fd, line, len);
                ::close(fd);
            }
        }
        if (g_StopMotion) g_StopMotion();
        // A serial port left in exclusive mode could not be opened again after us.
        ReleaseExclusiveTerminals();
    }
    // Die by the same signal with the default action, so the exit status tells why.
    std::signal(sig, SIG_DFL);
    // The kernel blocks sig while its handler runs, so without this unblocking raise would only
    // leave it pending.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
}

} // namespace

std::string CrashText(int progressCode)
{
    char line[64];
    return std::string(line, BuildText(progressCode, line));
}

void InstallCrashHandler(const std::string& errorLogPath, void (*stopMotion)())
{
    std::strncpy(g_LogPath, errorLogPath.c_str(), sizeof g_LogPath - 1);
    g_StopMotion = stopMotion;
    // Static, because the kernel uses this memory after the function returns; a stack overflow
    // leaves no room on the normal stack.
    static char stack[64 * 1024];
    stack_t ss{};
    ss.ss_sp = stack;
    ss.ss_size = sizeof stack;
    ::sigaltstack(&ss, nullptr);
    struct sigaction sa
    {
    };
    sa.sa_handler = OnFatalSignal;
    sa.sa_flags = SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT})
        ::sigaction(sig, &sa, nullptr);
}

} // namespace platform
