// Timing for benchmarks in which two Modbus masters take turns on the same line: both sides
// are timed the same way, by wall clock and by the calling thread's CPU time.
#pragma once

#include "ZelmTestPeers.h"

#include <cstdint>
#include <ctime>
#include <sys/prctl.h>

namespace line_turns
{

// Sleeps until us on the monotonic clock (the clock Zelm waits on).
inline void SleepUntilUs(int64_t us)
{
    const timespec ts{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000 * 1000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0)
    {
    }
}

inline int64_t ThreadCpuUs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// Wall-clock and CPU time of a stretch of work, and how many units it did.
struct Spent
{
    int64_t wallUs = 0;
    int64_t cpuUs = 0;
    int64_t units = 0;

    double WallPerUnit() const { return double(wallUs) / double(units); }
    double CpuPerUnit() const { return double(cpuUs) / double(units); }
};

// Runs body count times into spent; false (and nothing counted) once a body fails.
template <typename Body> bool Timed(Spent& spent, int count, Body body)
{
    const int64_t wall = zelm_test::MonotonicUs();
    const int64_t cpu = ThreadCpuUs();
    for (int i = 0; i < count; ++i)
        if (!body()) return false;
    spent.cpuUs += ThreadCpuUs() - cpu;
    spent.wallUs += zelm_test::MonotonicUs() - wall;
    spent.units += count;
    return true;
}

// The calling thread's sleeps as fine as Zelm's own while this lives.
class FineTimerSlack
{
  public:
    FineTimerSlack() : m_slack(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0)) { prctl(PR_SET_TIMERSLACK, 1, 0, 0, 0); }
    ~FineTimerSlack() { prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(m_slack), 0, 0, 0); }
    FineTimerSlack(const FineTimerSlack&) = delete;
    FineTimerSlack& operator=(const FineTimerSlack&) = delete;

  private:
    long m_slack;
};

} // namespace line_turns
