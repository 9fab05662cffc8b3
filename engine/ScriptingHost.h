#pragma once
// The scripting host: what the engine keeps for the threads that run and edit Basic
// scripts. The engine never runs Basic itself: button scripts, macros, script files
// and texts are handed over here, and the script runner (scripting/) takes them on a
// thread of its own, one at a time. The same record holds the paths the script
// debugger opens, the edited button, the requests a script leaves for the end of its
// run, and the script threads themselves once the program has attached them.
//
// Threads: the writers of the hand-over run on the user-interface thread, the runner
// on its own. Texts and paths cross between them under the record's lock; flags and
// counts are atomic. Only the runner counts a script as running, and it does so in
// the same step in which it takes the text, so that a hand-over never slips in
// between and overwrites the run state a waiting script saved.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class MotionEngine;

// The script threads as the engine sees them. The program attaches them to its
// engine at start (scripting/ScriptThreads.h); an engine without them keeps every
// hand-over waiting and runs no script. Called on the user-interface thread.
class ScriptServices
{
  public:
    virtual ~ScriptServices() = default;
    // Stops the script the runner runs now: at its next statement, or at once in a
    // method that waits. The runner then ends it as an ordinary end.
    virtual void StopRunningScript() = 0;
    // Opens text in the script debugger through the button-script edit thread.
    virtual void StartEditThread(const std::string& text) = 0;
    // Edits the loaded program in the outside editor on a thread of its own.
    virtual void StartEditorThread() = 0;
    // Starts the macro pump unless it runs.
    virtual void StartMacroPump() = 0;
    virtual bool MacroPumpStarted() const = 0;
    // Asks every script thread to end and joins it; false when one did not end in time.
    virtual bool StopAndJoin(int timeoutMs) = 0;
};

class ScriptingHost
{
  public:
    ScriptingHost() = default;
    ~ScriptingHost();
    ScriptingHost(const ScriptingHost&) = delete;
    ScriptingHost& operator=(const ScriptingHost&) = delete;

    // -- The hand-over to the script runner ------------------------------------------
    // The text the runner takes next, with the flag raised. restoresRunState: the run
    // state goes back to the saved one when the script ends (every hand-over but the
    // start-up's first script, which comes while a program may be loading).
    void HandOver(const std::string& text, bool restoresRunState = true);
    // The text without the flag (the button-script edit path).
    void SetPendingText(const std::string& text);
    std::string PendingText() const;
    bool Pending() const { return m_Pending.load(); }
    // The runner: when the flag is raised and the text is not empty, copies the text,
    // clears the flag and counts the script as running, all in one step.
    bool TakePending(std::string& text, bool* restoresRunState = nullptr);
    // The runner, when a script is over: the count goes down (never below 0); answers
    // what is left.
    int ScriptEnded();
    // The pending text is emptied when it is still the one the runner took.
    void DropPendingIf(const std::string& taken);
    void ClearPendingText();
    int RunningScripts() const { return m_Running.load(); }
    // A script runs, or waits to be taken: a new hand-over waits in the queue.
    bool Busy() const { return m_Running.load() > 0 || m_Pending.load(); }
    // The runner sleeps here between its polls; a hand-over wakes it early.
    void WaitForHandOver(std::chrono::milliseconds poll, const std::atomic<bool>& quit);
    void Wake();

    // -- The engine's queued script -----------------------------------------------------
    // A hand-over made while the runner is busy waits here, with the macro file it came
    // from; the tick hands it over once the runner is free. A newer one replaces it.
    // pauseRun: the script pauses the run while it runs. pausedNow: its writer paused a
    // going run at once (the run state to go back to is then the saved one); kept once
    // raised while something waits here, so a replacement still gives the run back.
    void Queue(const std::string& text, const std::string& file, bool pauseRun = true,
               bool pausedNow = false);
    struct QueuedScript
    {
        std::string Text, File;
        bool PauseRun = true;
        bool PausedNow = false;
    };
    bool TakeQueued(QueuedScript& out);
    std::string QueuedText() const;
    // A script waits here for the runner.
    bool HasQueued() const;
    // The script of that file handed over and not yet taken, or queued, is dropped unrun.
    void DropWaiting(const std::string& file);
    // Counts every hand-over and every script queued: a caller sees whether its work
    // gave the runner a script.
    uint64_t HandOvers() const { return m_HandOvers.load(); }

    // -- Paths -----------------------------------------------------------------------
    // The macro file the running script came from; empty for text without a file.
    std::string ScriptFilePath() const;
    void SetScriptFilePath(const std::string& path);
    // The file the script debugger opens.
    std::string EditorFilePath() const;
    void SetEditorFilePath(const std::string& path);

    // -- Flags and values --------------------------------------------------------------
    // The screen button whose script runs or is being edited (the screens' own
    // object); null when none. The runner clears it when the script ends.
    std::atomic<const void*> EditedButton{nullptr};
    // Raised by SetParam("Boundry", ...): the planner position is resynchronised when
    // the script ends.
    std::atomic<uint8_t> ResyncRequest{0};
    // Raised by the script function VBTest (the start-up's first script).
    std::atomic<uint8_t> ScriptTest{0};
    // 1 while a cycle of the macro pump runs.
    std::atomic<uint8_t> PumpRunning{0};
    // "Boundry": the tool-path boundary setting that scripts read and set.
    std::atomic<int32_t> Boundry{0};

    // Saving "HiddenScript.m1s" puts the text back into the edited button: the screens
    // fill this (the button is the EditedButton value).
    std::function<void(const void* button, const std::string& text)> WriteBackButtonScript;

    // -- The script threads ---------------------------------------------------------
    ScriptServices* Services() const { return m_Services.get(); }
    void Attach(std::unique_ptr<ScriptServices> services);
    // Stops and joins the script threads; called by the engine's shutdown.
    bool StopServices(int timeoutMs);

  private:
    mutable std::mutex m_Lock;
    std::condition_variable m_Wake;
    std::string m_PendingText;
    std::atomic<bool> m_Pending{false};
    bool m_Restores = true;
    std::atomic<int> m_Running{0};
    bool m_Woken = false;
    QueuedScript m_QueuedScript;
    bool m_Queued = false;
    std::atomic<uint64_t> m_HandOvers{0};
    std::string m_ScriptFile, m_EditorFile;
    std::unique_ptr<ScriptServices> m_Services;
};

// Reads a macro or script file as the hand-over takes it: each line followed by
// lineEnd ("\n"; the script editor shows "\r\n"), a CR before the line end dropped. A
// file that is missing, or no regular file (a folder, a FIFO), reads as no lines.
std::string ReadScriptLines(const std::string& path, const char* lineEnd = "\n");
