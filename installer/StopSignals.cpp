#include "installer/StopSignals.h"

#include "platform/core/TerminationSignals.h"

#include <csignal>

namespace brevond
{
namespace
{
int g_Stop = 0;
int g_Pipe = -1;
} // namespace

void CatchStopSignals()
{
    g_Pipe = platform::CatchTerminationSignals();
    std::signal(SIGXFSZ, SIG_IGN);
}

int StopSignal()
{
    // The first signal counts; the pipe is emptied as it is read.
    if (g_Stop == 0) g_Stop = platform::TakeTerminationSignal();
    return g_Stop;
}

int StopSignalFd()
{
    return g_Pipe;
}

const char* SignalName(int signal)
{
    return signal == SIGINT    ? "SIGINT"
           : signal == SIGTERM ? "SIGTERM"
           : signal == SIGHUP  ? "SIGHUP"
                               : "a signal";
}

} // namespace brevond
