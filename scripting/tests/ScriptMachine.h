#pragma once
// A real engine with its script threads, for the runner, pump and editor tests: the
// engine rig in a scratch program folder (profile "Mill"), and the test's own thread as
// the user-interface thread.
// What the script threads carry over to that thread waits in a queue until the test
// runs it (RunUntil), as the program's event loop would.

#include "ScriptingTestSupport.h"

#include "engine/MotionEngine.h"
#include "engine/tests/EngineRig.h"
#include "scripting/ScriptThreads.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace scripting::test
{

// Generous enough never to fail on a loaded machine: a port byte nobody serves is given
// up after a million yields, which took over 20 s under the sanitizers on a busy machine.
constexpr std::chrono::seconds Patience{120};

// The user-interface thread's queue of posted work.
class UiQueue
{
  public:
    UiQueue();
    ~UiQueue();
    UiQueue(const UiQueue&) = delete;
    UiQueue& operator=(const UiQueue&) = delete;
    // Runs what waits now; answers how much ran.
    int RunPosted();
    // Waits (running posted work and calling tick between) until condition holds;
    // false after the patience ran out.
    bool RunUntil(const std::function<bool()>& condition, const std::function<void()>& tick = {});

  private:
    std::mutex m_Lock;
    std::condition_variable m_Posted;
    std::deque<std::function<void()>> m_Work;
};

// A clock the test moves by hand, for the macro pump.
class ManualPumpClock final : public PumpClock
{
  public:
    TimePoint Now() override;
    bool SleepUntil(TimePoint when, const std::atomic<bool>& quit) override;
    void Wake() override;
    void Advance(std::chrono::milliseconds by);
    // Waits until the pump sleeps towards a tick; that tick, from the clock's start.
    bool WaitForSleeper(std::chrono::milliseconds& tick);
    std::chrono::milliseconds Elapsed();

  private:
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    TimePoint m_Start = TimePoint{} + std::chrono::hours(1);
    TimePoint m_Now = m_Start;
    bool m_Sleeping = false;
    TimePoint m_Until{};
};

struct ScriptMachineOptions
{
    bool Attach = true;               // the script threads are attached and the runner started
    bool RecordRunner = true;         // the runner's object records (GetParam, SetParam and VBTest act)
    bool RecordPump = true;           // the same for the pump
    std::shared_ptr<PumpClock> Clock = nullptr; // the pump's clock
};

struct ScriptMachine
{
    explicit ScriptMachine(ScriptMachineOptions options = {});
    ~ScriptMachine();

    MotionEngine& E() { return *engine; }
    DriverBlock& B() { return *block; }
    ScriptingHost& Host() { return engine->Scripting; }
    // The program folder's file, and the profile's own folder "Macros/Mill".
    std::string File(const std::string& name) const { return folder.Path() + "/" + name; }
    std::string MacroFile(const std::string& name) const { return File("Macros/Mill/" + name); }
    std::string Write(const std::string& relative, std::string_view text) const;

    // Runs posted work (and, with tick, the tick's hand-over of the queued script) until
    // the condition holds.
    bool RunUntil(const std::function<bool()>& condition, bool tick = false);
    // Until the runner has taken count scripts in all and none runs or waits.
    bool RunScripts(int count);

    RecordingScriptObject& RunnerObject();
    RecordingScriptObject& PumpObject();
    std::vector<std::string> Calls(RecordingScriptObject& object) const;

    ScratchFolder folder;
    UiQueue ui;
    testing_support::EngineRig rig;
    std::unique_ptr<DriverBlock>& block = rig.block;
    std::unique_ptr<InterpSetup>& setup = rig.setup;
    std::unique_ptr<XmlProfile>& profile = rig.profile;
    std::unique_ptr<MotionEngine>& engine = rig.engine;
    ScriptThreads* threads = nullptr;
};

// A recording object over the engine whose GetParam, SetParam and VBTest act.
std::unique_ptr<ScriptObject> RecordingOnEngine(MotionEngine& engine);

} // namespace scripting::test
