/*
 * Carries out script calls on G-code, program files, run state, parameters and extents by passing
 * them to the motion engine. A handler that does any work asks EngineOf for the engine and, on
 * null, leaves without setting a result. Arguments are read by position from the call, and answers
 * go back through it. State that other threads may be writing is mostly read through Read, and
 * file names pass through CText. The handlers keep no state here, so what one call leaves for the
 * next, such as the moving flag or the first-call marker, lives in the engine.
 */
#include "scripting/ProgramMethods.h"

#include "engine/MotionEngine.h"
#include "scripting/MethodSupport.h"
#include "scripting/ScriptObject.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace scripting
{
namespace
{
// A text as a C string sees it: a file name ends at its first NUL.
std::string CText(const basic::HostCall& call, size_t i)
{
    // Text that holds a NUL, such as "a.nc", NUL, "x", is cut to "a.nc", so the engine gets the
    // same name whether it is passed as a string or through c_str().
    std::string s = call.Text(i);
    if (const size_t nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
    return s;
}

// A load as the script functions start it: no line fed meanwhile, no loading window.
void LoadForScript(MotionEngine& e, const std::string& file, bool runWhenLoaded)
{
    // The run state and both flags are set before LoadFile so that the load already finds them in
    // place. RunAfterLoad is written for both cases, so a plain load also clears a run request
    // left by an earlier one.
    e.Block.RunState = RunIdle;
    e.Run.RunAfterLoad = runWhenLoaded ? 1 : 0;
    e.SuppressPathDialogOnce = 1;
    e.LoadFile(file);
}

// Reads a field once and atomically, so a value being changed on another thread is not seen half
// written. The order is relaxed: two reads in a row may come from different moments and say
// nothing about other fields. The const_cast is there because atomic_ref is made over a non-const
// object; only a load is done through it.
template <class T> T Read(const T& value)
{
    return std::atomic_ref<T>(const_cast<T&>(value)).load(std::memory_order_relaxed);
}

using detail::AnswerDouble;
using detail::AnswerInt;
} // namespace

// Takes one text and either loads a file or issues the text as a G-code line. The load path
// returns early, so it neither marks motion nor checks for a refused line, and unlike
// LoadFileMethod it leaves the run state and load flags as they are.
void CodeMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    MotionEngine* e = EngineOf(object, method, call);
    if (!e) return;
    const std::string line = call.Text(0);
    // "LOAD:" anywhere makes the rest a file to load, and nothing else happens.
    if (const size_t at = line.find("LOAD:"); at != std::string::npos)
    {
        // Five is the length of "LOAD:". For "G0 X1 LOAD:a.nc" the match is at 6, the name starts
        // at 11 and is "a.nc", and the "G0 X1" in front is dropped. The match is case-sensitive,
        // so "load:a.nc" goes on as a line.
        std::string file = line.substr(at + 5);
        if (const size_t nul = file.find('\0'); nul != std::string::npos) file.resize(nul);
        e->LoadFile(file); // a file that does not load says why on the status line
        return;
    }
    // Recorded into an open teach file, else run now or queued while the engine is busy;
    // refused while the program runs, unless the script is the macro a line of it started.
    // The list shows the line the script's code runs under, unless a program's run owns it.
    if (!e->Teach.Open && !e->RunOwnsListLine()) e->Block.CurrentLine = e->Run.ExecLine;
    // Made before the line is issued, so that RaiseIfRefused below can judge what happened to
    // lines issued during its lifetime.
    const ScriptLines lines(object, *e);
    e->IssueLine(line, e->Run.ExecLine);
    // Set here rather than left to the tick, so that a script asking IsMoving straight after this
    // call does not read a stale 0. It is set before the refusal check, hence also for a line that
    // was refused.
    detail::StoreByte(e->ScriptsMoving, 1);
    lines.RaiseIfRefused(call);
}

// Loads without starting. LoadFile's outcome is not passed on, so the script gets no answer
// telling it whether the load worked.
void LoadFileMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (MotionEngine* e = EngineOf(object, method, call)) LoadForScript(*e, CText(call, 0), false);
}

void LoadRunMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (MotionEngine* e = EngineOf(object, method, call)) LoadForScript(*e, CText(call, 0), true);
}

