/*
 * Holds the table of functions a script can call and the two ways to look one up. Each row joins a
 * name and a dispatch id to the result and argument types, the guard setting, the thread to run on
 * and the handler that does the work. A lookup by name ignores case and goes through a sorted
 * index built on first use; a lookup by id computes the row's position directly, which ties the
 * order of the rows to their ids. Both give a pointer to the same constant row, and a handler is
 * passed that row along with the script object and the call.
 */
#include "scripting/ScriptMethods.h"

#include "scripting/MotionMethods.h"
#include "scripting/ScriptObject.h"
#include "scripting/ProgramMethods.h"
#include "scripting/ScreenMethods.h"
#include "scripting/ScriptParams.h"
#include "scripting/ScriptSerialMethods.h"
#include "scripting/UtilityMethods.h"
#include "scripting/SignalMethods.h"
#include "scripting/ToolMethods.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

namespace scripting
{

namespace
{

using T = basic::HostType;

// Argument lists, named by their types: S short, U unsigned short, B bool, D double,
// T text; UB is (unsigned short, byte).
constexpr T ParamsB[] = {T::Bool};
constexpr T ParamsD[] = {T::Double};
// The order within a list is the order of the script's arguments: nFmt, with DS, takes its number
// first and its short second, while SetVar, with SD, takes them the other way round. Rows receive
// spans of these arrays, not copies, which works because the arrays have static storage and last
// as long as the table. A function without arguments passes {} instead, an empty span.
constexpr T ParamsD6[] = {T::Double, T::Double, T::Double, T::Double, T::Double, T::Double};
constexpr T ParamsDS[] = {T::Double, T::Short};
constexpr T ParamsS[] = {T::Short};
constexpr T ParamsSD[] = {T::Short, T::Double};
constexpr T ParamsSS[] = {T::Short, T::Short};
constexpr T ParamsSSD[] = {T::Short, T::Short, T::Double};
constexpr T ParamsSSS[] = {T::Short, T::Short, T::Short};
constexpr T ParamsSSST[] = {T::Short, T::Short, T::Short, T::Text};
constexpr T ParamsSST[] = {T::Short, T::Short, T::Text};
constexpr T ParamsST[] = {T::Short, T::Text};
constexpr T ParamsT[] = {T::Text};
constexpr T ParamsTD[] = {T::Text, T::Double};
constexpr T ParamsTS[] = {T::Text, T::Short};
constexpr T ParamsU[] = {T::UShort};
// The port functions differ here: GetPortByte takes the unsigned short alone, PutPortByte takes it
// together with the byte.
constexpr T ParamsUB[] = {T::UShort, T::Byte};

// The base form of a row, which fills in every setting. Being constexpr, it lets the whole table
// be built at compile time, so no row depends on the order in which static objects are set up at
// start.
constexpr ScriptMethod Row(std::string_view name, int32_t id, T result, std::span<const T> params,
                           bool guarded, int8_t guardAnswer = 0)
{
    ScriptMethod m;
    // The values are given by position: name, id, result type, argument types. The name and the
    // argument list arrive as views, so a new row should pass a string literal and one of the
    // static arrays above, not a temporary.
    m.Signature = basic::HostMethod{name, id, result, params};
    m.Guarded = guarded;
    m.GuardAnswer = guardAnswer;
    m.Thread = RunsOn::ScriptThread;
    // Thread and handler start with defaults, so a row made by this overload alone still has a
    // handler that can be called. The overload below replaces both.
    m.Handler = &RecordCall;
    return m;
}

// A row with its handler, run on the thread it names.
constexpr ScriptMethod Row(std::string_view name, int32_t id, T result, std::span<const T> params,
                           RunsOn thread, ScriptHandler handler)
{
    // The bool in fifth place selects the overload above, so this is not a call to itself. The row
    // starts unguarded with a guard answer of 0; wrapping it in Guard is what changes that.
    ScriptMethod m = Row(name, id, result, params, false);
    m.Thread = thread;
    // Several rows may name the same handler. TurningValueMethod serves tXStart, tZStart and
    // others, and ModbusFillMethod serves the four FillFrom rows; the row passed as the handler's
    // second argument is what tells them apart.
    m.Handler = handler;
    return m;
}

// A row whose method the script guard covers, with the answer it gives then.
constexpr ScriptMethod Guard(ScriptMethod m, int8_t guardAnswer = 0)
{
    // The row comes in by value, so this changes a copy and returns it, which lets the call wrap a
    // Row inside the table's initializer. Name, id, types, thread and handler pass through
    // untouched. For PutPortByte, Guard(Row(...), 1) turns Guarded false and GuardAnswer 0 into
    // true and 1; the other guarded rows leave the answer at its default of 0.
    m.Guarded = true;
    m.GuardAnswer = guardAnswer;
    return m;
}

// Every method, in dispatch-id order. Types, guards and handlers are the methods'
// own; a method whose handler is RecordCall has no handler of its own yet.
constexpr std::array<ScriptMethod, 178> Methods = {
    Row("StraightFeed", 1, T::None, ParamsD6, RunsOn::UiThread, &StraightFeedMethod),
    Row("HelpAbout", 2, T::None, {}, RunsOn::UiThread, &HelpAboutMethod),
    Row("GetSafeZ", 3, T::Double, {}, RunsOn::UiThread, &GetSafeZMethod),
    Row("SetSafeZ", 4, T::None, ParamsD, RunsOn::UiThread, &SetSafeZMethod),
    Row("SetCurrentTool", 5, T::None, ParamsS, RunsOn::UiThread, &SetCurrentToolMethod),
    Row("GetSelectedTool", 6, T::Short, {}, RunsOn::UiThread, &GetSelectedToolMethod),
    Row("GetToolChangeStart", 7, T::Double, ParamsS, RunsOn::UiThread, &GetToolChangeStartMethod),
    Row("StraightTraverse", 8, T::None, ParamsD6, RunsOn::UiThread, &StraightTraverseMethod),
    Row("ToolLengthOffset", 9, T::Double, {}, RunsOn::UiThread, &ToolLengthOffsetMethod),
    Row("CommandedFeed", 10, T::Double, {}, RunsOn::UiThread, &CommandedFeedMethod),
    Row("SetFeedRate", 11, T::None, ParamsD, RunsOn::UiThread, &SetFeedRateMethod),
    Guard(Row("ActivateSignal", 12, T::None, ParamsS, RunsOn::ScriptThread, &ActivateSignalMethod)),
    Row("IsActive", 13, T::Bool, ParamsS, RunsOn::ScriptThread, &IsActiveMethod),
    Row("DeActivateSignal", 14, T::None, ParamsS, RunsOn::ScriptThread, &DeActivateSignalMethod),
    Guard(Row("SystemWaitFor", 15, T::None, ParamsS, RunsOn::UiThread, &SystemWaitForMethod)),
    Row("Param1", 16, T::Double, {}, RunsOn::ScriptThread, &Param1Method),
    Row("Param2", 17, T::Double, {}, RunsOn::ScriptThread, &Param2Method),
    Row("Param3", 18, T::Double, {}, RunsOn::ScriptThread, &Param3Method),
    Row("VerifyAxis", 19, T::None, ParamsB, RunsOn::UiThread, &VerifyAxisMethod),
    Row("GetVar", 20, T::Double, ParamsS, RunsOn::UiThread, &GetVarMethod),
    Row("SetVar", 21, T::None, ParamsSD, RunsOn::UiThread, &SetVarMethod),
    Guard(Row("Question", 22, T::Double, ParamsT, RunsOn::UiThread, &QuestionMethod)),
    Row("QueueDepth", 23, T::Short, {}, RunsOn::UiThread, &QueueDepthMethod),
    Guard(Row("OpenDigFile", 24, T::None, {}, RunsOn::UiThread, &OpenDigFileMethod)),
    Guard(Row("CloseDigFile", 25, T::None, {}, RunsOn::UiThread, &CloseDigFileMethod)),
    Guard(Row("THCOn", 26, T::None, {}, RunsOn::UiThread, &THCOnMethod)),
    Guard(Row("THCOff", 27, T::None, {}, RunsOn::UiThread, &THCOffMethod)),
    Row("Code", CodeMethodId, T::None, ParamsT, RunsOn::UiThread, &CodeMethod),
    Row("GetScale", 29, T::Double, ParamsS, RunsOn::UiThread, &GetScaleMethod),
    Row("SetScale", 30, T::None, ParamsSD, RunsOn::UiThread, &SetScaleMethod),
    Guard(Row("SendSerial", 31, T::None, ParamsT, RunsOn::ScriptThread, &SendSerialMethod)),
    Guard(Row("GetPortByte", 32, T::Byte, ParamsU, RunsOn::ScriptThread, &GetPortByteMethod)),
    Guard(Row("PutPortByte", 33, T::Short, ParamsUB, RunsOn::ScriptThread, &PutPortByteMethod), 1),
    Row("IsMoving", 34, T::UShort, {}, RunsOn::ScriptThread, &IsMovingMethod),
    Guard(Row("ResetTHC", 35, T::None, {}, RunsOn::UiThread, &ZeroTHCMethod)),
    Row("GetParam", 36, T::Double, ParamsT, RunsOn::UiThread, &GetParamMethod),
    Row("SetParam", 37, T::None, ParamsTD, RunsOn::UiThread, &SetParamMethod),
    Row("GetCurrentTool", 39, T::Short, {}, RunsOn::UiThread, &GetCurrentToolMethod),
    Row("DoOEMButton", 40, T::None, ParamsS, RunsOn::UiThread, &DoOEMButtonMethod),
    Guard(Row("LoadRun", 41, T::None, ParamsT, RunsOn::UiThread, &LoadRunMethod)),
    Row("DoButton", 42, T::None, ParamsS, RunsOn::UiThread, &DoButtonMethod),
    Row("GetLED", 43, T::Bool, ParamsS, RunsOn::UiThread, &GetLEDMethod),
    Row("GetOEMLed", 44, T::Bool, ParamsS, RunsOn::UiThread, &GetOEMLedMethod),
    Row("GetOEMDRO", 45, T::Double, ParamsS, RunsOn::UiThread, &GetOEMDROMethod),
    Row("GetDRO", 46, T::Double, ParamsS, RunsOn::UiThread, &GetDROMethod),
    Row("SetDRO", 47, T::None, ParamsSD, RunsOn::UiThread, &SetDROMethod),
    Row("SetOEMDRO", 48, T::None, ParamsSD, RunsOn::UiThread, &SetOEMDROMethod),
    Guard(Row("GetCoord", 49, T::None, ParamsT, RunsOn::UiThread, &GetCoordMethod)),
    Row("GetXCoor", 50, T::Double, {}, RunsOn::ScriptThread, &GetXCoorMethod),
    Row("GetYCoor", 51, T::Double, {}, RunsOn::ScriptThread, &GetYCoorMethod),
    Row("GetZCoor", 52, T::Double, {}, RunsOn::ScriptThread, &GetZCoorMethod),
    Row("GetACoor", 53, T::Double, {}, RunsOn::ScriptThread, &GetACoorMethod),
    Row("IsFirst", 54, T::Bool, {}, RunsOn::ScriptThread, &IsFirstMethod),
    Row("SetDeraZero", 55, T::None, ParamsS, RunsOn::UiThread, &SetDeraZeroMethod),
    Row("RunFile", 56, T::None, {}, RunsOn::UiThread, &RunFileMethod),
    Row("SetUserDRO", 57, T::None, ParamsSD, RunsOn::UiThread, &SetUserDROMethod),
    Row("SetUserLED", 58, T::None, ParamsSS, RunsOn::UiThread, &SetUserLEDMethod),
    Row("GetUserDRO", 59, T::Double, ParamsS, RunsOn::ScriptThread, &GetUserDROMethod),
    Row("GetUserLED", 60, T::Short, ParamsS, RunsOn::ScriptThread, &GetUserLEDMethod),
    Row("tXStart", 61, T::Double, {}, RunsOn::UiThread, &TurningValueMethod),
    Row("tZStart", 62, T::Double, {}, RunsOn::UiThread, &TurningValueMethod),
    Row("tEndX", 63, T::Double, {}, RunsOn::UiThread, &TurningValueMethod),
    Row("tEndZ", 64, T::Double, {}, RunsOn::UiThread, &TurningValueMethod),
    Row("tClearX", 65, T::Double, {}, RunsOn::UiThread, &TurningValueMethod),
    Row("tLead", 66, T::Double, {}, RunsOn::UiThread, &TurningValueMethod),
    Row("tSpring", 67, T::Short, {}, RunsOn::UiThread, &TurningValueMethod),
    Row("tFirstPass", 68, T::Double, {}, RunsOn::UiThread, &TurningValueMethod),
    Row("tChamfer", 69, T::Double, {}, RunsOn::UiThread, &TurningValueMethod),
    Row("tTaper", 70, T::Double, {}, RunsOn::UiThread, &TurningValueMethod),
    Row("tInFeed", 71, T::Double, {}, RunsOn::UiThread, &TurningValueMethod),
    Row("tDepthLastPass", 72, T::Double, {}, RunsOn::UiThread, &TurningValueMethod),
    Row("IsLoading", 73, T::Short, {}, RunsOn::ScriptThread, &IsLoadingMethod),
    Row("GetABSPosition", 74, T::Double, ParamsS, RunsOn::UiThread, &GetABSPositionMethod),
    Row("GetRPM", 75, T::Double, {}, RunsOn::UiThread, &GetRPMMethod),
    Guard(Row("DoSpinCW", 76, T::None, {}, RunsOn::UiThread, &DoSpinCWMethod)),
    Guard(Row("DoSpinCCW", 77, T::None, {}, RunsOn::UiThread, &DoSpinCCWMethod)),
    Guard(Row("DoSpinStop", 78, T::None, {}, RunsOn::UiThread, &DoSpinStopMethod)),
    Row("SetSpinSpeed", 79, T::None, ParamsD, RunsOn::UiThread, &SetSpinSpeedMethod),
    Row("InFeeds", 80, T::Double, ParamsS, RunsOn::UiThread, &TurningTableMethod),
    Row("ThreadDepth", 81, T::Double, ParamsS, RunsOn::UiThread, &TurningTableMethod),
    Row("tTapers", 82, T::Double, ParamsS, RunsOn::UiThread, &TurningTableMethod),
    Row("SetTicker", 83, T::None, ParamsST, RunsOn::ScriptThread, &SetTickerMethod),
    Row("SetUserLabel", 84, T::None, ParamsST, RunsOn::ScriptThread, &SetUserLabelMethod),
    Row("RefCombination", 85, T::None, ParamsS, RunsOn::UiThread, &RefCombinationMethod),
    Row("IsSuchSignal", 86, T::Short, ParamsS, RunsOn::ScriptThread, &IsSuchSignalMethod),
    Row("OpenTeachFile", 87, T::Short, ParamsT, RunsOn::UiThread, &OpenTeachFileMethod),
    Row("CloseTeachFile", 88, T::None, {}, RunsOn::UiThread, &CloseTeachFileMethod),
    Row("SetButtonText", 89, T::None, ParamsT, RunsOn::UiThread, &SetButtonTextMethod),
    Row("LoadStandardLayout", 90, T::None, {}, RunsOn::UiThread, &LoadStandardLayoutMethod),
    Row("LoadTeachFile", 91, T::None, {}, RunsOn::UiThread, &LoadTeachFileMethod),
    Row("IsOutputActive", 92, T::Bool, ParamsS, RunsOn::ScriptThread, &IsOutputActiveMethod),
    Row("SingleVerify", 93, T::None, ParamsS, RunsOn::UiThread, &SingleVerifyMethod),
    Row("GetPage", 94, T::Short, {}, RunsOn::UiThread, &GetPageMethod),
    Row("SetPage", 95, T::None, ParamsS, RunsOn::UiThread, &SetPageMethod),
    Row("ToggleScreens", 96, T::None, {}, RunsOn::UiThread, &ToggleScreensMethod),
    Row("PlayWave", 97, T::None, ParamsT, RunsOn::ScriptThread, &PlayWaveMethod),
    Row("Speak", 98, T::None, ParamsT, RunsOn::ScriptThread, &SpeakMethod),
    Row("Message", 99, T::None, ParamsT, RunsOn::ScriptThread, &MessageMethod),
    Row("IsStopped", 100, T::Short, {}, RunsOn::ScriptThread, &IsStoppedMethod),
    Row("SaveWizard", 101, T::None, {}, RunsOn::ScriptThread, &SaveWizardMethod),
    Row("SingleVerifyReport", 102, T::None, ParamsS, RunsOn::UiThread, &SingleVerifyReportMethod),
    Row("SetIJMode", 103, T::None, ParamsS, RunsOn::UiThread, &SetIJModeMethod),
    Row("GetIJMode", 104, T::Short, {}, RunsOn::ScriptThread, &GetIJModeMethod),
    Row("GetMinPass", 105, T::Double, {}, RunsOn::UiThread, &TurningValueMethod),
    Row("AppendTeachFile", 106, T::Short, ParamsT, RunsOn::UiThread, &AppendTeachFileMethod),
    Row("Random", 107, T::Double, {}, RunsOn::ScriptThread, &RandomMethod),
    Row("IsDiameter", 108, T::Short, {}, RunsOn::ScriptThread, &IsDiameterMethod),
    Row("ModGetInputWord", 109, T::Short, ParamsS, RunsOn::ScriptThread, &ModGetInputWordMethod),
    Row("FillFromCoil", 110, T::Short, ParamsSSS, RunsOn::ScriptThread, &ModbusFillMethod),
    Row("FillFromStatus", 111, T::Short, ParamsSSS, RunsOn::ScriptThread, &ModbusFillMethod),
    Row("FillFromHolding", 112, T::Short, ParamsSSS, RunsOn::ScriptThread, &ModbusFillMethod),
    Row("FillFromInput", 113, T::Short, ParamsSSS, RunsOn::ScriptThread, &ModbusFillMethod),
    Row("GetModWord", 114, T::Short, ParamsS, RunsOn::ScriptThread, &GetModWordMethod),
    Row("tMinDepth", 115, T::Double, {}, RunsOn::UiThread, &TurningValueMethod),
    Row("tGetCutType", 116, T::Short, {}, RunsOn::UiThread, &TurningValueMethod),
    Row("tGetInfeedType", 117, T::Short, {}, RunsOn::UiThread, &TurningValueMethod),
    Row("tSetCutType", 118, T::None, ParamsS, RunsOn::UiThread, &tSetCutTypeMethod),
    Row("tSetInFeedType", 119, T::None, ParamsS, RunsOn::UiThread, &tSetInFeedTypeMethod),
    Row("OpenSubroutineFile", 120, T::Short, ParamsT, RunsOn::UiThread, &OpenSubroutineFileMethod),
    Row("tZClear", 121, T::Double, {}, RunsOn::UiThread, &TurningValueMethod),
    Row("FeedRate", 122, T::Double, {}, RunsOn::UiThread, &FeedRateMethod),
    Row("tCutDepth", 123, T::Double, {}, RunsOn::UiThread, &TurningValueMethod),
    Row("FileName", 124, T::Text, {}, RunsOn::UiThread, &FileNameMethod),
    Row("MinX", 125, T::Double, {}, RunsOn::ScriptThread, &MinXMethod),
    Row("MaxX", 126, T::Double, {}, RunsOn::ScriptThread, &MaxXMethod),
    Row("MinY", 127, T::Double, {}, RunsOn::ScriptThread, &MinYMethod),
    Row("MaxY", 128, T::Double, {}, RunsOn::ScriptThread, &MaxYMethod),
    Row("RetractMode", 129, T::Short, {}, RunsOn::ScriptThread, &RetractModeMethod),
    Row("GotoSafeZ", 130, T::None, {}, RunsOn::UiThread, &GotoSafeZMethod),
    Guard(Row("SetPulley", 131, T::None, ParamsS, RunsOn::UiThread, &SetPulleyMethod)),
    Guard(Row("LoadWizard", 132, T::None, ParamsT, RunsOn::UiThread, &LoadWizardMethod)),
    Row("SetOutput", 133, T::None, ParamsS, RunsOn::ScriptThread, &SetOutputMethod),
    Row("GetInput", 134, T::Short, ParamsS, RunsOn::ScriptThread, &GetInputMethod),
    Guard(Row("SetModOutput", 135, T::None, ParamsSS, RunsOn::ScriptThread, &SetModOutputMethod)),
    Guard(Row("LoadFile", 136, T::None, ParamsT, RunsOn::UiThread, &LoadFileMethod)),
    Row("SetTriggerMacro", 137, T::None, ParamsS, RunsOn::ScriptThread, &SetTriggerMacroMethod),
    Row("SetDevozeString", 138, T::None, ParamsSST, RunsOn::ScriptThread, &SetDevozeStringMethod),
    Row("JogOn", 139, T::None, ParamsSS, RunsOn::UiThread, &JogOnMethod),
    Row("JogOff", 140, T::None, ParamsS, RunsOn::UiThread, &JogOffMethod),
    Row("OpenSubFile", 141, T::None, ParamsT, RunsOn::UiThread, &OpenSubFileMethod),
    Row("SetToolX", 142, T::None, ParamsD, RunsOn::UiThread, &SetToolXMethod),
    Row("SetToolZ", 143, T::None, ParamsD, RunsOn::UiThread, &SetToolZMethod),
    Row("GetTurretAng", 144, T::Double, {}, RunsOn::UiThread, &GetTurretAngMethod),
    Row("GetFiFoEntry", 145, T::Text, {}, RunsOn::ScriptThread, &GetFiFoEntryMethod),
    Row("RunProgram", 146, T::None, ParamsT, RunsOn::ScriptThread, &RunProgramMethod),
    Row("SendFIFO", 147, T::None, ParamsT, RunsOn::ScriptThread, &SendFIFOMethod),
    Row("Round", 148, T::Double, ParamsD, RunsOn::ScriptThread, &RoundMethod),
    Row("roun", 149, T::Double, ParamsD, RunsOn::ScriptThread, &rounMethod),
    Row("nFmt", 150, T::Double, ParamsDS, RunsOn::ScriptThread, &nFmtMethod),
    Row("ZeroTHC", 151, T::None, {}, RunsOn::UiThread, &ZeroTHCMethod),
    Row("IsWiz", 152, T::Short, {}, RunsOn::UiThread, &IsWizMethod),
    Row("WaitForPoll", 153, T::None, {}, RunsOn::ScriptThread, &WaitForPollMethod),
    Row("SetModIOString", 154, T::None, ParamsSSST, RunsOn::ScriptThread, &SetModIOStringMethod),
    Row("Sleep", 155, T::None, ParamsS, RunsOn::ScriptThread, &SleepMethod),
    Row("SendFIFOcr", 156, T::None, ParamsT, RunsOn::ScriptThread, &SendFIFOcrMethod),
    Row("SendFIFObyte", 157, T::None, ParamsS, RunsOn::ScriptThread, &SendFIFObyteMethod),
    Row("SendFIFOword", 158, T::None, ParamsS, RunsOn::ScriptThread, &SendFIFOwordMethod),
    Row("SetTimer", 159, T::None, ParamsS, RunsOn::ScriptThread, &SetTimerMethod),
    Row("GetTimer", 160, T::Double, ParamsS, RunsOn::ScriptThread, &GetTimerMethod),
    Row("AskTextQuestion", 161, T::Text, ParamsT, RunsOn::UiThread, &AskTextQuestionMethod),
    Row("GetDROString", 162, T::Text, ParamsS, RunsOn::UiThread, &GetDROStringMethod),
    Row("LoadLinTable", 163, T::None, {}, RunsOn::UiThread, &LoadLinTableMethod),
    Row("SwapAxis", 164, T::None, ParamsSS, RunsOn::UiThread, &SwapAxisMethod),
    Row("ResetAxisSwap", 165, T::None, {}, RunsOn::UiThread, &ResetAxisSwapMethod),
    Row("SetFormula", 166, T::None, ParamsTS, RunsOn::UiThread, &SetFormulaMethod),
    Row("IsProbing", 167, T::Short, {}, RunsOn::ScriptThread, &IsProbingMethod),
    Row("GetInBit", 168, T::Short, ParamsSS, RunsOn::ScriptThread, &GetInBitMethod),
    Guard(Row("SetOutBit", 169, T::None, ParamsSS, RunsOn::ScriptThread, &SetOutBitMethod)),
    Guard(Row("ResetOutBit", 170, T::None, ParamsSS, RunsOn::ScriptThread, &ResetOutBitMethod)),
    Row("SetProbeActive", 171, T::None, ParamsS, RunsOn::UiThread, &SetProbeActiveMethod),
    Row("StartVideo", 172, T::None, {}, RunsOn::UiThread, &StartVideoMethod),
    Row("VBTest", 173, T::None, {}, RunsOn::ScriptThread, &VBTestMethod),
    Guard(Row("StartTHC", 174, T::None, {}, RunsOn::UiThread, &THCOnMethod)),
    Guard(Row("EndTHC", 175, T::None, {}, RunsOn::UiThread, &THCOffMethod)),
    Row("CoupleSlave", 176, T::None, ParamsS, RunsOn::UiThread, &CoupleSlaveMethod),
    Row("GetToolParam", 177, T::Double, ParamsSS, RunsOn::UiThread, &GetToolParamMethod),
    Row("SetToolParam", 178, T::None, ParamsSSD, RunsOn::UiThread, &SetToolParamMethod),
    Row("SetProbeState", 179, T::None, ParamsS, RunsOn::UiThread, &SetProbeStateMethod),
};

// Lower-cases the letters A to Z and leaves other bytes as they are, whatever the locale. The
// index and the lookup must both use this function: if their keys were folded differently, the
// binary search would miss names that are in the table.
std::string Lower(std::string_view s)
{
    std::string out(s);
    // The loop variable is a reference, so the copy in out is changed in place. 'G' is 71, and 71
    // - 65 + 97 gives 103, which is 'g'.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

// The table is ordered by id, which is no help when searching by name, so this keeps a second view
// of it: pairs of lower-cased name and row pointer, sorted by name. The returned reference stays
// valid because the vector is a static that is not changed after it is built.
const std::vector<std::pair<std::string, const ScriptMethod*>>& NameIndex()
{
    // Built by the first call and reused by later ones. The language guarantees that the
    // initializer runs once, even when two threads make the first call together.
    static const std::vector<std::pair<std::string, const ScriptMethod*>> index = []
    {
        std::vector<std::pair<std::string, const ScriptMethod*>> v;
        // Taking m by reference matters: &m is then the address of the row in Methods, which has
        // static storage. With a loop copy, every stored pointer would dangle once the loop had
        // moved on.
        for (const ScriptMethod& m : Methods)
            v.emplace_back(Lower(m.Name()), &m);
        // FindScriptMethod's binary search needs exactly this order, a plain byte comparison of
        // the lower-cased names. std::sort does not keep equal keys in their first order, so two
        // rows whose names differ only in case would leave it open which one a lookup finds. A new
        // name must therefore differ from the others in more than case.
        std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        return v;
    }();
    return index;
}

} // namespace

// Gives a view of the whole table in id order, with no copying. The rows are constant and have
// static storage, so the span and pointers into it may be kept. A position in the span is not the
// dispatch id: position 0 holds id 1, and position 37 holds id 39.
std::span<const ScriptMethod> ScriptMethods()
{
    return Methods;
}

// Finds a row by name without regard to case, so "getdro", "GetDRO" and "GETDRO" all give the same
// row. The name must match in full. An empty or unknown name gives null, which the caller has to
// test for before using the row.
const ScriptMethod* FindScriptMethod(std::string_view name)
{
    const auto& index = NameIndex();
    const std::string key = Lower(name);
    // Finds the first entry whose key is not less than the one sought, in about eight comparisons
    // for 178 rows. The comparison has to agree with the one the index was sorted by.
    auto it = std::lower_bound(index.begin(), index.end(), key,
                               [](const auto& e, const std::string& k) { return e.first < k; });
    // The search stops at the place where the key would belong, which need not be a match. "rou"
    // stops at "roun" and is refused here, while "roun" and "round" each find their own row. A key
    // after the last name gives end(), so that test must come before the entry is read.
    return (it != index.end() && it->first == key) ? it->second : nullptr;
}

// Turns a dispatch id into a table position by arithmetic, without a search, so it relies on the
// rows standing in id order with 38 as the only gap. A row that is added, removed or moved
// elsewhere than at the end makes the ids after it answer with the wrong row. New functions
// therefore go at the end with the next id, and the size in the declaration of Methods grows with
// them.
const ScriptMethod* ScriptMethodById(int32_t id)
{
    // Ids 1-37 sit at index id - 1; from 39 on one below, as 38 is not used.
    const int32_t index = id <= 37 ? id - 1 : id - 2;
    // Id 38 needs its own test: it would give index 36, which is the row of SetParam, id 37. Id 0
    // would give index -1. At the top, id 179 gives index 177, the last of the 178 rows, and 180
    // gives 178 and is refused.
    if (id < 1 || id == 38 || index >= int32_t(Methods.size())) return nullptr;
    // Points into the static table, so the caller neither owns nor frees the row, and looking up
    // the same function by name gives the same address.
    return &Methods[size_t(index)];
}

// Has the same signature as the other handlers, so a row can name it and callers need no special
// case. It does no work of its own but hands the row and the call to the script object, whose
// Unhandled decides what becomes of the call. The row goes along because this one function can
// stand behind many names.
void RecordCall(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    object.Unhandled(method, call);
}

} // namespace scripting
