/*
 * Runs a Basic macro file again and again on a thread of its own. The thread reads and compiles
 * the file once, then runs it on a fixed time grid until a cycle fails or the owner asks it to
 * quit. Owner and thread share one State: atomic flags carry progress and the quit request, and a
 * mutex guards the pointer to the running module. After a failure the thread stays idle until it
 * is told to quit.
 */
#include "scripting/MacroPump.h"

#include "engine/MotionEngine.h"
#include "engine/RecordFiles.h"
#include "platform/core/MessageBox.h"
#include "scripting/ScriptPrelude.h"
#include "scripting/UiCall.h"
#include "scripting/basic/BasicModule.h"

#include <condition_variable>
#include <mutex>

namespace scripting
{
namespace
{
// Sleeps on a condition variable so that a quit request can cut the wait short. SleepUntil answers
// true when the time came and false when quit is set.
class SteadyClock final : public PumpClock
{
  public:
    TimePoint Now() override { return std::chrono::steady_clock::now(); }
    bool SleepUntil(TimePoint when, const std::atomic<bool>& quit) override
    {
        std::unique_lock lk(m_Lock);
        m_Wake.wait_until(lk, when, [&] { return quit.load(); });
        return !quit.load();
    }
    void Wake() override
    {
        // Taking the lock keeps the notification from falling between a sleeper's check of quit
        // and its wait. The caller must set quit before calling this.
        std::lock_guard lk(m_Lock);
        m_Wake.notify_all();
    }

