#pragma once
// The macro pump: "MacroPump.m1s" of the current profile, compiled once and run over
// and over, one cycle at every tick of a 100 ms timer, on a thread of its own beside
// the script runner. Machine builders put the logic there that must watch signals all
// the time (interlocks, indicators). A cycle never starts inside another: a tick
// that comes while a cycle runs is lost, and the next cycle starts at the first tick
// after it ends. A missing or empty file gives no pump; a script that fails to
// compile or run opens the debugger on the file, and the pump stays idle until the
// program is started again.

#include "scripting/ScriptRunner.h"
#include "scripting/WorkerThread.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

class MotionEngine;

namespace scripting
{

// The pump's timer. The program's runs on the steady clock; tests give a manual one.
class PumpClock
{
  public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~PumpClock() = default;
    virtual TimePoint Now() = 0;
    // Waits until the time has come; false when quit was raised first.
    virtual bool SleepUntil(TimePoint when, const std::atomic<bool>& quit) = 0;
    // Wakes a sleeper to look at its quit flag.
    virtual void Wake() = 0;
};
std::shared_ptr<PumpClock> SteadyPumpClock();

class MacroPump
{
  public:
    static constexpr std::chrono::milliseconds Period{100};

    MacroPump(MotionEngine& engine, ScriptObjectFactory object = {}, std::shared_ptr<PumpClock> clock = {});
    ~MacroPump();
    MacroPump(const MacroPump&) = delete;
    MacroPump& operator=(const MacroPump&) = delete;

    void Start();
    bool Started() const { return m_Thread.Started(); }
    // Asks the pump to end (a running cycle is stopped) and joins it; false when it
    // did not end in time.
    bool StopAndJoin(int timeoutMs);

    // What the pump thread has come to (tests and the LED codes).
    const std::string& FilePath() const;
    bool Loaded() const;  // the file had lines and compiled, and no cycle failed
    bool Pumping() const; // the timer runs
    int Cycles() const;   // cycles run
    bool Busy() const;    // the busy flag: 1 while a cycle runs, and for good after the timer stopped
    ScriptObject& Object();

  private:
    struct State;
    static void ThreadProc(const std::shared_ptr<State>& state);

    std::shared_ptr<State> m_State;
    WorkerThread m_Thread;
};

} // namespace scripting
