// The run loop and the module operations around it.
//
// A run is a stack of frames, one per procedure call, each with its variables and
// its operand stack in one block of the arena. Nothing on the C++ stack belongs to
// the script, so a paused run can go on from any thread, and recursion in a script
// costs no native stack.
//
// Each statement starts with a Line instruction. It reads one flag (the attention
// flag) which is raised while a stop, a step, a breakpoint or a debugger request is
// pending; only then does the statement look further.

#include "scripting/basic/BasicMachine.h"

#include "scripting/basic/BasicAst.h"
#include "scripting/basic/BasicCompiler.h"
#include "scripting/basic/BasicLibraryCalls.h"
#include "scripting/basic/BasicOps.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace basic
{

// ---------------------------------------------------------------------------
// Host calls
// ---------------------------------------------------------------------------
namespace
{
// One per thread, because modules may run on different threads at once and Arg hands out a
// reference that a host function can write to.
thread_local Value g_NoValue; // what a call reads for an argument it was not given
}

// Gives the argument itself, or the variable behind it when the script passed a reference, so a
// write through the result reaches the caller's variable. A missing argument and a reference that
// leads nowhere both yield the shared g_NoValue. It is emptied on each such call, so nothing
// written there is seen by the next one, and two missing arguments are the same object.
Value& HostCall::Arg(size_t i)
{
    if (i >= m_Args.size()) return g_NoValue = Value(), g_NoValue;
    Value& v = m_Args[i];
    if (v.IsRef())
    {
        Value* t = v.Target();
        return t ? *t : (g_NoValue = Value(), g_NoValue);
    }
    return v;
}

// Int, Double, Bool and Text read an argument as that type, following a reference when it leads
// somewhere. They start from 0, False or empty text, which is the answer for an argument not
// given. The conversion's error code is dropped here, so a host function that must tell bad input
// from zero has to look at Arg itself.
int32_t HostCall::Int(size_t i) const
{
    int32_t n = 0;
    if (i < m_Args.size())
        ToLong(m_Args[i].IsRef() && m_Args[i].Target() ? *m_Args[i].Target() : m_Args[i], n);
    return n;
}

double HostCall::Double(size_t i) const
{
    double d = 0;
    if (i < m_Args.size())
        ToDouble(m_Args[i].IsRef() && m_Args[i].Target() ? *m_Args[i].Target() : m_Args[i], d);
    return d;
}

bool HostCall::Bool(size_t i) const
{
    bool b = false;
    if (i < m_Args.size())
        ToBool(m_Args[i].IsRef() && m_Args[i].Target() ? *m_Args[i].Target() : m_Args[i], b);
    return b;
}

std::string HostCall::Text(size_t i) const
{
    std::string s;
    if (i < m_Args.size())
        ToText(m_Args[i].IsRef() && m_Args[i].Target() ? *m_Args[i].Target() : m_Args[i], s);
    return s;
}

// Marks the call as failed. CallHost and CallExternal take any nonzero number as failure, so a 0
// is replaced with ErrInvalidCall; otherwise the call would count as a success.
void HostCall::Raise(int32_t number, std::string description)
{
    m_Error = number != 0 ? number : ErrInvalidCall;
    m_Description = std::move(description);
}

// Picks the error number in order: the given number if it is nonzero, else a negative status as it
// stands, else ErrInvalidCall. A status of -5 with number 0 raises -5; a status of 3 with number 0
// raises ErrInvalidCall. The description is emptied, so HandleError falls back on the standard
// text for the number.
void HostCall::RaiseStatus(int32_t status, int32_t number)
{
    m_Error = number != 0 ? number : (status < 0 ? status : ErrInvalidCall);
    m_Description.clear();
}

// Compares without regard to case for A to Z only. Bytes of other characters must match exactly,
// so the result does not depend on the locale.
bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Arena
// ---------------------------------------------------------------------------
Value* ValueArena::Alloc(size_t count, Mark& mark)
{
    // Blocks are handed out like a stack: each must be freed in the reverse order of its
    // allocation, with the mark it got. Segments are never moved or grown, so pointers into a
    // block stay valid while later blocks are added. A block larger than 16384 values gets a
    // segment of its own size.
    constexpr size_t SegmentValues = 16384;
    if (m_Segments.empty())
    {
        Segment s;
        s.Size = std::max(count, SegmentValues);
        s.Data.reset(new Value[s.Size]);
        m_Segments.push_back(std::move(s));
        m_Current = 0;
    }
    // The mark is taken before a possible step to the next segment, so freeing the block also
    // returns to the segment that was current before it.
    mark = {m_Current, m_Segments[m_Current].Used};
    // A block is never split. With 16000 of 16384 values used, a request for 500 leaves the last
    // 384 idle and starts at the beginning of the next segment. Segments beyond the current one
    // hold no live blocks, which is why they can be dropped or restarted at 0.
    if (m_Segments[m_Current].Size - m_Segments[m_Current].Used < count)
    {
        ++m_Current;
        if (m_Current < m_Segments.size() && m_Segments[m_Current].Size < count)
            m_Segments.resize(m_Current); // unused segments too small for this block
        if (m_Current == m_Segments.size())
        {
            Segment s;
            s.Size = std::max(count, SegmentValues);
            s.Data.reset(new Value[s.Size]);
            m_Segments.push_back(std::move(s));
        }
        m_Segments[m_Current].Used = 0;
    }
    // The values are not reset here. The block comes out Empty because PopFrame cleared every
    // value of the block that lay there before.
    Segment& s = m_Segments[m_Current];
    Value* p = s.Data.get() + s.Used;
    s.Used += count;
    return p;
}

// ---------------------------------------------------------------------------
// Life cycle
// ---------------------------------------------------------------------------
Machine::~Machine()
{
    // Frames go first: their values are released while the program they point into still exists. A
    // failure to close a file has nobody left to hear of it, so the result is dropped.
    ClearFrames();
    CloseAllFiles();
}

namespace
{

// Counts lines the way the line ids need it: LF, CR LF and a lone CR each end one line, and the CR
// of a CR LF pair is passed over so the pair counts once. Empty text is 1 line, "a\r\nb\rc" is 3,
// and "a\n" is 2, since a line starts after the final break.
int32_t CountLines(std::string_view text)
{
    int32_t lines = 1;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\n')
            ++lines;
        else if (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))
            ++lines;
    }
    return lines;
}

// Converts for wide bindings. A byte that cannot start a character, or one whose sequence is cut
// off by the end of the text, becomes U+FFFD and the scan moves on by one byte, so the loop always
// ends.
std::u16string Utf8ToUtf16(std::string_view s)
{
    std::u16string out;
    for (size_t i = 0; i < s.size();)
    {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80)
            cp = c;
        else if ((c >> 5) == 6 && i + 1 < s.size())
            cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu), len = 2;
        else if ((c >> 4) == 14 && i + 2 < s.size())
            cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(s[i + 2]) & 0x3Fu),
            len = 3;
        else if ((c >> 3) == 30 && i + 3 < s.size())
            cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 12) |
                 ((static_cast<unsigned char>(s[i + 2]) & 0x3Fu) << 6) |
                 (static_cast<unsigned char>(s[i + 3]) & 0x3Fu),
            len = 4;
        i += len;
        // Characters above 0xFFFF take two units. For 0x1F600 the remainder is 0xF600: its upper
        // ten bits are 0x3D and its lower ten 0x200, which gives 0xD83D and 0xDE00.
        if (cp >= 0x10000 && cp <= 0x10FFFF)
        {
            cp -= 0x10000;
            out += char16_t(0xD800 + (cp >> 10));
            out += char16_t(0xDC00 + (cp & 0x3FF));
        }
        else
            out += char16_t(cp > 0xFFFF ? 0xFFFD : cp);
    }
    return out;
}

// The counterpart of Utf8ToUtf16, used when a wide binding is read in. A high and a low unit that
// follow each other are joined to one character and take four bytes. A unit of such a pair
// standing alone is written as three bytes, which Utf8ToUtf16 turns back into the same unit.
std::string Utf16ToUtf8(std::u16string_view s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i)
    {
        uint32_t cp = s[i];
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[++i] - 0xDC00);
        if (cp < 0x80)
            out += char(cp);
        else if (cp < 0x800)
            out += char(0xC0 | (cp >> 6)), out += char(0x80 | (cp & 0x3F));
        else if (cp < 0x10000)
            out += char(0xE0 | (cp >> 12)), out += char(0x80 | ((cp >> 6) & 0x3F)),
                out += char(0x80 | (cp & 0x3F));
        else
            out += char(0xF0 | (cp >> 18)), out += char(0x80 | ((cp >> 12) & 0x3F)),
                out += char(0x80 | ((cp >> 6) & 0x3F)), out += char(0x80 | (cp & 0x3F));
    }
    return out;
}

// The value a slot starts with.
Value InitialValue(const SlotInit& init, const std::shared_ptr<const std::vector<RecordDef>>& records,
                   const Value& emptyText)
{
    // Throws ScriptError when an array cannot be made, which Compile reports as an error without a
    // line. Kinds other than Scalar and FixedArray start Empty, so a dynamic array stays Empty
    // until a ReDim makes it.
    switch (init.Kind)
    {
    case SlotInit::Scalar:
        // A fixed-length string holds its length from the start.
        if (init.Type.Base == Type::String && init.Type.Length == 0) return emptyText;
        return DefaultValue(init.Type, records);
    case SlotInit::FixedArray:
    {
        Value v;
        if (int err = MakeArray(init.Type, init.Bounds, records, true, v)) throw ScriptError{err};
        return v;
    }
    default:
        return Value();
    }
}

} // namespace

// Line id 0 stands for "no line": the first piece starts at id 1, so MapLine then leaves the piece
// at -1 and the line at 0.
void Machine::SetCompileError(int32_t number, int32_t lineId)
{
    m_LastError = {};
    m_LastError.Number = number;
    m_LastError.Description = ErrorText(number);
    MapLine(lineId, m_LastError.Piece, m_LastError.Line);
}