// The cycle start is handed over as a callback instead of being called here, because the script
// making this call is still running. DoButtonMethod takes the same route for button code 0. The
// lambda copies the engine pointer, so it does not depend on this method's locals.
void RunFileMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    MotionEngine* e = EngineOf(object, method, call);
    if (!e) return;
    StartProgramAfterScript(*e, [e] { e->CycleStart(); });
}

void RunProgramMethod(ScriptObject&, const ScriptMethod&, basic::HostCall&) {}

// An empty name stands for no loaded program, and the script then gets the fixed text instead of
// an empty string.
void FileNameMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (MotionEngine* e = EngineOf(object, method, call))
        call.SetResult(
            basic::Value::String(e->Job.LoadedFileName.empty() ? "No File Loaded." : e->Job.LoadedFileName));
}

// Any state other than RunIdle answers 0. LoadForScript sets RunIdle itself, so a load started by
// a script also makes this answer 1 until the state changes again.
void IsStoppedMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (MotionEngine* e = EngineOf(object, method, call))
        AnswerInt(call, Read(e->Block.RunState) == RunIdle ? 1 : 0);
}

// The screens get their moment first: at most 1 ms, so that "While IsMoving(): Wend"
// does not spin a core. Then the moving flag the tick keeps: 1 while motion is under way.
void IsMovingMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (MotionEngine* e = EngineOf(object, method, call))
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        AnswerInt(call, detail::LoadByte(e->ScriptsMoving) != 0 ? 1 : 0);
    }
}

// Either flag is enough for 1. They are two separate reads, not one snapshot.
void IsLoadingMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (MotionEngine* e = EngineOf(object, method, call))
        AnswerInt(call, Read(e->SimulationFlag) != 0 || Read(e->ToolPathRegenerating) != 0 ? 1 : 0);
}

void QueueDepthMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (MotionEngine* e = EngineOf(object, method, call)) AnswerInt(call, e->Planner.QueueDepth());
}

// Replaces the whole wait mask with a single bit: 0 gives 1, 3 gives 8, and an earlier wait is not
// kept. A number outside 0 to 63 leaves the mask alone. The shift is done unsigned because bit 63
// would not fit a signed 64-bit one.
void SystemWaitForMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    MotionEngine* e = EngineOf(object, method, call);
    const int bit = call.Int(0);
    if (e && bit >= 0 && bit <= 63) e->Block.ScriptWaitMask = int64_t(uint64_t(1) << bit);
}

// Script parameters count from 1 and the array from 0, so Param1 to Param3 read MacroArgs[0] to
// MacroArgs[2].
void Param1Method(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (MotionEngine* e = EngineOf(object, method, call)) AnswerDouble(call, Read(e->MacroArgs[0]));
}

void Param2Method(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (MotionEngine* e = EngineOf(object, method, call)) AnswerDouble(call, Read(e->MacroArgs[1]));
}

void Param3Method(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (MotionEngine* e = EngineOf(object, method, call)) AnswerDouble(call, Read(e->MacroArgs[2]));
}

// A number outside 0 to LastScriptVariable answers 0.0, which a script cannot tell from a
// parameter that holds zero.
void GetVarMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    MotionEngine* e = EngineOf(object, method, call);
    if (!e) return;
    const int n = call.Int(0);
    AnswerDouble(call, n >= 0 && n <= LastScriptVariable ? e->Setup.Params[n] : 0.0);
}

// Stores the second argument in the parameter named by the first; numbers out of range are ignored
// without an error.
void SetVarMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    MotionEngine* e = EngineOf(object, method, call);
    const int n = call.Int(0);
    if (!e || n < 0 || n > LastScriptVariable) return;
    e->Setup.Params[n] = call.Double(1);
    // A fixture's offset: the table changed, and the fixture in force works from it at once.
    const int fixture = FixtureTable::FixtureOfParameter(n);
    // A negative fixture means the parameter belongs to no fixture, and the plain store was all
    // there was to do. Otherwise the offsets are taken again, but the table is marked changed only
    // for 1 to StoredFixtures, so fixture 0 refreshes the offsets without the mark.
    if (fixture < 0) return;
    if (fixture >= 1 && fixture <= FixtureTable::StoredFixtures) e->FixturesChanged = true;
    e->TakeStoredOffsets();
}

