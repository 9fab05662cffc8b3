// The script object's method table: dispatch ids, types, the guard, and every
// method reachable by bare name from a script through the recording object.

#include "ScriptingTestSupport.h"

#include "scripting/ScriptMethods.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

namespace scripting::test
{
namespace
{

using basic::HostType;

// Gives the word a signature uses for one type. The switch has no default, so a compiler that
// checks switches can point out a HostType left out; at run time such a value becomes "?" and
// fails the comparison with the expected signature.
std::string TypeWord(HostType t)
{
    switch (t)
    {
    case HostType::None:
        return "none";
    case HostType::Short:
        return "short";
    case HostType::UShort:
        return "ushort";
    case HostType::Byte:
        return "byte";
    case HostType::Double:
        return "double";
    case HostType::Bool:
        return "bool";
    case HostType::Text:
        return "text";
    }
    return "?";
}

// "(short, double) -> none", as the function library writes a signature.
std::string SignatureOf(const ScriptMethod& m)
{
    std::string s = "(";
    for (size_t i = 0; i < m.Signature.Params.size(); ++i)
        s += (i ? ", " : "") + TypeWord(m.Signature.Params[i]);
    // A text is written "text" as a parameter but "string" as a result, so GetParam reads "(text)
    // -> double" and GetDROString "(short) -> string". Expected signatures have to keep this
    // difference, since they are compared as plain strings.
    return s + ") -> " + (m.Signature.Result == HostType::Text ? "string" : TypeWord(m.Signature.Result));
}

// Checks the table against itself: position, id, lookup by id and lookup by name have to agree.
// Adding or removing a method changes the count here, the expected ids and the Library list
// further down.
TEST(ScriptMethods, TheTableHolds178MethodsInDispatchIdOrder)
{
    const auto methods = ScriptMethods();
    ASSERT_EQ(methods.size(), 178u);
    std::set<std::string> names;
    for (size_t i = 0; i < methods.size(); ++i)
    {
        // The first 31 take their ids by position; the rest run 32 to 179 without 38.
        const int32_t expected = i < 31 ? int32_t(i + 1) : int32_t(i + 1 + (i >= 37 ? 1 : 0));
        // Index 30 gives id 31 and index 36 gives id 37; from index 37 on, one more is added, so
        // index 37 gives 39 and the last, 177, gives 179.
        EXPECT_EQ(methods[i].Id(), expected) << methods[i].Name();
        // Compares addresses, so the lookup has to answer the table's own entry and not merely one
        // with the same content.
        EXPECT_EQ(ScriptMethodById(methods[i].Id()), &methods[i]);
        // The insert reports false for a name already seen, which makes a duplicate fail at its
        // second place.
        EXPECT_TRUE(names.insert(std::string(methods[i].Name())).second) << methods[i].Name();
        EXPECT_NE(methods[i].Handler, nullptr) << methods[i].Name();
    }
    // The last of the methods numbered by position: index 30, id 31.
    EXPECT_EQ(methods[30].Name(), "SendSerial");
    EXPECT_EQ(ScriptMethodById(36)->Name(), "GetParam");
    EXPECT_EQ(ScriptMethodById(37)->Name(), "SetParam");
    // The ids on both sides of the gap are taken while 38 itself answers null. Code that walks the
    // ids from 1 to 179 therefore has to expect a null in between.
    EXPECT_EQ(ScriptMethodById(38), nullptr);
    EXPECT_EQ(ScriptMethodById(39)->Name(), "GetCurrentTool");
    EXPECT_EQ(ScriptMethodById(179)->Name(), "SetProbeState");
    // One past the last id answers null too, so the lookup checks its upper end.
    EXPECT_EQ(ScriptMethodById(180), nullptr);
    EXPECT_EQ(FindScriptMethod("getdro"), FindScriptMethod("GetDRO"));
    // The lookup ignores case but takes whole names: "ROUN" finds "roun", spelled as in the table,
    // and not the separate method "Round".
    EXPECT_EQ(FindScriptMethod("ROUN")->Name(), "roun");
    EXPECT_EQ(FindScriptMethod("NoSuchMethod"), nullptr);
}

// A selection that covers each parameter and result type, along with related methods that differ
// in their guard: ActivateSignal is guarded and DeActivateSignal is not, ResetTHC is and ZeroTHC
// is not, Question is and AskTextQuestion is not.
TEST(ScriptMethods, TypesAndGuardsAreTheLibrarys)
{
    struct Row
    {
        const char* Name;
        const char* Signature;
        bool Guarded;
    } rows[] = {
        {"StraightFeed", "(double, double, double, double, double, double) -> none", false},
        {"GetDRO", "(short) -> double", false},
        {"SetDRO", "(short, double) -> none", false},
        {"GetDROString", "(short) -> string", false},
        {"GetLED", "(short) -> bool", false},
        {"IsMoving", "() -> ushort", false},
        {"VerifyAxis", "(bool) -> none", false},
        {"GetPortByte", "(ushort) -> byte", true},
        {"PutPortByte", "(ushort, byte) -> short", true},
        {"GetParam", "(text) -> double", false},
        {"SetParam", "(text, double) -> none", false},
        {"SetModIOString", "(short, short, short, text) -> none", false},
        {"SetDevozeString", "(short, short, text) -> none", false},
        {"nFmt", "(double, short) -> double", false},
        {"SetToolParam", "(short, short, double) -> none", false},
        {"AskTextQuestion", "(text) -> string", false},
        {"Question", "(text) -> double", true},
        {"LoadRun", "(text) -> none", true},
        {"DoSpinCW", "() -> none", true},
        {"ZeroTHC", "() -> none", false},
        {"ResetTHC", "() -> none", true},
        {"DeActivateSignal", "(short) -> none", false},
        {"ActivateSignal", "(short) -> none", true},
        {"tSpring", "() -> short", false},
        {"FileName", "() -> string", false},
    };
    for (const Row& r : rows)
    {
        const ScriptMethod* m = FindScriptMethod(r.Name);
        // Ends the test on an unknown name, because the lines below read through the pointer.
        ASSERT_NE(m, nullptr) << r.Name;
        EXPECT_EQ(SignatureOf(*m), r.Signature) << r.Name;
        EXPECT_EQ(m->Guarded, r.Guarded) << r.Name;
    }
}

// A script that calls every method by bare name with an argument of each type.
std::string CallEveryMethod()
{
    // Builds the script from the table itself, so a new method is called without a change here.
    // Each call stands on its own line, in table order, and the line in an error message therefore
    // leads to one method.
    std::ostringstream s;
    for (const ScriptMethod& m : ScriptMethods())
    {
        // A method with a result is called in an assignment, one without as a plain statement: "r
        // = GetPortByte(2)" beside "VerifyAxis(True)". A method without parameters still gets its
        // empty parentheses.
        s << (m.Signature.Result == HostType::None ? "" : "r = ") << m.Name();
        s << "(";
        for (size_t i = 0; i < m.Signature.Params.size(); ++i)
        {
            s << (i ? ", " : "");
            switch (m.Signature.Params[i])
            {
            case HostType::Double:
                s << "1.5";
                break;
            case HostType::Bool:
                s << "True";
                break;
            case HostType::Text:
                s << "\"t\"";
                break;
            // Short, UShort and Byte share this branch, as 2 lies within the range of all three.
            default:
                s << "2";
                break;
            }
        }
        s << ")\n";
    }
    return s.str();
}

// The object has no engine behind it and only records, so even methods such as Sleep or LoadRun
// can be called here without acting. What is tested is the way from a bare name in the script to
// the table's entry.
TEST(ScriptMethods, AScriptReachesEveryMethodThroughTheRecordingObject)
{
    RecordingScriptObject object;
    const ScriptRun run = RunScript(CallEveryMethod(), {.Object = &object});
    // Stops here on an error, since the script would have ended early and the list of calls would
    // be short.
    ASSERT_EQ(run.Status, basic::StatusOk) << run.Error.Description << " line " << run.Error.Line;
    const auto calls = object.Calls();
    // The fixed indices below reach up to 152, so the count has to be right before they are used.
    ASSERT_EQ(calls.size(), 178u);
    // The script was written in table order, so call i has to be method i; a name that reached
    // another method shows up at its index.
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(calls[i].Method, ScriptMethods()[i].Name());
    EXPECT_EQ(calls.front().Line(), "StraightFeed(1.5, 1.5, 1.5, 1.5, 1.5, 1.5)");
    // An index is one less than the id up to id 37: VerifyAxis has id 19 and stands at 18. The
    // value is recorded as the Bool it was passed as, not as a number.
    EXPECT_EQ(calls[18].Line(), "VerifyAxis(True)");
    // A method with a result is recorded with " = " and that result, which is 0 when no answer was
    // prepared; a method without one ends at the parenthesis.
    EXPECT_EQ(calls[31].Line(), "GetPortByte(2) = 0");
    EXPECT_EQ(calls[35].Line(), "GetParam(\"t\") = 0");
    EXPECT_EQ(calls[152].Line(), "SetModIOString(2, 2, 2, \"t\")");
}

// The object is given answers of the wrong type on purpose, to show that the script receives them
// in the type the table declares. The second half passes arguments that do not fit the declared
// types.
TEST(ScriptMethods, ResultsTakeTheMethodsTypeAndArgumentsAreCheckedAgainstIt)
{
    RecordingScriptObject object;
    // The string "2.5" arrives as the double 2.5, so the script's GetDRO(1) * 2 prints 5.
    object.Answer("GetDRO", {basic::Value::String("2.5")});
    // Any number but 0 becomes True, so 3 prints as True and not as 3.
    object.Answer("GetLED", {basic::Value::Double(3)});
    // A ushort result of 1 plus 65535 has to give 65536; the sum neither wraps to 0 nor fails.
    object.Answer("IsMoving", {basic::Value::Double(1)});
    // The number becomes the text "1.25", to which the script joins "!".
    object.Answer("GetDROString", {basic::Value::Double(1.25)});
    const ScriptRun run =
        RunScript(R"(Print GetDRO(1) * 2; " "; GetLED(1); " "; IsMoving() + 65535; " "; GetDROString(1) & "!"
On Error Resume Next
DoButton 40000
Print Err.Number;
GetPortByte -1
Print Err.Number;
PutPortByte 1, 256
Print Err.Number
)",
                  {.Object = &object});
    // The last three digits are three separate prints of Err.Number, each 6, Basic's number for an
    // overflow: 40000 is above a short's 32767, -1 is below a ushort's 0, and 256 is above a
    // byte's 255.
    EXPECT_EQ(run.Output, "5 True 65536 1.25!\n666\n");
}

// Mixes guarded and unguarded methods in one script while the guard is on. A guarded call is no
// error: the script goes on, and the call gives a fixed result in place of the object's answer.
TEST(ScriptMethods, GuardedMethodsDoNothingWhileTheGuardHolds)
{
    RecordingScriptObject object;
    object.SetGuardActive(true);
    // This answer must not come through. Question is guarded, so the script sees 0 and not 7.
    object.Answer("Question", {basic::Value::Double(7)});
    const ScriptRun run = RunScript("ActivateSignal 7\nDeActivateSignal 7\nPrint Question(\"Depth?\"); "
                                    "PutPortByte(888, 1); GetPortByte(888)\n",
                                    {.Object = &object});
    // Read digit by digit: Question gives 0, PutPortByte gives 1 and GetPortByte gives 0. The
    // guarded result of PutPortByte is thus not the 0 of the other two.
    EXPECT_EQ(run.Output, "010\n");
    // The one unguarded call is the only one recorded; the guard stops the others before they
    // reach the record.
    EXPECT_EQ(object.Transcript(), "DeActivateSignal(7)\n");
}

// The library against its published list, kept here as data.
struct Listed
{
    const char* Name;
    // Spelled exactly as SignatureOf writes it, spaces and the "string" of a text result included,
    // because the two are compared as strings.
    const char* Signature;
    // True for a method that is skipped while the object's guard is active.
    bool Guarded;
};

// In dispatch order: ids 1-31 by position, then 32-179 without 38.
constexpr Listed Library[] = {
        {"StraightFeed", "(double, double, double, double, double, double) -> none", false},
        {"HelpAbout", "() -> none", false},
        {"GetSafeZ", "() -> double", false},
        {"SetSafeZ", "(double) -> none", false},
        {"SetCurrentTool", "(short) -> none", false},
        {"GetSelectedTool", "() -> short", false},
        {"GetToolChangeStart", "(short) -> double", false},
        {"StraightTraverse", "(double, double, double, double, double, double) -> none", false},
        {"ToolLengthOffset", "() -> double", false},
        {"CommandedFeed", "() -> double", false},
        {"SetFeedRate", "(double) -> none", false},
        {"ActivateSignal", "(short) -> none", true},
        {"IsActive", "(short) -> bool", false},
        {"DeActivateSignal", "(short) -> none", false},
        {"SystemWaitFor", "(short) -> none", true},
        {"Param1", "() -> double", false},
        {"Param2", "() -> double", false},
        {"Param3", "() -> double", false},
        {"VerifyAxis", "(bool) -> none", false},
        {"GetVar", "(short) -> double", false},
        {"SetVar", "(short, double) -> none", false},
        {"Question", "(text) -> double", true},
        {"QueueDepth", "() -> short", false},
        {"OpenDigFile", "() -> none", true},
        {"CloseDigFile", "() -> none", true},
        {"THCOn", "() -> none", true},
        {"THCOff", "() -> none", true},
        {"Code", "(text) -> none", false},
        {"GetScale", "(short) -> double", false},
        {"SetScale", "(short, double) -> none", false},
        {"SendSerial", "(text) -> none", true},
        {"GetPortByte", "(ushort) -> byte", true},
        {"PutPortByte", "(ushort, byte) -> short", true},
        {"IsMoving", "() -> ushort", false},
        {"ResetTHC", "() -> none", true},
        {"GetParam", "(text) -> double", false},
        {"SetParam", "(text, double) -> none", false},
        {"GetCurrentTool", "() -> short", false},
        {"DoOEMButton", "(short) -> none", false},
        {"LoadRun", "(text) -> none", true},
        {"DoButton", "(short) -> none", false},
        {"GetLED", "(short) -> bool", false},
        {"GetOEMLed", "(short) -> bool", false},
        {"GetOEMDRO", "(short) -> double", false},
        {"GetDRO", "(short) -> double", false},
        {"SetDRO", "(short, double) -> none", false},
        {"SetOEMDRO", "(short, double) -> none", false},
        {"GetCoord", "(text) -> none", true},
        {"GetXCoor", "() -> double", false},
        {"GetYCoor", "() -> double", false},
        {"GetZCoor", "() -> double", false},
        {"GetACoor", "() -> double", false},
        {"IsFirst", "() -> bool", false},
        {"SetDeraZero", "(short) -> none", false},
        {"RunFile", "() -> none", false},
        {"SetUserDRO", "(short, double) -> none", false},
        {"SetUserLED", "(short, short) -> none", false},
        {"GetUserDRO", "(short) -> double", false},
        {"GetUserLED", "(short) -> short", false},
        {"tXStart", "() -> double", false},
        {"tZStart", "() -> double", false},
        {"tEndX", "() -> double", false},
        {"tEndZ", "() -> double", false},
        {"tClearX", "() -> double", false},
        {"tLead", "() -> double", false},
        {"tSpring", "() -> short", false},
        {"tFirstPass", "() -> double", false},
        {"tChamfer", "() -> double", false},
        {"tTaper", "() -> double", false},
        {"tInFeed", "() -> double", false},
        {"tDepthLastPass", "() -> double", false},
        {"IsLoading", "() -> short", false},
        {"GetABSPosition", "(short) -> double", false},
        {"GetRPM", "() -> double", false},
        {"DoSpinCW", "() -> none", true},
        {"DoSpinCCW", "() -> none", true},
        {"DoSpinStop", "() -> none", true},
        {"SetSpinSpeed", "(double) -> none", false},
        {"InFeeds", "(short) -> double", false},
        {"ThreadDepth", "(short) -> double", false},
        {"tTapers", "(short) -> double", false},
        {"SetTicker", "(short, text) -> none", false},
        {"SetUserLabel", "(short, text) -> none", false},
        {"RefCombination", "(short) -> none", false},
        {"IsSuchSignal", "(short) -> short", false},
        {"OpenTeachFile", "(text) -> short", false},
        {"CloseTeachFile", "() -> none", false},
        {"SetButtonText", "(text) -> none", false},
        {"LoadStandardLayout", "() -> none", false},
        {"LoadTeachFile", "() -> none", false},
        {"IsOutputActive", "(short) -> bool", false},
        {"SingleVerify", "(short) -> none", false},
        {"GetPage", "() -> short", false},
        {"SetPage", "(short) -> none", false},
        {"ToggleScreens", "() -> none", false},
        {"PlayWave", "(text) -> none", false},
        {"Speak", "(text) -> none", false},
        {"Message", "(text) -> none", false},
        {"IsStopped", "() -> short", false},
        {"SaveWizard", "() -> none", false},
        {"SingleVerifyReport", "(short) -> none", false},
        {"SetIJMode", "(short) -> none", false},
        {"GetIJMode", "() -> short", false},
        {"GetMinPass", "() -> double", false},
        {"AppendTeachFile", "(text) -> short", false},
        {"Random", "() -> double", false},
        {"IsDiameter", "() -> short", false},
        {"ModGetInputWord", "(short) -> short", false},
        {"FillFromCoil", "(short, short, short) -> short", false},
        {"FillFromStatus", "(short, short, short) -> short", false},
        {"FillFromHolding", "(short, short, short) -> short", false},
        {"FillFromInput", "(short, short, short) -> short", false},
        {"GetModWord", "(short) -> short", false},
        {"tMinDepth", "() -> double", false},
        {"tGetCutType", "() -> short", false},
        {"tGetInfeedType", "() -> short", false},
        {"tSetCutType", "(short) -> none", false},
        {"tSetInFeedType", "(short) -> none", false},
        {"OpenSubroutineFile", "(text) -> short", false},
        {"tZClear", "() -> double", false},
        {"FeedRate", "() -> double", false},
        {"tCutDepth", "() -> double", false},
        {"FileName", "() -> string", false},
        {"MinX", "() -> double", false},
        {"MaxX", "() -> double", false},
        {"MinY", "() -> double", false},
        {"MaxY", "() -> double", false},
        {"RetractMode", "() -> short", false},
        {"GotoSafeZ", "() -> none", false},
        {"SetPulley", "(short) -> none", true},
        {"LoadWizard", "(text) -> none", true},
        {"SetOutput", "(short) -> none", false},
        {"GetInput", "(short) -> short", false},
        {"SetModOutput", "(short, short) -> none", true},
        {"LoadFile", "(text) -> none", true},
        {"SetTriggerMacro", "(short) -> none", false},
        {"SetDevozeString", "(short, short, text) -> none", false},
        {"JogOn", "(short, short) -> none", false},
        {"JogOff", "(short) -> none", false},
        {"OpenSubFile", "(text) -> none", false},
        {"SetToolX", "(double) -> none", false},
        {"SetToolZ", "(double) -> none", false},
        {"GetTurretAng", "() -> double", false},
        {"GetFiFoEntry", "() -> string", false},
        {"RunProgram", "(text) -> none", false},
        {"SendFIFO", "(text) -> none", false},
        {"Round", "(double) -> double", false},
        {"roun", "(double) -> double", false},
        {"nFmt", "(double, short) -> double", false},
        {"ZeroTHC", "() -> none", false},
        {"IsWiz", "() -> short", false},
        {"WaitForPoll", "() -> none", false},
        {"SetModIOString", "(short, short, short, text) -> none", false},
        {"Sleep", "(short) -> none", false},
        {"SendFIFOcr", "(text) -> none", false},
        {"SendFIFObyte", "(short) -> none", false},
        {"SendFIFOword", "(short) -> none", false},
        {"SetTimer", "(short) -> none", false},
        {"GetTimer", "(short) -> double", false},
        {"AskTextQuestion", "(text) -> string", false},
        {"GetDROString", "(short) -> string", false},
        {"LoadLinTable", "() -> none", false},
        {"SwapAxis", "(short, short) -> none", false},
        {"ResetAxisSwap", "() -> none", false},
        {"SetFormula", "(text, short) -> none", false},
        {"IsProbing", "() -> short", false},
        {"GetInBit", "(short, short) -> short", false},
        {"SetOutBit", "(short, short) -> none", true},
        {"ResetOutBit", "(short, short) -> none", true},
        {"SetProbeActive", "(short) -> none", false},
        {"StartVideo", "() -> none", false},
        {"VBTest", "() -> none", false},
        {"StartTHC", "() -> none", true},
        {"EndTHC", "() -> none", true},
        {"CoupleSlave", "(short) -> none", false},
        {"GetToolParam", "(short, short) -> double", false},
        {"SetToolParam", "(short, short, double) -> none", false},
        {"SetProbeState", "(short) -> none", false},
};

// Holds the table against the list row by row, where the tests above only sample types and guards.
// A deliberate change to a method's types, guard or place has to be made in the list as well.
TEST(ScriptLibrary, EveryListedMethodIsBoundWithItsIdTypesAndGuard)
{
    const auto methods = ScriptMethods();
    ASSERT_EQ(std::size(Library), 178u);
    // Both sizes are settled first, so that methods[i] below stays within the table for each row
    // of the list.
    ASSERT_EQ(methods.size(), std::size(Library));
    for (size_t i = 0; i < std::size(Library); ++i)
    {
        const Listed& l = Library[i];
        // Row 36 gives id 37 and row 37 gives 39, stepping over 38; the last row, 177, gives 179.
        const int32_t id = i < 37 ? int32_t(i + 1) : int32_t(i + 2);
        const ScriptMethod* m = FindScriptMethod(l.Name);
        ASSERT_NE(m, nullptr) << l.Name;
        // Finds the method by name and compares it with the entry at the row's position. Two
        // methods that changed places are both reported, and since this check does not end the
        // test, the remaining rows are still compared.
        EXPECT_EQ(m, &methods[i]) << l.Name << " is out of order";
        EXPECT_EQ(m->Id(), id) << l.Name;
        EXPECT_EQ(SignatureOf(*m), l.Signature) << l.Name;
        EXPECT_EQ(m->Guarded, l.Guarded) << l.Name;
        EXPECT_NE(m->Handler, nullptr) << l.Name;
    }
    // Written as plain numbers, so the last id and the gap are also checked apart from the formula
    // in the loop.
    EXPECT_EQ(FindScriptMethod("SetProbeState")->Id(), 179);
    EXPECT_EQ(ScriptMethodById(38), nullptr);
}

// The methods of the screens, the program and the operator each have a handler of
// their own (RecordCall is the placeholder of a method not built yet).
TEST(ScriptLibrary, ScreenProgramAndOperatorMethodsHaveHandlers)
{
    // Names of methods that must act on their own. A method that receives its own handler can be
    // added here; the spelling has to be one the table knows, as the loop uses the lookup's result
    // without asking for null.
    const char* names[] = {
        "GetDRO", "SetDRO", "GetOEMDRO", "SetOEMDRO", "GetDROString", "GetUserDRO", "SetUserDRO", "GetLED",
        "GetOEMLed", "GetUserLED", "SetUserLED", "DoButton", "DoOEMButton", "SetButtonText", "SetTicker",
        "SetUserLabel", "GetPage", "SetPage", "ToggleScreens", "LoadStandardLayout", "LoadWizard", "SaveWizard",
        "IsWiz", "StartVideo", "Code", "LoadFile", "LoadRun", "RunFile", "RunProgram", "FileName", "IsStopped",
        "IsLoading", "QueueDepth", "SystemWaitFor", "Param1", "Param2", "Param3", "GetVar", "SetVar", "IsFirst",
        "SetTriggerMacro", "OpenTeachFile", "AppendTeachFile", "OpenSubroutineFile", "OpenSubFile",
        "CloseTeachFile", "LoadTeachFile", "OpenDigFile", "CloseDigFile", "MinX", "MaxX", "MinY", "MaxY",
        "SetIJMode", "GetIJMode", "RetractMode", "IsDiameter", "SetFormula", "HelpAbout", "Message", "Question",
        "AskTextQuestion", "GetCoord", "GetXCoor", "GetYCoor", "GetZCoor", "GetACoor", "PlayWave", "Speak",
        "Random", "Round", "roun", "nFmt", "SetTimer", "GetTimer", "Sleep", "VBTest"};
    // RecordCall is itself a valid handler, so a method still bound to it passes the checks for
    // null above. Only the comparison with its address tells the two apart.
    for (const char* name : names)
        EXPECT_NE(FindScriptMethod(name)->Handler, &RecordCall) << name;
}

} // namespace
} // namespace scripting::test
