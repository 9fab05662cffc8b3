// The host's external functions, called from scripts through the resolver.

#include "ScriptingTestSupport.h"

#include "platform/core/MessageBox.h"
#include "scripting/ExternalFunctions.h"

#include <gtest/gtest.h>

#include <charconv>
#include <sstream>

namespace scripting::test
{
namespace
{

TEST(ExternalFunctions, FactorialIsTheDoubleNearestToNFactorial)
{
    ASSERT_TRUE(ProgramOnPath("python3")) << "python3 is missing: install the Debian package python3";
    ScratchFolder scratch;
    // Python works out each factorial as an exact whole number and rounds once to a double, which
    // gives the reference. repr prints enough digits for from_chars to read back the same double.
    // The range stops at 170 because 171! is beyond the largest double.
    const ProcessResult python = RunProcess(
        {"python3", "-c", "import math\nfor n in range(171): print(repr(float(math.factorial(n))))"},
        scratch.Path());
    ASSERT_EQ(python.Exit, 0) << python.Err;
    std::vector<double> expected;
    std::istringstream lines(python.Out);
    for (std::string line; std::getline(lines, line);)
    {
        double d = 0;
        std::from_chars(line.data(), line.data() + line.size(), d);
        expected.push_back(d);
    }
    ASSERT_EQ(expected.size(), 171u);

    RecordingScriptObject object;
    std::vector<double> got;
    // The DRO call serves as a channel out of the script. Argument 1 is the second one, counted
    // from 0, and it arrives as a double, so no digits are lost through printed text.
    object.OnCall("SetUserDRO", [&](basic::HostCall& call) { got.push_back(call.Double(1)); });
    const ScriptRun run = RunScript(R"(For n = 0 To 170
  SetUserDRO 1000, Factorial(n)
Next
On Error Resume Next
x = Factorial(171)
Print Err.Number;
Err.Clear
x = Factorial(-1)
Print Err.Number
)",
                                    {.Externals = true, .Object = &object});
    ASSERT_EQ(run.Status, basic::StatusOk) << run.Error.Description;
    ASSERT_EQ(got.size(), 171u);
    // The comparison is exact, without a tolerance, because the expected value is the nearest
    // double and a result one step away is wrong.
    for (size_t n = 0; n < got.size(); ++n)
        EXPECT_EQ(got[n], expected[n]) << n << "!";
    // Two error numbers printed side by side: 6, overflow, for 171, and 5, invalid call, for -1.
    EXPECT_EQ(run.Output, "65\n");
}

TEST(ExternalFunctions, EachBehavesAsTheHostDefinesIt)
{
    struct Case
    {
        const char* Name;
        // Some rules are easy to miss. LoadTable fills the first index fastest: with {{1, 2, 3},
        // {4, 5, 6}}, t(1, 0) is 2 and t(0, 1) is 4. A leading zero does not make a number octal:
        // 010 is 10, while &O10 is 8. Values stored before an error stay in the array. The first
        // argument of MyReDim decides whether the contents are kept, with 1, or cleared, with 0.
        const char* Script;
        const char* Output;
    } cases[] = {
        {"LoadTable nested braces", R"(Dim a(2) As Double
LoadTable a, "{1, {2}, {{3}}}"
Print a(0); " "; a(1); " "; a(2)
)",
         "1 2 3\n"},
        {"LoadTable unclosed brace fills, then error 5", R"(Dim a(2) As Double
On Error Resume Next
LoadTable a, "{1, 2, 3"
Print Err.Number; " "; a(0); a(1); a(2)
)",
         "5 123\n"},
        {"LoadTable a number too many", R"(Dim a(2) As Double
On Error Resume Next
LoadTable a, "1 2 3 4"
Print Err.Number = &H80070057; " "; Hex(Err.Number); " "; a(2)
)",
         "True 80070057 3\n"},
        {"LoadTable prefixes", R"(Dim b(5) As Double
LoadTable b, "0x10 &H10, &O10 010	-0x2 1.5e1"
Print b(0); " "; b(1); " "; b(2); " "; b(3); " "; b(4); " "; b(5)
)",
         "16 16 8 10 -2 15\n"},
        {"LoadTable two dimensions", R"(Dim t(2, 1) As Double
LoadTable t, "{{1, 2, 3}, {4, 5, 6}}"
Print t(0, 0); t(1, 0); t(2, 0); t(0, 1); t(2, 1)
)",
         "12346\n"},
        {"LoadTable refuses other arrays and bad numbers", R"(Dim c(1) As Integer
Dim a(2) As Double
On Error Resume Next
LoadTable c, "1"
Print Err.Number; " ";
Err.Clear
LoadTable a, "1, x"
Print Err.Number = &H80020005; " "; a(0)
)",
         "13 True 1\n"},
        {"MyReDim", R"(Dim names() As String
MyReDim 0, names, 2, 5
Print LBound(names); UBound(names);
names(3) = "kept"
MyReDim 1, names, 2, 7
Print " "; names(3); UBound(names);
MyReDim 0, names, 2, 7
Print " [" & names(3) & "]";
On Error Resume Next
MyReDim 0, names, 5, 4
Print " "; Err.Number
)",
         "25 kept7 [] 5\n"},
        {"GetSafeArray", R"(Dim v
r = GetSafeArray(v)
Print r; " "; UBound(v); " "; v(0); " "; v(1); " "; v(3)
)",
         "0 9 String data: Zero 111111 3333\n"},
        {"GetVariantSafeArray", R"(GetVariantSafeArray w
Print UBound(w); " "; w(3); "|"; w(4); "|"
)",
         "9 String data: Three||\n"},
        {"UpperCaseByRef", R"(s = "Hello"
u = UpperCaseByRef(s)
Print u; " "; s
)",
         "HELLO Good Bye\n"},
        {"PassUDT", R"(Type P
  X As Double
End Type
Dim p As P
p.X = 2
Print PassUDT(p); " "; p.X
)",
         "42 2\n"},
        {"RaiseError and MyAbs", R"(On Error Resume Next
RaiseError 11
Print Err.Number; " "; Err.Description; " "; myabs(-2.5); " ";
x = MyAbs(1, 2)
Print Err.Number
)",
         "11 Division by zero 2.5 450\n"},
    };
    for (const Case& c : cases)
    {
        const ScriptRun run = RunScript(c.Script, {.Externals = true});
        // Cases that provoke an error trap it with On Error Resume Next and print its number, so
        // the run itself must still end with ok.
        EXPECT_EQ(run.Status, basic::StatusOk) << c.Name << ": " << run.Error.Description;
        EXPECT_EQ(run.Output, c.Output) << c.Name;
    }
}

