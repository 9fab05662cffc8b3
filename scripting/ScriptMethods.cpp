#include "scripting/ScriptMethods.h"

#include "scripting/ScriptObject.h"
#include "scripting/ProgramMethods.h"
#include "scripting/ScreenMethods.h"
#include "scripting/ScriptParams.h"
#include "scripting/ScriptSerialMethods.h"
#include "scripting/UtilityMethods.h"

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
constexpr T ParamsUB[] = {T::UShort, T::Byte};

constexpr ScriptMethod Row(std::string_view name, int32_t id, T result, std::span<const T> params,
                           bool guarded, int8_t guardAnswer = 0)
{
    ScriptMethod m;
    m.Signature = basic::HostMethod{name, id, result, params};
    m.Guarded = guarded;
    m.GuardAnswer = guardAnswer;
    m.Thread = RunsOn::ScriptThread;
    m.Handler = &RecordCall;
    return m;
}

// A row with its handler, run on the thread it names.
constexpr ScriptMethod Row(std::string_view name, int32_t id, T result, std::span<const T> params,
                           RunsOn thread, ScriptHandler handler)
{
    ScriptMethod m = Row(name, id, result, params, false);
    m.Thread = thread;
    m.Handler = handler;
    return m;
}

// A row with its handler and its guard, run on the thread it names.
constexpr ScriptMethod Row(std::string_view name, int32_t id, T result, std::span<const T> params,
                           bool guarded, RunsOn thread, ScriptHandler handler)
{
    ScriptMethod m = Row(name, id, result, params, guarded);
    m.Thread = thread;
    m.Handler = handler;
    return m;
}

