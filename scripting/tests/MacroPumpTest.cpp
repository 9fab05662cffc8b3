// The macro pump on a real engine and a clock the test moves: one cycle per 100 ms
// tick beside a runner script, no cycle inside another, and a script that fails
// stops the pump for good with the operator told why.

#include "ScriptMachine.h"

#include "platform/core/MessageBox.h"

#include <gtest/gtest.h>

namespace scripting::test
{
namespace
{
using namespace std::chrono_literals;

// The machine under test together with everything a pump test watches: the clock it moves by hand,
// the message boxes and the debugger requests. The launcher installed here captures this object,
// so the destructor puts the previous one back before any member is destroyed; otherwise a late
// request could reach a list that is gone.
struct PumpMachine
{
    explicit PumpMachine(const char* script, bool pumpSetting = true)
        : clock(std::make_shared<ManualPumpClock>()), m(Options(clock))
    {
        // A null script writes no file at all, while an empty string writes an empty one;
        // NoFileNoSettingNoPump depends on the difference.
        if (script) m.Write("Macros/Mill/MacroPump.m1s", script);
        // Set before a test calls StartMacroPump, because with the setting off no pump is created.
        m.E().MacroPump = pumpSetting;
        previous =
            SetDebuggerLauncher([this](MotionEngine&, const DebuggerRequest& r) { debugger.push_back(r); });
    }
    ~PumpMachine() { SetDebuggerLauncher(previous); }
    static ScriptMachineOptions Options(std::shared_ptr<PumpClock> clock)
    {
        ScriptMachineOptions o;
        o.Clock = std::move(clock);
        return o;
    }
    // Dereferences without a check, so it may be used only after StartMacroPump with the setting
    // on. The test with the setting off reads m.threads->Pump() itself.
    MacroPump& Pump() { return *m.threads->Pump(); }
    // The next tick the pump sleeps towards.
    std::chrono::milliseconds NextTick()
    {
        // The start value of -1 ms equals no tick a test expects, so a wait that fails cannot look
        // like a good answer.
        std::chrono::milliseconds tick{-1};
        EXPECT_TRUE(clock->WaitForSleeper(tick));
        return tick;
    }

