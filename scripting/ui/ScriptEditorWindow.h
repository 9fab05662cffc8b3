#pragma once
// The script editor and debugger window ("VB Scripter Window"): edits Basic macro
// files, runs and single-steps the edited text in a module of its own, keeps
// breakpoints, and continues, resets or sets breakpoints in the script the script
// runner is running. The window lives on the user-interface thread; its module runs on
// a worker, so the window repaints and Stop works during a run. Each window has its
// own module and edit: one window's commands never act on another's text.
//
// The debugger's commands act on the run paused in the window: while the runner's
// script waits at a line of the window's file, Run, Continue, F5, F7, F8 and Stop go
// on with, step or end that script, and F9 and Clear change its breakpoints at once;
// while the window's own run waits, they act on that run. A pause puts the cursor,
// and so the line pane, on the paused line.

#include "scripting/ScriptEditorFiles.h"

#include <QMainWindow>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class MotionEngine;
class FindReplaceDialog;
class QLabel;
class QPlainTextEdit;
class QToolBar;
namespace basic
{
class Module;
class Value;
} // namespace basic
namespace scripting
{
class ScriptObject;
class ScriptRunner;
struct DebuggerRequest;
} // namespace scripting

class ScriptEditorWindow : public QMainWindow
{
    Q_OBJECT

  public:
    // Command ids of the menu, as actions' object names.
    enum Command : int
    {
        OpenFile = 32853,
        SaveFile = 32874,
        SaveFileAs = 32875,
        CloseFile = 32852,
        Options = 32884,
        Undo = 32878,
        SelectAll = 32883,
        Cut = 32879,
        Copy = 32880,
        Paste = 32881,
        Clear = 32882,
        Run = 32870,
        Stop = 32871,
        StepInto = 32862,
        StepOver = 32863,
        RunnerContinue = 32872,
        DebugStop = 32864,
        RunnerReset = 32873,
        DebugContinue = 32876,
        ToggleBreakpoint = 32865,
        ClearBreakpoints = 32867,
        EnumerateBreakpoints = 32868,
    };
    static constexpr int LinePaneId = 1000;
    // The caps, num and scroll lock panes after it: "CAP", "NUM", "SCRL" while the
    // lock is on, blank while it is off.
    static constexpr int CapsPaneId = 0xE701, NumPaneId = 0xE702, ScrollPaneId = 0xE703;
    // The find and replace windows (Ctrl+F, Ctrl+H): modeless, one of each per window.
    FindReplaceDialog* ShowFind(bool replace);
    static constexpr const char* ModuleCaption = "Corvane VB Scipter";
    // File > Options: the edit's font, size and tab width, kept in the profile beside
    // the window's position and used by every editor window opened afterwards.
    void ShowOptions();

    // runner: the script runner whose module the Debug > Run, Reset and enumerate
    // commands act on (null: those commands do nothing).
    ScriptEditorWindow(MotionEngine& engine, scripting::ScriptRunner* runner, QWidget* parent = nullptr);
    ~ScriptEditorWindow() override;

    void Execute(int command);
    QAction* ActionOf(int command) const;
    QPlainTextEdit& Edit() { return *m_Edit; }
    // The debugger's output: the lines the edited script's Debug.Print writes.
    QPlainTextEdit& Output() { return *m_Output; }
    void AppendOutput(const QString& line);
    QLabel& LinePane() { return *m_LinePane; }
    // Reads the keyboard's lock lights into the three lock panes (the window does so
    // twice a second while it is shown).
    void UpdateLockPanes();
    QToolBar& Tools() { return *m_Tools; }
    scripting::ScriptEditorFiles& Files() { return m_Files; }
    const std::set<int>& Breakpoints() const { return m_Breakpoints; }

    // The editor's own module: kept while a run is paused in it.
    bool HasModule() const { return m_Module != nullptr; }
    bool Running() const { return m_Running.load(); }
    int PausedLine() const { return m_PausedLine; }
    // Waits, serving the window's events, until the module's run has ended or paused.
    bool WaitForRun(int timeoutMs);
    // Before the program ends: edits not yet saved are offered for saving ("Save changes
    // to ...?"); false when the operator called the end off (Cancel, or a save that failed).
    bool KeepEditsBeforeEnd();
    bool HasUnsavedEdits() const;

