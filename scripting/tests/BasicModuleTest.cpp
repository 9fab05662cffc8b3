// The module contract the script runner, the macro pump and the editors build on:
// statuses, stepping, breakpoints and stops from other threads, host storage, error
// lines, the resolver, and bad input that must end in an error, never a crash or a
// hang.

#include "ScriptingTestSupport.h"

#include "scripting/ExternalFunctions.h"
#include "scripting/ScriptPrelude.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace scripting::test
{
namespace
{

using namespace std::chrono_literals;
using namespace std::string_literals;
using basic::Module;
using basic::StatusOk;
using basic::StatusPaused;
using basic::StatusStopped;

// Generous enough never to fail on a loaded machine; a stop normally takes a
// statement or one wake-up.
constexpr auto Patience = 10s;

// Polls the condition about once a millisecond and answers false after ten seconds, so a test
// waiting for another thread fails instead of waiting for ever. The condition is asked before the
// clock, so one that already holds returns at once. It runs on the calling thread while the script
// may be running on another, so it must read only what both threads may touch.
template <typename Condition> bool WaitUntil(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + Patience;
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// A module as the runner builds it: the prelude, then the script.
struct TestModule
{
    // The order of the AddCode calls fixes the error positions: the prelude goes in first, so the
    // script is piece 1 and its lines count from 1. The message callback holds this, so a
    // TestModule must stay where it was built.
    explicit TestModule(std::string_view script)
    {
        module.AddObject(object);
        module.AddCode(ScriptPrelude());
        module.AddCode(script);
        module.SetMessageCallback([this](std::string_view line, int) { output += std::string(line) + "\n"; });
    }
    // Declared before the module, so it is built first and destroyed last. The module works with
    // this very object, which is why a test can still add handlers with OnCall after the
    // constructor has run.
    RecordingScriptObject object;
    Module module{"Vexa3Scripts"};
    std::string output;
};

const char* const SteppedScript = R"(Sub Inner()
  a = 1
  b = 2
End Sub
x = 1
Inner
y = 2
)";

// Steps until the run ends; the lines it paused at, and the final status.
std::vector<int32_t> StepToTheEnd(Module& m, int32_t (Module::*step)(), int32_t& status)
{
    std::vector<int32_t> lines;
    status = (m.*step)();
    // The limit of twenty pauses keeps a module that never ends its run from hanging the test. The
    // longest list expected here has six entries, so a limit that is hit shows up as a wrong list
    // and a status still at paused.
    while (status == StatusPaused && lines.size() < 20)
    {
        lines.push_back(m.PausedLine());
        status = (m.*step)();
    }
    return lines;
}

TEST(BasicModule, StepIntoAnswersPausedAtEveryStatementUntilTheEnd)
{
    TestModule t(SteppedScript);
    ASSERT_EQ(t.module.Compile(), StatusOk);
    int32_t status = 0;
    EXPECT_EQ(StepToTheEnd(t.module, &Module::StepInto, status), (std::vector<int32_t>{5, 6, 2, 3, 4, 7}));
    EXPECT_EQ(status, StatusOk);
    EXPECT_FALSE(t.module.IsPaused());
}

TEST(BasicModule, StepOverRunsACalledProcedureWhole)
{
    TestModule t(SteppedScript);
    ASSERT_EQ(t.module.Compile(), StatusOk);
    int32_t status = 0;
    EXPECT_EQ(StepToTheEnd(t.module, &Module::StepOver, status), (std::vector<int32_t>{5, 6, 7}));
    EXPECT_EQ(status, StatusOk);
    // Stepping into the procedure, then over its lines, leaves it for the caller.
    ASSERT_EQ(t.module.StepInto(), StatusPaused);
    ASSERT_EQ(t.module.StepInto(), StatusPaused);
    ASSERT_EQ(t.module.StepInto(), StatusPaused);
    EXPECT_EQ(t.module.PausedLine(), 2);
    ASSERT_EQ(t.module.StepOver(), StatusPaused);
    ASSERT_EQ(t.module.StepOver(), StatusPaused);
    ASSERT_EQ(t.module.StepOver(), StatusPaused);
    EXPECT_EQ(t.module.PausedLine(), 7);
    EXPECT_EQ(t.module.Continue(), StatusOk);
}

TEST(BasicModule, AStopStatementPausesLikeABreakpoint)
{
    TestModule t("x = 1\nStop\nPrint x + 1\n");
    ASSERT_EQ(t.module.Compile(), StatusOk);
    ASSERT_EQ(t.module.Run(), StatusPaused);
    EXPECT_EQ(t.module.PausedLine(), 2);
    EXPECT_EQ(t.output, "");
    EXPECT_EQ(t.module.Continue(), StatusOk);
    EXPECT_EQ(t.output, "2\n");
}

const char* const CountingLoop = R"(n = 0
Do
  n = n + 1
  SetUserDRO 1000, n
Loop
)";

TEST(BasicModule, ABreakpointSetFromAnotherThreadHoldsTheRunningScriptUntilContinueOrReset)
{
    TestModule t(CountingLoop);
    t.module.SetPauseWaits(true); // as the script runner runs its scripts
    ASSERT_EQ(t.module.Compile(), StatusOk);
    // With waiting pauses, Run stays inside the call while it is paused, so it needs a thread of
    // its own. The test's thread sets the breakpoint and sends the requests.
    auto run = std::async(std::launch::async, [&] { return t.module.Run(); });
    // More than ten calls prove that the loop is turning before the breakpoint is set, so the
    // breakpoint really reaches a script in mid-run.
    ASSERT_TRUE(WaitUntil([&] { return t.object.CallCount() > 10; }));

    ASSERT_EQ(t.module.SetBreakpoint(3), StatusOk);
    ASSERT_TRUE(WaitUntil([&] { return t.module.IsPaused(); }));
    EXPECT_EQ(t.module.PausedLine(), 3);
    const size_t calls = t.object.CallCount();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(t.object.CallCount(), calls) << "a paused script runs on";

    // Continue: one more turn of the loop, then the breakpoint holds it again.
    ASSERT_EQ(t.module.Continue(), StatusOk);
    ASSERT_TRUE(WaitUntil([&] { return t.object.CallCount() == calls + 1 && t.module.IsPaused(); }));

    ASSERT_EQ(t.module.Reset(), StatusOk);
    ASSERT_EQ(run.wait_for(Patience), std::future_status::ready);
    EXPECT_EQ(run.get(), StatusStopped);
    EXPECT_EQ(t.object.CallCount(), calls + 1);
}

TEST(BasicModule, ARequestToAnotherThreadsRunNeverStartsOne)
{
    TestModule t("SetUserDRO 1000, 1\n");
    ASSERT_EQ(t.module.Compile(), StatusOk);
    // Nothing is running, so these three requests answer a negative status. StepInto on an idle
    // module would begin a run on the calling thread, as the stepping tests show.
    EXPECT_LT(t.module.ContinueRunning(), 0);
    EXPECT_LT(t.module.StepIntoRunning(), 0);
    EXPECT_LT(t.module.ResetRunning(), 0);
    EXPECT_EQ(t.object.CallCount(), 0u) << "nothing ran on the asking thread";
    EXPECT_EQ(t.module.Run(), StatusOk);
    EXPECT_EQ(t.object.CallCount(), 1u);
}

TEST(BasicModule, ABreakpointInAModuleThatReturnsOnPauseAnswersPaused)
{
    TestModule t(CountingLoop);
    ASSERT_EQ(t.module.Compile(), StatusOk);
    EXPECT_LT(t.module.SetBreakpoint(6), 0) << "line 6 holds no statement";
    ASSERT_EQ(t.module.SetBreakpoint(4), StatusOk);
    ASSERT_EQ(t.module.Run(), StatusPaused);
    EXPECT_EQ(t.module.PausedLine(), 4);
    EXPECT_EQ(t.object.CallCount(), 0u);
    ASSERT_EQ(t.module.Continue(), StatusPaused);
    EXPECT_EQ(t.object.CallCount(), 1u);
    ASSERT_EQ(t.module.SetBreakpoint(4, false), StatusOk);
    ASSERT_EQ(t.module.SetBreakpoint(2, false), StatusOk);
    // With the breakpoints gone the loop has no end of its own. The budget, set while the run is
    // paused, also holds for the run that Continue resumes and ends it as stopped.
    t.module.SetStatementBudget(50);
    EXPECT_EQ(t.module.Continue(), StatusStopped);
    EXPECT_EQ(t.module.Reset(), StatusOk);
    EXPECT_FALSE(t.module.IsPaused());
}

TEST(BasicModule, StopFromAnotherThreadEndsAnEndlessLoopAndAWaitingMethod)
{
    // Both scripts begin with the VBTest call, so a call count above zero tells the test that the
    // run has started, even for the empty loop, which makes no further host call.
    struct Case
    {
        const char* Script;
        bool Waits; // IsMoving blocks until the stop
    } cases[] = {{"VBTest\nDo: Loop\n", false}, {"VBTest\nWhile IsMoving()\nWend\n", true}};
    for (const Case& c : cases)
    {
        TestModule t(c.Script);
        // Written on the script's thread and read on the test's, hence atomic. It stays false for
        // the case that does not wait, which is what the comparison with Waits checks.
        std::atomic<bool> woken{false};
        if (c.Waits)
            t.object.OnCall("IsMoving",
                            [&](basic::HostCall& call)
                            {
                                // WaitFor answers false when a stop cuts the wait short. The ten
                                // minutes are far beyond the test's patience, so the run can end
                                // in time only if Stop wakes the waiting method.
                                woken = !call.WaitFor(std::chrono::minutes(10));
                                // A result of 1 keeps the While condition true, so the loop does
                                // not end by itself after the wait and the stopped status must
                                // come from Stop.
                                call.SetResult(basic::Value::Integer(1));
                            });
        ASSERT_EQ(t.module.Compile(), StatusOk);
        auto run = std::async(std::launch::async, [&] { return t.module.Run(); });
        ASSERT_TRUE(WaitUntil([&] { return t.object.CallCount() > 0; }));
        // The count may have risen through VBTest alone; the short sleep gives the second script
        // time to enter the wait inside IsMoving.
        std::this_thread::sleep_for(10ms);
        const auto asked = std::chrono::steady_clock::now();
        t.module.Stop();
        ASSERT_EQ(run.wait_for(Patience), std::future_status::ready) << c.Script;
        EXPECT_LT(std::chrono::steady_clock::now() - asked, Patience);
        EXPECT_EQ(run.get(), StatusStopped) << c.Script;
        EXPECT_EQ(woken.load(), c.Waits);
        // A stopped module stays stopped until it is reset.
        EXPECT_EQ(t.module.Run(), StatusStopped);
    }
}

TEST(BasicModule, BoundVariablesAreTheHostsStorage)
{
    TestModule t(R"(Print sX & "|" & wsX & "|" & MyVar
sX = sX & "d"
wsX = "Größe"
MyVar = MyVar + 1
)");
    ASSERT_EQ(t.module.Compile(), StatusOk);
    // The module is handed the addresses of these three variables and both reads and writes them
    // during the run, so they must live until it has ended.
    std::string sX = "abc";
    std::u16string wsX = u"abc";
    basic::Value myVar = basic::Value::Integer(42);
    // The editor binds after compiling.
    ASSERT_EQ(t.module.BindText("sX", &sX), StatusOk);
    ASSERT_EQ(t.module.BindWideText("wsX", &wsX), StatusOk);
    ASSERT_EQ(t.module.BindVariant("MyVar", &myVar), StatusOk);
    ASSERT_EQ(t.module.Run(), StatusOk);
    EXPECT_EQ(t.output, "abc|abc|42\n");
    EXPECT_EQ(sX, "abcd");
    EXPECT_EQ(wsX, u"Größe");
    // Adding 1 to an Integer leaves an Integer: the script writes back 43 in the type the host
    // supplied.
    EXPECT_EQ(myVar.GetType(), basic::Type::Integer);
    EXPECT_EQ(myVar.Int(), 43);
}

TEST(BasicModule, MsgBoxAndInputBoxAskThroughTheHooks)
{
    TestModule t(R"(a = MsgBox("Continue?", vbYesNo + vbQuestion, "Tool change")
b = InputBox("Tool number", "Tool change", "5")
Print a; " "; b; " "; DoEvents(); " "; Timer >= 0 And Timer < 86400
)");
    std::vector<std::string> asked;
    basic::DialogHooks hooks;
    hooks.MsgBox = [&](std::string_view prompt, int buttons, std::string_view title)
    {
        asked.push_back(std::string(prompt) + "|" + std::to_string(buttons) + "|" + std::string(title));
        return 6; // Yes
    };
    hooks.InputBox = [&](std::string_view prompt, std::string_view title, std::string_view def)
    {
        asked.push_back(std::string(prompt) + "|" + std::string(title) + "|" + std::string(def));
        return std::string("7");
    };
    t.module.SetDialogHooks(hooks);
    ASSERT_EQ(t.module.Compile(), StatusOk);
    ASSERT_EQ(t.module.Run(), StatusOk);
    // MsgBox hands back the hook's 6 and InputBox its text 7. DoEvents answers 0, and Timer lies
    // within the 86400 seconds of a day.
    EXPECT_EQ(t.output, "6 7 0 True\n");
    // The buttons arrive as one sum: vbYesNo is 4 and vbQuestion is 32, which gives 36.
    EXPECT_EQ(asked, (std::vector<std::string>{"Continue?|36|Tool change", "Tool number|Tool change|5"}));

    // Without hooks nobody can answer: No, Cancel, OK and an empty text.
    TestModule quiet(
        R"(Print MsgBox("Stop?", vbYesNo); MsgBox("x", vbOKCancel); MsgBox("y"); "[" & InputBox("?") & "]")");
    ASSERT_EQ(quiet.module.Compile(), StatusOk);
    ASSERT_EQ(quiet.module.Run(), StatusOk);
    // Read digit by digit: 7 is No, 2 is Cancel and 1 is OK, followed by the empty text between
    // its brackets.
    EXPECT_EQ(quiet.output, "721[]\n");
}

TEST(BasicModule, ErrorsNameTheLineOfTheScriptsOwnTextNotThePrelude)
{
    TestModule runtime("x = 1\nSub Fail()\n  y = \"a\" - 1\nEnd Sub\nFail\n");
    ASSERT_EQ(runtime.module.Compile(), StatusOk);
    EXPECT_EQ(runtime.module.Run(), basic::StatusForError(13));
    EXPECT_EQ(runtime.module.LastError().Number, 13);
    EXPECT_EQ(runtime.module.LastError().Description, "Type mismatch");
    EXPECT_EQ(runtime.module.LastError().Piece, 1);
    EXPECT_EQ(runtime.module.LastError().Line, 3);
    EXPECT_EQ(runtime.module.LastError().Procedure, "Fail");

    TestModule compile("x = 1\n\nIf x Then\n");
    EXPECT_EQ(compile.module.Compile(), basic::StatusForError(1014));
    EXPECT_EQ(compile.module.LastError().Piece, 1);
    EXPECT_EQ(compile.module.LastError().Line, 3);
    EXPECT_LT(compile.module.Run(), 0);
}

TEST(BasicModule, OnlyAModuleWithTheResolverCallsExternalFunctions)
{
    const char* script = "Print myabs(-2.5)\n";
    // Without the resolver the name is unknown and the script ends in an error; with it the same
    // text prints 2.5.
    EXPECT_EQ(RunScript(script).Error.Number, basic::ErrNotDefined);
    const ScriptRun withResolver = RunScript(script, {.Externals = true});
    EXPECT_EQ(withResolver.Status, StatusOk);
    EXPECT_EQ(withResolver.Output, "2.5\n");
    // The script's own names and the object's come first.
    EXPECT_EQ(
        RunScript("Function MyAbs(x)\n  MyAbs = 7\nEnd Function\nPrint MyAbs(-1)\n", {.Externals = true})
            .Output,
        "7\n");
}

TEST(BasicModule, NamesResolveScriptThenObjectThenLibrary)
{
    RecordingScriptObject object;
    // The object's answer is given here, so 1.2345 in the output can only come from the object.
    // The script's own GetDRO gives 2 * 100 = 200 and does not appear in the transcript; Len is
    // found in the library.
    object.Answer("Round", {basic::Value::Double(1.2345)});
    const ScriptRun run = RunScript(R"(Function GetDRO(n)
  GetDRO = n * 100
End Function
Print GetDRO(2); " "; Round(1.23456); " "; Len("abc")
)",
                                    {.Object = &object});
    EXPECT_EQ(run.Output, "200 1.2345 3\n");
    EXPECT_EQ(object.Transcript(), "Round(1.23456) = 1.2345\n");
}

