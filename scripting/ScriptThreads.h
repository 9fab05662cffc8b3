#pragma once
// The script threads of one engine: the script runner, the macro pump, the short-lived
// button-script edit threads and the outside-editor thread. The program attaches them
// to its engine right after building it (AttachScriptThreads); the engine's shutdown
// asks them to end and joins them, with a time-out, before it saves anything.

#include "engine/ScriptingHost.h"
#include "scripting/MacroPump.h"
#include "scripting/ScriptRunner.h"

#include <atomic>
#include <list>
#include <memory>
#include <mutex>

class MotionEngine;

namespace scripting
{

struct ScriptThreadOptions
{
    ScriptObjectFactory RunnerObject; // the engine's own when empty
    ScriptObjectFactory PumpObject;   // the engine's own when empty
    std::shared_ptr<PumpClock> Clock; // the pump's timer: the steady clock when empty
};

class ScriptThreads final : public ScriptServices
{
  public:
    ScriptThreads(MotionEngine& engine, ScriptThreadOptions options = {});
    ~ScriptThreads() override;

    void StopRunningScript() override;
    void StartEditThread(const std::string& text) override;
    void StartEditorThread() override;
    void StartMacroPump() override;
    bool MacroPumpStarted() const override;
    bool StopAndJoin(int timeoutMs) override;

    ScriptRunner& Runner() { return m_Runner; }
    MacroPump* Pump() { return m_Pump.get(); }
    // True while an edit or outside-editor thread has not ended.
    bool EditorThreadsRunning();

  private:
    void ReapThreads();

    MotionEngine& m_Engine;
    ScriptThreadOptions m_Options;
    ScriptRunner m_Runner;
    std::unique_ptr<MacroPump> m_Pump;
    std::shared_ptr<std::atomic<bool>> m_Quit = std::make_shared<std::atomic<bool>>(false);
    std::mutex m_Lock;
    std::list<WorkerThread> m_Threads; // edit and outside-editor threads
};

// Builds the script threads of the engine, attaches them and starts the runner.
ScriptThreads& AttachScriptThreads(MotionEngine& engine, ScriptThreadOptions options = {});

// The outside editor on the loaded program: the program is closed, the editor runs on
// it and is waited for, and the program is loaded again. quit ends the wait.
void EditProgramInEditor(MotionEngine& engine, const std::atomic<bool>& quit);

} // namespace scripting
