// One thread's port choice and line settings, and the clocks the transactions wait on.
#pragma once

#include "../Zelm.h"

#include <cstdint>
#include <ctime>
#include <sched.h>

namespace zelm
{

struct ZelmPortInstance
{
    int32_t initialised = 0;
    int16_t rcvTimeoutMs = 0; // longest silence before and within a reply
    int16_t xmtTimeoutMs = 0; // longest wait for the request to leave
    int32_t baudRate = 0;
    int16_t parity = 0;   // 0 none, 1 odd, 2 even
    int16_t stopCode = 0; // 0 one stop bit, 2 two
    int16_t dataBits = 0;
    int16_t portIndex = 0; // 0 for COM1; -1 no port
    int16_t open = 0;
    int16_t xmtDelayMs = 0;   // between raising RTS and sending, RTS control 2 only
    int16_t rtsControl = 0;   // 0 off, 1 on, 2 on while sending
    int16_t dtrControl = 0;   // 0 off, 1 on, 2 follows RTS
    int32_t turnaroundUs = 0; // two character times at the current settings
    int32_t frameGapUs = 0;   // three and a half character times: the silence between frames
    // When the line last carried a byte as far as we know: the end of our last request, or the
    // last byte read from it. The next request waits for the frame gap after it.
    int64_t lineQuietSinceUs = 0;
};

// The calling thread's instance, made on its first call; nullptr only while the thread is
// being torn down.
ZelmPortInstance* CurrentInstance();

// Fills the defaults on the thread's first call.
void EnsureDefaults(ZelmPortInstance& in);

// Every export starts here: the calling thread's instance with its defaults in place, or
// nullptr (result 27) while the thread is being torn down.
ZelmPortInstance* BeginCall();

// Hands the thread's settings to its open port, or to the process-wide defaults while its
// port is closed. Returns 0, 24 or 27.
ZelmResult ApplySettings(ZelmPortInstance& in);

// Sets the RTS and DTR lines of the thread's open port as its controls say; with
// raiseForSend, RTS control 2 raises RTS, else it drops it.
void SetLinesForControl(const ZelmPortInstance& in, bool raiseForSend);

// Microseconds on CLOCK_MONOTONIC.
inline int64_t NowUs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Sleeps until the monotonic clock reaches the given microsecond.
inline void SleepUntilUs(int64_t deadlineUs)
{
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(deadlineUs / 1000000);
    ts.tv_nsec = static_cast<long>((deadlineUs % 1000000) * 1000);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0)
    {
    }
}

// Waits until the monotonic clock reaches the given microsecond, and not much longer: a
// sleep wakes tens of microseconds late (a character time at 115200 baud, and the line
// driver must let go of the line before a quick slave answers), so the last stretch is spun,
// yielding the processor between looks.
inline void WaitUntilUs(int64_t deadlineUs)
{
    constexpr int64_t kSpinUs = 60;
    for (;;)
    {
        const int64_t now = NowUs();
        if (now >= deadlineUs) return;
        if (deadlineUs - now > kSpinUs)
            SleepUntilUs(deadlineUs - kSpinUs);
        else
            sched_yield();
    }
}

} // namespace zelm