// Turns Pieces into a program, its globals and one prototype of slots per procedure, then sets up
// breakpoints and bindings for it. The lock is held throughout, so other threads' requests wait
// until it is done. A failure leaves m_Program null, and Enter then refuses to run.
int32_t Machine::Compile()
{
    std::lock_guard lk(m_Lock);
    if (m_Executing) return StatusBusy;
    // Must come before the program is dropped: PopFrame reads the slot count through the frame's
    // Proc, which points into m_Program. This also ends a run that was left paused.
    ClearFrames();
    m_Program.reset();
    m_Globals.clear();
    m_Protos.clear();
    m_LastError = {};

    // Line ids run on through all the pieces, starting at 1. Pieces of 3 and 5 lines get offsets 1
    // and 4, next ends at 9, and the tables below get 10 entries, so ids 1 to 8 are lines and 0
    // means none.
    m_PieceOffset.clear();
    int32_t next = 1;
    for (const std::string& piece : Pieces)
    {
        m_PieceOffset.push_back(next);
        next += CountLines(piece);
    }
    const int32_t lineIds = next + 1;

    try
    {
        // The tokens of all pieces go into one list and are parsed as a single module, so a piece
        // can use what another one declares. The ids given to Tokenise keep each token's piece
        // recoverable through MapLine.
        std::vector<Token> tokens;
        for (size_t i = 0; i < Pieces.size(); ++i)
        {
            LexError err;
            if (!Tokenise(Pieces[i], m_PieceOffset[i], tokens, err))
            {
                SetCompileError(err.Number, err.Line);
                return StatusForError(err.Number);
            }
        }
        ModuleAst ast = Parse(tokens);
        tokens.clear();
        m_Program = CompileModule(ast, Objects, TheResolver);
    }
    catch (const CompileError& e)
    {
        SetCompileError(e.Number, e.Line);
        return StatusForError(e.Number);
    }
    catch (const ScriptError& e)
    {
        // These errors carry no position, so they are reported with line id 0.
        SetCompileError(e.Number, 0);
        return StatusForError(e.Number);
    }
    catch (const std::bad_alloc&)
    {
        SetCompileError(ErrOutOfMemory, 0);
        return StatusForError(ErrOutOfMemory);
    }

    try
    {
        const Value emptyText = Value::String(std::string());
        std::shared_ptr<const std::vector<RecordDef>> records = m_Program->Records;
        // The globals are set to their first values here and nowhere else in the run code: they
        // keep what one run left in them when the next one starts, until the module is compiled
        // again.
        for (const SlotInit& init : m_Program->Globals)
            m_Globals.push_back(InitialValue(init, records, emptyText));
        for (const Procedure& p : m_Program->Procs)
        {
            std::vector<Value> proto;
            proto.reserve(p.Slots.size());
            for (size_t i = 0; i < p.Slots.size(); ++i)
            {
                // Slot 0 holds a function's result, slots 1 to the parameter count hold the
                // arguments, and the locals follow. Parameters, and slot 0 of a Sub, must stay
                // Empty in the prototype: PushFrame copies only what is not Empty, so an argument
                // already moved into its slot is not overwritten.
                const bool param = i >= 1 && i <= p.Params.size();
                proto.push_back(param || (i == 0 && !p.IsFunction)
                                    ? Value()
                                    : InitialValue(p.Slots[i], records, emptyText));
            }
            m_Protos.push_back(std::move(proto));
        }
    }
    catch (const ScriptError& e)
    {
        m_Program.reset();
        SetCompileError(e.Number, 0);
        return StatusForError(e.Number);
    }

    // Marks the line ids on which a statement starts. A breakpoint is accepted only there, as no
    // Line instruction would ever report another line.
    m_StatementLine.assign(size_t(lineIds), 0);
    for (const Procedure& p : m_Program->Procs)
        for (size_t k = 0; k < p.StmtLine.size(); ++k)
            if (p.StmtLine[k] > 0 && p.StmtLine[k] < lineIds) m_StatementLine[size_t(p.StmtLine[k])] = 1;
    // The table is made anew at its full size with every entry off, so breakpoints set for the
    // previous program do not carry over to lines that may have shifted.
    m_Breaks.reset(new std::atomic<uint8_t>[size_t(lineIds)]);
    m_BreakSize = size_t(lineIds);
    for (size_t i = 0; i < m_BreakSize; ++i)
        m_Breaks[i].store(0);
    m_BreakCount.store(0);
    const int32_t base = m_PieceOffset.empty() ? 1 : m_PieceOffset.back();
    for (auto [line, on] : m_PendingBreaks)
    {
        const int64_t id = int64_t(base) + line - 1;
        if (on && id > 0 && id < lineIds && m_StatementLine[size_t(id)] && !m_Breaks[size_t(id)].exchange(1))
            m_BreakCount.fetch_add(1);
    }
    m_PendingBreaks.clear();

    // Slot numbers belong to one program, so each binding is looked up again by name. A name that
    // is no longer a scalar global gets -1, and SyncIn and SyncOut pass over it without an error.
    for (Binding& b : m_Bindings)
    {
        b.Slot = -1;
        for (size_t i = 0; i < m_Program->GlobalNames.size(); ++i)
            if (m_Program->GlobalNames[i] == b.Name && m_Program->Globals[i].Kind == SlotInit::Scalar)
                b.Slot = int32_t(i);
    }
    UpdateAttention();
    return StatusOk;
}

// Needs a program to be present. The last procedure in the list is skipped on purpose by the index
// test, so it cannot be started by name. Returns -1 when no name matches.
int32_t Machine::FindProc(std::string_view name) const
{
    for (size_t i = 0; i < m_Program->Procs.size(); ++i)
        if (int32_t(i) != int32_t(m_Program->Procs.size()) - 1 && SameName(m_Program->Procs[i].Name, name))
            return int32_t(i);
    return -1;
}

// Folds everything that can interrupt a run into the one flag that Line reads. Call it with m_Lock
// held after changing any of its inputs, or the run loop will not look. Relaxed order is enough
// because the flag is only a hint: Attention reads the real state again, most of it under the
// lock.
void Machine::UpdateAttention()
{
    const bool on = m_StopRequested.load() || m_Step != Request::None || m_Request != Request::None ||
                    m_BreakCount.load() > 0;
    m_Attention.store(on, std::memory_order_relaxed);
}

// The flag is set under the lock, so a thread in WaitFor or Pause cannot test its condition, miss
// the change and then sleep. The request stays set after the run has ended: a new start answers
// StatusStopped until Reset is called while nothing runs.
void Machine::RequestStop()
{
    {
        std::lock_guard lk(m_Lock);
        m_StopRequested.store(true);
        UpdateAttention();
    }
    m_Cv.notify_all();
}

// Sleeps for a time that a stop can cut short. True means the whole duration passed, false that a
// stop was requested, also when it was requested before the call.
bool Machine::WaitFor(std::chrono::milliseconds duration)
{
    std::unique_lock lk(m_Lock);
    return !m_Cv.wait_for(lk, duration, [&] { return m_StopRequested.load(); });
}

int32_t Machine::SetBreakpoint(int32_t line, bool on)
{
    std::lock_guard lk(m_Lock);
    if (!m_Program)
    {
        m_PendingBreaks.emplace_back(line, on);
        return StatusOk;
    }
    const int32_t base = m_PieceOffset.empty() ? 1 : m_PieceOffset.back();
    const int64_t id = int64_t(base) + line - 1;
    if (line < 1 || id <= 0 || size_t(id) >= m_BreakSize || !m_StatementLine[size_t(id)])
        return StatusForError(ErrInvalidCall);
    // exchange tells the previous state, so setting or clearing a breakpoint twice changes the
    // count once. The count must be exact, since the attention flag stays raised while it is above
    // 0 and every statement then takes the slower path.
    const uint8_t was = m_Breaks[size_t(id)].exchange(on ? 1 : 0);
    if (on && !was)
        m_BreakCount.fetch_add(1);
    else if (!on && was)
        m_BreakCount.fetch_sub(1);
    UpdateAttention();
    return StatusOk;
}

// A run can be paused in two ways: its thread waits inside Pause, or Execute has returned
// StatusPaused and the frames were kept for a later Continue.
bool Machine::IsPaused() const
{
    std::lock_guard lk(m_Lock);
    return m_WaitingPaused || (!m_Executing && !m_Frames.empty());
}

int32_t Machine::PausedLine() const
{
    std::lock_guard lk(m_Lock);
    if (m_PausedLineId < 0 || m_PieceOffset.empty() || m_PausedLineId < m_PieceOffset.back()) return 0;
    return m_PausedLineId - m_PieceOffset.back() + 1;
}

