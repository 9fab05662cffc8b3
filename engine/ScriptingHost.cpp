// The engine's side of scripting: the hand-over record and the engine operations
// that write it (button scripts, macros, files, texts, the tick's queued script),
// the stop of a running script and the start of the script threads.
#include "engine/ScriptingHost.h"

#include "engine/MotionEngine.h"
#include "platform/core/Files.h"

// ---------------------------------------------------------------------------
// The record
// ---------------------------------------------------------------------------

ScriptingHost::~ScriptingHost()
{
    // The engine's shutdown has stopped the threads; this only covers an engine that
    // went without one.
    if (m_Services) m_Services->StopAndJoin(2000);
}

void ScriptingHost::HandOver(const std::string& text, bool restoresRunState)
{
    {
        std::lock_guard lk(m_Lock);
        m_PendingText = text;
        m_Restores = restoresRunState;
        m_Pending.store(true);
        m_Woken = true;
    }
    m_HandOvers.fetch_add(1);
    m_Wake.notify_all();
}

void ScriptingHost::SetPendingText(const std::string& text)
{
    std::lock_guard lk(m_Lock);
    m_PendingText = text;
}

std::string ScriptingHost::PendingText() const
{
    std::lock_guard lk(m_Lock);
    return m_PendingText;
}

bool ScriptingHost::TakePending(std::string& text, bool* restoresRunState)
{
    std::lock_guard lk(m_Lock);
    if (!m_Pending.load() || m_PendingText.empty()) return false;
    text = m_PendingText;
    if (restoresRunState) *restoresRunState = m_Restores;
    m_Pending.store(false);
    m_Running.fetch_add(1);
    return true;
}

int ScriptingHost::ScriptEnded()
{
    int n = m_Running.load();
    while (n > 0 && !m_Running.compare_exchange_weak(n, n - 1))
    {
    }
    return n > 0 ? n - 1 : 0;
}

void ScriptingHost::DropPendingIf(const std::string& taken)
{
    std::lock_guard lk(m_Lock);
    if (m_PendingText == taken) m_PendingText.clear();
}

void ScriptingHost::ClearPendingText()
{
    std::lock_guard lk(m_Lock);
    m_PendingText.clear();
}

void ScriptingHost::WaitForHandOver(std::chrono::milliseconds poll, const std::atomic<bool>& quit)
{
    std::unique_lock lk(m_Lock);
    m_Wake.wait_for(lk, poll, [&] { return m_Woken || quit.load(); });
    m_Woken = false;
}

void ScriptingHost::Wake()
{
    {
        std::lock_guard lk(m_Lock);
        m_Woken = true;
    }
    m_Wake.notify_all();
}

void ScriptingHost::Queue(const std::string& text, const std::string& file, bool pauseRun, bool pausedNow)
{
    std::lock_guard lk(m_Lock);
    const bool paused = pausedNow || (m_Queued && m_QueuedScript.PausedNow);
    m_QueuedScript = {text, file, pauseRun, paused};
    m_Queued = true;
    m_HandOvers.fetch_add(1);
}

void ScriptingHost::DropWaiting(const std::string& file)
{
    std::lock_guard lk(m_Lock);
    if (m_Pending.load() && m_ScriptFile == file)
    {
        m_Pending.store(false);
        m_PendingText.clear();
        m_ScriptFile.clear();
    }
    if (m_Queued && m_QueuedScript.File == file)
    {
        m_QueuedScript = {};
        m_Queued = false;
    }
}

bool ScriptingHost::HasQueued() const
{
    std::lock_guard lk(m_Lock);
    return m_Queued;
}

bool ScriptingHost::TakeQueued(QueuedScript& out)
{
    std::lock_guard lk(m_Lock);
    if (!m_Queued) return false;
    out = std::move(m_QueuedScript);
    m_QueuedScript = {};
    m_Queued = false;
    return true;
}

std::string ScriptingHost::QueuedText() const
{
    std::lock_guard lk(m_Lock);
    return m_QueuedScript.Text;
}

std::string ScriptingHost::ScriptFilePath() const
{
    std::lock_guard lk(m_Lock);
    return m_ScriptFile;
}

void ScriptingHost::SetScriptFilePath(const std::string& path)
{
    std::lock_guard lk(m_Lock);
    m_ScriptFile = path;
}

std::string ScriptingHost::EditorFilePath() const
{
    std::lock_guard lk(m_Lock);
    return m_EditorFile;
}

void ScriptingHost::SetEditorFilePath(const std::string& path)
{
    std::lock_guard lk(m_Lock);
    m_EditorFile = path;
}

void ScriptingHost::Attach(std::unique_ptr<ScriptServices> services)
{
    if (m_Services) m_Services->StopAndJoin(2000);
    m_Services = std::move(services);
}

