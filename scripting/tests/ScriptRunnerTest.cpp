// The script runner on a real engine: how scripts are handed over, run one at a time,
// put the run state back, open the debugger when they fail, and end on Stop.

#include "ScriptMachine.h"

#include "platform/core/CrashHandler.h"
#include "platform/core/MessageBox.h"
#include "platform/core/Prompts.h"
#include "scripting/UiCall.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace scripting::test
{
namespace
{
using namespace std::chrono_literals;

// The debugger launches the test sees, in order.
struct DebuggerProbe
{
    DebuggerProbe()
    {
        previous =
            SetDebuggerLauncher([this](MotionEngine&, const DebuggerRequest& r) { requests.push_back(r); });
    }
    ~DebuggerProbe() { SetDebuggerLauncher(previous); }
    DebuggerLauncher previous;
    std::vector<DebuggerRequest> requests;
};

// IsMoving holds a script until the test lets it go (or the script is stopped).
struct Gate
{
    explicit Gate(RecordingScriptObject& object)
    {
        object.OnCall("IsMoving",
                      [this](basic::HostCall& call)
                      {
                          ++waiting;
                          while (!open.load() && call.WaitFor(1ms))
                          {
                          }
                          --waiting;
                          call.SetResult(basic::Value::Integer(0));
                      });
    }
    std::atomic<int> waiting{0};
    std::atomic<bool> open{false};
};

TEST(ScriptRunner, HandsOverOneScriptAtATime)
{
    ScriptMachine m;
    RecordingScriptObject& object = m.RunnerObject();
    Gate gate(object);
    MotionEngine& e = m.E();
    ScriptingHost& host = m.Host();
    const auto idleTurns = [&]
    {
        for (int i = 0; i < 5; ++i)
        {
            m.RunUntil([] { return true; }, true);
            EXPECT_LE(host.RunningScripts(), 1);
        }
    };

    // The start-up's first script exercises the script object, and leaves the run
    // state alone: a saved 1 left by a load's drawing run does not start the program.
    e.Run.SavedRunState = RunRunning;
    host.HandOver("VBTest() ", false);
    ASSERT_TRUE(m.RunScripts(1));
    EXPECT_EQ(host.ScriptTest.load(), 1);
    EXPECT_EQ(m.B().RunState, RunIdle);
    EXPECT_EQ(m.Calls(object), (std::vector<std::string>{"VBTest()"}));
    object.ClearCalls();

    // A button script pauses the run while it runs, and puts it back afterwards.
    m.B().RunState = RunRunning;
    e.RunButtonScript("SetUserDRO 1000, 1\nIsMoving\nSetUserDRO 1000, 2\n");
    EXPECT_EQ(m.B().RunState, RunIdle);
    EXPECT_EQ(e.Run.SavedRunState, RunRunning);
    ASSERT_TRUE(m.RunUntil([&] { return gate.waiting.load() == 1; }));
    EXPECT_EQ(host.RunningScripts(), 1);

    // Pressed twice while the first runs: the second button script waits and runs once.
    e.RunButtonScript("SetUserDRO 1001, 1\n");
    e.RunButtonScript("SetUserDRO 1001, 1\n");
    idleTurns();
    EXPECT_EQ(object.CallCount(), 1u) << "nothing runs beside the first";
    EXPECT_EQ(m.B().RunState, RunIdle);
    gate.open = true;
    ASSERT_TRUE(m.RunScripts(3));
    EXPECT_EQ(m.Calls(object), (std::vector<std::string>{"SetUserDRO(1000, 1)", "IsMoving() = 0",
                                                         "SetUserDRO(1000, 2)", "SetUserDRO(1001, 1)"}));
    EXPECT_EQ(m.B().RunState, RunRunning) << "the run state the first script saved";
    object.ClearCalls();

    // Texts handed over during a run replace one another: the last runs next.
    gate.open = false;
    e.RunScriptText("IsMoving\n");
    ASSERT_TRUE(m.RunUntil([&] { return gate.waiting.load() == 1; }));
    EXPECT_EQ(m.B().RunState, RunRunning) << "a text leaves the run state alone";
    e.RunScriptText("SetUserDRO 1002, 1\n");
    e.RunScriptText("SetUserDRO 1002, 2\n");
    idleTurns();
    gate.open = true;
    ASSERT_TRUE(m.RunScripts(5));
    EXPECT_EQ(m.Calls(object), (std::vector<std::string>{"IsMoving() = 0", "SetUserDRO(1002, 2)"}));
    EXPECT_EQ(host.RunningScripts(), 0);
    EXPECT_EQ(host.PendingText(), "");
    EXPECT_EQ(host.QueuedText(), "");

    // A text with its flag but empty runs nothing.
    host.HandOver("");
    idleTurns();
    EXPECT_EQ(m.threads->Runner().ScriptsTaken(), 5);
}

// The end of a script frees the button it ran for, and only that one: a button the
// operator opened in the debugger meanwhile stays the edited one, so that saving there
// still writes its script back into the button.
TEST(ScriptRunner, AScriptsEndFreesOnlyTheButtonItRanFor)
{
    ScriptMachine m;
    Gate gate(m.RunnerObject());
    MotionEngine& e = m.E();
    ScriptingHost& host = m.Host();
    int running = 0, edited = 0;

    host.EditedButton = &running;
    e.RunButtonScript("IsMoving\n");
    ASSERT_TRUE(m.RunUntil([&] { return gate.waiting.load() == 1; }));
    host.EditedButton = &edited;
    gate.open = true;
    ASSERT_TRUE(m.RunScripts(1));
    EXPECT_EQ(host.EditedButton.load(), &edited);

    host.EditedButton = &running;
    e.RunButtonScript("IsMoving\n");
    ASSERT_TRUE(m.RunScripts(2));
    EXPECT_EQ(host.EditedButton.load(), nullptr) << "the button may be pressed again";
}

TEST(ScriptRunner, AFailingScriptOpensTheDebuggerOnItsText)
{
    ScriptMachine m;
    DebuggerProbe debugger;
    MotionEngine& e = m.E();
    ScriptingHost& host = m.Host();
    const std::string failing = "x = 1\r\ny = (2 +\r\n";

    m.B().RunState = RunRunning;
    e.RunButtonScript(failing);
    ASSERT_TRUE(m.RunScripts(1));
    ASSERT_EQ(debugger.requests.size(), 1u);
    const DebuggerRequest& r = debugger.requests[0];
    EXPECT_EQ(r.File, m.MacroFile("HiddenScript.m1s"));
    EXPECT_TRUE(r.Failed);
    EXPECT_EQ(r.Line, 2);
    EXPECT_EQ(ReadText(r.File), failing) << "the copy holds exactly the failing text";
    EXPECT_EQ(host.EditorFilePath(), r.File);
    EXPECT_EQ(host.PendingText(), "");
    EXPECT_EQ(m.B().RunState, RunRunning) << "the run state comes back after a failure too";

    // A failing macro opens its own file, and its error names the line of the macro.
    m.Write("Macros/Mill/M6Start.m1s", "SetUserDRO 1000, 1\nx = 1 / 0\n");
    e.RunMacro("M6Start");
    ASSERT_TRUE(m.RunScripts(2));
    ASSERT_EQ(debugger.requests.size(), 2u);
    EXPECT_EQ(debugger.requests[1].File, m.MacroFile("M6Start.m1s"));
    EXPECT_EQ(debugger.requests[1].ErrorNumber, 11);
    EXPECT_EQ(debugger.requests[1].Line, 2);
    EXPECT_EQ(host.ScriptFilePath(), "");

    // Without a debugger the status line names the error and its line.
    SetDebuggerLauncher(nullptr);
    e.RunButtonScript("Dim a(2)\na(3) = 1\n");
    ASSERT_TRUE(m.RunScripts(3));
    EXPECT_EQ(e.StatusLine(), "Script error 9 on line 2 of HiddenScript.m1s: Subscript out of range");
}

TEST(ScriptRunner, RunnerScriptsHaveNoExternalFunctionsAndAnUnwritableFolderStillOpensTheDebugger)
{
    ScriptMachine m;
    DebuggerProbe debugger;
    // The external functions are the script editor's alone.
    m.E().RunButtonScript("x = MyAbs(-1)\n");
    ASSERT_TRUE(m.RunScripts(1));
    ASSERT_EQ(debugger.requests.size(), 1u);
    EXPECT_EQ(debugger.requests[0].ErrorNumber, 35);

    // A profile folder that takes no file: no copy, but the debugger is told all the same.
    std::filesystem::remove(m.MacroFile("HiddenScript.m1s"));
    ASSERT_EQ(::chmod(m.File("Macros/Mill").c_str(), 0500), 0);
    const bool rootIgnoresModes = ::access(m.File("Macros/Mill").c_str(), W_OK) == 0;
    m.E().RunButtonScript("x = (\n");
    ASSERT_TRUE(m.RunScripts(2));
    ::chmod(m.File("Macros/Mill").c_str(), 0700);
    ASSERT_EQ(debugger.requests.size(), 2u);
    EXPECT_EQ(debugger.requests[1].File, m.MacroFile("HiddenScript.m1s"));
    if (!rootIgnoresModes)
    {
        EXPECT_FALSE(std::filesystem::exists(m.MacroFile("HiddenScript.m1s")));
    }
}

TEST(ScriptRunner, TheEnginesObjectStopsAtAFunctionThisVersionLacks)
{
    // A method without a handler of its own, with an argument list of no arguments.
    std::string lacking;
    for (const ScriptMethod& method : ScriptMethods())
        if (method.Handler == &RecordCall && method.Signature.Params.empty() && lacking.empty())
            lacking = std::string(method.Name());
    if (lacking.empty()) GTEST_SKIP() << "every function is available";
    ScriptMachineOptions options;
    options.RecordRunner = false;
    ScriptMachine m(options);
    m.E().RunButtonScript("SetParam \"SafeZ\", 4\n" + lacking + "()\nSetParam \"SafeZ\", 5\n");
    ASSERT_TRUE(m.RunScripts(1));
    EXPECT_EQ(m.E().SafeZHeight, 4.0);
    EXPECT_EQ(m.E().StatusLine(),
              "Script error 438 on line 2 of HiddenScript.m1s: Object doesn't support this "
              "property or method: " + lacking + " is not available in this version");
}

// A call carried to the user-interface thread for a script that is stopped while it
// waits there is dropped: the UI thread never runs it, and the script goes on.
TEST(ScriptRunner, ACarriedCallOfAStoppedScriptIsDropped)
{
    ScriptMachine m;
    std::atomic<bool> stop{false}, ran{false}, answered{false}, carried{false};
    std::thread script(
        [&]
        {
            carried = RunForScript([&] { ran = true; }, [&] { return stop.load(); });
            answered = true;
        });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(answered.load()) << "the script waits for the user-interface thread";
    stop = true;
    script.join();
    EXPECT_FALSE(carried.load());
    m.ui.RunPosted();
    EXPECT_FALSE(ran.load()) << "nothing runs for a stopped script";
    // Stopped while the call waits its turn here (the engine stops a macro whose feed it
    // refused, on this thread): this thread drops it when it comes to it, and the script
    // goes on.
    stop = false;
    std::thread late([&] { carried = RunForScript([&] { ran = true; }, [&] { return stop.load(); }); });
    std::this_thread::sleep_for(20ms);
    stop = true;
    m.ui.RunPosted();
    late.join();
    EXPECT_FALSE(carried.load());
    EXPECT_FALSE(ran.load()) << "a stopped script's call is not run when its turn comes";
    // Unstopped, it runs on this thread and the script waits for it.
    std::thread::id on;
    std::thread again(
        [&] { carried = RunForScript([&] { on = std::this_thread::get_id(); }, [] { return false; }); });
    ASSERT_TRUE(m.RunUntil([&] { return on != std::thread::id(); }));
    again.join();
    EXPECT_TRUE(carried.load());
    EXPECT_EQ(on, std::this_thread::get_id());
}

TEST(ScriptRunner, BoundryResynchronisesThePlannerWhenTheScriptEnds)
{
    ScriptMachine m;
    MotionEngine& e = m.E();
    e.Run.DebugThisRun = 1;            // the logic dialog's "Debug This Run": the runner's trace
    e.Block.LastTarget[AxisX] = 123.0; // not where the axis stands
    e.RunButtonScript("SetParam \"Boundry\", 3.7\nb = GetParam(\"Boundry\")\nSetUserDRO 1000, b\n");
    ASSERT_TRUE(m.RunScripts(1));
    EXPECT_EQ(m.Calls(m.RunnerObject()).back(), "SetUserDRO(1000, 3)");
    EXPECT_EQ(m.Host().ResyncRequest.load(), 0);
    EXPECT_EQ(e.Block.LastTarget[AxisX], 0.0) << "the resync took the axis counts";
    EXPECT_EQ(e.StatusLine(), "Script Ended.");
}

TEST(ScriptRunner, StopEndsTheScriptAndTheNextOneRuns)
{
    ScriptMachine m;
    RecordingScriptObject& object = m.RunnerObject();
    Gate gate(object);
    DebuggerProbe debugger;
    MotionEngine& e = m.E();

    struct Case
    {
        const char* Script;
        bool Waits; // held in a method; else paused at its Stop statement
    } cases[] = {{"SetUserDRO 1000, 1\nIsMoving\nSetUserDRO 1000, 2\n", true},
                 {"SetUserDRO 1000, 1\nStop\nSetUserDRO 1000, 2\n", false},
                 {"SetUserDRO 1000, 1\nDo: Loop\n", false}};
    int taken = 0;
    for (const Case& c : cases)
    {
        object.ClearCalls();
        m.B().RunState = RunRunning;
        e.RunButtonScript(c.Script);
        ASSERT_TRUE(m.RunUntil([&] { return c.Waits ? gate.waiting.load() == 1 : object.CallCount() >= 1; }))
            << c.Script;
        e.RunScriptText("SetUserDRO 1001, 1\n");
        e.Stop();
        EXPECT_EQ(e.StatusLine(), "Terminating Script");
        taken += 2;
        ASSERT_TRUE(m.RunScripts(taken)) << c.Script;
        const std::vector<std::string> calls = m.Calls(object);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), "SetUserDRO(1001, 1)") << c.Script << ": the next script ran";
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "SetUserDRO(1000, 2)"), 0) << c.Script;
        EXPECT_EQ(m.B().RunState, RunIdle) << c.Script << ": the program stays at rest";
        EXPECT_EQ(e.Run.SavedRunState, RunIdle);
    }
    // The script may reach its Stop statement before the operator's Stop: the debugger
    // then opens on a paused script, never on a failed one.
    EXPECT_TRUE(std::none_of(debugger.requests.begin(), debugger.requests.end(),
                             [](const DebuggerRequest& r) { return r.Failed; }))
        << "a stopped script is no failure";
}