// Exactly one of the three pointers is given by each of the Module's Bind calls. The storage
// remains the host's and must outlive the binding, because every run and every waiting pause reads
// and writes it. The name is lowered first, since global names are compared exactly; binding a
// name again replaces the older binding.
int32_t Machine::Bind(std::string_view name, std::string* text, std::u16string* wide, Value* variant)
{
    std::string lower(name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    std::lock_guard lk(m_Lock);
    Binding b;
    b.Name = lower;
    b.Text = text, b.Wide = wide, b.Variant = variant;
    if (m_Program)
        for (size_t i = 0; i < m_Program->GlobalNames.size(); ++i)
            if (m_Program->GlobalNames[i] == lower && m_Program->Globals[i].Kind == SlotInit::Scalar)
                b.Slot = int32_t(i);
    std::erase_if(m_Bindings, [&](const Binding& old) { return old.Name == lower; });
    m_Bindings.push_back(std::move(b));
    return StatusOk;
}

// Copies the host's variables into the globals before a run goes on. Each value is converted to
// the global's declared type on a temporary, and when that fails the global simply keeps its
// former value.
void Machine::SyncIn()
{
    for (const Binding& b : m_Bindings)
    {
        if (b.Slot < 0) continue;
        Value v;
        if (b.Text)
            v = Value::String(*b.Text);
        else if (b.Wide)
            v = Value::String(Utf16ToUtf8(*b.Wide));
        else if (b.Variant)
            v = *b.Variant;
        if (Coerce(v, m_Program->Globals[size_t(b.Slot)].Type) == 0) m_Globals[size_t(b.Slot)] = std::move(v);
    }
}

// The way back, at the end of a run and at each pause. A value that has no text form leaves the
// host's string unchanged: the later branches test pointers that are null for such a binding.
void Machine::SyncOut()
{
    for (const Binding& b : m_Bindings)
    {
        if (b.Slot < 0) continue;
        const Value& v = m_Globals[size_t(b.Slot)];
        std::string s;
        if (b.Text && ToText(v, s) == 0)
            *b.Text = std::move(s);
        else if (b.Wide && ToText(v, s) == 0)
            *b.Wide = Utf8ToUtf16(s);
        else if (b.Variant)
            *b.Variant = v;
    }
}

// ---------------------------------------------------------------------------
// Frames
// ---------------------------------------------------------------------------
void Machine::PushFrame(int32_t procIndex, bool wantResult, Value* args, int argc)
{
    // The block holds the slots and right after them the operand stack. A procedure with 6 slots
    // and a MaxStack of 4 takes 10 values, and Sp starts at the seventh. Argument i goes to slot 1
    // + i because slot 0 is the result.
    const Procedure& p = m_Program->Procs[size_t(procIndex)];
    Frame f;
    f.Proc = &p;
    f.WantResult = wantResult;
    f.Slots = m_Arena.Alloc(p.Slots.size() + p.MaxStack, f.Mark);
    f.Sp = f.Slots + p.Slots.size();
    m_Frames.push_back(f);
    // The arguments move in first: if a local cannot be made, nothing is left behind
    // on the caller's stack.
    Value* slots = m_Frames.back().Slots;
    for (int i = 0; i < argc; ++i)
        slots[1 + i] = std::move(args[i]);
    // Locals are copied from the prototype Compile prepared. An Empty entry is skipped, both
    // because the block is Empty already and because it may be a parameter that has just been
    // filled.
    const std::vector<Value>& proto = m_Protos[size_t(procIndex)];
    for (size_t i = 0; i < proto.size(); ++i)
        if (!proto[i].IsEmpty()) slots[i] = proto[i];
}

// Clears the whole block up to MaxStack and not just up to Sp, so it works even when Sp was not
// saved, and the next frame finds nothing but Empty values there. That matters because operands
// are pushed by constructing over the old slot, which would lose anything still held in it.
void Machine::PopFrame()
{
    Frame& f = m_Frames.back();
    const size_t n = f.Proc->Slots.size() + f.Proc->MaxStack;
    for (size_t i = 0; i < n; ++i)
        f.Slots[i].Clear();
    m_Arena.Free(f.Mark);
    m_Frames.pop_back();
}

void Machine::ClearFrames()
{
    while (!m_Frames.empty())
        PopFrame();
    m_PausedLineId = -1;
}

// Drops the operands of a statement broken off halfway. It relies on f.Sp having been saved, which
// the fail path of RunLoop does.
void Machine::ResetStack(Frame& f)
{
    for (Value* p = f.StackBase(); p < f.Sp; ++p)
        p->Clear();
    f.Sp = f.StackBase();
}

// StmtPc is sorted and parallel to StmtLine, so the statement is the last one that starts at or
// before pc. With starts 0, 5 and 9, pc 7 finds 9 as the first larger one and steps back to the
// statement at 5.
int32_t Machine::LineAt(const Frame& f, uint32_t pc) const
{
    const std::vector<uint32_t>& starts = f.Proc->StmtPc;
    auto it = std::upper_bound(starts.begin(), starts.end(), pc);
    if (it == starts.begin()) return f.Proc->StmtLine.empty() ? 0 : f.Proc->StmtLine.front();
    return f.Proc->StmtLine[size_t(it - starts.begin() - 1)];
}

void Machine::MapLine(int32_t lineId, int32_t& piece, int32_t& line) const
{
    piece = -1, line = 0;
    for (size_t i = 0; i < m_PieceOffset.size(); ++i)
        if (lineId >= m_PieceOffset[i]) piece = int32_t(i), line = lineId - m_PieceOffset[i] + 1;
}

// ---------------------------------------------------------------------------
// Entering a run, pausing, requests from other threads
// ---------------------------------------------------------------------------
int32_t Machine::Enter(Action action, std::string_view procName, bool runningOnly)
{
    {
        // The single entry for starting, continuing, stepping and resetting. Under the lock it
        // decides what the call means now; the script itself then runs without the lock, with
        // m_Executing keeping other callers out.
        std::unique_lock lk(m_Lock);
        if (!m_Program) return StatusForError(17);
        if (m_Executing)
        {
            if (action == Action::Run || action == Action::RunProc || action == Action::DebugProc)
                return StatusBusy;
            // The run belongs to another thread, so the call only leaves a request and wakes that
            // thread if it waits in Pause. A running script sees it at its next Line instruction.
            // There is one place for a request, so a later one replaces one not yet taken.
            m_Request = action == Action::Continue   ? Request::Continue
                        : action == Action::StepInto ? Request::StepInto
                        : action == Action::StepOver ? Request::StepOver
                                                     : Request::Reset;
            UpdateAttention();
            lk.unlock();
            m_Cv.notify_all();
            return StatusOk;
        }
        // The calls meant for a run in progress stop here: they never start a script or take up a
        // run whose pause has already returned to the host.
        if (runningOnly) return StatusForError(17);
        if (action == Action::Reset)
        {
            // With nothing executing, Reset throws away a paused run and is what clears an earlier
            // stop request, so the module can be started again.
            ClearFrames();
            m_StopRequested.store(false);
            m_Step = Request::None;
            m_Request = Request::None;
            UpdateAttention();
            return StatusOk;
        }
        if (m_StopRequested.load())
        {
            ClearFrames();
            return StatusStopped;
        }
        m_Step = Request::None;
        m_Request = Request::None;
        // No frames means a fresh start; otherwise a paused run is taken up where it stands.
        if (m_Frames.empty())
        {
            int32_t proc = m_Program->MainProc;
            if (action == Action::RunProc || action == Action::DebugProc)
            {
                proc = FindProc(procName);
                // A procedure started by name gets no arguments, so one that has parameters is
                // refused with the same error as an unknown name.
                if (proc < 0 || !m_Program->Procs[size_t(proc)].Params.empty())
                {
                    m_LastError = {};
                    m_LastError.Number = ErrNotDefined;
                    m_LastError.Description = ErrorText(ErrNotDefined);
                    return StatusForError(ErrNotDefined);
                }
            }
            if (proc < 0) return StatusOk; // nothing to run
            // Stepping into a run that has not begun sets StepInto before the first instruction,
            // so it pauses at the first statement it reaches.
            if (action == Action::StepInto || action == Action::StepOver || action == Action::DebugProc)
                m_Step = Request::StepInto;
            m_LastError = {};
            PushFrame(proc, false);
        }
        else if (action == Action::RunProc || action == Action::DebugProc)
            return StatusBusy;
        else if (action == Action::StepInto)
            m_Step = Request::StepInto;
        else if (action == Action::StepOver)
        {
            // The current depth is kept so that statements in called procedures pass by. Stepping
            // over from depth 3, a call runs at depth 4 without pausing, and the run pauses again
            // at depth 3, or at 2 if the procedure returns.
            m_Step = Request::StepOver;
            m_StepDepth = m_Frames.size();
        }
        m_PausedLineId = -1;
        m_Executing = true;
        // Each entry gets the full budget again, also when it continues a paused run. A setting of
        // 0 means no limit in practice.
        m_Budget = BudgetSetting ? BudgetSetting : UINT64_MAX;
        UpdateAttention();
    }
    // Bound variables go in before and come out after the run, even when it failed or paused, so
    // the host sees what the script had reached.
    SyncIn();
    int32_t status = Execute();
    SyncOut();
    // A paused run keeps its frames and its unfinished print line for the next entry. Any other
    // end drops the frames and sends the text still waiting for its line end. Files stay open.
    if (status != StatusPaused)
    {
        ClearFrames();
        FlushPrint();
    }
    {
        std::lock_guard lk(m_Lock);
        // Cleared last, so another thread gets StatusBusy until the frames and the bound variables
        // are done with.
        m_Executing = false;
        UpdateAttention();
    }
    return status;
}

// Call with m_Lock held, on the thread that runs the script, because the depth for StepOver is
// taken from the live frames. Continue clears the step mode, leaving only breakpoints to pause the
// run.
void Machine::ApplyRequest(Request r)
{
    switch (r)
    {
    case Request::StepInto:
        m_Step = Request::StepInto;
        break;
    case Request::StepOver:
        m_Step = Request::StepOver;
        m_StepDepth = m_Frames.size();
        break;
    default:
        m_Step = Request::None;
        break;
    }
}

// The slow path of a Line instruction. Returns 0 to go on with the statement, or the status with
// which the run has to end. A stop or a used-up budget is answered before anything else, so the
// statement at that line does not run.
int32_t Machine::Attention(int32_t line)
{
    if (m_StopRequested.load()) return StatusStopped;
    if (m_Budget == 0) return StatusStopped;
    bool pause = false;
    {
        std::lock_guard lk(m_Lock);
        if (m_Request == Request::Reset)
        {
            m_Request = Request::None;
            UpdateAttention();
            return StatusStopped;
        }
        if (m_Request != Request::None)
        {
            // A debugger on another thread asked to step or continue a run that is
            // not paused: stepping starts here.
            const Request r = m_Request;
            m_Request = Request::None;
            ApplyRequest(r);
            if (r == Request::StepInto) pause = true;
        }
        // For StepOver, the depth test is also met at once when the request has just been taken,
        // since the depth was set to the present one.
        if (m_Step == Request::StepInto || (m_Step == Request::StepOver && m_Frames.size() <= m_StepDepth))
            pause = true;
        if (m_BreakCount.load() > 0 && line > 0 && size_t(line) < m_BreakSize &&
            m_Breaks[size_t(line)].load())
            pause = true;
        UpdateAttention();
    }
    // Called after the lock is released, because Pause takes it itself.
    return pause ? Pause(line) : 0;
}

// Has two manners. Without PauseWaits it returns StatusPaused, the whole run loop returns and the
// frames stay for a later Enter. With PauseWaits the thread stays here until a request or a stop
// arrives, and 0 lets the same loop go on.
int32_t Machine::Pause(int32_t line)
{
    std::unique_lock lk(m_Lock);
    m_Step = Request::None;
    m_PausedLineId = line;
    UpdateAttention();
    if (!PauseWaits) return StatusPaused;
    // The lock is released for SyncOut and the callback, so the callback may itself call Continue
    // or Stop. A request left meanwhile is not lost: the wait below tests its condition before it
    // sleeps.
    lk.unlock();
    SyncOut();
    if (PauseCallback)
    {
        const int32_t base = m_PieceOffset.empty() ? 1 : m_PieceOffset.back();
        PauseCallback(line >= base ? line - base + 1 : 0);
    }
    lk.lock();
    m_WaitingPaused = true;
    m_Cv.wait(lk, [&] { return m_Request != Request::None || m_StopRequested.load(); });
    m_WaitingPaused = false;
    const Request r = m_Request;
    m_Request = Request::None;
    m_PausedLineId = -1;
    if (PauseCallback)
    {
        // The host hears that the wait is over (with -1), without the lock held.
        lk.unlock();
        PauseCallback(-1);
        lk.lock();
    }
    // Tested after the callback, so a stop requested while the callback ran still counts.
    if (m_StopRequested.load() || r == Request::Reset)
    {
        UpdateAttention();
        return StatusStopped;
    }
    ApplyRequest(r);
    UpdateAttention();
    lk.unlock();
    // Takes over what the host changed in the bound variables during the pause.
    SyncIn();
    return 0;
}

// ---------------------------------------------------------------------------
// Errors
// ---------------------------------------------------------------------------
void Machine::ClearErr()
{
    m_ErrNumber = 0;
    m_ErrLine = 0;
    m_ErrDescription.clear();
    m_ErrSource.clear();
}

// Finds the frame that takes the error and sets it up to go on. It needs at least one frame, with
// the Pc at the failing instruction. Returns true when the run loop can be entered again, false
// when every frame was dropped and LastError holds the report.
bool Machine::HandleError(int err)
{
    Frame& top = m_Frames.back();
    const int32_t lineId = LineAt(top, top.Pc);
    m_ErrNumber = err;
    // Err is filled in before the search, so a handler reads it whichever frame it is in.
    // m_ErrLine becomes the last numbered line at or before the failing instruction, or 0 when
    // there is none.
    m_ErrLine = 0;
    for (const auto& [pc, number] : top.Proc->NumberedLines)
        if (pc <= top.Pc) m_ErrLine = number;
    // A text given by Err.Raise, a host call or a file operation goes before the standard one. It
    // is used once and then cleared, or the next error would be reported with the wrong words.
    m_ErrDescription = m_RaisedDescription.empty() ? ErrorText(err) : m_RaisedDescription;
    m_ErrSource = m_RaisedSource.empty() ? Name : m_RaisedSource;
    m_RaisedDescription.clear();
    m_RaisedSource.clear();
    // Copied now, because top refers to a frame that may be popped below.
    const std::string procName = top.Proc->Name;

    bool innermost = true;
    while (!m_Frames.empty())
    {
        Frame& f = m_Frames.back();
        // In a caller, the failing statement is the one that made the call.
        const uint32_t at = innermost ? f.Pc : (f.Pc > 0 ? f.Pc - 1 : 0);
        innermost = false;
        // A GoTo handler does not catch errors raised while it is itself at work; those go to the
        // caller. Without that test, a failing handler would restart itself forever.
        if (f.Mode == OnErrorKind::ResumeNext || (f.Mode == OnErrorKind::GoTo && !f.InHandler))
        {
            const std::vector<uint32_t>& starts = f.Proc->StmtPc;
            auto it = std::upper_bound(starts.begin(), starts.end(), at);
            // Finds the statement around the failing instruction and the one after it. With starts
            // 0, 4 and 9 and a failure at 6, stmt is 4 and next is 9. After the last statement,
            // next is the procedure's last instruction.
            const size_t k = it == starts.begin() ? 0 : size_t(it - starts.begin() - 1);
            const uint32_t stmt = starts.empty() ? 0 : starts[k];
            const uint32_t next = k + 1 < starts.size() ? starts[k + 1] : uint32_t(f.Proc->Code.size() - 1);
            // Both ways out go to the start of a statement, which expects an empty operand stack,
            // so what the broken statement had pushed must go.
            ResetStack(f);
            if (f.Mode == OnErrorKind::ResumeNext)
                f.Pc = next;
            else
            {
                // Both resume points are kept in the frame: Resume repeats stmt, Resume Next goes
                // on at next. InHandler stays set until a Resume or the end of the procedure.
                f.InHandler = true;
                f.ResumePc = stmt;
                f.ResumeNextPc = next;
                f.Pc = f.Handler;
            }
            return true;
        }
        PopFrame();
    }
    // Nobody took the error. The report names the procedure and line where it arose, not the
    // outermost caller.
    m_LastError = {};
    m_LastError.Number = err;
    m_LastError.Description = m_ErrDescription;
    m_LastError.Procedure = procName;
    MapLine(lineId, m_LastError.Piece, m_LastError.Line);
    m_FailStatus = StatusForError(err);
    return false;
}

// RunLoop returns true when the run is over or paused, and false when an instruction failed. A
// failure that HandleError places in some frame starts the loop again from that frame's Pc.
int32_t Machine::Execute()
{
    for (;;)
    {
        int err = 0;
        int32_t status = 0;
        if (RunLoop(status, err)) return status;
        if (!HandleError(err)) return m_FailStatus;
    }
}

// ---------------------------------------------------------------------------
// Output, files and the library functions that need the machine
// ---------------------------------------------------------------------------
void Machine::PrintText(const std::string& text, bool newline, int kind)
{
    // Print and debug output each collect their own unfinished line, so mixing the two does not
    // run them together. Text is delivered to the host by whole lines.
    std::string& pending = kind == MessageDebug ? m_DebugPending : m_PrintPending;
    if (!newline)
    {
        // Thrown and not returned, since PrintText has no result; RunLoop catches it and makes it
        // a script error that On Error can handle.
        if (pending.size() + text.size() > MaxStringBytes) throw ScriptError{ErrOutOfMemory};
        pending += text;
        return;
    }
    // The collected text is taken out before the callback runs, so it is gone from the buffer
    // whatever the callback does.
    std::string line = std::move(pending);
    pending.clear();
    line += text;
    if (Message) Message(line, kind);
}

// Ends an unfinished line by printing empty text with a line end. Buffers that are empty send
// nothing, so no blank line appears.
void Machine::FlushPrint()
{
    if (!m_PrintPending.empty()) PrintText(std::string(), true);
    if (!m_DebugPending.empty()) PrintText(std::string(), true, MessageDebug);
}

namespace
{
// Numbers 1 to 511 are valid and are used directly as the index into m_Files, whose entry 0 stays
// unused.
int FileNumber(const Value& v, int32_t& n)
{
    if (int err = ToLong(v, n)) return err;
    return (n < 1 || n > 511) ? ErrBadFileNumber : 0;
}
} // namespace

int Machine::OpenFile(const Value& pathValue, const Value& number, const Value& length, FileMode mode,
                      uint8_t access)
{
    std::string path;
    int32_t n = 0;
    if (int err = FileNumber(number, n)) return err;
    // The table gets all its entries at once, so it does not move later and pointers to an opened
    // file's entry stay good.
    if (m_Files.size() < 512) m_Files.resize(512);
    // Checked before the path is looked at. The entry is filled only at the very end, so any
    // failure on the way leaves the number free.
    if (m_Files[size_t(n)].File) return ErrFileAlreadyOpen;
    if (int err = ScriptPath(pathValue, path)) return err;
    // A Random file's records are Len bytes (128 when not given); the others have no use for it.
    int32_t recordLength = DefaultRecordLength;
    if (mode == FileMode::Random && !length.IsEmpty())
    {
        if (int err = ToLong(length, recordLength)) return err;
        if (recordLength < 1 || recordLength > 32767) return ErrBadRecordLength;
    }
    auto file = std::make_unique<FileStream>();
    int failed = 0;
    if (mode == FileMode::Binary || mode == FileMode::Random)
    {
        // A binary or random file is made when it is missing (unless only read) and never
        // emptied; without an Access clause it is opened for whatever it allows.
        if (access == AccessAny)
        {
            // Tries for reading and writing first and settles for reading when the system refuses
            // that by permission or because the disk is read-only. Any other failure is kept as it
            // is. access then records what was really obtained, and the error messages below
            // depend on it.
            failed = file->Open(path, O_RDWR | O_CREAT);
            access = failed == EACCES || failed == EROFS ? AccessRead : AccessRead | AccessWrite;
            if (access == AccessRead) failed = file->Open(path, O_RDONLY);
        }
        else
            failed = file->Open(path, access == AccessRead    ? O_RDONLY
                                      : access == AccessWrite ? O_WRONLY | O_CREAT
                                                              : O_RDWR | O_CREAT);
    }
    else
        failed = file->Open(path, mode == FileMode::Input    ? O_RDONLY
                                  : mode == FileMode::Output ? O_WRONLY | O_CREAT | O_TRUNC
                                                             : O_WRONLY | O_CREAT | O_APPEND);
    if (failed == FileAlreadyOpen)
    {
        // Named: the number the script gave is free, the file is what is open.
        m_RaisedDescription = ErrorText(ErrFileAlreadyOpen) + ": " + path +
                              (mode == FileMode::Input || access == AccessRead
                                   ? " is open for writing"
                                   : " is open: a file opened to be written is open only once");
        return ErrFileAlreadyOpen;
    }
    if (failed)
    {
        switch (failed)
        {
        // A missing file is the cause only when the file is opened to be read. The other modes
        // create it, so for them ENOENT means that a folder on the way does not exist.
        case ENOENT:
            return mode == FileMode::Input || access == AccessRead ? ErrFileNotFound : ErrPathNotFound;
        case EACCES:
        case EROFS:
        case EPERM:
            return ErrPermissionDenied;
        case EMFILE:
        case ENFILE:
            return ErrTooManyFiles;
        case ENOSPC:
        case EDQUOT:
            return ErrDiskFull;
        default:
            return ErrPathAccess;
        }
    }
    // A folder opens like a file on this system, and then reads nothing.
    if (file->IsFolder())
    {
        file->Close();
        return ErrPathAccess;
    }
    OpenedFile& opened = m_Files[size_t(n)];
    opened = {};
    opened.File = std::move(file);
    opened.Mode = mode;
    opened.Access = access;
    opened.RecordLength = recordLength;
    return 0;
}

// Turns a failed write or close into the script's error number. A full disk and a refused write
// have their own numbers, and everything else is a device error. It may leave a description in
// m_RaisedDescription, which HandleError or CloseOpenFiles picks up.
int Machine::FileFailure(const FileStream& file, int cause)
{
    int err = ErrDeviceIo;
    switch (cause)
    {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
        err = ErrDiskFull;
        break;
    case EROFS:
    case EACCES:
    case EPERM:
        err = ErrPermissionDenied;
        break;
    default:
        break;
    }
    // A file lost under the script, or one that ends in a cut record, is named: its error
    // number alone would not tell what became of the file.
    if (file.Lost())
    {
        err = ErrPathAccess;
        m_RaisedDescription = ErrorText(err) + ": " + file.Path() + " is lost: " + file.ErrorText();
    }
    else if (file.Cut())
        m_RaisedDescription = ErrorText(err) + ": " + file.Path() + " ends in a record written only in part";
    return err;
}

int Machine::WriteThrough(OpenedFile& file, std::string_view bytes)
{
    if (file.File->Write(bytes)) return 0;
    return FileFailure(*file.File, file.File->Error());
}

// The stream is moved out and the entry reset before closing, so the number is free again even
// when the close fails. The stream object itself lives until its error has been read.
int Machine::CloseFile(OpenedFile& file)
{
    // A file the script wrote is not done until it is on the disk at its name.
    std::unique_ptr<FileStream> stream = std::move(file.File);
    file = {};
    if (stream->Close()) return 0;
    return FileFailure(*stream, stream->Error());
}

int Machine::CloseFiles(std::span<Value> numbers)
{
    // Close without numbers means all files.
    if (numbers.empty()) return CloseAllFiles();
    // Every file named is closed; the first that failed is the statement's error.
    int failed = 0;
    std::string description;
    for (const Value& v : numbers)
    {
        int32_t n = 0;
        if (int err = FileNumber(v, n)) return err;
        // A number with no file open is passed over without an error. The first failure's
        // description is set aside, because a later failing close can overwrite it, and it is put
        // back at the end.
        if (size_t(n) < m_Files.size() && m_Files[size_t(n)].File)
            if (int err = CloseFile(m_Files[size_t(n)]); err && !failed)
            {
                failed = err;
                description = m_RaisedDescription;
            }
    }
    m_RaisedDescription = description;
    return failed;
}

int Machine::CloseAllFiles()
{
    int failed = 0;
    std::string description;
    for (OpenedFile& f : m_Files)
        if (f.File)
            if (int err = CloseFile(f); err && !failed)
            {
                failed = err;
                description = m_RaisedDescription;
            }
    m_RaisedDescription = description;
    return failed;
}

// The host's way to close files between runs. It is refused while a script executes, which
// includes one waiting inside Pause.
int32_t Machine::CloseOpenFiles()
{
    {
        std::lock_guard lk(m_Lock);
        if (m_Executing) return StatusBusy;
    }
    const int err = CloseAllFiles();
    if (err == 0) return StatusOk;
    // No script is running that could handle the error, so LastError is filled here. The raised
    // description is cleared, or it would turn up in the next script error.
    m_LastError = {};
    m_LastError.Number = err;
    m_LastError.Description = m_RaisedDescription.empty() ? ErrorText(err) : m_RaisedDescription;
    m_RaisedDescription.clear();
    return StatusForError(err);
}

// The pointer stays owned by m_Files and is good only until that file is closed. A valid number
// without an open file gives the same error as a number out of range.
int Machine::FileOfNumber(const Value& number, FileStream*& file, FileMode& mode) const
{
    int32_t n = 0;
    if (int err = FileNumber(number, n)) return err;
    if (size_t(n) >= m_Files.size() || !m_Files[size_t(n)].File) return ErrBadFileNumber;
    file = m_Files[size_t(n)].File.get();
    mode = m_Files[size_t(n)].Mode;
    return 0;
}

int Machine::PrintFile(const Value& number, const Value& textValue, bool newline)
{
    FileStream* f = nullptr;
    FileMode mode = FileMode::Input;
    if (int err = FileOfNumber(number, f, mode)) return err;
    // Print needs a file that takes plain text in sequence: Output, Append and Binary pass, the
    // other two do not. A line ends with a single LF.
    if (mode == FileMode::Input || mode == FileMode::Random) return ErrBadFileMode;
    std::string text;
    if (int err = ToText(textValue, text)) return err;
    if (newline) text += '\n';
    return WriteThrough(*OpenedFileOf(number), text);
}

int Machine::LineInput(const Value& number, Value& out)
{
    FileStream* f = nullptr;
    FileMode mode = FileMode::Input;
    if (int err = FileOfNumber(number, f, mode)) return err;
    if (mode != FileMode::Input) return ErrBadFileMode;
    std::string line;
    int c = f->Getc();
    // Only a read that starts at the end is an error. A last line without a line end is returned
    // as usual.
    if (c == EOF) return ErrInputPastEnd;
    while (c != EOF && c != '\n')
    {
        if (line.size() >= MaxStringBytes) return ErrOutOfMemory;
        line += char(c);
        c = f->Getc();
    }
    // Lines are split at LF, so in a file with CR LF the CR is left at the end of the text and is
    // taken off here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out = Value::String(std::move(line));
    return 0;
}

// One field of a line as Input # reads it: blanks before it skipped; a field in
// quotes runs to the closing quote, any other to the next comma or the line's end;
// the comma or line end after it is taken too. Unquoted numbers are numbers, #TRUE#
// and #FALSE# Booleans, #date# dates, an empty field Empty.
int Machine::InputField(const Value& number, Value& out)
{
    FileStream* f = nullptr;
    FileMode mode = FileMode::Input;
    if (int err = FileOfNumber(number, f, mode)) return err;
    if (mode != FileMode::Input) return ErrBadFileMode;
    int c = f->Getc();
    while (c == ' ' || c == '\t')
        c = f->Getc();
    if (c == EOF) return ErrInputPastEnd;
    std::string field;
    bool quoted = false;
    if (c == '"')
    {
        quoted = true;
        for (c = f->Getc(); c != EOF && c != '"'; c = f->Getc())
        {
            if (field.size() >= MaxStringBytes) return ErrOutOfMemory;
            field += char(c);
        }
        c = f->Getc();
        while (c == ' ' || c == '\t')
            c = f->Getc();
    }
    else
    {
        while (c != EOF && c != ',' && c != '\n')
        {
            if (field.size() >= MaxStringBytes) return ErrOutOfMemory;
            field += char(c);
            c = f->Getc();
        }
        while (!field.empty() && (field.back() == ' ' || field.back() == '\t' || field.back() == '\r'))
            field.pop_back();
    }
    // The delimiter after the field: a comma, or the line's end (CR LF as well).
    if (c == '\r')
    {
        c = f->Getc();
        if (c != '\n' && c != EOF) f->Ungetc();
    }
    else if (c != ',' && c != '\n' && c != EOF)
        f->Ungetc();
    double d = 0;
    // Order matters: quoted text is never interpreted, so "12" in quotes stays a string. The
    // #TRUE# and #FALSE# marks are tested before the dates that also stand between # signs, and
    // whatever fits nothing is returned as text.
    if (quoted)
        out = Value::String(std::move(field));
    else if (field.empty())
        out = Value();
    else if (field == "#TRUE#" || field == "#FALSE#")
        out = Value::Boolean(field == "#TRUE#");
    else if (field.size() > 2 && field.front() == '#' && field.back() == '#' &&
             ParseDate(std::string_view(field).substr(1, field.size() - 2), d))
        out = Value::Date(d);
    else if (ParseNumber(field, d))
        out = Value::Double(d);
    else
        out = Value::String(std::move(field));
    return 0;
}

int Machine::FileEnd(const Value& number, Value& out)
{
    FileStream* f = nullptr;
    FileMode mode = FileMode::Input;
    if (int err = FileOfNumber(number, f, mode)) return err;
    bool end = true;
    // A binary or random file ends once a Get has met its end before it had read all it wanted.
    if (mode == FileMode::Binary || mode == FileMode::Random) end = OpenedFileOf(number)->GetShort;
    // Looks one character ahead and puts it back, so asking does not move the file. Files open for
    // Output or Append are always at their end.
    if (mode == FileMode::Input)
    {
        const int c = f->Getc();
        end = c == EOF;
        if (!end) f->Ungetc();
    }
    out = Value::Boolean(end);
    return 0;
}

namespace
{
// What MsgBox answers when the host has set no dialog. The low four bits tell which buttons are
// shown, the rest being icon and default button: 36 is 32 + 4, so it counts as 4 and answers 7.
// Where there is a Cancel, it is chosen.
int SafeAnswer(int buttons)
{
    switch (buttons & 0xF)
    {
    case 1:
    case 3:
    case 5:
        return 2; // Cancel
    case 2:
        return 3; // Abort
    case 4:
        return 7; // No
    default:
        return 1; // OK
    }
}
} // namespace

// Functions that need only their arguments are tried first. ErrNotMine hands over to the switch
// here, which serves those that use the machine's state, the clock, files or dialogs. The result
// is 0 or an error number, and out stays as it was for functions without a value.
int Machine::CallLibrary(Builtin id, std::span<Value> args, Value& out)
{
    const int pure = CallPureBuiltin(id, args, out);
    if (pure != ErrNotMine) return pure;
    switch (id)
    {
    case Builtin::Rnd:
    {
        // Rnd without an argument counts as Rnd(1), which asks for the next number.
        double n = 1;
        if (!args.empty())
            if (int err = ToDouble(args[0], n)) return err;
        out = Value::Single(m_Random.Next(n));
        return 0;
    }
    case Builtin::Randomize:
    {
        double seed = 0;
        if (!args.empty())
        {
            if (int err = ToDouble(args[0], seed)) return err;
        }
        else
            seed = double(std::chrono::steady_clock::now().time_since_epoch().count());
        m_Random.Seed(seed);
        return 0;
    }
    case Builtin::Timer:
    {
        const auto now = std::chrono::system_clock::now();
        const std::time_t t = std::chrono::system_clock::to_time_t(now);
        std::tm local{};
        localtime_r(&t, &local);
        // Seconds since local midnight, with the milliseconds as a fraction. At 09:30:15.250 this
        // is 32400 + 1800 + 15.25 = 34215.25.
        const double frac =
            double(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
                   1000) /
            1000.0;
        out = Value::Single(float(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec + frac));
        return 0;
    }
    case Builtin::DoEvents:
        out = Value::Integer(0);
        return 0;
    case Builtin::Now:
    case Builtin::Date:
    case Builtin::Time:
    case Builtin::DateText:
    case Builtin::TimeText:
    {
        // The local date and time of the computer's clock, to the second.
        const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
        std::tm local{};
        localtime_r(&t, &local);
        double day = 0;
        // tm counts years from 1900 and months from 0, hence the corrections. A date is a whole
        // number of days and a time the fraction of a day: 18:00 is 64800 / 86400 = 0.75, and Now
        // is the sum of both.
        SerialOfDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, day);
        const double time = (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) / 86400.0;
        char buf[32];
        if (id == Builtin::DateText)
        {
            std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", local.tm_mon + 1, local.tm_mday,
                          local.tm_year + 1900);
            out = Value::String(buf);
        }
        else if (id == Builtin::TimeText)
        {
            std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", local.tm_hour, local.tm_min, local.tm_sec);
            out = Value::String(buf);
        }
        else
            out = Value::Date(id == Builtin::Now ? day + time : (id == Builtin::Date ? day : time));
        return 0;
    }
    case Builtin::Beep:
        if (Dialogs.Beep) Dialogs.Beep();
        return 0;
    case Builtin::MsgBox:
    {
        std::string prompt, title;
        int32_t buttons = 0;
        if (int err = ToText(args[0], prompt)) return err;
        if (args.size() > 1)
            if (int err = ToLong(args[1], buttons)) return err;
        if (args.size() > 2)
            if (int err = ToText(args[2], title)) return err;
        const int answer = Dialogs.MsgBox ? Dialogs.MsgBox(prompt, buttons, title) : SafeAnswer(buttons);
        out = Value::Integer(answer);
        return 0;
    }
    case Builtin::InputBox:
    {
        std::string prompt, title, def;
        if (int err = ToText(args[0], prompt)) return err;
        if (args.size() > 1)
            if (int err = ToText(args[1], title)) return err;
        if (args.size() > 2)
            if (int err = ToText(args[2], def)) return err;
        out = Value::String(Dialogs.InputBox ? Dialogs.InputBox(prompt, title, def) : std::string());
        return 0;
    }
    case Builtin::Eof:
        return FileEnd(args[0], out);
    case Builtin::Seek:
    case Builtin::Loc:
        return FilePlace(id, args[0], out);
    case Builtin::FreeFile:
    {
        if (m_Files.size() < 512) m_Files.resize(512);
        // Offers numbers up to 255 only, although Open accepts them up to 511. The number is not
        // reserved: a second call before the Open gives the same one.
        for (int32_t n = 1; n <= 255; ++n)
            if (!m_Files[size_t(n)].File) return out = Value::Integer(n), 0;
        return ErrTooManyFiles;
    }
    case Builtin::ErrNumber:
        out = Value::Long(m_ErrNumber);
        return 0;
    case Builtin::ErrDescription:
        out = Value::String(m_ErrDescription);
        return 0;
    case Builtin::ErrSource:
        out = Value::String(m_ErrSource);
        return 0;
    case Builtin::ErrClear:
        ClearErr();
        return 0;
    case Builtin::Erl:
        out = Value::Long(m_ErrLine);
        return 0;
    case Builtin::Dir:
    case Builtin::Kill:
    case Builtin::FileCopy:
    case Builtin::MkDir:
    case Builtin::RmDir:
    case Builtin::FileLen:
    case Builtin::Lof:
    case Builtin::NameFile:
    case Builtin::Environ:
    case Builtin::CurDir:
        return FileLibrary(id, args, out);
    case Builtin::ErrRaise:
    {
        // The raised number is returned as if the call itself had failed, so it takes the same
        // path as any other error. Source and description wait in the m_Raised fields until
        // HandleError uses them. Number 0 would mean success and is refused.
        int32_t n = 0;
        if (int err = ToLong(args[0], n)) return err;
        if (n == 0) return ErrInvalidCall;
        std::string text;
        if (args.size() > 1 && ToText(args[1], text) == 0) m_RaisedSource = text;
        if (args.size() > 2 && ToText(args[2], text) == 0) m_RaisedDescription = text;
        return n;
    }
    // UBound, LBound and Erase have instructions of their own in the run loop, so they are not
    // served here.
    default:
        return ErrInternal;
    }
}