bool ScriptingHost::StopServices(int timeoutMs)
{
    return !m_Services || m_Services->StopAndJoin(timeoutMs);
}

std::string ReadScriptLines(const std::string& path, const char* lineEnd)
{
    std::string bytes, text;
    if (path.empty() || !platform::ReadFileWhole(path, bytes)) return text;
    text.reserve(bytes.size() + 1);
    size_t start = 0;
    while (start < bytes.size())
    {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        size_t stop = end;
        if (stop > start && bytes[stop - 1] == '\r') --stop;
        text.append(bytes, start, stop - start);
        text += lineEnd;
        start = end + 1;
    }
    return text;
}

// ---------------------------------------------------------------------------
// The engine's writers of the hand-over (all on the user-interface thread)
// ---------------------------------------------------------------------------

// A script the runner takes next, or, while it is busy, the one the tick hands over
// once it is free. pauseRun: the run is paused while the script runs (a macro, a
// file, a button script) and the runner puts it back afterwards; a text from the
// macro dialog leaves the run state alone. Without script threads nothing would
// ever take the script: it is logged as not run, and the run goes on.
//
// A script that has to wait for the runner pauses the run at once all the same: an
// M-code macro stands in the program between two moves, and the move after it must
// not start before the macro has run. The run state it paused is kept for it in the
// saved run state: the running script may be one that never gives the run back (the
// start-up's first), and a Stop meanwhile clears it.
bool MotionEngine::HandOverScript(const std::string& text, const std::string& file, bool pauseRun,
                                  const std::string& what)
{
    if (!Scripting.Services())
    {
        LogError("No script runner: " + what + " not run");
        return false;
    }
    if (Scripting.Busy())
    {
        const bool pausedNow = pauseRun && Block.RunState != RunIdle;
        if (pausedNow)
        {
            Run.SavedRunState = Block.RunState;
            Block.RunState = RunIdle;
        }
        Scripting.Queue(text, file, pauseRun, pausedNow);
        return true;
    }
    if (pauseRun)
    {
        Run.SavedRunState = Block.RunState;
        Block.RunState = RunIdle;
    }
    Scripting.SetScriptFilePath(file);
    Scripting.HandOver(text);
    return true;
}

// The queued script goes to the runner. A run going now (the script before gave it
// back, or the operator started it) is paused for it; a run it paused itself when it
// was queued comes back from the saved run state when it ends.
void MotionEngine::HandOverQueuedScript()
{
    if (Scripting.Busy()) return;
    ScriptingHost::QueuedScript queued;
    if (!Scripting.TakeQueued(queued) || queued.Text.empty()) return;
    if (queued.PauseRun && (Block.RunState != RunIdle || !queued.PausedNow))
    {
        Run.SavedRunState = Block.RunState;
        Block.RunState = RunIdle;
    }
    Scripting.SetScriptFilePath(queued.File);
    Scripting.HandOver(queued.Text);
}

void MotionEngine::RunButtonScript(const std::string& text)
{
    HandOverScript(text, std::string(), true, "button script");
}

void MotionEngine::EditButtonScript(const std::string& text)
{
    ScriptServices* services = Scripting.Services();
    if (!services)
    {
        LogError("No script editor: button script not edited");
        return;
    }
    Scripting.SetPendingText(text);
    if (Scripting.RunningScripts() == 0) Run.SavedRunState = Block.RunState;
    Block.RunState = RunIdle;
    services->StartEditThread(text);
}

void MotionEngine::StartEditorThread()
{
    if (ScriptServices* s = Scripting.Services())
        s->StartEditorThread();
    else
        LogError("No editor thread: the program was not edited");
}

void MotionEngine::StartMacroPump()
{
    if (MacroPump)
        if (ScriptServices* s = Scripting.Services()) s->StartMacroPump();
    ProgressCode = 4;
}

void MotionEngine::AttachScriptServices(std::unique_ptr<ScriptServices> services)
{
    Scripting.Attach(std::move(services));
    AddWorkerThread({"script", [this](int timeoutMs) { return Scripting.StopServices(timeoutMs); }});
}

// Stops the running script and puts the program control at rest as Stop does; the
// runner ends the script (an ordinary end) and restores the run state it saved,
// which is now 0.
void MotionEngine::TerminateScript()
{
    if (ScriptServices* s = Scripting.Services()) s->StopRunningScript();
    DriverBlock& b = Block;
    HaltRun();
    Actions.Read = Actions.Write;
    FlushRing(b);
    Planner.Clear();
    b.LineFetched = 0;
    Scripting.EditedButton = nullptr;
    Scripting.SetScriptFilePath("");
    // A script that stops the machine itself has said why; a stop from elsewhere (Stop, a
    // reason the engine sets after it) cuts it short, and the line says so.
    if (!RunnerScriptCalling) SetStatus("Terminating Script");
}
