/*
 * Passes termination signals from the handler to ordinary code through a pipe, one byte per
 * signal. CatchTerminationSignals has to run first, since it makes the pipe that the handler
 * writes and TakeTerminationSignal empties.
 */
#include "platform/core/TerminationSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace platform
{

namespace
{
int g_Pipe[2] = {-1, -1};
std::atomic<bool> g_EndingBySignal{false};
constexpr int Signals[] = {SIGTERM, SIGINT, SIGHUP};

// Restricted to write, which is async-signal-safe; errno is put back for the code that was
// interrupted.
void OnTerminationSignal(int sig)
{
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(sig);
    (void)!::write(g_Pipe[1], &number, 1); // a full pipe already holds a signal
    errno = saved;
}
} // namespace

int CatchTerminationSignals()
{
    // The pipe is made once and kept. Non-blocking mode keeps the handler from stalling and ends
    // the read loop when the pipe is empty.
    if (g_Pipe[0] < 0 && ::pipe2(g_Pipe, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        g_Pipe[0] = g_Pipe[1] = -1;
        return -1;
    }
    struct sigaction sa
    {
    };
    sa.sa_handler = OnTerminationSignal;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    for (int sig : Signals)
        ::sigaction(sig, &sa, nullptr);
    return g_Pipe[0];
}

int TakeTerminationSignal()
{
    if (g_Pipe[0] < 0) return 0;
    int taken = 0;
    unsigned char numbers[16];
    for (;;)
    {
        const ssize_t got = ::read(g_Pipe[0], numbers, sizeof numbers);
        if (got <= 0) break;
        // The earliest signal wins: 15 followed by 2 returns 15.
        if (taken == 0) taken = numbers[0];
    }
    return taken;
}

void RestoreTerminationSignals()
{
    for (int sig : Signals)
        std::signal(sig, SIG_DFL);
}

void SetEndingBySignal(bool ending)
{
    g_EndingBySignal = ending;
}

bool EndingBySignal()
{
    return g_EndingBySignal;
}

} // namespace platform
