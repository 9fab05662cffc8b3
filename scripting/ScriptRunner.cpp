#include "scripting/ScriptRunner.h"

#include "engine/MotionEngine.h"
#include "engine/RecordFiles.h"
#include "platform/core/CrashHandler.h"
#include "platform/core/ErrorLog.h"
#include "platform/core/Files.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Prompts.h"
#include "platform/core/Sound.h"
#include "platform/core/UiThread.h"
#include "scripting/ScriptPrelude.h"
#include "scripting/UiCall.h"
#include "scripting/basic/BasicModule.h"

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <new>

namespace scripting
{
namespace
{
// Progress codes of the runner and the debugger launch.
constexpr int ProgressLaunching = 901;
constexpr int ProgressLaunchFailed = 902;
constexpr int ProgressLaunched = 903;
constexpr int ProgressScriptOver = 904;
constexpr int ProgressScriptThrew = 8763;

constexpr std::chrono::milliseconds RunnerPoll{50};
const char* const MessageCaption = "Corvane VB Scipter";

std::mutex g_LauncherLock;
DebuggerLauncher g_Launcher;

DebuggerLauncher CurrentLauncher()
{
    std::lock_guard lk(g_LauncherLock);
    return g_Launcher;
}

std::string FileTitle(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Without the script editor the operator still learns which script is to be edited. A
// button opened for editing is let go at once: no window will save it back.
void ReportOnStatusLine(MotionEngine& e, const DebuggerRequest& r)
{
    if (r.Paused || r.PauseOver || r.Failed) return; // the status line already says it
    e.Scripting.EditedButton = nullptr;
    e.SetStatus("The script is in " + FileTitle(r.File) +
                ": the script editor is not available in this version.");
}

// A script that failed is said where the operator reads, whether or not its editor opens:
// the status line and the error log, with the error, its line and the script's file.
void ReportFailure(MotionEngine& e, const DebuggerRequest& r)
{
    std::string text = "Script error " + std::to_string(r.ErrorNumber);
    if (r.Line > 0) text += " on line " + std::to_string(r.Line);
    text += (r.Line > 0 ? " of " : " at the end of ") + FileTitle(r.File) + ": " + r.Description;
    e.SetStatusAndLog(text);
}
} // namespace

namespace
{
constexpr std::string_view PausedNotice = "Script paused at line ";
}

void ShowPausedScript(MotionEngine& e, const std::string& text, const std::string& file, int32_t line)
{
    // Short enough for the status line of a screen set: the editor's Debug menu,
    // which opens with it, says the rest.
    const std::string what = file.empty() ? std::string("the script") : FileTitle(file);
    e.SetStatus(std::string(PausedNotice) + std::to_string(line) + " of " + what + ": F5 goes on");
    DebuggerRequest request;
    request.Paused = true;
    request.Line = line;
    OpenHiddenScript(e, text, file, request);
}

void ClearPausedScript(MotionEngine& e)
{
    // Only the notice goes: what was said since the pause stays.
    if (e.StatusLine().starts_with(PausedNotice)) e.SetStatus("");
    DebuggerRequest over;
    over.PauseOver = true;
    if (const DebuggerLauncher launcher = CurrentLauncher()) launcher(e, over);
}

DebuggerLauncher SetDebuggerLauncher(DebuggerLauncher launcher)
{
    std::lock_guard lk(g_LauncherLock);
    std::swap(g_Launcher, launcher);
    return launcher;
}

void TraceScript(MotionEngine& e, const std::string& text)
{
    if (e.Run.DebugThisRun) e.SetStatus(text);
}

void OpenHiddenScript(MotionEngine& e, const std::string& text, const std::string& file,
                      DebuggerRequest request)
{
    if (platform::ProgressCode.load() == ProgressLaunchFailed) return;
    platform::SetProgress(ProgressLaunching);
    TraceScript(e, "Debugger Launched");
    try
    {
        std::string path = file;
        if (path.empty())
        {
            // The script has no file of its own: the debugger gets a copy, in the
            // profile's macro folder (made when it is missing). A folder that cannot
            // take it is skipped; the debugger still opens.
            path = ProfileRecordPath("HiddenScript.m1s");
            std::error_code ec;
            std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
            std::string error;
            if (!platform::WriteFileWhole(path, text, &error))
            {
                // An editor on the copy would show an older script as this one: none opens,
                // and the error log says why.
                const std::string said = "The script's copy for its editor could not be written: " + error;
                e.LogError(said);
                request.File = path;
                if (request.Failed)
                    ReportFailure(e, request);
                else
                {
                    e.Scripting.EditedButton = nullptr;
                    e.SetStatus(said);
                }
                platform::SetProgress(ProgressLaunched);
                return;
            }
        }
        e.Scripting.SetEditorFilePath(path);
        // A paused script goes on running: should it fail later, its debugger opens on
        // its own file still.
        if (!request.Paused) e.Scripting.SetScriptFilePath("");
        request.File = path;
        if (request.Failed) ReportFailure(e, request);
        if (const DebuggerLauncher launcher = CurrentLauncher())
            launcher(e, request);
        else
            ReportOnStatusLine(e, request);
    }
    catch (...)
    {
        platform::SetProgress(ProgressLaunchFailed);
        return;
    }
    platform::SetProgress(ProgressLaunched);
}

int32_t PrepareModule(basic::Module& module, ScriptObject& object, const std::function<bool()>& stop)
{
    int32_t status = module.SetOptions(1, 1);
    if (status >= 0) status = module.AddObject(object);
    if (status < 0) return status;
    module.SetFileFolder(ProgramFolder);
    // Print: a box with the text; a record of another kind gets the warning icon.
    // Debug.Print stops no machine with a box: its lines go to the program's standard
    // error, as to a debugger's window.
    // A box the runner's script shows is a look at the machine too: the lines a line's
    // macro gave before it go to the machine first.
    auto noteCall = [&object]
    {
        if (object.RunsHandedOverScripts() && object.Engine()) object.Engine()->NoteMacroCall();
    };
    module.SetMessageCallback(
        [stop, noteCall](std::string_view text, int kind)
        {
            noteCall();
            if (kind == basic::MessageDebug)
            {
                std::fprintf(stderr, "%.*s\n", int(text.size()), text.data());
                return;
            }
            const std::string line(text);
            RunForScript(
                [&]
                { platform::MessageBox(line, MessageCaption, kind == 0 ? 0u : platform::MB_ICONWARNING); },
                stop);
        });
    basic::DialogHooks hooks;
    hooks.MsgBox = [stop, noteCall](std::string_view prompt, int buttons, std::string_view title)
    {
        noteCall();
        const unsigned flags = unsigned(buttons) & 0xFFu;
        int answer = platform::SafeAnswer(flags);
        const std::string text(prompt), caption(title.empty() ? std::string_view(MessageCaption) : title);
        RunForScript([&] { answer = platform::MessageBox(text, caption, flags); }, stop);
        return answer;
    };
    // InputBox: the operator types a line; a cancelled box gives "".
    hooks.InputBox = [stop, noteCall](std::string_view prompt, std::string_view title, std::string_view def)
    {
        noteCall();
        platform::TextChoice choice{std::string(prompt),
                                    std::string(title.empty() ? std::string_view(MessageCaption) : title),
                                    std::string(def)};
        bool confirmed = false;
        RunForScript([&] { confirmed = platform::PromptText(choice); }, stop);
        return confirmed ? choice.Text : std::string();
    };
    hooks.Beep = [] { platform::Beep(platform::BeepKind::Plain); };
    module.SetDialogHooks(std::move(hooks));
    return status;
}

// ---------------------------------------------------------------------------
// The runner thread
// ---------------------------------------------------------------------------

struct ScriptRunner::State
{
    explicit State(MotionEngine& engine) : Engine(engine) {}
    MotionEngine& Engine;
    std::unique_ptr<ScriptObject> Object;
    std::atomic<bool> Quit{false};
    std::atomic<int> Taken{0};
    // The module of the script now running, for a stop from another thread.
    std::mutex ModuleLock;
    basic::Module* Module = nullptr;
    std::atomic<bool> StopThisRun{false};
};

ScriptRunner::ScriptRunner(MotionEngine& engine, ScriptObjectFactory object)
    : m_State(std::make_shared<State>(engine))
{
    m_State->Object = object ? object(engine) : std::make_unique<ScriptObject>(&engine);
    m_State->Object->SetRunsHandedOverScripts(true);
}

ScriptRunner::~ScriptRunner()
{
    StopAndJoin(2000);
}

void ScriptRunner::Start()
{
    if (m_Thread.Started()) return;
    m_Thread.Start([state = m_State] { ThreadProc(state); });
}

ScriptObject& ScriptRunner::Object()
{
    return *m_State->Object;
}

int ScriptRunner::ScriptsTaken() const
{
    return m_State->Taken.load();
}

void ScriptRunner::StopRunningScript()
{
    std::lock_guard lk(m_State->ModuleLock);
    m_State->StopThisRun = true;
    if (m_State->Module) m_State->Module->Stop();
}

int32_t ScriptRunner::OnModule(const std::function<int32_t(basic::Module&)>& action)
{
    std::lock_guard lk(m_State->ModuleLock);
    return m_State->Module ? action(*m_State->Module) : -1;
}

int32_t ScriptRunner::SetBreakpoint(int32_t line, bool on)
{
    return OnModule([&](basic::Module& m) { return m.SetBreakpoint(line, on); });
}

int32_t ScriptRunner::ContinueScript()
{
    return OnModule([](basic::Module& m) { return m.ContinueRunning(); });
}

int32_t ScriptRunner::StepScript()
{
    return OnModule([](basic::Module& m) { return m.StepIntoRunning(); });
}

int32_t ScriptRunner::StepOverScript()
{
    return OnModule([](basic::Module& m) { return m.StepOverRunning(); });
}

int32_t ScriptRunner::ResetScript()
{
    return OnModule([](basic::Module& m) { return m.ResetRunning(); });
}

int32_t ScriptRunner::PausedLine()
{
    return std::max(OnModule([](basic::Module& m) { return m.IsPaused() ? m.PausedLine() : 0; }), 0);
}

bool ScriptRunner::HasScript()
{
    return OnModule([](basic::Module&) { return 1; }) > 0;
}

bool ScriptRunner::StopAndJoin(int timeoutMs)
{
    State& s = *m_State;
    s.Quit = true;
    StopRunningScript();
    s.Engine.Scripting.Wake();
    return m_Thread.Join(std::chrono::milliseconds(timeoutMs));
}

void ScriptRunner::ThreadProc(const std::shared_ptr<State>& state)
{
    State& s = *state;
    while (!s.Quit.load())
    {
        RunPendingScript(s);
        if (s.Quit.load()) break;
        s.Engine.Scripting.WaitForHandOver(RunnerPoll, s.Quit);
    }
}

void ScriptRunner::RunPendingScript(State& s)
{
    MotionEngine& e = s.Engine;
    ScriptingHost& host = e.Scripting;
    const auto quit = [&s] { return s.Quit.load(); };

    // Taking the text counts the script as running; a Stop from now on reaches it.
    std::string text;
    bool restoresRunState = true;
    // The button this script runs for, if any: its end frees that button, never one the
    // operator opened in the debugger meanwhile.
    const void* button = nullptr;
    {
        std::lock_guard lk(s.ModuleLock);
        // While the debugger is being launched the runner waits a poll. The launch is
        // looked at once a text is seen, so a text handed over after the launch began
        // always waits.
        if (!host.Pending() || platform::ProgressCode.load() == ProgressLaunching) return;
        if (!host.TakePending(text, &restoresRunState)) return;
        button = host.EditedButton.load();
        s.StopThisRun = false;
    }
    ++s.Taken;
    RunForScript([&] { TraceScript(e, "Script Called."); }, quit);

    bool failed = false;
    DebuggerRequest failure;
    failure.Failed = true;
    // The module outlives the try: a stop from another thread never finds it gone.
    std::unique_ptr<basic::Module> module;
    try
    {
        try
        {
            module = std::make_unique<basic::Module>("Vexa3Scripts");
        }
        catch (const std::bad_alloc&)
        {
        }
        if (!module)
        {
            // The thread goes on: the text is dropped and the run state comes back.
            platform::AppendErrorLog("The script runner could not create a module; the script was not run.");
        }
        else
        {
            module->SetPauseWaits(true);
            // A script waiting at a Stop statement or a breakpoint holds every later
            // script: the operator is shown which one waits, and how to go on.
            module->SetPauseCallback(
                [&e, text, file = host.ScriptFilePath()](int32_t line)
                {
                    if (line < 0)
                        platform::PostToUiThread([&e] { ClearPausedScript(e); });
                    else
                        platform::PostToUiThread([&e, text, file, line]
                                                 { ShowPausedScript(e, text, file, line); });
                });
            {
                std::lock_guard lk(s.ModuleLock);
                s.Module = module.get();
                if (s.StopThisRun) module->Stop();
            }
            // The operator's boxes of a stopped script are dropped unanswered.
            const auto stopped = [&s] { return s.Quit.load() || s.StopThisRun.load(); };
            int32_t status = PrepareModule(*module, *s.Object, stopped);
            if (status >= 0) status = module->AddCode(ScriptPrelude());
            if (status >= 0) status = module->AddCode(text);
            if (status >= 0) status = module->Compile();
            if (status >= 0) status = module->Run();
            // The script is done once the files it left open are on the disk at their names.
            if (status >= 0) status = module->CloseFiles();
            if (status < 0)
            {
                failed = true;
                const basic::ErrorInfo& error = module->LastError();
                failure.ErrorNumber = error.Number;
                failure.Description = error.Description;
                failure.Line = error.Line;
                // A script that failed lets its files go before it is said to end.
                module->CloseFiles();
            }
            std::lock_guard lk(s.ModuleLock);
            s.Module = nullptr;
        }
    }
    catch (...)
    {
        platform::SetProgress(ProgressScriptThrew);
        std::lock_guard lk(s.ModuleLock);
        s.Module = nullptr;
    }

    // The end of the script, on the user-interface thread: a failure opens the
    // debugger; then the count goes down and the run state comes back.
    RunForScript(
        [&]
        {
            if (failed)
            {
                if (restoresRunState) e.Block.RunState = RunIdle;
                OpenHiddenScript(e, text, host.ScriptFilePath(), failure);
                TraceScript(e, "Script Failed.");
                host.ClearPendingText();
            }
            if (host.ScriptEnded() == 0 && restoresRunState) e.Block.RunState = e.Run.SavedRunState;
            if (host.ResyncRequest.exchange(0)) e.ResyncPosition();
            TraceScript(e, "Script Ended.");
            host.EditedButton.compare_exchange_strong(button, nullptr);
            host.SetScriptFilePath("");
            platform::SetProgress(ProgressScriptOver);
            // A text handed over while the script ran stays, and runs next.
            host.DropPendingIf(text);
        },
        quit);
}

} // namespace scripting