namespace
{
// Converts a value in place to what a host method takes or returns. A UShort is kept as a Long
// because values up to 65535 do not fit the script's 16-bit Integer; a Byte fits and becomes an
// Integer. Outside their ranges both give ErrOverflow.
int ToHostType(Value& v, HostType t)
{
    int32_t n = 0;
    switch (t)
    {
    case HostType::Short:
        if (v.GetType() == Type::Integer) return 0;
        if (int err = ToInteger(v, n)) return err;
        v = Value::Integer(n);
        return 0;
    case HostType::UShort:
    case HostType::Byte:
        if (int err = ToLong(v, n)) return err;
        if (n < 0 || n > (t == HostType::Byte ? 255 : 65535)) return ErrOverflow;
        v = t == HostType::Byte ? Value::Integer(n) : Value::Long(n);
        return 0;
    case HostType::Double:
        return Coerce(v, DeclType{Type::Double, -1});
    case HostType::Bool:
        return Coerce(v, DeclType{Type::Boolean, -1});
    case HostType::Text:
        return Coerce(v, DeclType{Type::String, -1});
    default:
        v = Value();
        return 0;
    }
}
} // namespace

int Machine::CallHost(const HostBinding& binding, std::span<Value> args, Value& out)
{
    // Arguments are converted on the operand stack itself, up to the number of parameters the
    // method declares. After the call the result is converted to the method's type as well, so a
    // result out of range is an error of the statement.
    const HostMethod& m = *binding.Method;
    for (size_t i = 0; i < args.size() && i < m.Params.size(); ++i)
    {
        // A boolean argument passes its 16-bit value as it stands: True is -1, and 1
        // stays 1 for the method that tells the two apart.
        const HostType type = m.Params[i] == HostType::Bool ? HostType::Short : m.Params[i];
        if (int err = ToHostType(args[i], type)) return err;
    }
    HostCall call(args, *this);
    binding.Object->Invoke(m, call);
    // Checked before the result is touched: a method that raised an error has no value to give.
    if (call.ErrorNumber())
    {
        m_RaisedDescription = call.ErrorDescription();
        return call.ErrorNumber();
    }
    out = std::move(call.Result());
    if (m.Result == HostType::None)
    {
        out = Value();
        return 0;
    }
    return ToHostType(out, m.Result);
}