TEST(ScriptRunner, TheDebuggerHoldsARunningScriptAtABreakpoint)
{
    ScriptMachine m;
    DebuggerProbe debugger;
    RecordingScriptObject& object = m.RunnerObject();
    ScriptRunner& runner = m.threads->Runner();
    EXPECT_EQ(runner.SetBreakpoint(3), -1) << "no script runs";
    m.B().RunState = RunRunning;
    m.E().RunButtonScript("n = 0\nDo\n  n = n + 1\n  SetUserDRO 1000, n\nLoop\n");
    ASSERT_TRUE(m.RunUntil([&] { return object.CallCount() > 5; }));

    // Set from this thread while the script runs on the runner's.
    ASSERT_EQ(runner.SetBreakpoint(3), basic::StatusOk);
    ASSERT_TRUE(m.RunUntil([&] { return runner.PausedLine() == 3; }));
    const size_t calls = object.CallCount();
    ASSERT_EQ(runner.ContinueScript(), basic::StatusOk);
    ASSERT_TRUE(m.RunUntil([&] { return object.CallCount() == calls + 1 && runner.PausedLine() == 3; }));
    EXPECT_EQ(m.B().RunState, RunIdle) << "still the script's turn";

    // Reset ends it as an ordinary end: no failure for the debugger, the run state back.
    ASSERT_EQ(runner.ResetScript(), basic::StatusOk);
    ASSERT_TRUE(m.RunScripts(1));
    EXPECT_EQ(object.CallCount(), calls + 1);
    EXPECT_TRUE(std::none_of(debugger.requests.begin(), debugger.requests.end(),
                             [](const DebuggerRequest& r) { return r.Failed; }));
    EXPECT_EQ(m.B().RunState, RunRunning);
    EXPECT_EQ(runner.PausedLine(), 0);
}