TEST(ExternalFunctions, AlertAsksTheOperator)
{
    // Set up before the script runs, so the answer is waiting when Alert asks. Without an operator
    // at the screen, the queued IDOK becomes the 1 that the script prints.
    platform::ScriptedResponder responder;
    responder.Answer(platform::IDOK);
    const ScriptRun run = RunScript("Print Alert(\"Check the coolant\")\n", {.Externals = true});
    EXPECT_EQ(run.Output, "1\n");
    ASSERT_EQ(responder.Boxes().size(), 1u);
    EXPECT_EQ(responder.Boxes()[0].Text, "Check the coolant");
    EXPECT_EQ(responder.Boxes()[0].Caption, "Alert");
    EXPECT_EQ(responder.Boxes()[0].Flags, unsigned(platform::MB_OK));
}

TEST(ExternalFunctions, TheResolverIgnoresCase)
{
    // Both spellings must lead to the same entry, not merely to equal ones, and the entry keeps
    // the spelling of the table whatever the caller wrote.
    EXPECT_EQ(FindExternalFunction("myabs"), FindExternalFunction("MyAbs"));
    EXPECT_EQ(FindExternalFunction("LOADTABLE")->Name, "LoadTable");
    // Round belongs to Basic's own library, not to the host's functions, so this lookup must come
    // back empty. The count below has to change along with the table.
    EXPECT_EQ(FindExternalFunction("Round"), nullptr);
    EXPECT_EQ(ExternalFunctions().size(), 10u);
}

} // namespace
} // namespace scripting::test