int Machine::CallExternal(const External& ext, std::span<Value> args, Value& out)
{
    // A reference can lose its target, for instance when an array shrinks. Refusing it here means
    // the host function does not work on the empty value that Arg would hand out instead.
    for (const Value& a : args)
        if (a.IsRef() && !a.Target()) return ErrSubscript;
    HostCall call(args, *this);
    ext.Function(call);
    if (call.ErrorNumber())
    {
        m_RaisedDescription = call.ErrorDescription();
        return call.ErrorNumber();
    }
    // A host function may have put arrays into the caller's variables.
    for (size_t i = 0; i < args.size(); ++i)
        if (args[i].IsRef() && args[i].GetRefKind() != RefKind::Slot &&
            NestingDepth(call.Arg(i)) > MaxNesting)
            return ErrOutOfStack;
    out = std::move(call.Result());
    return 0;
}

// ---------------------------------------------------------------------------
// The run loop
// ---------------------------------------------------------------------------
namespace
{

// Boolean is not included, though it is held as a whole number too. Arithmetic with Booleans
// therefore goes to Binary and not through the short paths.
inline bool IsWhole(Type t)
{
    return t == Type::Integer || t == Type::Long;
}

// aux: the record id of a Type, the length of a fixed-length string.
int CoerceSlot(Value& v, uint8_t type, int32_t aux)
{
    // Nothing is converted to an array: the value must be one already.
    if (Type(type) == Type::Array) return v.IsArray() ? 0 : ErrTypeMismatch;
    if (Type(type) == Type::String) return Coerce(v, DeclType{Type::String, -1, uint16_t(aux > 0 ? aux : 0)});
    return Coerce(v, DeclType{Type(type), aux});
}

// The declared type a store-like instruction carries: F the type, B a record's id or
// a fixed-length string's length.
DeclType DeclOfStore(const Instr& in)
{
    const Type t = Type(in.F);
    if (t == Type::String) return DeclType{t, -1, in.B};
    return DeclType{t, t == Type::Record ? int32_t(in.B) : -1, 0};
}

// Storing a value into an element or a field: arrays and records may not nest
// without end.
int CheckNesting(const Value& ref, const Value& v)
{
    // The container adds a level of its own, hence MaxNesting - 1. Without a limit, the recursive
    // walks over values could run out of native stack.
    if ((v.IsArray() || v.IsRecord()) && ref.GetRefKind() != RefKind::Slot &&
        NestingDepth(v) > MaxNesting - 1)
        return ErrOutOfStack;
    return 0;
}

} // namespace