// The exchange reads the old marker and sets it to 1 in one step, so of two scripts calling
// together just one can find it zero. The answer is whether it was already set: False for the call
// that finds zero, True for later ones until something clears it.
void IsFirstMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    MotionEngine* e = EngineOf(object, method, call);
    if (!e) return;
    const double was = e->ScriptKept.FirstMarker.exchange(1.0);
    call.SetResult(basic::Value::Boolean(was != 0.0));
}

void SetTriggerMacroMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (MotionEngine* e = EngineOf(object, method, call)) e->ScriptKept.TriggerMacro = call.Int(0);
}

// The temporary string behind c_str() lives until the engine call returns, so the pointer is good
// for that call and no longer. The engine's own result goes to the script unchanged.
void OpenTeachFileMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (MotionEngine* e = EngineOf(object, method, call))
        AnswerInt(call, e->OpenTeachFile(CText(call, 0).c_str()));
}

void AppendTeachFileMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (MotionEngine* e = EngineOf(object, method, call))
        AnswerInt(call, e->AppendTeachFile(CText(call, 0).c_str()));
}

void OpenSubroutineFileMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (MotionEngine* e = EngineOf(object, method, call))
        AnswerInt(call, e->OpenSubroutineFile(CText(call, 0).c_str()));
}

void OpenSubFileMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (MotionEngine* e = EngineOf(object, method, call)) e->OpenSubroutineFile(CText(call, 0).c_str());
}

void CloseTeachFileMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (MotionEngine* e = EngineOf(object, method, call)) e->CloseTeachFile();
}

void LoadTeachFileMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (MotionEngine* e = EngineOf(object, method, call)) e->LoadTeachFile();
}

void OpenDigFileMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (MotionEngine* e = EngineOf(object, method, call)) e->OpenDigitiseFile();
}

void CloseDigFileMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (MotionEngine* e = EngineOf(object, method, call)) e->CloseDigitiseFile();
}

// The extents are indexed by axis, 0 for X and 1 for Y, in the four handlers from here on.
void MinXMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (MotionEngine* e = EngineOf(object, method, call)) AnswerDouble(call, Read(e->Job.ExtentsMin[0]));
}

void MaxXMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (MotionEngine* e = EngineOf(object, method, call)) AnswerDouble(call, Read(e->Job.ExtentsMax[0]));
}

void MinYMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (MotionEngine* e = EngineOf(object, method, call)) AnswerDouble(call, Read(e->Job.ExtentsMin[1]));
}

void MaxYMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (MotionEngine* e = EngineOf(object, method, call)) AnswerDouble(call, Read(e->Job.ExtentsMax[1]));
}

void SetIJModeMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (MotionEngine* e = EngineOf(object, method, call)) e->Setup.ArcIncremental = call.Int(0);
}

// The answer is the low 16 bits taken as a signed number, while SetIJModeMethod stores the full
// integer. Small modes such as 0, 1 or 2 come back unchanged, but 65537 would come back as 1.
void GetIJModeMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (MotionEngine* e = EngineOf(object, method, call))
        AnswerInt(call, int16_t(Read(e->Setup.ArcIncremental)));
}

// The answer is inverted: a stored 0 gives 1, and any other value gives 0.
void RetractModeMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (MotionEngine* e = EngineOf(object, method, call))
        AnswerInt(call, Read(e->Setup.RetractMode) == 0 ? 1 : 0);
}

void IsDiameterMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    if (MotionEngine* e = EngineOf(object, method, call))
        AnswerInt(call, Read(e->Setup.DiameterMode) != 0 ? 1 : 0);
}

// The formula text is the first argument and the axis the second. Axes outside 0 to 5 are ignored,
// which keeps the index within the six this method allows.
void SetFormulaMethod(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    MotionEngine* e = EngineOf(object, method, call);
    const int axis = call.Int(1);
    if (e && axis >= 0 && axis <= 5) e->Planning.AxisFormula[axis] = CText(call, 0);
}

} // namespace scripting