    // Must stay above m: members are built in declaration order, and m's options take a copy of
    // this pointer.
    std::shared_ptr<ManualPumpClock> clock;
    platform::ScriptedResponder boxes;
    ScriptMachine m;
    DebuggerLauncher previous;
    std::vector<DebuggerRequest> debugger;
};

TEST(MacroPump, RunsOneCycleEveryTickBesideARunnerScript)
{
    // n is never given a start value, so it counts 1, 2, 3 over three cycles. If the variables
    // were reset between cycles, each cycle would write 1.
    PumpMachine p("n = n + 1\nSetUserDRO 1000, n\n");
    // A runner script that waits for the pump's third cycle.
    std::atomic<bool> third{false};
    // Holds the runner script inside its first call until the test sets third. The loop also ends
    // when WaitFor returns false, so a stopped script does not hang here.
    p.m.RunnerObject().OnCall("IsMoving",
                              [&](basic::HostCall& call)
                              {
                                  while (!third.load() && call.WaitFor(1ms))
                                  {
                                  }
                                  call.SetResult(basic::Value::Integer(0));
                              });
    p.m.E().RunButtonScript("IsMoving\nSetUserDRO 1001, 1\n");
    // The runner script has to be under way before the pump starts, or the cycles below would not
    // prove that the two run side by side.
    ASSERT_TRUE(p.m.RunUntil([&] { return p.m.Host().RunningScripts() == 1; }));

    p.m.E().StartMacroPump();
    ASSERT_NE(p.m.threads->Pump(), nullptr);
    RecordingScriptObject& pump = p.m.PumpObject();
    for (int cycle = 1; cycle <= 3; ++cycle)
    {
        // Waiting for the sleeper before moving the clock keeps the steps in order: the pump has
        // chosen its tick (100, 200, then 300 ms) before time reaches it.
        EXPECT_EQ(p.NextTick(), cycle * 100ms);
        p.clock->Advance(100ms);
        ASSERT_TRUE(p.m.RunUntil([&] { return pump.CallCount() == size_t(cycle); }));
        EXPECT_EQ(p.m.Calls(pump).back(), "SetUserDRO(1000, " + std::to_string(cycle) + ")")
            << "module variables live from cycle to cycle";
    }
    EXPECT_EQ(p.m.Host().RunningScripts(), 1) << "the runner script still runs beside the pump";
    // Lets IsMoving return, after which the runner script goes on to its second line and writes
    // 1001.
    third = true;
    ASSERT_TRUE(p.m.RunScripts(1));
    EXPECT_EQ(p.m.Calls(p.m.RunnerObject()).back(), "SetUserDRO(1001, 1)");
    // The third cycle has ended once the pump sleeps towards the fourth tick: its last call
    // is seen before the cycle is counted.
    EXPECT_EQ(p.NextTick(), 400ms);
    EXPECT_EQ(p.Pump().Cycles(), 3);
    EXPECT_TRUE(p.boxes.Texts().empty());
    // A second start changes nothing.
    p.m.E().StartMacroPump();
    EXPECT_EQ(p.Pump().Cycles(), 3);
}

TEST(MacroPump, ACycleLongerThanATickNeverOverlapsTheNext)
{
    PumpMachine p("IsMoving\n");
    std::atomic<int> inside{0}, most{0};
    std::vector<std::chrono::milliseconds> starts;
    p.m.E().StartMacroPump();
    ASSERT_NE(p.m.threads->Pump(), nullptr);
    // Set after the start but before the clock moves, so the first cycle already finds this
    // handler.
    p.m.PumpObject().OnCall("IsMoving",
                            [&](basic::HostCall& call)
                            {
                                // inside goes up on entry and down on exit, so a cycle that began
                                // within another would leave 2 in most.
                                most = std::max(most.load(), ++inside);
                                starts.push_back(p.clock->Elapsed());
                                // The cycle takes 250 ms; the ticks at +100 and +200 come during it.
                                p.clock->Advance(250ms);
                                --inside;
                                call.SetResult(basic::Value::Integer(0));
                            });
    EXPECT_EQ(p.NextTick(), 100ms);
    // The cycle starts at 100 ms and its handler moves the clock to 350. The ticks at 200 and 300
    // are dropped, not made up later, and the next one is 400.
    p.clock->Advance(100ms);
    EXPECT_EQ(p.NextTick(), 400ms) << "the first tick after the cycle ended at 350 ms";
    // 350 + 50 reaches the tick at 400; that cycle ends at 650, so the pump then sleeps towards
    // 700.
    p.clock->Advance(50ms);
    EXPECT_EQ(p.NextTick(), 700ms);
    // starts has no lock. It can be read here because NextTick returned only once the pump was
    // asleep again, after both cycles had added their entry.
    EXPECT_EQ(starts, (std::vector<std::chrono::milliseconds>{100ms, 400ms}));
    EXPECT_EQ(most.load(), 1);
    EXPECT_FALSE(p.Pump().Busy());
}

TEST(MacroPump, AFailingScriptStopsThePumpForGood)
{
    // The number of boxes tells the two failures apart: a script that does not compile shows two,
    // one that compiles and fails while running shows only the restart notice. Line is where the
    // debugger must open.
    struct Case
    {
        const char* Script;
        std::vector<std::string> Boxes;
        int Line;
    } cases[] = {
        {"SetUserDRO 1000, 1\nIf x Then\n",
         {"Error in Pump Macro", "Restart program to reload MacroPump"},
         2},
        {"SetUserDRO 1000, 1\nx = 1 / 0\n", {"Restart program to reload MacroPump"}, 2},
    };
    for (const Case& c : cases)
    {
        PumpMachine p(c.Script);
        p.m.E().StartMacroPump();
        const bool compiles = c.Boxes.size() == 1;
        // Only a script that compiled has a tick to wait for; the other one fails before any
        // cycle.
        if (compiles)
        {
            EXPECT_EQ(p.NextTick(), 100ms);
            p.clock->Advance(100ms);
        }
        ASSERT_TRUE(p.m.RunUntil([&] { return p.boxes.Texts().size() == c.Boxes.size(); })) << c.Script;
        // Waited for separately from the boxes, and before debugger[0] is read, since the list may
        // still be empty when the last box appears.
        ASSERT_TRUE(p.m.RunUntil([&] { return !p.debugger.empty(); })) << c.Script;
        EXPECT_EQ(p.boxes.Texts(), c.Boxes) << c.Script;
        EXPECT_EQ(p.debugger[0].File, p.m.MacroFile("MacroPump.m1s"))
            << "the debugger opens the pump's own file";
        EXPECT_EQ(p.debugger[0].Line, c.Line) << c.Script;
        EXPECT_FALSE(p.Pump().Loaded());
        EXPECT_FALSE(p.Pump().Pumping());
        // Later ticks run nothing.
        p.clock->Advance(1000ms);
        p.m.RunUntil([] { return true; });
        EXPECT_EQ(p.Pump().Cycles(), compiles ? 1 : 0) << c.Script;
        EXPECT_EQ(p.m.PumpObject().CallCount(), compiles ? 1u : 0u) << c.Script;
        EXPECT_EQ(p.m.Host().ScriptFilePath(), "") << "the runner's file is not touched";
    }
}

TEST(MacroPump, NoFileNoSettingNoPump)
{
    {
        // With the setting on, a missing file still gives a pump object, but it stays unloaded and
        // the operator is told nothing.
        PumpMachine missing(nullptr);
        missing.m.E().StartMacroPump();
        ASSERT_NE(missing.m.threads->Pump(), nullptr);
        missing.clock->Advance(1000ms);
        missing.m.RunUntil([] { return true; });
        EXPECT_FALSE(missing.Pump().Loaded());
        EXPECT_EQ(missing.Pump().Cycles(), 0);
        EXPECT_TRUE(missing.boxes.Texts().empty());
        EXPECT_TRUE(missing.debugger.empty());
    }
    {
        // An empty file counts as no script: not loaded, and no box about it.
        PumpMachine empty("");
        empty.m.E().StartMacroPump();
        empty.clock->Advance(1000ms);
        empty.m.RunUntil([] { return true; });
        EXPECT_FALSE(empty.Pump().Loaded());
        EXPECT_TRUE(empty.boxes.Texts().empty());
    }
    {
        PumpMachine off("SetUserDRO 1000, 1\n", false);
        off.m.E().StartMacroPump();
        EXPECT_EQ(off.m.threads->Pump(), nullptr) << "\"MacroPump\" 0: no pump thread";
    }
}

TEST(MacroPump, ShutdownEndsAPumpThatNeverReturns)
{
    // Each round of the endless loop makes one recorded call, which lets the test see that the
    // cycle is still going.
    PumpMachine p("Do\n  SetUserDRO 1000, 1\nLoop\n");
    p.m.E().StartMacroPump();
    EXPECT_EQ(p.NextTick(), 100ms);
    p.clock->Advance(100ms);
    // More than ten calls within one tick show that the loop is circling, so the stop below meets
    // a cycle in full run.
    ASSERT_TRUE(p.m.RunUntil([&] { return p.m.PumpObject().CallCount() > 10; }));
    EXPECT_EQ(p.m.Host().PumpRunning.load(), 1);
    // True means the services ended within the given milliseconds although the script itself never
    // would.
    EXPECT_TRUE(p.m.Host().StopServices(int(std::chrono::milliseconds(Patience).count())));
    EXPECT_TRUE(p.debugger.empty()) << "a stopped cycle is no failure";
}

} // namespace
} // namespace scripting::test