  private:
    std::mutex m_Lock;
    std::condition_variable m_Wake;
};
} // namespace

std::shared_ptr<PumpClock> SteadyPumpClock()
{
    return std::make_shared<SteadyClock>();
}

// Held by shared pointer on both sides, so it stays alive for the thread even if a timed join
// gives up first. The engine is only referenced and must outlive the thread.
struct MacroPump::State
{
    State(MotionEngine& engine, std::shared_ptr<PumpClock> clock) : Engine(engine), Clock(std::move(clock)) {}
    MotionEngine& Engine;
    std::shared_ptr<PumpClock> Clock;
    std::unique_ptr<ScriptObject> Object;
    std::string Path;
    std::atomic<bool> Quit{false};
    std::atomic<bool> Loaded{false};
    std::atomic<bool> Pumping{false};
    std::atomic<bool> Busy{false};
    std::atomic<int> Cycles{0};
    std::mutex ModuleLock;
    // Points to a local of ThreadProc and is null outside the module's working life; read and
    // write it only under ModuleLock.
    basic::Module* Module = nullptr;
};

MacroPump::MacroPump(MotionEngine& engine, ScriptObjectFactory object, std::shared_ptr<PumpClock> clock)
    : m_State(std::make_shared<State>(engine, clock ? std::move(clock) : SteadyPumpClock()))
{
    m_State->Object = object ? object(engine) : std::make_unique<ScriptObject>(&engine);
    m_State->Path = ProfileRecordPath("MacroPump.m1s");
}

MacroPump::~MacroPump()
{
    StopAndJoin(2000);
}

void MacroPump::Start()
{
    if (m_Thread.Started()) return;
    // Captures the state and not this, so the thread never touches the MacroPump object.
    m_Thread.Start([state = m_State] { ThreadProc(state); });
}

// The order matters: Quit is set first, so a thread that has not yet published its module sees it
// when it does. Stop then ends a running cycle, and Wake ends a sleep.
bool MacroPump::StopAndJoin(int timeoutMs)
{
    State& s = *m_State;
    s.Quit = true;
    {
        std::lock_guard lk(s.ModuleLock);
        if (s.Module) s.Module->Stop();
    }
    s.Clock->Wake();
    return m_Thread.Join(std::chrono::milliseconds(timeoutMs));
}

const std::string& MacroPump::FilePath() const
{
    return m_State->Path;
}
bool MacroPump::Loaded() const
{
    return m_State->Loaded.load();
}
bool MacroPump::Pumping() const
{
    return m_State->Pumping.load();
}
int MacroPump::Cycles() const
{
    return m_State->Cycles.load();
}
bool MacroPump::Busy() const
{
    return m_State->Busy.load();
}
ScriptObject& MacroPump::Object()
{
    return *m_State->Object;
}

void MacroPump::ThreadProc(const std::shared_ptr<State>& state)
{
    State& s = *state;
    MotionEngine& e = s.Engine;
    const auto quit = [&s] { return s.Quit.load(); };
    const auto idle = [&s]
    {
        // Idle for good: the pump only waits for the program's end.
        while (s.Clock->SleepUntil(s.Clock->Now() + std::chrono::hours(1), s.Quit))
        {
        }
    };

    // The file, each line followed by "\n"; a missing or empty file gives no pump.
    const std::string text = ReadScriptLines(s.Path);
    s.Loaded = !text.empty();
    s.Busy = false;
    if (!s.Loaded) return idle();

    basic::Module module("MacroPump");
    {
        std::lock_guard lk(s.ModuleLock);
        s.Module = &module;
        // Covers a stop request that came before the module was published, when StopAndJoin found
        // a null pointer.
        if (s.Quit) module.Stop();
    }
    // A negative status is a failure and skips the remaining steps. The prelude goes in ahead of
    // the file's own text.
    int32_t status = PrepareModule(module, *s.Object, quit);
    if (status >= 0) status = module.AddCode(ScriptPrelude());
    if (status >= 0) status = module.AddCode(text);
    if (status >= 0) status = module.Compile();

    // The stop procedure: the debugger opens on the pump's own file, and the operator
    // learns that only a new start reloads it.
    const auto stopProcedure = [&]
    {
        // Ends the tick loop at its next check.
        s.Pumping = false;
        DebuggerRequest failure;
        failure.Failed = true;
        const basic::ErrorInfo& error = module.LastError();
        failure.ErrorNumber = error.Number;
        failure.Description = error.Description;
        failure.Line = error.Line;
        RunForScript([&] { OpenHiddenScript(e, text, s.Path, failure); }, quit);
        RunForScript([] { platform::MessageBox("Restart program to reload MacroPump"); }, quit);
    };

    if (status < 0)
    {
        s.Loaded = false;
        RunForScript([] { platform::MessageBox("Error in Pump Macro"); }, quit);
        stopProcedure();
    }
    else
    {
        // Ticks every 100 ms from here; a tick that comes during a cycle is lost.
        s.Pumping = true;
        const PumpClock::TimePoint origin = s.Clock->Now();
        PumpClock::TimePoint next = origin + Period;
        while (s.Pumping && s.Clock->SleepUntil(next, s.Quit))
        {
            if (!s.Busy)
            {
                s.Busy = true;
                if (!s.Loaded) break;
                e.Scripting.PumpRunning = 1;
                try
                {
                    status = module.Run();
                }
                catch (...)
                {
                    // A cycle that threw counts as failed: the pump stops as for an error.
                    status = basic::StatusForError(basic::ErrInternal);
                }
                if (status == basic::StatusPaused) module.Reset(); // a Stop statement: no debugger here
                // Failed cycles count too.
                ++s.Cycles;
                if (status < 0)
                {
                    s.Loaded = false;
                    stopProcedure();
                }
                // Cleared only after the stop procedure, so Busy and PumpRunning still read as set
                // while it runs.
                s.Busy = false;
                e.Scripting.PumpRunning = 0;
            }
            const auto elapsed = s.Clock->Now() - origin;
            // The next grid point after now, counted from the origin so that delays do not add up.
            // If a cycle ends 250 ms after the origin, 250 / 100 + 1 = 3 and the next tick is at
            // 300 ms.
            next = origin + Period * (elapsed / Period + 1);
        }
    }
    {
        // Withdraws the pointer before the module goes out of scope; a Stop in progress holds the
        // same lock and finishes first.
        std::lock_guard lk(s.ModuleLock);
        s.Module = nullptr;
    }
    if (!s.Quit) idle();
}

} // namespace scripting