TEST(BasicModule, RunawayScriptsGetErrors7And28)
{
    struct Case
    {
        // The scripts recurse without end, double a string without end, ask for a hundred million
        // characters, ask for an array of 1001 * 1001 * 1001 elements, and nest an array one level
        // deeper in each of a thousand turns.
        const char* Script;
        int32_t Error;
        int32_t Line;
    } cases[] = {
        {"Function F(n)\n  F = F(n + 1)\nEnd Function\nx = F(1)\n", basic::ErrOutOfStack, 2},
        {"s = \"x\"\nDo\n  s = s & s\nLoop\n", basic::ErrOutOfMemory, 3},
        {"s = Space(100000000)\n", basic::ErrOutOfMemory, 1},
        {"ReDim a(1000, 1000, 1000)\n", basic::ErrOutOfMemory, 1},
        {"ReDim a(0)\nFor i = 1 To 1000\n  ReDim b(0)\n  b(0) = a\n  a = b\nNext\n", basic::ErrOutOfStack, 4},
    };
    for (const Case& c : cases)
    {
        const ScriptRun run = RunScript(c.Script);
        EXPECT_EQ(run.Status, basic::StatusForError(c.Error)) << c.Script;
        EXPECT_EQ(run.Error.Line, c.Line) << c.Script;
    }
    // Asked once after the loop, so memory kept by any of the five failed runs shows up here.
    EXPECT_EQ(basic::MemoryInUse(), 0u) << "every string and array was given back";
}

