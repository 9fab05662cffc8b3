#pragma once
// The machine behind a Module: the compiled program, its variables, the call frames
// of a run, the debugger's state and the files a script opened.

#include "scripting/basic/BasicAst.h"
#include "scripting/basic/BasicCode.h"
#include "scripting/basic/BasicFileStream.h"
#include "scripting/basic/BasicLibrary.h"
#include "scripting/basic/BasicModule.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace basic
{

// Calls nest at most this deep; deeper recursion is error 28.
inline constexpr size_t MaxFrames = 3000;

// Frame storage: each call takes one contiguous block for its variables and its
// operand stack, in last-in first-out order. Blocks never move, so a reference to a
// caller's variable stays good while the callee runs.
class ValueArena
{
  public:
    struct Mark
    {
        size_t Segment = 0;
        size_t Used = 0;
    };
    Value* Alloc(size_t count, Mark& mark);
    void Free(const Mark& mark) { m_Current = mark.Segment, m_Segments[mark.Segment].Used = mark.Used; }

  private:
    struct Segment
    {
        std::unique_ptr<Value[]> Data;
        size_t Size = 0;
        size_t Used = 0;
    };
    std::vector<Segment> m_Segments;
    size_t m_Current = 0;
};

enum class Request : uint8_t
{
    None,
    Continue,
    StepInto,
    StepOver,
    Reset,
};

struct Frame
{
    const Procedure* Proc = nullptr;
    Value* Slots = nullptr;
    Value* Sp = nullptr;
    uint32_t Pc = 0;
    bool WantResult = false;
    // On Error state of this procedure.
    OnErrorKind Mode = OnErrorKind::Off;
    bool InHandler = false;
    uint32_t Handler = 0;
    uint32_t ResumePc = 0;
    uint32_t ResumeNextPc = 0;
    std::vector<uint32_t> GoSubs; // where each open GoSub returns to
    ValueArena::Mark Mark;
    Value* StackBase() const { return Slots + Proc->Slots.size(); }
};

class Machine final : public CallControl
{
  public:
    explicit Machine(std::string name) : Name(std::move(name)) {}
    ~Machine() override;

    // Set up by the Module.
    std::string Name;
    std::string HostName;
    std::vector<std::string> Pieces;
    std::vector<HostObject*> Objects;
    Resolver TheResolver;
    MessageCallback Message;
    DialogHooks Dialogs;
    bool PauseWaits = false;
    std::function<void(int32_t line)> PauseCallback;
    std::string FileFolder;
    bool FilesConfined = false;
    uint64_t BudgetSetting = 0;

    int32_t Compile();
    enum class Action : uint8_t
    {
        Run,
        RunProc,
        DebugProc,
        Continue,
        StepInto,
        StepOver,
        Reset,
    };
    // runningOnly: only a request to a run going on in another thread; never a run of
    // its own.
    int32_t Enter(Action action, std::string_view procName = {}, bool runningOnly = false);
    void RequestStop();
    int32_t SetBreakpoint(int32_t line, bool on);
    int32_t Bind(std::string_view name, std::string* text, std::u16string* wide, Value* variant);
    bool IsPaused() const;
    int32_t PausedLine() const;
    const ErrorInfo& LastError() const { return m_LastError; }
    int32_t CloseOpenFiles(); // Module::CloseFiles

    // CallControl
    bool StopRequested() const override { return m_StopRequested.load(std::memory_order_relaxed); }
    bool WaitFor(std::chrono::milliseconds duration) override;

  private:
    int32_t Execute();
    bool RunLoop(int32_t& status, int& err);
    bool HandleError(int err);
    // A path a script names, as its file statements reach it: relative to the file
    // folder, refused outside it while the files are confined. 0 or an error number.
    int ScriptPath(const Value& v, std::string& path) const;
    // Dir, Kill, FileCopy, MkDir, RmDir, FileLen, Lof, Name ... As, Environ, CurDir.
    int FileLibrary(Builtin id, std::span<Value> args, Value& out);
    int32_t Attention(int32_t line);
    int32_t Pause(int32_t line);
    void ApplyRequest(Request r);
    void UpdateAttention(); // with m_Lock held
    void PushFrame(int32_t procIndex, bool wantResult, Value* args = nullptr, int argc = 0);
    void PopFrame();
    void ClearFrames();
    void ResetStack(Frame& f);
    int32_t LineAt(const Frame& f, uint32_t pc) const;
    void MapLine(int32_t lineId, int32_t& piece, int32_t& line) const;
    int32_t FindProc(std::string_view name) const;
    void SyncIn();
    void SyncOut();
    void PrintText(const std::string& text, bool newline, int kind = MessagePrint);
    void FlushPrint();
    void SetCompileError(int32_t number, int32_t lineId);

    int CallHost(const HostBinding& binding, std::span<Value> args, Value& out);
    int CallExternal(const External& ext, std::span<Value> args, Value& out);
    int CallLibrary(Builtin id, std::span<Value> args, Value& out);
    int OpenFile(const Value& path, const Value& number, const Value& length, FileMode mode, uint8_t access);
    int CloseFiles(std::span<Value> numbers);
    int PrintFile(const Value& number, const Value& text, bool newline);
    // The file open under a number, and the mode it was opened in.
    int FileOfNumber(const Value& number, FileStream*& file, FileMode& mode) const;
    int LineInput(const Value& number, Value& out);
    int InputField(const Value& number, Value& out);
    int FileEnd(const Value& number, Value& out);
    // Binary and random files: Get, Put and Seek, and the Seek and Loc functions.
    int GetFromFile(const Value& number, const Value& position, Value& ref, const DeclType& declared);
    int PutToFile(const Value& number, const Value& position, const Value& value, const DeclType& declared,
                  bool asDeclared);
    int SeekFile(const Value& number, const Value& position);
    int FilePlace(Builtin id, const Value& number, Value& out);
    int CloseAllFiles();
    void ClearErr();

    // The program and its variables.
    std::unique_ptr<Program> m_Program;
    std::vector<Value> m_Globals;
    std::vector<std::vector<Value>> m_Protos; // each procedure's slots as a call starts
    std::vector<int32_t> m_PieceOffset;       // line id of each piece's first line
    std::vector<uint8_t> m_StatementLine;     // by line id: a statement starts there

    // The run.
    std::vector<Frame> m_Frames;
    ValueArena m_Arena;
    uint64_t m_Budget = UINT64_MAX;

    // The debugger, shared with other threads.
    mutable std::mutex m_Lock;
    std::condition_variable m_Cv;
    std::atomic<bool> m_Attention{false};
    std::atomic<bool> m_StopRequested{false};
    bool m_Executing = false;
    bool m_WaitingPaused = false;
    Request m_Request = Request::None;
    Request m_Step = Request::None; // StepInto or StepOver while stepping
    size_t m_StepDepth = 0;
    int32_t m_PausedLineId = -1;
    std::unique_ptr<std::atomic<uint8_t>[]> m_Breaks;
    size_t m_BreakSize = 0;
    std::atomic<int32_t> m_BreakCount{0};
    std::vector<std::pair<int32_t, bool>> m_PendingBreaks;

    // Err and the rest of the library's state.
    int32_t m_ErrNumber = 0;
    int32_t m_ErrLine = 0; // Erl: the numbered line the error came from, 0 for none
    std::string m_ErrDescription, m_ErrSource;
    std::string m_RaisedDescription, m_RaisedSource;
    ErrorInfo m_LastError;
    int32_t m_FailStatus = 0;
    RandomSequence m_Random;
    std::string m_PrintPending, m_DebugPending;
    struct OpenedFile
    {
        std::unique_ptr<FileStream> File;
        FileMode Mode = FileMode::Input;
        uint8_t Access = 0;       // FileAccess: what a binary or random file was opened for
        bool GetShort = false;    // the last Get met the file's end before it had read all
        int32_t RecordLength = 0; // a random file's record, bytes
        int32_t Record = 1;       // a random file's next record, from 1
        int32_t LastRecord = 0;   // the record a random file's last Get or Put reached
    };
    static constexpr int32_t DefaultRecordLength = 128;
    // Hands bytes to the file at once, so that a full disk or a failing device is the error of
    // the statement that wrote, where the script can still handle it.
    int WriteThrough(OpenedFile& file, std::string_view bytes);
    // Closes the file: on the disk, at its name, or the error the failure maps to.
    int CloseFile(OpenedFile& file);
    // The language's error for a file's failure with the system's cause; a file lost under
    // the script or left with a cut record gets a description naming it.
    int FileFailure(const FileStream& file, int cause);
    OpenedFile* OpenedFileOf(const Value& number);
    int BinaryFileAt(const Value& number, const Value& position, uint8_t need, OpenedFile*& file);
    std::vector<OpenedFile> m_Files;
    // Dir's matches of its last pattern and the next one to give.
    std::vector<std::string> m_DirMatches;
    size_t m_DirNext = 0;

    struct Binding
    {
        std::string Name;
        std::string* Text = nullptr;
        std::u16string* Wide = nullptr;
        Value* Variant = nullptr;
        int32_t Slot = -1;
    };
    std::vector<Binding> m_Bindings;
};

} // namespace basic