// Every method, in dispatch-id order. Types, guards and handlers are the methods'
// own; a method whose handler is RecordCall has no handler of its own yet.
constexpr std::array<ScriptMethod, 178> Methods = {
    Row("StraightFeed", 1, T::None, ParamsD6, false),
    Row("HelpAbout", 2, T::None, {}, false, RunsOn::UiThread, &HelpAboutMethod),
    Row("GetSafeZ", 3, T::Double, {}, false),
    Row("SetSafeZ", 4, T::None, ParamsD, false),
    Row("SetCurrentTool", 5, T::None, ParamsS, false),
    Row("GetSelectedTool", 6, T::Short, {}, false),
    Row("GetToolChangeStart", 7, T::Double, ParamsS, false),
    Row("StraightTraverse", 8, T::None, ParamsD6, false),
    Row("ToolLengthOffset", 9, T::Double, {}, false),
    Row("CommandedFeed", 10, T::Double, {}, false),
    Row("SetFeedRate", 11, T::None, ParamsD, false),
    Row("ActivateSignal", 12, T::None, ParamsS, true),
    Row("IsActive", 13, T::Bool, ParamsS, false),
    Row("DeActivateSignal", 14, T::None, ParamsS, false),
    Row("SystemWaitFor", 15, T::None, ParamsS, true, RunsOn::UiThread, &SystemWaitForMethod),
    Row("Param1", 16, T::Double, {}, false, RunsOn::ScriptThread, &Param1Method),
    Row("Param2", 17, T::Double, {}, false, RunsOn::ScriptThread, &Param2Method),
    Row("Param3", 18, T::Double, {}, false, RunsOn::ScriptThread, &Param3Method),
    Row("VerifyAxis", 19, T::None, ParamsB, false),
    Row("GetVar", 20, T::Double, ParamsS, false, RunsOn::UiThread, &GetVarMethod),
    Row("SetVar", 21, T::None, ParamsSD, false, RunsOn::UiThread, &SetVarMethod),
    Row("Question", 22, T::Double, ParamsT, true, RunsOn::UiThread, &QuestionMethod),
    Row("QueueDepth", 23, T::Short, {}, false, RunsOn::UiThread, &QueueDepthMethod),
    Row("OpenDigFile", 24, T::None, {}, true, RunsOn::UiThread, &OpenDigFileMethod),
    Row("CloseDigFile", 25, T::None, {}, true, RunsOn::UiThread, &CloseDigFileMethod),
    Row("THCOn", 26, T::None, {}, true),
    Row("THCOff", 27, T::None, {}, true),
    Row("Code", 28, T::None, ParamsT, false, RunsOn::UiThread, &CodeMethod),
    Row("GetScale", 29, T::Double, ParamsS, false),
    Row("SetScale", 30, T::None, ParamsSD, false),
    Row("SendSerial", 31, T::None, ParamsT, true),
    Row("GetPortByte", 32, T::Byte, ParamsU, true),
    Row("PutPortByte", 33, T::Short, ParamsUB, true, 1),
    Row("IsMoving", 34, T::UShort, {}, false),
    Row("ResetTHC", 35, T::None, {}, true),
    Row("GetParam", 36, T::Double, ParamsT, RunsOn::UiThread, &GetParamMethod),
    Row("SetParam", 37, T::None, ParamsTD, RunsOn::UiThread, &SetParamMethod),
    Row("GetCurrentTool", 39, T::Short, {}, false),
    Row("DoOEMButton", 40, T::None, ParamsS, false, RunsOn::UiThread, &DoOEMButtonMethod),
    Row("LoadRun", 41, T::None, ParamsT, true, RunsOn::UiThread, &LoadRunMethod),
    Row("DoButton", 42, T::None, ParamsS, false, RunsOn::UiThread, &DoButtonMethod),
    Row("GetLED", 43, T::Bool, ParamsS, false, RunsOn::UiThread, &GetLEDMethod),
    Row("GetOEMLed", 44, T::Bool, ParamsS, false, RunsOn::UiThread, &GetOEMLedMethod),
    Row("GetOEMDRO", 45, T::Double, ParamsS, false, RunsOn::UiThread, &GetOEMDROMethod),
    Row("GetDRO", 46, T::Double, ParamsS, false, RunsOn::UiThread, &GetDROMethod),
    Row("SetDRO", 47, T::None, ParamsSD, false, RunsOn::UiThread, &SetDROMethod),
    Row("SetOEMDRO", 48, T::None, ParamsSD, false, RunsOn::UiThread, &SetOEMDROMethod),
    Row("GetCoord", 49, T::None, ParamsT, true, RunsOn::UiThread, &GetCoordMethod),
    Row("GetXCoor", 50, T::Double, {}, false, RunsOn::ScriptThread, &GetXCoorMethod),
    Row("GetYCoor", 51, T::Double, {}, false, RunsOn::ScriptThread, &GetYCoorMethod),
    Row("GetZCoor", 52, T::Double, {}, false, RunsOn::ScriptThread, &GetZCoorMethod),
    Row("GetACoor", 53, T::Double, {}, false, RunsOn::ScriptThread, &GetACoorMethod),
    Row("IsFirst", 54, T::Bool, {}, false, RunsOn::ScriptThread, &IsFirstMethod),
    Row("SetDeraZero", 55, T::None, ParamsS, false),
    Row("RunFile", 56, T::None, {}, false, RunsOn::UiThread, &RunFileMethod),
    Row("SetUserDRO", 57, T::None, ParamsSD, false, RunsOn::UiThread, &SetUserDROMethod),
    Row("SetUserLED", 58, T::None, ParamsSS, false, RunsOn::UiThread, &SetUserLEDMethod),
    Row("GetUserDRO", 59, T::Double, ParamsS, false, RunsOn::ScriptThread, &GetUserDROMethod),
    Row("GetUserLED", 60, T::Short, ParamsS, false, RunsOn::ScriptThread, &GetUserLEDMethod),
    Row("tXStart", 61, T::Double, {}, false),
    Row("tZStart", 62, T::Double, {}, false),
    Row("tEndX", 63, T::Double, {}, false),
    Row("tEndZ", 64, T::Double, {}, false),
    Row("tClearX", 65, T::Double, {}, false),
    Row("tLead", 66, T::Double, {}, false),
    Row("tSpring", 67, T::Short, {}, false),
    Row("tFirstPass", 68, T::Double, {}, false),
    Row("tChamfer", 69, T::Double, {}, false),
    Row("tTaper", 70, T::Double, {}, false),
    Row("tInFeed", 71, T::Double, {}, false),
    Row("tDepthLastPass", 72, T::Double, {}, false),
    Row("IsLoading", 73, T::Short, {}, false, RunsOn::ScriptThread, &IsLoadingMethod),
    Row("GetABSPosition", 74, T::Double, ParamsS, false),
    Row("GetRPM", 75, T::Double, {}, false),
    Row("DoSpinCW", 76, T::None, {}, true),
    Row("DoSpinCCW", 77, T::None, {}, true),
    Row("DoSpinStop", 78, T::None, {}, true),
    Row("SetSpinSpeed", 79, T::None, ParamsD, false),
    Row("InFeeds", 80, T::Double, ParamsS, false),
    Row("ThreadDepth", 81, T::Double, ParamsS, false),
    Row("tTapers", 82, T::Double, ParamsS, false),
    Row("SetTicker", 83, T::None, ParamsST, false, RunsOn::ScriptThread, &SetTickerMethod),
    Row("SetUserLabel", 84, T::None, ParamsST, false, RunsOn::ScriptThread, &SetUserLabelMethod),
    Row("RefCombination", 85, T::None, ParamsS, false),
    Row("IsSuchSignal", 86, T::Short, ParamsS, false),
    Row("OpenTeachFile", 87, T::Short, ParamsT, false, RunsOn::UiThread, &OpenTeachFileMethod),
    Row("CloseTeachFile", 88, T::None, {}, false, RunsOn::UiThread, &CloseTeachFileMethod),
    Row("SetButtonText", 89, T::None, ParamsT, false, RunsOn::UiThread, &SetButtonTextMethod),
    Row("LoadStandardLayout", 90, T::None, {}, false, RunsOn::UiThread, &LoadStandardLayoutMethod),
    Row("LoadTeachFile", 91, T::None, {}, false, RunsOn::UiThread, &LoadTeachFileMethod),
    Row("IsOutputActive", 92, T::Bool, ParamsS, false),
    Row("SingleVerify", 93, T::None, ParamsS, false),
    Row("GetPage", 94, T::Short, {}, false, RunsOn::UiThread, &GetPageMethod),
    Row("SetPage", 95, T::None, ParamsS, false, RunsOn::UiThread, &SetPageMethod),
    Row("ToggleScreens", 96, T::None, {}, false, RunsOn::UiThread, &ToggleScreensMethod),
    Row("PlayWave", 97, T::None, ParamsT, false, RunsOn::ScriptThread, &PlayWaveMethod),
    Row("Speak", 98, T::None, ParamsT, false, RunsOn::ScriptThread, &SpeakMethod),
    Row("Message", 99, T::None, ParamsT, false, RunsOn::ScriptThread, &MessageMethod),
    Row("IsStopped", 100, T::Short, {}, false, RunsOn::ScriptThread, &IsStoppedMethod),
    Row("SaveWizard", 101, T::None, {}, false, RunsOn::ScriptThread, &SaveWizardMethod),
    Row("SingleVerifyReport", 102, T::None, ParamsS, false),
    Row("SetIJMode", 103, T::None, ParamsS, false, RunsOn::UiThread, &SetIJModeMethod),
    Row("GetIJMode", 104, T::Short, {}, false, RunsOn::ScriptThread, &GetIJModeMethod),
    Row("GetMinPass", 105, T::Double, {}, false),
    Row("AppendTeachFile", 106, T::Short, ParamsT, false, RunsOn::UiThread, &AppendTeachFileMethod),
    Row("Random", 107, T::Double, {}, false, RunsOn::ScriptThread, &RandomMethod),
    Row("IsDiameter", 108, T::Short, {}, false, RunsOn::ScriptThread, &IsDiameterMethod),
    Row("ModGetInputWord", 109, T::Short, ParamsS, false),
    Row("FillFromCoil", 110, T::Short, ParamsSSS, false),
    Row("FillFromStatus", 111, T::Short, ParamsSSS, false),
    Row("FillFromHolding", 112, T::Short, ParamsSSS, false),
    Row("FillFromInput", 113, T::Short, ParamsSSS, false),
    Row("GetModWord", 114, T::Short, ParamsS, false),
    Row("tMinDepth", 115, T::Double, {}, false),
    Row("tGetCutType", 116, T::Short, {}, false),
    Row("tGetInfeedType", 117, T::Short, {}, false),
    Row("tSetCutType", 118, T::None, ParamsS, false),
    Row("tSetInFeedType", 119, T::None, ParamsS, false),
    Row("OpenSubroutineFile", 120, T::Short, ParamsT, false, RunsOn::UiThread, &OpenSubroutineFileMethod),
    Row("tZClear", 121, T::Double, {}, false),
    Row("FeedRate", 122, T::Double, {}, false),
    Row("tCutDepth", 123, T::Double, {}, false),
    Row("FileName", 124, T::Text, {}, false, RunsOn::UiThread, &FileNameMethod),
    Row("MinX", 125, T::Double, {}, false, RunsOn::ScriptThread, &MinXMethod),
    Row("MaxX", 126, T::Double, {}, false, RunsOn::ScriptThread, &MaxXMethod),
    Row("MinY", 127, T::Double, {}, false, RunsOn::ScriptThread, &MinYMethod),
    Row("MaxY", 128, T::Double, {}, false, RunsOn::ScriptThread, &MaxYMethod),
    Row("RetractMode", 129, T::Short, {}, false, RunsOn::ScriptThread, &RetractModeMethod),
    Row("GotoSafeZ", 130, T::None, {}, false),
    Row("SetPulley", 131, T::None, ParamsS, true),
    Row("LoadWizard", 132, T::None, ParamsT, true, RunsOn::UiThread, &LoadWizardMethod),
    Row("SetOutput", 133, T::None, ParamsS, false),
    Row("GetInput", 134, T::Short, ParamsS, false),
    Row("SetModOutput", 135, T::None, ParamsSS, true),
    Row("LoadFile", 136, T::None, ParamsT, true, RunsOn::UiThread, &LoadFileMethod),
    Row("SetTriggerMacro", 137, T::None, ParamsS, false, RunsOn::ScriptThread, &SetTriggerMacroMethod),
    Row("SetDevozeString", 138, T::None, ParamsSST, false),
    Row("JogOn", 139, T::None, ParamsSS, false),
    Row("JogOff", 140, T::None, ParamsS, false),
    Row("OpenSubFile", 141, T::None, ParamsT, false, RunsOn::UiThread, &OpenSubFileMethod),
    Row("SetToolX", 142, T::None, ParamsD, false),
    Row("SetToolZ", 143, T::None, ParamsD, false),
    Row("GetTurretAng", 144, T::Double, {}, false),
    Row("GetFiFoEntry", 145, T::Text, {}, RunsOn::ScriptThread, &GetFiFoEntryMethod),
    Row("RunProgram", 146, T::None, ParamsT, false, RunsOn::ScriptThread, &RunProgramMethod),
    Row("SendFIFO", 147, T::None, ParamsT, RunsOn::ScriptThread, &SendFIFOMethod),
    Row("Round", 148, T::Double, ParamsD, false, RunsOn::ScriptThread, &RoundMethod),
    Row("roun", 149, T::Double, ParamsD, false, RunsOn::ScriptThread, &rounMethod),
    Row("nFmt", 150, T::Double, ParamsDS, false, RunsOn::ScriptThread, &nFmtMethod),
    Row("ZeroTHC", 151, T::None, {}, false),
    Row("IsWiz", 152, T::Short, {}, false, RunsOn::UiThread, &IsWizMethod),
    Row("WaitForPoll", 153, T::None, {}, false),
    Row("SetModIOString", 154, T::None, ParamsSSST, false),
    Row("Sleep", 155, T::None, ParamsS, false, RunsOn::ScriptThread, &SleepMethod),
    Row("SendFIFOcr", 156, T::None, ParamsT, RunsOn::ScriptThread, &SendFIFOcrMethod),
    Row("SendFIFObyte", 157, T::None, ParamsS, RunsOn::ScriptThread, &SendFIFObyteMethod),
    Row("SendFIFOword", 158, T::None, ParamsS, RunsOn::ScriptThread, &SendFIFOwordMethod),
    Row("SetTimer", 159, T::None, ParamsS, false, RunsOn::ScriptThread, &SetTimerMethod),
    Row("GetTimer", 160, T::Double, ParamsS, false, RunsOn::ScriptThread, &GetTimerMethod),
    Row("AskTextQuestion", 161, T::Text, ParamsT, false, RunsOn::UiThread, &AskTextQuestionMethod),
    Row("GetDROString", 162, T::Text, ParamsS, false, RunsOn::UiThread, &GetDROStringMethod),
    Row("LoadLinTable", 163, T::None, {}, false),
    Row("SwapAxis", 164, T::None, ParamsSS, false),
    Row("ResetAxisSwap", 165, T::None, {}, false),
    Row("SetFormula", 166, T::None, ParamsTS, false, RunsOn::UiThread, &SetFormulaMethod),
    Row("IsProbing", 167, T::Short, {}, false),
    Row("GetInBit", 168, T::Short, ParamsSS, false),
    Row("SetOutBit", 169, T::None, ParamsSS, true),
    Row("ResetOutBit", 170, T::None, ParamsSS, true),
    Row("SetProbeActive", 171, T::None, ParamsS, false),
    Row("StartVideo", 172, T::None, {}, false, RunsOn::UiThread, &StartVideoMethod),
    Row("VBTest", 173, T::None, {}, RunsOn::ScriptThread, &VBTestMethod),
    Row("StartTHC", 174, T::None, {}, true),
    Row("EndTHC", 175, T::None, {}, true),
    Row("CoupleSlave", 176, T::None, ParamsS, false),
    Row("GetToolParam", 177, T::Double, ParamsSS, false),
    Row("SetToolParam", 178, T::None, ParamsSSD, false),
    Row("SetProbeState", 179, T::None, ParamsS, false),
};

