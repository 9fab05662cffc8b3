#pragma once
// A Modbus poll's own thread: it runs the poll's pass at the poll's period and, between
// passes, the work other threads hand it. Zelm keeps its port per thread, so every Zelm
// call of a poll (opening the port, the passes, a dialog's or a script's read) is made here;
// callers wait for their result, the poller never waits for a caller.

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

// When the pass after one that was due at due and ended at end is due: the timer keeps its own
// rhythm, one period after the last due time, so a pass that spent long waiting for a silent
// slave is followed at once rather than a whole period later (and never by a burst of the
// passes it missed).
template <typename Time, typename Period> Time NextPassDue(Time due, Time end, Period period)
{
    const Time next = due + period;
    return next < end ? end : next;
}

class ModbusPoller
{
  public:
    // pass runs every periodMs() ms (asked again after each pass) while the timer runs.
    ModbusPoller(std::function<void()> pass, std::function<int()> periodMs);
    ~ModbusPoller();
    ModbusPoller(const ModbusPoller&) = delete;
    ModbusPoller& operator=(const ModbusPoller&) = delete;

    // Starts the thread; first runs on it before anything else (the port's opening). The
    // timer starts after it, unless first stopped it.
    void Start(std::function<void()> first = {});
    // Runs last on the thread (closing the port), then ends and joins it. Idempotent.
    void Stop(std::function<void()> last = {});
    bool Running() const;

    // Runs work on the poller's thread between passes and hands back its result. Called
    // on the poller's own thread (from inside a pass or work) it runs at once. After Stop
    // the work is not run and the default value comes back.
    template <typename F> auto Call(F work) -> decltype(work())
    {
        using R = decltype(work());
        if (OnThread()) return work();
        auto task = std::make_shared<std::packaged_task<R()>>(std::move(work));
        std::future<R> done = task->get_future();
        if (!Post([task] { (*task)(); })) return R();
        try
        {
            return done.get();
        }
        catch (const std::future_error&)
        {
            return R(); // the poller ended before it came to the work
        }
    }
    // Hands work over without waiting. False when the thread has ended.
    bool Post(std::function<void()> work);

    // The timer: stopped while a dialog borrows the poll's port; started again at once.
    // Safe from any thread, the poller's own included.
    void StopTimer();
    void StartTimer();

    // Passes run so far.
    long Passes() const;

    // The caller is the poller's own thread.
    bool OnThread() const;

  private:
    void Loop(std::function<void()> first);

    std::function<void()> m_Pass;
    std::function<int()> m_PeriodMs;
    mutable std::mutex m_Lock;
    std::condition_variable m_Wake;
    std::deque<std::function<void()>> m_Work;
    bool m_Stop = false;
    bool m_Ended = false;
    bool m_TimerOn = true;
    bool m_TimerRestart = false;
    long m_Passes = 0;
    std::function<void()> m_Last;
    std::thread m_Thread;
    std::thread::id m_ThreadId;
};
