#pragma once
// The script runner: the one thread that runs every Basic script of the program that
// is not the macro pump's or an editor's run: button scripts, M-code and named
// macros, script files, the macro dialog's texts and the start-up's "VBTest() ". It
// takes each text from the engine's hand-over (engine/ScriptingHost.h), runs it in a
// fresh module "Vexa3Scripts" with its own script object and the prelude, and then
// puts the engine's run state back. A script that fails to compile or run opens the
// script debugger on it. One script runs at a time; nothing stops the thread but the
// program's end.
//
// Also here: what every script module of the engine gets (the message box of Print,
// MsgBox through the operator hooks, files named from the program folder), and the
// opening of the debugger on a script.

#include "scripting/ScriptObject.h"
#include "scripting/WorkerThread.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class MotionEngine;

namespace basic
{
class Module;
}

namespace scripting
{

// What the script debugger is asked to open.
struct DebuggerRequest
{
    std::string File;    // "HiddenScript.m1s", a macro's own file, "MacroPump.m1s"
    bool Failed = false; // a script failed to compile or run, with this error:
    int32_t ErrorNumber = 0;
    std::string Description;
    int32_t Line = 0; // in the script's own text
    // The runner's script waits at a Stop statement or a breakpoint, at Line: the
    // debugger's Debug > Run goes on, Debug > Reset ends it.
    bool Paused = false;
    // The runner's script no longer waits (it went on or ended): a debugger showing its
    // pause drops the notice. Opens nothing.
    bool PauseOver = false;
};

// Opens the script debugger on the user-interface thread. Until the editor window is
// installed here, the error and its line go to the status line.
using DebuggerLauncher = std::function<void(MotionEngine& engine, const DebuggerRequest& request)>;
DebuggerLauncher SetDebuggerLauncher(DebuggerLauncher launcher);

// Opens the debugger on a script that failed or is to be edited: a script without a
// file of its own (file empty) is first written to "HiddenScript.m1s" of the profile.
// The editor file path becomes the file, the script file path is emptied. On the
// user-interface thread.
void OpenHiddenScript(MotionEngine& engine, const std::string& text, const std::string& file,
                      DebuggerRequest request);

// The runner's script waits at a line of its own text: the status line names it and
// how to go on, and the debugger opens on it (a window already open shows it). On the
// user-interface thread.
void ShowPausedScript(MotionEngine& engine, const std::string& text, const std::string& file, int32_t line);
// The pause is over: the status line loses the notice (and keeps anything said since),
// and so does the debugger that showed it.
void ClearPausedScript(MotionEngine& engine);

// What every engine script module gets before its text: options, the script object,
// the message box of Print, MsgBox and InputBox through the operator hooks, and files
// named from the program folder. stop tells a waiting hook that the script was asked to
// stop.
int32_t PrepareModule(basic::Module& module, ScriptObject& object, const std::function<bool()>& stop);

// The trace of the scripting threads: shown on the status line while the logic
// dialog's "Debug This Run" is on. On the user-interface thread.
void TraceScript(MotionEngine& engine, const std::string& text);

// Makes the script object a thread owns (the runner, the pump, an editor).
using ScriptObjectFactory = std::function<std::unique_ptr<ScriptObject>(MotionEngine&)>;

class ScriptRunner
{
  public:
    // The runner's script object comes from the factory, else it is the engine's.
    explicit ScriptRunner(MotionEngine& engine, ScriptObjectFactory object = {});
    ~ScriptRunner();
    ScriptRunner(const ScriptRunner&) = delete;
    ScriptRunner& operator=(const ScriptRunner&) = delete;

    void Start();
    // Stops the script that runs now (the engine's TerminateScript).
    void StopRunningScript();

    // The debugger's hold on the running script, from any thread: a breakpoint on a
    // line of the script's own text pauses it there until ContinueScript, StepScript,
    // StepOverScript (which runs a called procedure through) or ResetScript (which
    // ends it as a Stop does). They answer the module's status, or -1 while no script
    // runs. The module stays the runner's: nothing outside releases it.
    int32_t SetBreakpoint(int32_t line, bool on = true);
    int32_t ContinueScript();
    int32_t StepScript();
    int32_t StepOverScript();
    int32_t ResetScript();
    // The line the running script is paused at, 0 when it runs or none runs.
    int32_t PausedLine();
    // Whether a script runs (or waits) now.
    bool HasScript();
    // Ends the thread: the running script is stopped; false when it did not end in time.
    bool StopAndJoin(int timeoutMs);

    ScriptObject& Object();
    // Scripts taken so far.
    int ScriptsTaken() const;

  private:
    struct State;
    static void ThreadProc(const std::shared_ptr<State>& state);
    static void RunPendingScript(State& state);
    int32_t OnModule(const std::function<int32_t(basic::Module&)>& action);

    std::shared_ptr<State> m_State;
    WorkerThread m_Thread;
};

} // namespace scripting