// A macro stopped at a Stop statement holds every later script: the status line says
// which script waits and how to go on, and the debugger opens on its own file at the
// line. Continuing lets it end, and the script handed over meanwhile runs after it.
TEST(ScriptRunner, AScriptStoppedAtStopIsShownAndHoldsTheNextOne)
{
    ScriptMachine m;
    DebuggerProbe debugger;
    RecordingScriptObject& object = m.RunnerObject();
    ScriptRunner& runner = m.threads->Runner();
    m.Write("Macros/Mill/M7.m1s", "SetUserDRO 1000, 1\nStop\nSetUserDRO 1001, 2\n");
    m.E().RunMacro("M7");
    ASSERT_TRUE(m.RunUntil([&] { return runner.PausedLine() == 2 && !debugger.requests.empty(); }));
    EXPECT_EQ(m.E().StatusLine(), "Script paused at line 2 of M7.m1s: F5 goes on");
    const DebuggerRequest& r = debugger.requests.back();
    EXPECT_TRUE(r.Paused);
    EXPECT_FALSE(r.Failed);
    EXPECT_EQ(r.Line, 2);
    EXPECT_EQ(r.File, m.MacroFile("M7.m1s"));

    m.E().RunButtonScript("SetUserDRO 1002, 3\n");
    const auto until = std::chrono::steady_clock::now() + 300ms;
    m.RunUntil([&] { return std::chrono::steady_clock::now() > until; });
    EXPECT_EQ(object.CallCount(), 1u) << "the next script waits";
    ASSERT_EQ(runner.ContinueScript(), basic::StatusOk);
    ASSERT_TRUE(m.RunScripts(2));
    EXPECT_EQ(object.CallCount(), 3u);
    // The notice goes with the pause; what is said afterwards stays.
    EXPECT_TRUE(m.RunUntil([&] { return m.E().StatusLine().empty(); })) << m.E().StatusLine();
    m.E().RunMacro("M7");
    ASSERT_TRUE(m.RunUntil([&] { return runner.PausedLine() == 2; }));
    ASSERT_TRUE(m.RunUntil([&] { return !m.E().StatusLine().empty(); }));
    m.E().SetStatus("Tool 3 loaded");
    ASSERT_EQ(runner.ResetScript(), basic::StatusOk);
    ASSERT_TRUE(m.RunScripts(3));
    const auto served = std::chrono::steady_clock::now() + 200ms;
    m.RunUntil([&] { return std::chrono::steady_clock::now() > served; });
    EXPECT_EQ(m.E().StatusLine(), "Tool 3 loaded");
}