// Runs instructions until the run ends or pauses (true, with status) or one fails (false, with
// err). The frame's pc and sp are held in locals for speed, so the frame is out of date between
// SAVE calls. Values at and above sp must be Empty, since a push constructs over them.
bool Machine::RunLoop(int32_t& status, int& err)
{
    Frame* fr = &m_Frames.back();
    const Instr* code = fr->Proc->Code.data();
    uint32_t pc = fr->Pc;
    Value* sp = fr->Sp;
    Value* slots = fr->Slots;
    // Held as a plain pointer for the whole loop, because m_Globals does not change its size while
    // a script runs.
    Value* globals = m_Globals.data();
    const Program& prog = *m_Program;

// Needed before anything that reads the frame from outside the loop, such as Pause, or that leaves
// the loop to come back later.
#define SAVE() (fr->Pc = pc, fr->Sp = sp)
// Leaves the operands where they are: HandleError clears them with ResetStack or PopFrame, so an
// instruction need not tidy up before it fails.
#define FAIL(e)                                                                                              \
    do                                                                                                       \
    {                                                                                                        \
        err = (e);                                                                                           \
        goto fail;                                                                                           \
    } while (0)
#define CHECK(expr)                                                                                          \
    do                                                                                                       \
    {                                                                                                        \
        if (int e_ = (expr)) FAIL(e_);                                                                       \
    } while (0)
// Needed after every push or pop of a frame. m_Frames may have moved its elements, so even the
// caller's old fr is not usable any more.
#define RELOAD()                                                                                             \
    do                                                                                                       \
    {                                                                                                        \
        fr = &m_Frames.back();                                                                               \
        code = fr->Proc->Code.data();                                                                        \
        pc = fr->Pc;                                                                                         \
        sp = fr->Sp;                                                                                         \
        slots = fr->Slots;                                                                                   \
    } while (0)

    try
    {
        for (;;)
        {
            // pc already points to the next instruction while this one runs. A saved pc therefore
            // continues after it, which is why going on from a pause does not pause at the same
            // Line again, and the fail path steps back by one.
            const Instr in = code[pc++];
            switch (in.Code)
            {
            case Op::Nop:
                break;
            case Op::Line:
                if (m_Attention.load(std::memory_order_relaxed) || --m_Budget == 0)
                {
                    SAVE();
                    const int32_t r = Attention(in.A);
                    if (r != 0)
                    {
                        status = r;
                        return true;
                    }
                }
                break;
            case Op::PushConst:
                new (sp++) Value(prog.Constants[size_t(in.A)]);
                break;
            case Op::PushInt:
                new (sp++) Value(Value::Whole(Type(in.F), in.A));
                break;
            case Op::PushEmpty:
                // Only moves sp: the slot is Empty already, as every pop leaves it so.
                ++sp;
                break;
            case Op::Pop:
                (--sp)->Clear();
                break;
            case Op::LoadLocal:
                new (sp++) Value(slots[in.A]);
                break;
            case Op::LoadGlobal:
                new (sp++) Value(globals[in.A]);
                break;
            case Op::LoadParam:
            {
                // A parameter's slot holds either a value or a reference to the caller's variable.
                // The variable behind a reference may have another type than the parameter, so the
                // copy is converted when F names one.
                const Value& s = slots[in.A];
                if (!s.IsRef())
                {
                    new (sp++) Value(s);
                    break;
                }
                const Value* t = s.Target();
                if (!t) FAIL(ErrSubscript);
                new (sp++) Value(*t);
                if (in.F && sp[-1].GetType() != Type(in.F)) CHECK(CoerceSlot(sp[-1], in.F, -1));
                break;
            }
            case Op::StoreLocal:
            case Op::StoreGlobal:
            {
                Value& v = sp[-1];
                // Converted while still on the operand stack, so a failed conversion leaves the
                // variable with its old value.
                if (in.F) CHECK(CoerceSlot(v, in.F, in.B));
                (in.Code == Op::StoreLocal ? slots : globals)[in.A] = std::move(v);
                --sp;
                break;
            }
            case Op::StoreParam:
            {
                Value& v = sp[-1];
                Value& s = slots[in.A];
                if (in.F) CHECK(CoerceSlot(v, in.F, in.B));
                if (s.IsRef())
                {
                    Value* t = s.Target();
                    if (!t) FAIL(ErrSubscript);
                    // Through a reference two types count: first the parameter's own, then the
                    // declared type of the variable, element or field it leads to. Only when both
                    // conversions and the nesting test have passed is the target changed.
                    const DeclType td = s.TargetDecl();
                    if (td.Base != Type::Empty) CHECK(Coerce(v, td));
                    CHECK(CheckNesting(s, v));
                    *t = std::move(v);
                }
                else
                    s = std::move(v);
                --sp;
                break;
            }
            case Op::AppendLocal:
            case Op::AppendGlobal:
            {
                Value& target = (in.Code == Op::AppendLocal ? slots : globals)[in.A];
                // Serves statements that add to their own variable, such as s = s & a & b. The B
                // parts lie on the stack and are appended to the variable's text directly, which
                // spares building a new string each time in a loop.
                Value* tail = sp - in.B;
                // Every value is text before anything is appended: a failure leaves the
                // variable as it was.
                for (int i = 0; i < in.B; ++i)
                    if (!tail[i].IsString()) CHECK(Coerce(tail[i], DeclType{Type::String, -1}));
                for (int i = 0; i < in.B; ++i)
                {
                    AppendText(target, tail[i].Str());
                    tail[i].Clear();
                }
                sp = tail;
                break;
            }
            case Op::RefLocal:
                // The reference points into the frame's block, so it must not outlive the frame.
                new (sp++) Value(Value::RefTo(&slots[in.A]));
                break;
            case Op::RefGlobal:
                new (sp++) Value(Value::RefTo(&globals[in.A]));
                break;
            case Op::RefElem:
            {
                // The stack holds the reference to the array and above it one index per dimension.
                // An Empty target is an array never dimensioned and counts as a wrong subscript,
                // while any other value is a type mismatch.
                const int n = in.B;
                Value* idx = sp - n;
                Value& r = idx[-1];
                Value* target = r.IsRef() ? r.Target() : nullptr;
                if (!target) FAIL(ErrSubscript);
                if (!target->IsArray()) FAIL(target->IsEmpty() ? ErrSubscript : ErrTypeMismatch);
                ArrayRep* a = target->Array();
                if (size_t(n) != a->Bounds.size()) FAIL(ErrSubscript);
                // The first dimension varies fastest. For bounds 0 To 2 and 1 To 4, element (2, 3)
                // has offsets 2 and 2: 2 * 1 + 2 * 3 = 8. The sums are made in 64 bits, so an
                // extreme index cannot wrap round into the valid range.
                int64_t flat = 0, stride = 1;
                for (int d = 0; d < n; ++d)
                {
                    int32_t i = 0;
                    if (IsWhole(idx[d].GetType()))
                        i = idx[d].Int();
                    else
                        CHECK(ToLong(idx[d], i));
                    const ArrayBound& b = a->Bounds[size_t(d)];
                    const int64_t off = int64_t(i) - b.Lower;
                    if (off < 0 || off >= b.Count) FAIL(ErrSubscript);
                    flat += off * stride;
                    stride *= b.Count;
                }
                Value ref = Value::RefToElement(a, uint32_t(flat));
                for (int d = 0; d < n; ++d)
                    idx[d].Clear();
                sp -= n;
                r = std::move(ref);
                break;
            }
            case Op::RefField:
            case Op::RefFieldNamed:
            {
                Value& r = sp[-1];
                Value* t = r.Target();
                if (!t) FAIL(ErrSubscript);
                if (!t->IsRecord()) FAIL(ErrTypeMismatch);
                RecordRep* rec = t->Record();
                int64_t index = in.A;
                if (in.Code == Op::RefFieldNamed)
                {
                    // The named form is looked up in the record's own definition at run time.
                    // Names are compared exactly, so the constant must be spelled as the
                    // definition has it.
                    index = -1;
                    const std::string& name = prog.Constants[size_t(in.A)].Str();
                    const RecordDef& def = rec->Def();
                    for (size_t i = 0; i < def.Fields.size(); ++i)
                        if (def.Fields[i].Name == name) index = int64_t(i);
                }
                if (index < 0 || size_t(index) >= rec->Fields.size()) FAIL(ErrNotSupported);
                r = Value::RefToField(rec, uint32_t(index));
                break;
            }
            case Op::LoadRef:
            {
                Value& r = sp[-1];
                const Value* t = r.Target();
                if (!t) FAIL(ErrSubscript);
                // Copied before r is overwritten, because the target is reached through r.
                Value copy(*t);
                r = std::move(copy);
                break;
            }
            case Op::StoreRef:
            {
                Value& r = sp[-2];
                Value& v = sp[-1];
                // As with StoreParam, all conversions and tests are done before the target
                // changes, so a failure leaves it as it was.
                if (in.F) CHECK(CoerceSlot(v, in.F, in.B));
                Value* t = r.Target();
                if (!t) FAIL(ErrSubscript);
                const DeclType td = r.TargetDecl();
                if (td.Base != Type::Empty) CHECK(Coerce(v, td));
                CHECK(CheckNesting(r, v));
                *t = std::move(v);
                sp[-1].Clear();
                sp[-2].Clear();
                sp -= 2;
                break;
            }
            case Op::Coerce:
                CHECK(CoerceSlot(sp[-1], in.F, in.A));
                break;

            // Operators, with the whole-number and Double cases done here.
            case Op::Add:
            case Op::Sub:
            case Op::Mul:
            {
                Value& a = sp[-2];
                Value& b = sp[-1];
                const Type ta = a.GetType(), tb = b.GetType();
                if (IsWhole(ta) && IsWhole(tb))
                {
                    // Computed in 64 bits, where neither sum nor product of two 32-bit numbers can
                    // overflow. A result outside the type falls through to Binary: 200 * 200 of
                    // two Integers is 40000, above 32767, so the short path does not take it.
                    const int64_t x = a.Int(), y = b.Int();
                    const int64_t r = in.Code == Op::Add ? x + y : (in.Code == Op::Sub ? x - y : x * y);
                    const bool isLong = ta == Type::Long || tb == Type::Long;
                    if (isLong ? (r >= INT32_MIN && r <= INT32_MAX) : (r >= -32768 && r <= 32767))
                    {
                        a.SetWhole(isLong ? Type::Long : Type::Integer, int32_t(r));
                        b.Clear();
                        --sp;
                        break;
                    }
                }
                else if (ta == Type::Double && tb == Type::Double)
                {
                    const double x = a.Dbl(), y = b.Dbl();
                    const double r = in.Code == Op::Add ? x + y : (in.Code == Op::Sub ? x - y : x * y);
                    // An infinite or undefined result also goes on to Binary, which settles the
                    // outcome.
                    if (std::isfinite(r))
                    {
                        a.SetDbl(r);
                        b.Clear();
                        --sp;
                        break;
                    }
                }
                Value out;
                const BinaryOp op = BinaryOpOf(in.Code);
                CHECK(Binary(op, a, b, out, in.F));
                a = std::move(out);
                b.Clear();
                --sp;
                break;
            }
            case Op::IntDiv:
            case Op::Mod:
            {
                Value& a = sp[-2];
                Value& b = sp[-1];
                const Type ta = a.GetType(), tb = b.GetType();
                if (IsWhole(ta) && IsWhole(tb) && b.Int() != 0 && b.Int() != -1)
                {
                    const int32_t r = in.Code == Op::Mod ? a.Int() % b.Int() : a.Int() / b.Int();
                    a.SetWhole(ta == Type::Long || tb == Type::Long ? Type::Long : Type::Integer, r);
                    b.Clear();
                    --sp;
                    break;
                }
                Value out;
                CHECK(Binary(BinaryOpOf(in.Code), a, b, out, in.F));
                a = std::move(out);
                b.Clear();
                --sp;
                break;
            }
            case Op::Eq:
            case Op::Ne:
            case Op::Lt:
            case Op::Le:
            case Op::Gt:
            case Op::Ge:
            {
                Value& a = sp[-2];
                Value& b = sp[-1];
                int cmp = 0;
                const Type ta = a.GetType(), tb = b.GetType();
                if (IsWhole(ta) && IsWhole(tb))
                    cmp = a.Int() < b.Int() ? -1 : (a.Int() > b.Int() ? 1 : 0);
                else if (ta == Type::Double && tb == Type::Double)
                    cmp = a.Dbl() < b.Dbl() ? -1 : (a.Dbl() > b.Dbl() ? 1 : 0);
                else if (ta == Type::Null || tb == Type::Null)
                {
                    // A comparison with Null is neither true nor false: Null.
                    a = Value::Null();
                    b.Clear();
                    --sp;
                    break;
                }
                else
                    CHECK(Compare(a, b, cmp));
                const bool r = ComparisonHolds(BinaryOpOf(in.Code), cmp);
                // True is stored as -1, all bits set, and False as 0.
                a.SetWhole(Type::Boolean, r ? -1 : 0);
                b.Clear();
                --sp;
                break;
            }
            case Op::Div:
            case Op::Like:
            case Op::Pow:
            case Op::Concat:
            case Op::And:
            case Op::Or:
            case Op::Xor:
            case Op::Eqv:
            case Op::Imp:
            {
                const BinaryOp op = BinaryOpOf(in.Code);
                Value& a = sp[-2];
                Value& b = sp[-1];
                // Only a text held by no one else may be grown, or another variable sharing it
                // would change too. In a & b & c the first result is such a temporary, so the
                // second step copies only c.
                if (op == BinaryOp::Concat && a.IsString() && b.IsString() && a.StrRep()->Refs == 1)
                    AppendText(a, b.Str()); // a temporary: grow it in place
                else if (op == BinaryOp::Concat && in.B == PrintItemMark && b.IsNull())
                {
                    // Print writes a Null item as the word.
                    AppendText(a, "Null");
                }
                else
                {
                    Value out;
                    CHECK(Binary(op, a, b, out, in.F));
                    a = std::move(out);
                }
                b.Clear();
                --sp;
                break;
            }
            case Op::Neg:
            case Op::Not:
            {
                Value out;
                CHECK(Unary(in.Code == Op::Neg ? UnaryOp::Neg : UnaryOp::Not, sp[-1], out, in.F));
                sp[-1] = std::move(out);
                break;
            }
            case Op::Jump:
                pc = uint32_t(in.A);
                break;
            case Op::JumpFalse:
            case Op::JumpTrue:
            {
                // One body serves both jumps: it is taken when the condition equals the one the
                // instruction names. A Null condition leaves t False, so JumpFalse jumps on it and
                // JumpTrue does not.
                Value& c = sp[-1];
                bool t = false;
                if (c.GetType() == Type::Boolean)
                    t = c.Int() != 0;
                else if (!c.IsNull()) // a Null condition counts as False
                    CHECK(ToBool(c, t));
                c.Clear();
                --sp;
                if (t == (in.Code == Op::JumpTrue)) pc = uint32_t(in.A);
                break;
            }
            case Op::ForInit:
            case Op::ForNext:
            {
                // The instruction after this one is not run but holds data: A is the slot of the
                // limit, with the step in the slot after it, and B the counter's declared type.
                // Every way on must therefore skip it, which is what pc + 1 does below.
                const Instr data = code[pc];
                Value* var = nullptr;
                switch (VarScope(in.F))
                {
                case VarScope::Local:
                    var = &slots[in.B];
                    break;
                case VarScope::Global:
                    var = &globals[in.B];
                    break;
                case VarScope::Param:
                    var = slots[in.B].IsRef() ? slots[in.B].Target() : &slots[in.B];
                    break;
                }
                if (!var) FAIL(ErrSubscript);
                Value& limit = slots[data.A];
                Value& step = slots[data.A + 1];
                // The step is Empty when the loop's start was never run, as after a jump into the
                // loop's body.
                if (step.IsEmpty()) FAIL(ErrForNotInitialised);
                const Type declared = Type(data.B);
                bool whole = IsWhole(var->GetType()) && IsWhole(step.GetType()) && IsWhole(limit.GetType());
                if (in.Code == Op::ForNext)
                {
                    bool done = false;
                    if (whole)
                    {
                        // Added in 64 bits to see whether the sum still fits. A counter declared
                        // Integer at 32767 with step 1 reaches 32768 and fails with ErrOverflow;
                        // an undeclared one goes on to Binary, which is told that no type is
                        // declared.
                        const int64_t r = int64_t(var->Int()) + step.Int();
                        const Type t = var->GetType() == Type::Long || step.GetType() == Type::Long
                                           ? Type::Long
                                           : Type::Integer;
                        const bool fits = t == Type::Long ? (r >= INT32_MIN && r <= INT32_MAX)
                                                          : (r >= -32768 && r <= 32767);
                        if (fits && (declared == Type::Empty || declared == t || declared == Type::Long))
                        {
                            var->SetWhole(declared == Type::Empty ? t : declared, int32_t(r));
                            done = true;
                        }
                        else if (!fits && declared != Type::Empty)
                            FAIL(ErrOverflow);
                    }
                    if (!done)
                    {
                        Value out;
                        CHECK(Binary(BinaryOp::Add, *var, step, out, declared == Type::Empty));
                        if (declared != Type::Empty) CHECK(Coerce(out, DeclType{declared, -1}));
                        *var = std::move(out);
                        // Asked again, because the addition may have changed the counter's type.
                        whole =
                            IsWhole(var->GetType()) && IsWhole(step.GetType()) && IsWhole(limit.GetType());
                    }
                }
                bool go = false;
                if (whole)
                    go = step.Int() >= 0 ? var->Int() <= limit.Int() : var->Int() >= limit.Int();
                else
                {
                    int cmp = 0;
                    double s = 0;
                    CHECK(Compare(*var, limit, cmp));
                    CHECK(ToDouble(step, s));
                    go = s >= 0 ? cmp <= 0 : cmp >= 0;
                }
                // A is the way out of the loop for ForInit and the start of its body for ForNext.
                // Both fall through past the data instruction in the other case.
                if (in.Code == Op::ForInit)
                    pc = go ? pc + 1 : uint32_t(in.A);
                else
                    pc = go ? uint32_t(in.A) : pc + 1;
                break;
            }
            case Op::Call:
            {
                // Recursion costs arena memory and no native stack, so this limit is what ends an
                // endless one.
                if (m_Frames.size() >= MaxFrames) FAIL(ErrOutOfStack);
                const int argc = in.B;
                Value* args = sp - argc;
                fr->Pc = pc;
                // The arguments move into the new frame, so the caller's stack ends below them
                // when it goes on. If no frame could be made, the fail path sets Sp back above
                // them and they are cleared with the rest.
                fr->Sp = args;
                PushFrame(in.A, in.F != 0, args, argc);
                RELOAD();
                break;
            }
            case Op::Return:
            {
                const bool want = fr->WantResult;
                const bool handled = fr->InHandler;
                Value result;
                // Taken out before PopFrame, which clears slot 0 with the whole block.
                if (want) result = std::move(slots[0]);
                fr->Sp = sp;
                PopFrame();
                // A procedure that ends while in its handler has dealt with the error, so Err is
                // reset for the caller.
                if (handled) ClearErr();
                if (m_Frames.empty())
                {
                    status = StatusOk;
                    return true;
                }
                RELOAD();
                if (want) new (sp++) Value(std::move(result));
                break;
            }
            case Op::CallHost:
            case Op::CallExt:
            case Op::CallLib:
            {
                const int argc = in.B;
                Value* args = sp - argc;
                Value out;
                // Saved because host code runs now and the frame has to be up to date. The
                // arguments stay on the stack during the call and are cleared after it; on failure
                // HandleError removes them.
                SAVE();
                const std::span<Value> span(args, size_t(argc));
                int e = 0;
                if (in.Code == Op::CallHost)
                    e = CallHost(prog.Hosts[size_t(in.A)], span, out);
                else if (in.Code == Op::CallExt)
                    e = CallExternal(*prog.Externals[size_t(in.A)], span, out);
                else
                    e = CallLibrary(Builtin(in.A), span, out);
                if (e) FAIL(e);
                for (int i = 0; i < argc; ++i)
                    args[i].Clear();
                sp = args;
                // F is 0 when the statement has no use for the result, and it is then dropped.
                if (in.F) new (sp++) Value(std::move(out));
                break;
            }
            case Op::End:
                // Ends the whole run at whatever depth; Enter drops the frames left behind.
                status = StatusOk;
                return true;
            case Op::Break:
            {
                SAVE();
                // pc has moved past this instruction, so pc - 1 gives its own line. Going on
                // starts after it.
                const int32_t r = Pause(LineAt(*fr, pc - 1));
                if (r != 0)
                {
                    status = r;
                    return true;
                }
                break;
            }
            case Op::OnError:
                // The mode belongs to the frame, so it ends with the procedure. Setting it also
                // clears Err.
                fr->Mode = OnErrorKind(in.F);
                fr->Handler = uint32_t(in.A);
                ClearErr();
                break;
            case Op::Resume:
                // Resume makes sense only while a handler is at work. Leaving the handler lets it
                // catch the next error again.
                if (!fr->InHandler) FAIL(ErrResumeWithoutError);
                fr->InHandler = false;
                ClearErr();
                pc = ResumeKind(in.F) == ResumeKind::Same   ? fr->ResumePc
                     : ResumeKind(in.F) == ResumeKind::Next ? fr->ResumeNextPc
                                                            : uint32_t(in.A);
                break;
            case Op::Print:
            {
                std::string text;
                if (sp[-1].IsNull())
                    text = "Null";
                else
                    CHECK(ToText(sp[-1], text));
                (--sp)->Clear();
                // Bit 0 of F ends the line, bit 1 sends it to the debug output. The operand is
                // popped first, as PrintText can throw.
                PrintText(text, (in.F & 1) != 0, (in.F & 2) ? MessageDebug : MessagePrint);
                break;
            }
            case Op::GoSub:
                // Return addresses are kept per frame, so a Return cannot leave the procedure. The
                // limit ends a GoSub that keeps calling itself.
                if (fr->GoSubs.size() >= MaxFrames) FAIL(ErrOutOfStack);
                fr->GoSubs.push_back(pc);
                pc = uint32_t(in.A);
                break;
            case Op::GoSubReturn:
                if (fr->GoSubs.empty()) FAIL(ErrReturnWithoutGoSub);
                pc = fr->GoSubs.back();
                fr->GoSubs.pop_back();
                break;
            case Op::FileInput:
            {
                Value field;
                CHECK(InputField(sp[-1], field));
                sp[-1] = std::move(field);
                break;
            }
            case Op::FileOpen:
                // The stack holds the path, the file number and the record length, which is Empty
                // when not given.
                CHECK(OpenFile(sp[-3], sp[-2], sp[-1], FileMode(in.F), uint8_t(in.A)));
                sp[-1].Clear();
                sp[-2].Clear();
                sp[-3].Clear();
                sp -= 3;
                break;
            case Op::FileClose:
            {
                const int n = in.B;
                // With n of 0 the span is empty and every open file is closed.
                CHECK(CloseFiles(std::span<Value>(sp - n, size_t(n))));
                for (int i = 1; i <= n; ++i)
                    sp[-i].Clear();
                sp -= n;
                break;
            }
            case Op::FilePrint:
                CHECK(PrintFile(sp[-2], sp[-1], in.F != 0));
                sp[-1].Clear();
                sp[-2].Clear();
                sp -= 2;
                break;
            case Op::FileGet:
                CHECK(GetFromFile(sp[-2], sp[-1], sp[-3], DeclOfStore(in)));
                sp[-1].Clear();
                sp[-2].Clear();
                sp[-3].Clear();
                sp -= 3;
                break;
            case Op::FilePut:
            {
                const Value& v = sp[-1];
                // With A set, the operand is a reference and its target is what gets written;
                // otherwise the operand is itself the value.
                const Value* value = in.A ? v.Target() : &v;
                if (!value) FAIL(ErrSubscript);
                // A Ref to an element or field knows its declared type; one to a
                // variable gets it from the instruction.
                DeclType declared = in.A ? v.TargetDecl() : DeclType{};
                if (in.A && v.GetRefKind() == RefKind::Slot) declared = DeclOfStore(in);
                CHECK(PutToFile(sp[-3], sp[-2], *value, declared, in.A != 0));
                sp[-1].Clear();
                sp[-2].Clear();
                sp[-3].Clear();
                sp -= 3;
                break;
            }
            case Op::FileSeek:
                CHECK(SeekFile(sp[-2], sp[-1]));
                sp[-1].Clear();
                sp[-2].Clear();
                sp -= 2;
                break;
            case Op::FileLineInput:
            {
                Value line;
                CHECK(LineInput(sp[-1], line));
                sp[-1] = std::move(line);
                break;
            }
            case Op::ReDim:
            {
                const int n = in.B;
                Value* b = sp - 2 * n;
                Value& r = b[-1];
                Value* t = r.Target();
                if (!t) FAIL(ErrSubscript);
                // The stack holds the reference and above it a lower and an upper bound for each
                // dimension. 1 To 5 counts 5; 0 To -1 counts 0 and is refused. The count is made
                // in 64 bits because the distance between two Longs may not fit in one.
                std::vector<ArrayBound> bounds(static_cast<size_t>(n));
                for (int d = 0; d < n; ++d)
                {
                    int32_t lower = 0, upper = 0;
                    CHECK(ToLong(b[2 * d], lower));
                    CHECK(ToLong(b[2 * d + 1], upper));
                    const int64_t count = int64_t(upper) - lower + 1;
                    if (count < 1) FAIL(ErrSubscript);
                    if (count > int64_t(MaxArrayElements)) FAIL(ErrOutOfMemory);
                    bounds[size_t(d)] = {lower, int32_t(count)};
                }
                const ReDimInfo& info = prog.ReDims[size_t(in.A)];
                if (t->IsArray() && t->Array()->Fixed) FAIL(ErrArrayLocked);
                // F asks for the contents to be kept, which needs an array to keep. A variable
                // still Empty is given a new array instead.
                if (t->IsArray() && in.F)
                    CHECK(Redimension(*t->Array(), bounds, true));
                else
                {
                    // A ReDim that names no type keeps the element type the array already has. The
                    // new array is complete before it replaces the old one, so a failure leaves
                    // the old one in place.
                    const DeclType elem = t->IsArray() && !info.ElemGiven && info.Elem.Base == Type::Empty
                                              ? t->Array()->Elem
                                              : info.Elem;
                    Value fresh;
                    CHECK(MakeArray(elem, bounds, prog.Records, false, fresh));
                    *t = std::move(fresh);
                }
                for (Value* p = b - 1; p < sp; ++p)
                    p->Clear();
                sp = b - 1;
                break;
            }
            case Op::Erase:
            {
                Value& r = sp[-1];
                Value* t = r.Target();
                if (!t) FAIL(ErrSubscript);
                if (t->IsArray())
                {
                    ArrayRep* a = t->Array();
                    // A fixed array keeps its bounds and has each element set back to its type's
                    // first value. A dynamic one becomes Empty, so using an element fails until
                    // the next ReDim. Erasing an Empty variable does nothing.
                    if (a->Fixed)
                    {
                        const Value def = DefaultValue(a->Elem, a->Records);
                        for (Value& e : a->Data)
                            e = def;
                    }
                    else
                        t->Clear();
                }
                else if (!t->IsEmpty())
                    FAIL(ErrTypeMismatch);
                (--sp)->Clear();
                break;
            }
            case Op::Bound:
            {
                // Without a second argument the first dimension is meant, as dimensions count from
                // 1. F chooses the upper bound, otherwise the lower one is given.
                int32_t dim = 1;
                if (in.B)
                {
                    CHECK(ToLong(sp[-1], dim));
                    (--sp)->Clear();
                }
                Value& r = sp[-1];
                const Value* t = r.Target();
                if (!t || !t->IsArray()) FAIL(t && !t->IsEmpty() ? ErrTypeMismatch : ErrSubscript);
                const ArrayRep* a = t->Array();
                if (dim < 1 || size_t(dim) > a->Bounds.size()) FAIL(ErrSubscript);
                const ArrayBound& bd = a->Bounds[size_t(dim - 1)];
                r = Value::Long(in.F ? bd.Upper() : bd.Lower);
                break;
            }
            }
        }
    }
    catch (const ScriptError& e)
    {
        // Exceptions thrown below the loop become ordinary error numbers here, so On Error handles
        // them like any other failure and none reaches the host's code.
        err = e.Number;
    }
    catch (const std::bad_alloc&)
    {
        err = ErrOutOfMemory;
    }
    catch (...)
    {
        err = ErrInternal;
    }
fail:
    if (!m_Frames.empty())
    {
        fr = &m_Frames.back();
        // The failing instruction belongs to the statement being run.
        if (fr->Slots == slots)
        {
            fr->Pc = pc > 0 ? pc - 1 : 0;
            fr->Sp = sp;
        }
    }
    return false;

#undef SAVE
#undef FAIL
#undef CHECK
#undef RELOAD
}