std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

const std::vector<std::pair<std::string, const ScriptMethod*>>& NameIndex()
{
    static const std::vector<std::pair<std::string, const ScriptMethod*>> index = []
    {
        std::vector<std::pair<std::string, const ScriptMethod*>> v;
        for (const ScriptMethod& m : Methods)
            v.emplace_back(Lower(m.Name()), &m);
        std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        return v;
    }();
    return index;
}

} // namespace

std::span<const ScriptMethod> ScriptMethods()
{
    return Methods;
}

const ScriptMethod* FindScriptMethod(std::string_view name)
{
    const auto& index = NameIndex();
    const std::string key = Lower(name);
    auto it = std::lower_bound(index.begin(), index.end(), key,
                               [](const auto& e, const std::string& k) { return e.first < k; });
    return (it != index.end() && it->first == key) ? it->second : nullptr;
}

const ScriptMethod* ScriptMethodById(int32_t id)
{
    // Ids 1-37 sit at index id - 1; from 39 on one below, as 38 is not used.
    const int32_t index = id <= 37 ? id - 1 : id - 2;
    if (id < 1 || id == 38 || index >= int32_t(Methods.size())) return nullptr;
    return &Methods[size_t(index)];
}

void RecordCall(ScriptObject& object, const ScriptMethod& method, basic::HostCall& call)
{
    object.Unhandled(method, call);
}

} // namespace scripting
