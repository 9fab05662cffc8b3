/*
 * Owns the threads that serve scripts: the runner, the macro pump once it is started, and a list
 * of short-lived threads for editing. Work on the engine from the editing threads is handed over
 * through RunForScript, while waiting for an outside editor stays on the worker. One quit flag,
 * m_Quit, is shared with the editing threads and also bars a new pump. m_Lock guards the thread
 * list.
 */
#include "scripting/ScriptThreads.h"

#include "engine/MotionEngine.h"
#include "platform/core/Files.h"
#include "scripting/UiCall.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace scripting
{

// Members are initialised in the order the class declares them, so m_Options must stay declared
// before m_Runner, which is built from it.
ScriptThreads::ScriptThreads(MotionEngine& engine, ScriptThreadOptions options)
    : m_Engine(engine), m_Options(std::move(options)), m_Runner(engine, m_Options.RunnerObject)
{
}

ScriptThreads::~ScriptThreads()
{
    StopAndJoin(2000);
}

void ScriptThreads::StopRunningScript()
{
    m_Runner.StopRunningScript();
}

// Call with m_Lock held. Only finished threads are joined, so the zero timeout costs the caller no
// wait.
void ScriptThreads::ReapThreads()
{
    for (auto it = m_Threads.begin(); it != m_Threads.end();)
        if (it->Finished())
        {
            it->Join(std::chrono::milliseconds(0));
            it = m_Threads.erase(it);
        }
        else
            ++it;
}

bool ScriptThreads::EditorThreadsRunning()
{
    std::lock_guard lk(m_Lock);
    ReapThreads();
    return !m_Threads.empty();
}

// The button-script edit thread: the debugger opens on the text, then it is over.
void ScriptThreads::StartEditThread(const std::string& text)
{
    std::lock_guard lk(m_Lock);
    ReapThreads();
    MotionEngine& e = m_Engine;
    // The thread takes its own copies of the text and of m_Quit and does not capture this; the
    // engine is held by reference and must outlive it.
    m_Threads.emplace_back().Start(
        [&e, text, quit = m_Quit]
        {
            const auto stop = [&quit] { return quit->load(); };
            RunForScript(
                [&]
                {
                    OpenHiddenScript(e, text, e.Scripting.ScriptFilePath(), DebuggerRequest{});
                    TraceScript(e, "Script Edit  Ended.");
                },
                stop);
        });
}

void ScriptThreads::StartEditorThread()
{
    std::lock_guard lk(m_Lock);
    ReapThreads();
    MotionEngine& e = m_Engine;
    m_Threads.emplace_back().Start([&e, quit = m_Quit] { EditProgramInEditor(e, *quit); });
}

void ScriptThreads::StartMacroPump()
{
    // A second call changes nothing, and once StopAndJoin has set the flag no pump can be created.
    if (m_Pump || m_Quit->load()) return;
    m_Pump = std::make_unique<MacroPump>(m_Engine, m_Options.PumpObject, m_Options.Clock);
    m_Pump->Start();
}

bool ScriptThreads::MacroPumpStarted() const
{
    return m_Pump != nullptr;
}

bool ScriptThreads::StopAndJoin(int timeoutMs)
{
    // Set before the first join, so the editing threads begin to wind down while the runner is
    // still being waited for.
    m_Quit->store(true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const auto left = [&]
    {
        const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // All joins share one deadline: if the runner takes 1500 of 2000 ms, the rest get 500
        // between them. Past the deadline the result is 0, not a negative wait.
        return int(std::max<int64_t>(rest.count(), 0));
    };
    bool ended = m_Runner.StopAndJoin(left());
    // The join stands left of && so that it runs even when an earlier thread did not end in time.
    if (m_Pump) ended = m_Pump->StopAndJoin(left()) && ended;
    std::lock_guard lk(m_Lock);
    for (WorkerThread& t : m_Threads)
        ended = t.Join(std::chrono::milliseconds(left())) && ended;
    m_Threads.clear();
    return ended;
}

ScriptThreads& AttachScriptThreads(MotionEngine& engine, ScriptThreadOptions options)
{
    auto threads = std::make_unique<ScriptThreads>(engine, std::move(options));
    ScriptThreads& ref = *threads;
    // The engine takes ownership here, which is why the reference is taken first; the runner
    // starts only after the hand-over.
    engine.AttachScriptServices(std::move(threads));
    ref.Runner().Start();
    return ref;
}

// ---------------------------------------------------------------------------
// The outside editor
// ---------------------------------------------------------------------------
namespace
{
// The editor's command: the setting "Editor", else the user's $VISUAL or $EDITOR, else
// the desktop's opener. A setting that names an existing file is the program itself;
// otherwise words separated by blanks are the program and its first arguments.
std::vector<std::string> EditorCommand(const std::string& setting)
{
    std::string command = setting;
    if (command.empty())
        for (const char* name : {"VISUAL", "EDITOR"})
            if (const char* v = std::getenv(name); v && *v)
            {
                command = v;
                break;
            }
    if (command.empty()) command = "xdg-open";
    // Tested before splitting, so a program path containing blanks stays whole. "gedit --wait",
    // unless a file has that name, becomes two words. A setting of blanks alone gives an empty
    // list, which RunEditor refuses.
    if (platform::FileExists(command)) return {command};
    std::vector<std::string> words;
    std::istringstream in(command);
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

// Runs the editor on the file and waits for it; false when it could not be started.
bool RunEditor(const std::vector<std::string>& command, const std::string& file,
               const std::atomic<bool>& quit)
{
    if (command.empty()) return false;
    std::vector<std::string> args = command;
    args.push_back(file);
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change from here until the spawn.
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    for (;;)
    {
        // WNOHANG returns 0 while the editor runs, which lets the loop look at quit every 20 ms
        // instead of blocking until the editor closes.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) break;
        // At the program's end the editor is left to the operator.
        if (quit.load()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // posix_spawnp can succeed although the program could not be executed; the child then exits
    // with 127. Other exit codes count as a started editor.
    return !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
}
} // namespace

// Runs on a worker thread and blocks it for as long as the editor is open. Each way out ends by
// requesting EditorClosed, including the refusals.
void EditProgramInEditor(MotionEngine& e, const std::atomic<bool>& quit)
{
    const auto stop = [&quit] { return quit.load(); };
    bool idle = false;
    std::string setting, file;
    RunForScript(
        [&]
        {
            // idle starts as false, so if this step is dropped because of a stop, the loaded
            // program is left alone.
            idle = e.Block.RunState == RunIdle;
            if (idle) setting = e.Profile.GetString("Preferences", "Editor", "");
        },
        stop);
    if (!idle)
    {
        RunForScript([&] { e.EditorClosed = true; }, stop);
        return;
    }
    if (setting == "None")
    {
        RunForScript(
            [&]
            {
                e.SetStatus("Set your editor in Ancillary Logic first");
                e.Block.DialogOpen = 0;
                e.Block.WatchDog = e.WatchDog ? 1 : 0;
                e.EditorClosed = true;
            },
            stop);
        return;
    }
    // The program is closed while the editor has it, and loaded again afterwards.
    RunForScript(
        [&]
        {
            // The path is copied before CloseFile. With no file loaded it stays empty, and both
            // the editor and the reload are skipped.
            if (e.FileLoaded) file = e.Job.ProgramPath;
            e.CloseFile();
        },
        stop);
    if (!file.empty())
    {
        const std::vector<std::string> command = EditorCommand(setting);
        if (!RunEditor(command, file, quit))
        {
            const std::string name = command.empty() ? setting : command.front();
            RunForScript([&] { e.SetStatus("The editor \"" + name + "\" could not be started."); }, stop);
        }
        // Also done when the editor could not be started, since the program was closed beforehand
        // and would otherwise stay unloaded.
        RunForScript(
            [&]
            {
                e.SuppressPathDialog = 1;
                e.LoadFile(file);
                e.GcodeListRefresh = 1;
            },
            stop);
    }
    RunForScript([&] { e.EditorClosed = true; }, stop);
}

} // namespace scripting
