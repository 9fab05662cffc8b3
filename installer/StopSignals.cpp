#include "installer/StopSignals.h"

#include <csignal>
#include <initializer_list>

namespace brevond
{
namespace
{
volatile std::sig_atomic_t g_Stop = 0;

void OnStop(int signal)
{
    if (g_Stop == 0) g_Stop = signal;
}
} // namespace

void CatchStopSignals()
{
    struct sigaction sa
    {
    };
    sa.sa_handler = OnStop;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &sa, nullptr);
    std::signal(SIGXFSZ, SIG_IGN);
}

int StopSignal()
{
    return g_Stop;
}

void ReleaseStopSignals()
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        std::signal(signal, SIG_DFL);
    if (g_Stop != 0) std::raise(g_Stop);
}

const char* SignalName(int signal)
{
    return signal == SIGINT    ? "SIGINT"
           : signal == SIGTERM ? "SIGTERM"
           : signal == SIGHUP  ? "SIGHUP"
                               : "a signal";
}

} // namespace brevond