TEST(BasicModule, BadInputEndsInAnErrorWithItsNumberAndLine)
{
    const std::string megabyte(1 << 20, 'a');
    std::string manyStatements;
    // All the additions stand on one line, joined by colons. The variable starts empty and counts
    // as 0, so the printed 100000 shows that none was lost.
    for (int i = 0; i < 100000; ++i)
        manyStatements += "x = x + 1: ";
    struct Case
    {
        // A std::string rather than a char pointer, because some scripts hold zero bytes. Their
        // literals carry the s suffix, which keeps the full length where a plain literal would be
        // cut at the first zero.
        std::string Script;
        int32_t Error; // 0: runs
        int32_t Line;
        std::string Output;
    } cases[] = {
        {"x = 1\n\x01\x02\xff\xfe garbage\n"s, basic::ErrInvalidCharacter, 2, ""},
        {"x = 1\ny = \0\n"s, basic::ErrInvalidCharacter, 2, ""},
        {"s = \"a\0b\xff\"\nPrint Len(s)\n"s, 0, 0, "4\n"},
        {"x = \"" + megabyte + "\"\nPrint Len(x)\n", 0, 0, "1048576\n"},
        {"' " + megabyte + "\nPrint 1\n", 0, 0, "1\n"},
        {manyStatements + "\nPrint x\n", 0, 0, "100000\n"},
        {"x = 1\nFor i = 1 To 3\n", basic::ErrExpectedEnd, 2, ""},
        {"Do\n", basic::ErrExpectedEnd, 1, ""},
        {"While 1\n", basic::ErrExpectedEnd, 1, ""},
        {"Select Case x\nCase 1\n", basic::ErrExpectedEnd, 1, ""},
        {"Sub A()\nx = 1\n", basic::ErrExpectedEnd, 1, ""},
        {"Type T\nX As Integer\n", basic::ErrExpectedEnd, 1, ""},
        {"x = \"open\n", basic::ErrUnterminatedString, 1, ""},
        {"x = " + std::string(10000, '(') + "1" + std::string(10000, ')') + "\n", basic::ErrTooComplex, 1,
         ""},
        {"x = " + std::string(10000, '-') + "1\n", basic::ErrTooComplex, 1, ""},
        {"x = 1" +
             []
             {
                 std::string s;
                 for (int i = 0; i < 2000; ++i)
                     s += " + 1";
                 return s;
             }() +
             "\n",
         basic::ErrTooComplex, 1, ""},
        {[]
         {
             std::string s;
             for (int i = 0; i < 500; ++i)
                 s += "If 1 Then\n";
             return s;
         }(),
         basic::ErrOutOfStack, 97, ""},
        {"x = Left(\"a\")\n", basic::ErrArgumentCount, 1, ""},
        {"x = GetDRO(1, 2)\n", basic::ErrArgumentCount, 1, ""},
        {"DoButton 100000\n", basic::ErrOverflow, 1, ""},
        {"x = Mid(\"abc\", 0)\n", basic::ErrInvalidCall, 1, ""},
        {"x = 1e999\n", basic::ErrOverflow, 1, ""},
        {"x = 99999%\n", basic::ErrOverflow, 1, ""},
        {"x = CLng(1e20)\n", basic::ErrOverflow, 1, ""},
        {"Next\n", basic::ErrUnexpectedNext, 1, ""},
        {"GoTo Nowhere\n", basic::ErrLabelNotDefined, 1, ""},
        {"x = 1 +\n", basic::ErrExpectedExpression, 1, ""},
    };
    for (const Case& c : cases)
    {
        const ScriptRun run = RunScript(c.Script);
        // Some scripts are a megabyte long; forty characters are enough to tell the cases apart in
        // a failure message.
        const std::string shown = c.Script.substr(0, 40);
        if (c.Error == 0)
        {
            EXPECT_EQ(run.Status, StatusOk) << shown << ": " << run.Error.Description;
            EXPECT_EQ(run.Output, c.Output) << shown;
            continue;
        }
        EXPECT_EQ(run.Error.Number, c.Error) << shown << ": " << run.Error.Description;
        EXPECT_EQ(run.Error.Line, c.Line) << shown;
        EXPECT_LT(run.Status, 0) << shown;
    }
}

