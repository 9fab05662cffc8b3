#pragma once
// A Modbus poll's own thread: it runs the poll's pass at the poll's period and, between
// passes, the work other threads hand it. Zelm keeps its port per thread, so every Zelm
// call of a poll (opening the port, the passes, a dialog's or a script's read) is made here;
// callers wait for their result, the poller never waits for a caller.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// When the pass after one that was due at due and ended at end is due. The timer keeps a fixed
// grid of times, one period after another from its first pass, so that each read goes out on
// time however long the passes before it took: a pass that ran past the times of the passes
// after it (it waited out a silent slave, or its thread did not get the processor) is followed
// at once by one pass, never by a burst of the ones it missed, and the grid goes on from the
// last of the times missed.
template <typename Time, typename Period> Time NextPassDue(Time due, Time end, Period period)
{
    const Time next = due + period;
    if (!(next < end)) return next;
    return next + (end - next) / period * period;
}

// What a poll does with its line when a window borrows it and gives it back, on the poll's
// own thread.
class ModbusLineOwner
{
  public:
    virtual ~ModbusLineOwner() = default;
    // The line is lent: with closePort the port is closed, for the window to open its own.
    virtual void LendLine(bool closePort) = 0;
    // The line is back: the port opened again with the poll's own settings, whatever port
    // the window left open or closed, and the poll at its full pace.
    virtual void TakeLineBack() = 0;
};

class ModbusPoller
{
  public:
    // pass runs every periodMs() ms (asked again after each pass) while the timer runs.
    // owner: the poll, which lends its line to the windows that borrow it (ModbusLineLoan).
    ModbusPoller(std::function<void()> pass, std::function<int()> periodMs, ModbusLineOwner* owner = nullptr);
    ~ModbusPoller();
    ModbusPoller(const ModbusPoller&) = delete;
    ModbusPoller& operator=(const ModbusPoller&) = delete;

    // Starts the thread; first runs on it before anything else (the port's opening). The
    // timer starts after it, or, with timer false, at the first StartTimer.
    void Start(std::function<void()> first = {}, bool timer = true);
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

    // The timer of a poller started without it. Any thread.
    void StartTimer();

    // Who holds the poll's line now (the innermost of the windows that borrowed it); empty
    // while the poll has it. Any thread.
    std::string LineHolder() const;

    // Passes run so far.
    long Passes() const;
    // How far behind its time the timer is now (a pass due and not begun), or was when a pass
    // began within the last two seconds, in ms; 0 while it keeps its time. Any thread.
    int64_t LateMs() const;

    // The caller is the poller's own thread.
    bool OnThread() const;
    // Inside a pass, on the poller's thread: the time on the steady clock, in ms, that the pass
    // was due, which lies on the timer's grid however late the pass began. None elsewhere.
    std::optional<int64_t> PassDueMs() const;

  private:
    // The timer rests while a window holds the line.
    friend class ModbusLineLoan;
    void Loop(std::function<void()> first);

    std::function<void()> m_Pass;
    std::function<int()> m_PeriodMs;
    ModbusLineOwner* m_Owner;
    std::vector<std::string> m_Holders; // the windows that borrowed the line, the innermost last
    mutable std::mutex m_Lock;
    std::condition_variable m_Wake;
    std::deque<std::function<void()>> m_Work;
    bool m_Stop = false;
    bool m_Ended = false;
    bool m_TimerOn = true;
    bool m_TimerRestart = false;
    long m_Passes = 0;
    // In steady-clock nanoseconds: when the next pass is due (0 while a pass runs or the timer
    // rests), and how late the last late pass began, and when.
    std::atomic<int64_t> m_DueNs{0};
    std::atomic<int64_t> m_LateNs{0};
    std::atomic<int64_t> m_LateAtNs{0};
    int64_t m_PassDueNs = 0; // the pass under way's due time; the poller's thread only
    std::function<void()> m_Last;
    std::thread m_Thread;
    std::thread::id m_ThreadId;
};

// A window that takes the poll's line for itself (the test window, the MODIO board's window)
// holds a loan while it is open: the poll's timer rests, the machine is told who holds the
// line, and with closePort the poll's port is closed. However the window is left, the end of
// the loan gives the line back: the poll opens its port again with its own settings and runs
// at its full pace. The only way to rest a poll's timer, so that no window can keep the line.
class ModbusLineLoan
{
  public:
    ModbusLineLoan(ModbusPoller& poller, std::string holder, bool closePort);
    ~ModbusLineLoan();
    ModbusLineLoan(const ModbusLineLoan&) = delete;
    ModbusLineLoan& operator=(const ModbusLineLoan&) = delete;

    // The holders' names, as the machine tells them.
    static constexpr const char* TestWindow = "the Modbus test window";
    static constexpr const char* BoardWindow = "the MODIO board window";

  private:
    ModbusPoller& m_Poller;
};
