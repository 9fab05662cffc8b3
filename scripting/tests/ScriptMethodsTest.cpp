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
    return s + ") -> " + (m.Signature.Result == HostType::Text ? "string" : TypeWord(m.Signature.Result));
}

TEST(ScriptMethods, TheTableHolds178MethodsInDispatchIdOrder)
{
    const auto methods = ScriptMethods();
    ASSERT_EQ(methods.size(), 178u);
    std::set<std::string> names;
    for (size_t i = 0; i < methods.size(); ++i)
    {
        // The first 31 take their ids by position; the rest run 32 to 179 without 38.
        const int32_t expected = i < 31 ? int32_t(i + 1) : int32_t(i + 1 + (i >= 37 ? 1 : 0));
        EXPECT_EQ(methods[i].Id(), expected) << methods[i].Name();
        EXPECT_EQ(ScriptMethodById(methods[i].Id()), &methods[i]);
        EXPECT_TRUE(names.insert(std::string(methods[i].Name())).second) << methods[i].Name();
        EXPECT_NE(methods[i].Handler, nullptr) << methods[i].Name();
    }
    EXPECT_EQ(methods[30].Name(), "SendSerial");
    EXPECT_EQ(ScriptMethodById(36)->Name(), "GetParam");
    EXPECT_EQ(ScriptMethodById(37)->Name(), "SetParam");
    EXPECT_EQ(ScriptMethodById(38), nullptr);
    EXPECT_EQ(ScriptMethodById(39)->Name(), "GetCurrentTool");
    EXPECT_EQ(ScriptMethodById(179)->Name(), "SetProbeState");
    EXPECT_EQ(ScriptMethodById(180), nullptr);
    EXPECT_EQ(FindScriptMethod("getdro"), FindScriptMethod("GetDRO"));
    EXPECT_EQ(FindScriptMethod("ROUN")->Name(), "roun");
    EXPECT_EQ(FindScriptMethod("NoSuchMethod"), nullptr);
}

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
        ASSERT_NE(m, nullptr) << r.Name;
        EXPECT_EQ(SignatureOf(*m), r.Signature) << r.Name;
        EXPECT_EQ(m->Guarded, r.Guarded) << r.Name;
    }
}

// A script that calls every method by bare name with an argument of each type.
std::string CallEveryMethod()
{
    std::ostringstream s;
    for (const ScriptMethod& m : ScriptMethods())
    {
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
            default:
                s << "2";
                break;
            }
        }
        s << ")\n";
    }
    return s.str();
}

TEST(ScriptMethods, AScriptReachesEveryMethodThroughTheRecordingObject)
{
    RecordingScriptObject object;
    const ScriptRun run = RunScript(CallEveryMethod(), {.Object = &object});
    ASSERT_EQ(run.Status, basic::StatusOk) << run.Error.Description << " line " << run.Error.Line;
    const auto calls = object.Calls();
    ASSERT_EQ(calls.size(), 178u);
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(calls[i].Method, ScriptMethods()[i].Name());
    EXPECT_EQ(calls.front().Line(), "StraightFeed(1.5, 1.5, 1.5, 1.5, 1.5, 1.5)");
    EXPECT_EQ(calls[18].Line(), "VerifyAxis(True)");
    EXPECT_EQ(calls[31].Line(), "GetPortByte(2) = 0");
    EXPECT_EQ(calls[35].Line(), "GetParam(\"t\") = 0");
    EXPECT_EQ(calls[152].Line(), "SetModIOString(2, 2, 2, \"t\")");
}

TEST(ScriptMethods, ResultsTakeTheMethodsTypeAndArgumentsAreCheckedAgainstIt)
{
    RecordingScriptObject object;
    object.Answer("GetDRO", {basic::Value::String("2.5")});
    object.Answer("GetLED", {basic::Value::Double(3)});
    object.Answer("IsMoving", {basic::Value::Double(1)});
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
    EXPECT_EQ(run.Output, "5 True 65536 1.25!\n666\n");
}

TEST(ScriptMethods, GuardedMethodsDoNothingWhileTheGuardHolds)
{
    RecordingScriptObject object;
    object.SetGuardActive(true);
    object.Answer("Question", {basic::Value::Double(7)});
    const ScriptRun run = RunScript("ActivateSignal 7\nDeActivateSignal 7\nPrint Question(\"Depth?\"); "
                                    "PutPortByte(888, 1); GetPortByte(888)\n",
                                    {.Object = &object});
    EXPECT_EQ(run.Output, "010\n");
    EXPECT_EQ(object.Transcript(), "DeActivateSignal(7)\n");
}

} // namespace
} // namespace scripting::test