TEST(BasicModule, FilesAreNamedRelativeToTheModulesFolder)
{
    ScratchFolder folder;
    TestModule t(R"(Open "log.txt" For Output As #1
Print #1, "cut"
Close
On Error Resume Next
Open "sub/log.txt" For Output As #2
Print Err.Number;
Err.Clear
Open "/tmp/elsewhere.txt" For Output As #3
Print Err.Number
)");
    // The plain name log.txt lands in this folder. The true makes the module refuse names that
    // lead elsewhere: the subfolder and the absolute path each raise error 75, and Err.Clear
    // between them makes the second 75 an error of its own.
    t.module.SetFileFolder(folder.Path(), true);
    ASSERT_EQ(t.module.Compile(), StatusOk);
    ASSERT_EQ(t.module.Run(), StatusOk);
    EXPECT_EQ(ReadText(folder.Path() + "/log.txt"), "cut\n");
    EXPECT_EQ(t.output, "7575\n") << "a confined module names no folder";
}

TEST(BasicModule, AnEndlessLoopEndsWhenItsStatementBudgetRunsOut)
{
    TestModule t("Do\nLoop\n");
    // The script makes no host call and has no exit, so the count of statements is what ends it,
    // with the stopped status rather than an error.
    t.module.SetStatementBudget(1000);
    ASSERT_EQ(t.module.Compile(), StatusOk);
    EXPECT_EQ(t.module.Run(), StatusStopped);
}

} // namespace
} // namespace scripting::test