// ---------------------------------------------------------------------------
// Module
// ---------------------------------------------------------------------------
Module::Module(std::string name) : m_Machine(std::make_unique<Machine>(std::move(name))) {}
// A stop is requested but not waited for, so a run on another thread must have returned before the
// Module is destroyed.
Module::~Module()
{
    Stop();
}

const std::string& Module::Name() const
{
    return m_Machine->Name;
}

int32_t Module::SetOptions(int32_t, int32_t)
{
    return StatusOk;
}

int32_t Module::SetHostName(std::string name)
{
    m_Machine->HostName = std::move(name);
    return StatusOk;
}

// Only the address is kept. The object stays the host's and must live as long as the module may
// compile or call it.
int32_t Module::AddObject(HostObject& object)
{
    m_Machine->Objects.push_back(&object);
    return StatusOk;
}

// The text is copied and takes effect with the next Compile. The piece added last is the one that
// breakpoint and pause lines refer to.
int32_t Module::AddCode(std::string_view text)
{
    m_Machine->Pieces.emplace_back(text);
    return StatusOk;
}

int32_t Module::SetMessageCallback(MessageCallback callback)
{
    m_Machine->Message = std::move(callback);
    return StatusOk;
}

int32_t Module::SetResolver(Resolver resolver)
{
    m_Machine->TheResolver = std::move(resolver);
    return StatusOk;
}