TEST(ScriptRunner, WaitsWhileTheDebuggerIsBeingLaunched)
{
    ScriptMachine m;
    platform::SetProgress(901);
    m.E().RunButtonScript("SetUserDRO 1000, 1\n");
    // Several polls go by: the text waits.
    const auto until = std::chrono::steady_clock::now() + 200ms;
    m.RunUntil([&] { return std::chrono::steady_clock::now() > until; });
    EXPECT_EQ(m.threads->Runner().ScriptsTaken(), 0);
    EXPECT_TRUE(m.Host().Pending());
    platform::SetProgress(0);
    ASSERT_TRUE(m.RunScripts(1));
    EXPECT_EQ(m.Calls(m.RunnerObject()), (std::vector<std::string>{"SetUserDRO(1000, 1)"}));
}

TEST(ScriptRunner, PrintMsgBoxAndInputBoxAskTheOperatorOnTheUserInterfaceThread)
{
    ScriptMachine m;
    platform::ScriptedResponder boxes;
    platform::ScriptedPrompts prompts;
    boxes.Answer(platform::IDNO);
    prompts.ConfirmText("T5");
    prompts.CancelText();
    m.E().RunButtonScript(
        "Print \"Tool \"; 5\nIf MsgBox(\"Go on?\", vbYesNo) = vbNo Then SetUserDRO 1000, 1\n"
        "t = InputBox(\"Tool?\", \"Change\", \"T1\")\nu = InputBox(\"Again?\")\n"
        "If t = \"T5\" And u = \"\" Then SetUserDRO 1001, 1\n");
    ASSERT_TRUE(m.RunScripts(1));
    const auto asked = prompts.TextPrompts();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].Prompt, "Tool?");
    EXPECT_EQ(asked[0].Title, "Change");
    EXPECT_EQ(asked[0].Text, "T1");
    EXPECT_EQ(asked[1].Title, "Corvane VB Scipter");
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].Text, "Tool 5");
    EXPECT_EQ(shown[0].Caption, "Corvane VB Scipter");
    EXPECT_EQ(shown[1].Text, "Go on?");
    EXPECT_EQ(shown[1].Flags, unsigned(platform::MB_YESNO));
    EXPECT_EQ(m.Calls(m.RunnerObject()),
              (std::vector<std::string>{"SetUserDRO(1000, 1)", "SetUserDRO(1001, 1)"}));
}

TEST(ScriptRunner, ShutdownEndsAScriptThatWaitsOnTheUserInterfaceThread)
{
    // The user-interface thread is busy shutting down and runs nothing: the script's
    // carried call is dropped, and the runner ends within the shutdown's time-out.
    auto m = std::make_unique<ScriptMachine>();
    m->E().RunButtonScript("Do\n  x = GetParam(\"SafeZ\")\nLoop\n");
    ASSERT_TRUE(m->RunUntil([&] { return m->RunnerObject().CallCount() > 3; }));
    EXPECT_TRUE(m->Host().StopServices(int(std::chrono::milliseconds(Patience).count())));
    m.reset();
}

} // namespace
} // namespace scripting::test
