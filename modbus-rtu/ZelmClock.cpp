/*
 * Reads the monotonic clock in microseconds and waits for absolute deadlines on that same clock,
 * so setting the wall clock moves none of them.
 */
#include "detail/ZelmClock.h"

#include <ctime>
#include <sched.h>

namespace zelm
{

int64_t NowUs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void SleepUntilUs(int64_t deadlineUs)
{
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(deadlineUs / 1000000);
    ts.tv_nsec = static_cast<long>((deadlineUs % 1000000) * 1000);
    // The deadline is absolute, so a sleep cut short by a signal resumes without lengthening the
    // wait.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0)
    {
    }
}

void WaitUntilUs(int64_t deadlineUs)
{
    constexpr int64_t kSpinUs = 60;
    for (;;)
    {
        const int64_t now = NowUs();
        if (now >= deadlineUs) return;
        // With 1000 us left it sleeps 940, then polls, yielding the processor, so a slightly late
        // wake-up is absorbed.
        if (deadlineUs - now > kSpinUs)
            SleepUntilUs(deadlineUs - kSpinUs);
        else
            sched_yield();
    }
}

} // namespace zelm