void Module::SetDialogHooks(DialogHooks hooks)
{
    m_Machine->Dialogs = std::move(hooks);
}

int32_t Module::Compile()
{
    return m_Machine->Compile();
}

// Starts the module's main code, or goes on with a run that is paused.
int32_t Module::Run()
{
    return m_Machine->Enter(Machine::Action::Run);
}

int32_t Module::RunProcedure(std::string_view name)
{
    return m_Machine->Enter(Machine::Action::RunProc, name);
}

// Like RunProcedure, but pauses at the first statement reached.
int32_t Module::DebugProcedure(std::string_view name)
{
    return m_Machine->Enter(Machine::Action::DebugProc, name);
}

int32_t Module::StepInto()
{
    return m_Machine->Enter(Machine::Action::StepInto);
}

int32_t Module::StepOver()
{
    return m_Machine->Enter(Machine::Action::StepOver);
}

int32_t Module::Continue()
{
    return m_Machine->Enter(Machine::Action::Continue);
}

int32_t Module::Reset()
{
    return m_Machine->Enter(Machine::Action::Reset);
}

// The four Running calls pass true for runningOnly: they act on a run executing now, also one
// waiting in a pause, and answer with an error when there is none. The plain forms may start or
// take up a run themselves.
int32_t Module::ContinueRunning()
{
    return m_Machine->Enter(Machine::Action::Continue, {}, true);
}

int32_t Module::StepIntoRunning()
{
    return m_Machine->Enter(Machine::Action::StepInto, {}, true);
}

int32_t Module::StepOverRunning()
{
    return m_Machine->Enter(Machine::Action::StepOver, {}, true);
}

int32_t Module::ResetRunning()
{
    return m_Machine->Enter(Machine::Action::Reset, {}, true);
}

void Module::Stop()
{
    m_Machine->RequestStop();
}

// The string is read when a run starts or goes on and written when it ends or pauses; the script
// works on its own copy in between.
int32_t Module::BindText(std::string_view name, std::string* storage)
{
    return m_Machine->Bind(name, storage, nullptr, nullptr);
}

int32_t Module::BindWideText(std::string_view name, std::u16string* storage)
{
    return m_Machine->Bind(name, nullptr, storage, nullptr);
}

int32_t Module::BindVariant(std::string_view name, Value* storage)
{
    return m_Machine->Bind(name, nullptr, nullptr, storage);
}

int32_t Module::SetBreakpoint(int32_t line, bool on)
{
    return m_Machine->SetBreakpoint(line, on);
}

// Chooses what a pause does: true keeps the running thread inside the call until the host
// continues, false makes the call return StatusPaused.
void Module::SetPauseWaits(bool waits)
{
    m_Machine->PauseWaits = waits;
}

// Called on the script's thread, and only when pauses wait: once with the line, or 0 for a line in
// an earlier piece, and once with -1 when the wait is over.
void Module::SetPauseCallback(std::function<void(int32_t line)> callback)
{
    m_Machine->PauseCallback = std::move(callback);
}

bool Module::IsPaused() const
{
    return m_Machine->IsPaused();
}

int32_t Module::PausedLine() const
{
    return m_Machine->PausedLine();
}

void Module::SetFileFolder(std::string folder, bool confined)
{
    m_Machine->FileFolder = std::move(folder);
    m_Machine->FilesConfined = confined;
}

const ErrorInfo& Module::LastError() const
{
    return m_Machine->LastError();
}

int32_t Module::CloseFiles()
{
    return m_Machine->CloseOpenFiles();
}

// Read at each entry, so a change does not affect a run already executing. 0 lifts the limit.
void Module::SetStatementBudget(uint64_t statements)
{
    m_Machine->BudgetSetting = statements;
}

} // namespace basic
