// The clock the transactions wait on: the monotonic clock in microseconds. ZelmClock.cpp is
// the real one; a program that drives the transactions from a script (the reply fuzzer) links
// a clock of its own in its place, together with its own serial table.
#pragma once

#include <cstdint>

namespace zelm
{

// Microseconds on CLOCK_MONOTONIC.
int64_t NowUs();

// Sleeps until the clock reaches the given microsecond (a little later, by the timer slack).
void SleepUntilUs(int64_t deadlineUs);

// Waits until the clock reaches the given microsecond, and not much longer: a sleep wakes
// tens of microseconds late (a character time at 115200 baud, and the line driver must let go
// of the line before a quick slave answers), so the last stretch is spun, yielding the
// processor between looks.
void WaitUntilUs(int64_t deadlineUs);

} // namespace zelm