    // "      Ln %d, Col %d", its last 17 characters.
    static QString LineColumnText(int line, int column);

    // Whether the window edits that file.
    bool HoldsFile(const std::string& path) const;
    // Reads the window's file again, as it is on disk now.
    void ReadAgain();
    // The runner's script waits at a line of this window's file: the window shows the
    // file as it is on disk (it holds no edits of its own), marks the line, puts the
    // cursor on it and says on its status bar how to go on.
    void ShowRunnerPause(int line);
    // The runner's script went on or ended: the mark and the notice go.
    void ClearRunnerPause();
    int RunnerPausedLine() const { return m_RunnerPausedLine; }

  protected:
    void closeEvent(QCloseEvent* e) override;

  private:
    // Takes what the run's thread handed over: posted by that thread, run on the window's.
    Q_INVOKABLE void TakeHandOver();
    // Hands the window a line or the run's end from the run's thread (or any other).
    void HandOver(const QString* line, const int32_t* status, int pausedLine);
    void BuildMenus();
    void UpdateLinePane();
    bool CreateModule();
    void RunModule(int command);
    void RunEnded(int32_t status);
    void ShowOwnPause();
    void StopModule();
    void ToggleBreakpointAtCursor();
    void SetBreakpointInRuns(int line, bool on);
    // The runner's script is paused at a line of this window's file.
    bool RunnerPausedHere() const;
    // The runner's script shown paused here was sent on and still runs.
    bool RunnerScriptShownHereRuns() const;
    // Run, step or stop for that script; false when it is not paused here.
    bool DriveRunnerPausedHere(int command);
    // The window's own run is paused.
    bool OwnRunPaused() const;
    void ShowMarks();
    void SavePosition();
    void ApplyEditorOptions();

    MotionEngine& m_Engine;
    scripting::ScriptRunner* m_Runner;
    QPlainTextEdit* m_Edit = nullptr;
    QPlainTextEdit* m_Output = nullptr;
    QLabel* m_LinePane = nullptr;
    QLabel* m_LockPanes[3] = {};
    QToolBar* m_Tools = nullptr;
    FindReplaceDialog* m_FindDialogs[2] = {};
    scripting::ScriptEditorFiles m_Files;
    std::unique_ptr<scripting::ScriptEditorText> m_Text;
    std::set<int> m_Breakpoints; // lines, from 1

    std::unique_ptr<scripting::ScriptObject> m_Object;
    std::unique_ptr<basic::Module> m_Module;
    std::string m_BoundText = "abc";
    std::u16string m_BoundWide = u"abc";
    std::unique_ptr<basic::Value> m_BoundVariant;
    std::thread m_Worker;
    std::atomic<bool> m_Running{false};
    std::atomic<bool> m_StopAsked{false};
    int m_PausedLine = 0;
    // What the run's thread hands to the window (the lines Debug.Print wrote, the run's
    // end), taken on the window's thread by TakeHandOver.
    std::mutex m_HandOverLock;
    std::vector<QString> m_HandedLines;
    bool m_HandedEnd = false;
    int32_t m_HandedStatus = 0;
    int m_HandedLine = 0;
    int m_RunnerPausedLine = 0;
    // The runner's count of scripts at the pause shown here, and the file it showed.
    int m_RunnerScriptShown = 0;
    std::string m_RunnerScriptFile;
    QString m_RunnerPauseNotice;
    QString m_OwnPauseNotice;
};

// Opens a new editor window (it deletes itself when closed) on the engine's editor file,
// with a failed script's error on its status bar and the cursor on its line; a window
// opened on the file of the runner's waiting script shows that pause.
ScriptEditorWindow* OpenScriptEditor(MotionEngine& engine, scripting::ScriptRunner* runner,
                                     const scripting::DebuggerRequest* request = nullptr);
// Makes the script runner's failures and the button-script edits open editor windows.
void InstallScriptEditor();
