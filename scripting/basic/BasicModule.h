#pragma once
// A Basic module: code text added in pieces (the prelude, then the script), compiled
// once, then run, stepped and debugged. Every operation answers a status: 0 done,
// StatusPaused when the run stopped in the debugger (the module keeps its place),
// StatusStopped when a stop request ended it, negative on failure (LastError says
// which error, on which line of which piece).
//
// Threads: the module runs on the thread that calls Run or a step. Stop,
// SetBreakpoint, and Continue, StepInto, StepOver and Reset while another thread
// runs the module, may be called from any thread; they act on the running module
// at its next statement, or at once on a host call that waits.

#include "scripting/basic/BasicErrors.h"
#include "scripting/basic/BasicHost.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace basic
{

class Machine;

struct ErrorInfo
{
    int32_t Number = 0;
    std::string Description;
    int32_t Piece = -1; // which AddCode piece, from 0
    int32_t Line = 0;   // line in that piece, from 1
    std::string Procedure;
};

// Message records: Print sends kind 0, Debug.Print kind 2.
using MessageCallback = std::function<void(std::string_view text, int kind)>;
inline constexpr int MessagePrint = 0, MessageDebug = 2;

// How MsgBox and InputBox reach the operator. Without a hook nobody can answer:
// MsgBox gives the safe answer (Cancel, else No, else OK) and InputBox "".
struct DialogHooks
{
    std::function<int(std::string_view prompt, int buttons, std::string_view title)> MsgBox;
    std::function<std::string(std::string_view prompt, std::string_view title, std::string_view def)>
        InputBox;
    // Beep: the system's plain beep. Without a hook the script stays quiet.
    std::function<void()> Beep;
};

class Module
{
  public:
    explicit Module(std::string name);
    ~Module(); // releases the module: files it opened are closed
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    const std::string& Name() const;

    int32_t SetOptions(int32_t first, int32_t second);
    int32_t SetHostName(std::string name);
    // The object's methods become names of the module (after the script's own).
    int32_t AddObject(HostObject& object);
    // A piece of code; lines are counted per piece.
    int32_t AddCode(std::string_view text);
    int32_t SetMessageCallback(MessageCallback callback);
    int32_t SetResolver(Resolver resolver);
    void SetDialogHooks(DialogHooks hooks);

    int32_t Compile();

    // The main code: the module-level statements, else Sub Main.
    int32_t Run();
    int32_t RunProcedure(std::string_view name);
    // Runs a named Sub in the debugger: it pauses at its first statement.
    int32_t DebugProcedure(std::string_view name);
    int32_t StepInto();
    int32_t StepOver();
    int32_t Continue();
    // Ends a paused or running debug run; the module stays compiled.
    int32_t Reset();
    // The same requests, only to a run another thread is making (the script runner's
    // module, from the debugger): they never start a run of their own, and answer
    // error 17 when nothing runs.
    int32_t ContinueRunning();
    int32_t StepIntoRunning();
    int32_t StepOverRunning();
    int32_t ResetRunning();
    // Ends the run at its next statement, or a host call that waits; any thread.
    void Stop();

    // Binds a module-level variable to the host's storage: the script reads the
    // storage when a run starts and the storage gets the script's value whenever
    // the run ends or pauses.
    int32_t BindText(std::string_view name, std::string* storage);
    int32_t BindWideText(std::string_view name, std::u16string* storage);
    int32_t BindVariant(std::string_view name, Value* storage);

    // A breakpoint on a line of the last piece of code (the script's own text).
    // Fails when that line holds no statement.
    int32_t SetBreakpoint(int32_t line, bool on = true);

    // Whether a pause blocks the running thread until another thread continues,
    // steps or resets (the script runner), or returns StatusPaused to the caller,
    // who steps on with the next call (an editor). Off by default.
    void SetPauseWaits(bool waits);
    // Told, on the running thread, each time a waiting run pauses (a Stop statement, a
    // breakpoint, a step), with the line in the last piece of code: the host shows
    // the operator which script waits. Told again with -1 when the wait ends (the run
    // goes on, or was reset or stopped).
    void SetPauseCallback(std::function<void(int32_t line)> callback);
    bool IsPaused() const;
    int32_t PausedLine() const; // line in the last piece, 0 when not paused there

    // The folder "Open" resolves relative file names against (the program folder);
    // empty: the process's current folder. Confined, a script may name no folder at
    // all: only plain file names in this one (a fuzzing aid).
    void SetFileFolder(std::string folder, bool confined = false);

    const ErrorInfo& LastError() const;
    // Closes the files the runs left open, as Close does (on the disk, at their names):
    // StatusOk, or the status of the error the first failure maps to, with LastError()
    // naming it (at no line). A host whose script ended calls it before it says done.
    int32_t CloseFiles();
    // Stops runs after that many statements (a fuzzing aid); 0 for no limit.
    void SetStatementBudget(uint64_t statements);

  private:
    std::unique_ptr<Machine> m_Machine;
};

} // namespace basic
