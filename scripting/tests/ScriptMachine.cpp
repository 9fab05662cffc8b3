/*
 * Supplies what the script tests run on: a queue for work posted to the user-interface thread, a
 * pump clock moved by hand, and an engine in a scratch folder with its script threads. Posted work
 * waits until the test's thread runs it, between the checks of RunUntil or while a destructor
 * drains the queue. The queue and the clock each guard their state with one mutex, since the
 * test's thread and the script threads meet there. At the end the threads stop first, then the
 * last posted work runs, and only then does the engine go.
 */
#include "ScriptMachine.h"

#include "platform/core/Files.h"
#include "platform/core/UiThread.h"

#include <filesystem>
#include <fstream>
#include <thread>

namespace scripting::test
{

UiQueue::UiQueue()
{
    platform::SetUiThread();
    platform::SetUiThreadPoster(
        [this](std::function<void()> work)
        {
            {
                std::lock_guard lk(m_Lock);
                m_Work.push_back(std::move(work));
            }
            m_Posted.notify_all();
        });
}

UiQueue::~UiQueue()
{
    // The poster holds this queue's address, so it is taken away before the last work runs and the
    // members go.
    platform::SetUiThreadPoster(nullptr);
    RunPosted();
}

int UiQueue::RunPosted()
{
    int ran = 0;
    for (;;)
    {
        std::function<void()> work;
        {
            std::lock_guard lk(m_Lock);
            if (m_Work.empty()) return ran;
            work = std::move(m_Work.front());
            m_Work.pop_front();
        }
        // Runs with the lock released, because the work may post more; that is picked up by the
        // next turn and counted too.
        work();
        ++ran;
    }
}

bool UiQueue::RunUntil(const std::function<bool()>& condition, const std::function<void()>& tick)
{
    const auto deadline = std::chrono::steady_clock::now() + Patience;
    for (;;)
    {
        RunPosted();
        if (tick) tick();
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::unique_lock lk(m_Lock);
        // A condition may depend on state another thread changes without posting, so the wait ends
        // after 2 ms at the latest and the condition is asked again.
        m_Posted.wait_for(lk, std::chrono::milliseconds(2), [&] { return !m_Work.empty(); });
    }
}

// ---------------------------------------------------------------------------

PumpClock::TimePoint ManualPumpClock::Now()
{
    std::lock_guard lk(m_Lock);
    return m_Now;
}

bool ManualPumpClock::SleepUntil(TimePoint when, const std::atomic<bool>& quit)
{
    std::unique_lock lk(m_Lock);
    m_Sleeping = true;
    m_Until = when;
    m_Changed.notify_all();
    m_Changed.wait(lk, [&] { return m_Now >= when || quit.load(); });
    m_Sleeping = false;
    return !quit.load();
}

void ManualPumpClock::Wake()
{
    // With the lock held, the notice cannot fall between a sleeper's test of quit and its wait;
    // quit has to be set before this call.
    std::lock_guard lk(m_Lock);
    m_Changed.notify_all();
}

void ManualPumpClock::Advance(std::chrono::milliseconds by)
{
    std::lock_guard lk(m_Lock);
    m_Now += by;
    m_Changed.notify_all();
}

bool ManualPumpClock::WaitForSleeper(std::chrono::milliseconds& tick)
{
    std::unique_lock lk(m_Lock);
    // A sleeper whose tick has been reached still counts as sleeping until its thread runs. Asking
    // for m_Until > m_Now passes over it: after an Advance of 100 ms onto a tick at 100 ms, only
    // the next tick answers.
    if (!m_Changed.wait_for(lk, Patience, [&] { return m_Sleeping && m_Until > m_Now; })) return false;
    tick = std::chrono::duration_cast<std::chrono::milliseconds>(m_Until - m_Start);
    return true;
}

std::chrono::milliseconds ManualPumpClock::Elapsed()
{
    std::lock_guard lk(m_Lock);
    return std::chrono::duration_cast<std::chrono::milliseconds>(m_Now - m_Start);
}

// ---------------------------------------------------------------------------

std::unique_ptr<ScriptObject> RecordingOnEngine(MotionEngine& engine)
{
    auto object = std::make_unique<RecordingScriptObject>(&engine);
    for (const char* name : {"GetParam", "SetParam", "VBTest"})
        object->PassThrough(name);
    return object;
}

ScriptMachine::ScriptMachine(ScriptMachineOptions options)
    : rig(testing_support::EngineRig::Options()
              .InFolder(folder.Path())
              .ProfileIn("Mill.xml")
              .Before(
                  [](testing_support::EngineRig& r)
                  {
                      ProfileName = "Mill";
                      std::filesystem::create_directories(r.folder + "/Macros/Mill");
                      for (double& scale : r.S().Scale)
                          scale = 1.0;
                  }))
{
    for (int axis = 0; axis < 6; ++axis)
    {
        block->Axes[axis].Enabled = 1;
        engine->StepsPerUnit[axis] = 1000.0;
    }
    // Without Attach, threads stays null, so RunScripts, RunnerObject and PumpObject must not be
    // called.
    if (!options.Attach) return;
    ScriptThreadOptions o;
    if (options.RecordRunner) o.RunnerObject = RecordingOnEngine;
    if (options.RecordPump) o.PumpObject = RecordingOnEngine;
    o.Clock = options.Clock;
    threads = &AttachScriptThreads(*engine, std::move(o));
}

ScriptMachine::~ScriptMachine()
{
    // The threads end first; what they still posted runs on this thread.
    if (engine) engine->Scripting.StopServices(int(std::chrono::milliseconds(Patience).count()));
    ui.RunPosted();
    engine.reset();
    ProfileName.clear();
}

std::string ScriptMachine::Write(const std::string& relative, std::string_view text) const
{
    const std::string path = File(relative);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(text.data(), std::streamsize(text.size()));
    return path;
}

bool ScriptMachine::RunUntil(const std::function<bool()>& condition, bool tick)
{
    return ui.RunUntil(condition,
                       tick ? std::function<void()>([this] { engine->HandOverQueuedScript(); }) : nullptr);
}

bool ScriptMachine::RunScripts(int count)
{
    // The count is a total since the start, so a second script is awaited with 2. A script counts
    // as taken before it has ended, hence the question to Busy.
    return RunUntil([&] { return threads->Runner().ScriptsTaken() >= count && !Host().Busy(); }, true);
}

RecordingScriptObject& ScriptMachine::RunnerObject()
{
    // The cast holds only when RecordRunner was set, as only then does RecordingOnEngine make the
    // runner's object.
    return static_cast<RecordingScriptObject&>(threads->Runner().Object());
}

RecordingScriptObject& ScriptMachine::PumpObject()
{
    return static_cast<RecordingScriptObject&>(threads->Pump()->Object());
}

std::vector<std::string> ScriptMachine::Calls(RecordingScriptObject& object) const
{
    std::vector<std::string> lines;
    for (const RecordedCall& c : object.Calls())
        lines.push_back(c.Line());
    return lines;
}

} // namespace scripting::test
