// Programs run from Cycle Start to their end through the interpreter, the line
// feeder, the planner and the ring, on the simulated driver and on the virtual
// motion device.
#include "AxisRig.h"
#include "RunRig.h"

#include <gtest/gtest.h>

#include <algorithm>

using testing_support::DemoProgramPath;
using testing_support::RunRig;

namespace
{
// The demo's move lines in the order they run: facing, pocket, its finishing pass
// under compensation (G41 and G40 move nothing), then each hole position followed by
// the peck cycle of the subroutine (line 56).
std::vector<int32_t> DemoMoveOrder()
{
    std::vector<int32_t> order;
    for (int32_t l = 6; l <= 14; ++l)
        order.push_back(l);
    for (int32_t l = 16; l <= 26; ++l)
        order.push_back(l);
    for (int32_t l = 29; l <= 44; ++l)
        if (l != 31 && l != 42) order.push_back(l);
    for (int32_t hole : {47, 49, 51})
    {
        order.push_back(hole);
        order.push_back(56);
    }
    order.push_back(53);
    return order;
}
} // namespace

TEST(ProgramRun, DemoPartRunsToItsEndOnBothDrivers)
{
    for (RunRig::Driver driver : {RunRig::Driver::Simulated, RunRig::Driver::VirtualDevice})
    {
        RunRig m(driver);
        const char* which = driver == RunRig::Driver::Simulated ? "simulated" : "virtual device";
        ASSERT_TRUE(m.Load(DemoProgramPath())) << which << ": " << m.E().StatusLine();
        m.E().CycleStart();
        ASSERT_EQ(m.B().RunState, RunRunning) << which;
        ASSERT_TRUE(m.RunToEnd()) << which << ": " << m.E().StatusLine();

        // The machine stands on the program's last end point: X40 Y30 Z0 at 100 steps/mm.
        EXPECT_EQ(m.B().Axes[0].Position, 4000) << which;
        EXPECT_EQ(m.B().Axes[1].Position, 3000) << which;
        EXPECT_EQ(m.B().Axes[2].Position, 0) << which;
        // Every move's line reached the ring, in the order the program runs them.
        EXPECT_EQ(m.SlotLines, DemoMoveOrder()) << which;
        // Both tool changes held the run for Cycle Start; the drill is the tool in the spindle.
        EXPECT_EQ(m.ToolChangePauses, 2) << which;
        EXPECT_EQ(m.E().Setup.SpindleTool, 2) << which;
        // M30: the run ended idle and rewound, ready for the next Cycle Start.
        EXPECT_EQ(m.B().RunState, RunIdle) << which;
        EXPECT_EQ(m.B().ProgramLine, 0) << which;
        EXPECT_EQ(m.B().CurrentLine, 0) << which;
        EXPECT_EQ(m.E().CallDepth, 0) << which;
        EXPECT_EQ(m.E().Setup.M30Seen, 0) << which;
    }
}

TEST(ProgramRun, FeedHoldAndCycleStartContinueWhereTheRunStopped)
{
    for (RunRig::Driver driver : {RunRig::Driver::Simulated, RunRig::Driver::VirtualDevice})
    {
        RunRig m(driver);
        std::string text = "G21 G90 F600\n";
        for (int i = 1; i <= 200; ++i)
            text += "G1 X" + std::to_string(i) + " Y" + std::to_string(i % 2) + "\n";
        text += "M30\n";
        ASSERT_TRUE(m.Load(m.Write("hold.tap", text)));
        m.E().CycleStart();
        while (m.B().Axes[0].Position < 1500)
            m.Tick();
        m.E().FeedHold();
        EXPECT_EQ(m.B().RunState, RunIdle);
        for (int tick = 0; tick < 200 && !(m.AtRest() && m.E().MotionHost.HoldPending == 0); ++tick)
            m.Tick();
        ASSERT_TRUE(m.AtRest()) << m.E().StatusLine();
        // Held: nothing moves however long it waits.
        const int32_t heldAt = m.B().Axes[0].Position;
        for (int tick = 0; tick < 20; ++tick)
            m.Tick();
        EXPECT_EQ(m.B().Axes[0].Position, heldAt);
        EXPECT_LT(heldAt, 20000);

        m.E().CycleStart();
        EXPECT_EQ(m.B().RunState, RunRunning);
        ASSERT_TRUE(m.RunToEnd()) << m.E().StatusLine();
        EXPECT_EQ(m.B().Axes[0].Position, 20000);
        EXPECT_EQ(m.B().Axes[1].Position, 0);
        // No line was lost or run twice: the slots show every line once, in order.
        std::vector<int32_t> expected;
        for (int32_t l = 1; l <= 200; ++l)
            expected.push_back(l);
        EXPECT_EQ(m.SlotLines, expected);
    }
}

TEST(ProgramRun, ProgramErrorsStopTheRunAndLeaveTheMachineReady)
{
    RunRig m;
    ASSERT_TRUE(m.Load(m.Write("bad.tap", "G21 G90 F600\nG1 X1\nG1 X2 Q\nG1 X3\nM30\n")));
    m.E().CycleStart();
    for (int tick = 0; tick < 50; ++tick)
        m.Tick();
    EXPECT_EQ(m.B().RunState, RunIdle);
    EXPECT_NE(m.E().StatusLine().find("Line 2 "), std::string::npos) << m.E().StatusLine();
    EXPECT_EQ(m.B().CurrentLine, 2);
    // The line before the fault was cut; the one after it was not.
    EXPECT_EQ(m.B().Axes[0].Position, 100);

    // A program without M30 ends at its last line and does not rewind.
    ASSERT_TRUE(m.Load(m.Write("noend.tap", "G21 G90 F600\nG1 X1\nG1 X2\n")));
    m.E().CycleStart();
    ASSERT_TRUE(m.RunToEnd());
    EXPECT_EQ(m.B().Axes[0].Position, 200);
    EXPECT_EQ(m.B().ProgramLine, 3);
    EXPECT_EQ(m.E().Run.EndOfRun, 0);
}

// The drawing run after a load, and a regeneration, only draw the program: its comments
// and messages reach the status line when the program really runs, not before, and stand
// while that run lasts.
TEST(ProgramRun, CommentsShowWhenTheProgramRunsNotWhenItIsDrawn)
{
    RunRig m;
    ASSERT_TRUE(m.Load(m.Write("drill.tap", "G21 G90 F600\n( drill)\nG1 X1\n(MSG, deeper)\nG1 X2\nM30\n")));
    EXPECT_EQ(m.E().StatusLine(), " ");
    m.E().SetStatus("Ready");
    m.E().RegenerateToolPath();
    for (int tick = 0; tick < 100 && m.E().ToolPathRegenerating; ++tick)
        m.Tick();
    EXPECT_EQ(m.E().StatusLine(), "Ready");
    m.E().CycleStart();
    for (int tick = 0; tick < 100 && m.E().StatusLine() != " deeper"; ++tick)
        m.Tick();
    EXPECT_EQ(m.E().StatusLine(), " deeper");
    ASSERT_TRUE(m.RunToEnd());
    EXPECT_NE(m.E().StatusLine(), " deeper") << "the run has ended";
}

// A NUL byte cuts what the interpreter reads: "G1 X10" NUL "Y20" would move X alone
// and end the run as if all were well. A program holding one never loads, and a
// line handed in with one (a script, the MDI) is refused whole: nothing moves.
TEST(ProgramRun, ALineHoldingANulMovesNothing)
{
    RunRig m;
    const std::string cut("G21 G90 F600\nG1 X10\0Y20\nM30\n", 28);
    EXPECT_FALSE(m.Load(m.Write("nul.tap", cut)));
    EXPECT_EQ(m.E().StatusLine(), "Cannot load nul.tap: line 2 holds a NUL byte; the file is damaged");
    EXPECT_EQ(m.E().FileLoaded, 0);
    m.E().CycleStart();
    EXPECT_TRUE(m.RunToEnd());
    EXPECT_EQ(m.B().Axes[0].Position, 0);

    ASSERT_TRUE(m.Load(m.Write("ok.tap", "G21 G90 F600\nG1 X1\nG1 X2\nG1 X3\nM30\n")));
    m.E().CycleStart();
    EXPECT_FALSE(m.E().ExecuteLine(std::string("G1 X10\0Y20", 11), -1));
    EXPECT_EQ(m.E().StatusLine(), "G-code line holds a NUL byte: refused. ");
    EXPECT_EQ(m.B().RunState, RunIdle);
    EXPECT_TRUE(m.RunToEnd());
    EXPECT_EQ(m.B().Axes[0].Position, 0);
    EXPECT_EQ(m.B().Axes[1].Position, 0);
}

TEST(ProgramRun, RepeatCountRunsTheProgramThatManyTimes)
{
    RunRig m;
    ASSERT_TRUE(m.Load(m.Write("loop.tap", "G21 G90 F600\nG1 X1\nG0 X0\nM30\n")));
    m.E().Run.LoopCount = 3.0;
    m.E().CycleStart();
    ASSERT_TRUE(m.RunToEnd());
    EXPECT_EQ(std::count(m.Executed.begin(), m.Executed.end(), "M30"), 3);
    EXPECT_EQ(m.E().Run.LoopCount, 1.0);
    EXPECT_EQ(m.B().ProgramLine, 0);
}

TEST(ProgramRun, M47StartsTheProgramAgainFromItsFirstLine)
{
    RunRig m;
    ASSERT_TRUE(m.Load(m.Write("repeat.tap", "G21 G90 F600\nG1 X1\nG0 X0\nM47\n")));
    m.E().CycleStart();
    for (int tick = 0; tick < 400 && std::count(m.Executed.begin(), m.Executed.end(), "M47") < 3; ++tick)
        m.Tick();
    EXPECT_GE(std::count(m.Executed.begin(), m.Executed.end(), "G1 X1"), 3);
    m.E().Stop();
    EXPECT_EQ(m.B().RunState, RunIdle);
}

TEST(ProgramRun, OutOfRangeToolsAndBadWordsStopTheRunAndTheNextProgramRuns)
{
    for (const char* bad : {"M6 T300", "G1 X1 Y", "G43 H999"})
    {
        RunRig m;
        ASSERT_TRUE(m.Load(m.Write("bad.tap", std::string("G21 G90 F600\n") + bad + "\nG1 X5\nM30\n")))
            << bad;
        m.E().CycleStart();
        for (int tick = 0; tick < 50; ++tick)
            m.Tick();
        EXPECT_EQ(m.B().RunState, RunIdle) << bad;
        EXPECT_NE(m.E().StatusLine().find("Line 1 "), std::string::npos) << bad << ": " << m.E().StatusLine();
        EXPECT_EQ(m.B().Axes[0].Position, 0) << bad;

        ASSERT_TRUE(m.Load(m.Write("good.tap", "G21 G90 F600\nG1 X2\nM30\n"))) << bad;
        m.E().CycleStart();
        ASSERT_TRUE(m.RunToEnd()) << bad;
        EXPECT_EQ(m.B().Axes[0].Position, 200) << bad;
    }
}

// A target whose step count no axis can hold would sit in the planner for ever with
// the machine busy: the move is refused with a message, nothing of the line moves and
// the run stops, ready for the next program.
TEST(ProgramRun, MovesBeyondTheAxisRangeAreRefusedAndTheRunStops)
{
    // The full circle's centre is in reach, its far side is not.
    for (const char* bad : {"G1 X1e308 F100", "G0 X1e300", "G0 Z-3e7", "G1 C1e12", "G17 G2 X0 Y0 I-1.2e7 J0"})
    {
        RunRig m;
        ASSERT_TRUE(m.Load(m.Write("far.tap", std::string("G21 G90 F600\n") + bad + "\nG1 Y5\nM30\n")))
            << bad;
        m.E().CycleStart();
        for (int tick = 0; tick < 50 && m.B().RunState != RunIdle; ++tick)
            m.Tick();
        m.Tick();
        EXPECT_EQ(m.B().RunState, RunIdle) << bad;
        EXPECT_TRUE(m.AtRest()) << bad;
        EXPECT_FALSE(m.E().IsMachineBusy()) << bad;
        EXPECT_NE(m.E().StatusLine().find("beyond the axis' range, line 1"), std::string::npos)
            << bad << ": " << m.E().StatusLine();
        for (int a = 0; a < 6; ++a)
            EXPECT_EQ(m.B().Axes[a].Position, 0) << bad << " axis " << a;

        ASSERT_TRUE(m.Load(m.Write("good.tap", "G21 G90 F600\nG1 X2\nM30\n"))) << bad;
        m.E().CycleStart();
        ASSERT_TRUE(m.RunToEnd()) << bad;
        EXPECT_EQ(m.B().Axes[0].Position, 200) << bad;
    }
}

// A fixture chosen by its DRO (46) changes the program coordinates, not where the
// machine stands: the offset the ring adds is the one the position was taken with.
// The next move then goes to the new fixture's coordinates, straight from where the
// machine stood.
TEST(ProgramRun, AFixtureChosenByItsDroKeepsTheMachineWhereItIs)
{
    RunRig m(RunRig::Driver::VirtualDevice);
    MotionEngine& e = m.E();
    e.Fixtures.SetOffset(AxisX, 2, 5.0); // G55: X 5 mm from G54
    auto settle = [&]
    {
        for (int tick = 0; tick < 200; ++tick)
            m.Tick();
        return m.AtRest();
    };
    ASSERT_TRUE(e.ExecuteLine("G0 X1", 0));
    ASSERT_TRUE(settle());
    ASSERT_EQ(m.B().Axes[AxisX].Position, 100); // 1 mm at 100 steps/mm
    const size_t before = m.SlotSteps.size();

    e.DROs.SetDROValue(2.0, 46);
    ASSERT_TRUE(settle());
    EXPECT_EQ(m.B().Axes[AxisX].Position, 100) << "choosing a fixture moves nothing";
    ASSERT_TRUE(e.ExecuteLine("G0 X1", 0));
    ASSERT_TRUE(settle());
    EXPECT_EQ(m.B().Axes[AxisX].Position, 600) << "X1 of G55";
    for (size_t i = before; i < m.SlotSteps.size(); ++i)
    {
        EXPECT_GE(m.SlotSteps[i][0], 100) << "slot " << i;
        EXPECT_LE(m.SlotSteps[i][0], 600) << "slot " << i;
    }
}

// The G-code list's line is the line of the slot the driver is running: at every tick the
// line whose move the machine is on, the first line's moves included when the program runs
// a second time, and the last line once the run has ended (no M30: no rewind).
TEST(ProgramRun, TheShownLineIsTheLineTheMachineIsOn)
{
    testing_support::AxisRig m;
    DriverBlock& b = m.B();
    MotionEngine& e = m.E();
    // Line 0 goes out to X20, line 1 back to X0, line 2 on to X0.5 (less than a tick).
    ASSERT_TRUE(m.rig.Load(m.rig.Write("band.tap", "G21 G90 G1 X20 F600\nG1 X0\nG1 X0.5\n")));
    for (const int run : {1, 2})
    {
        SCOPED_TRACE(run == 1 ? "first run" : "run again");
        if (run == 2) e.Rewind();
        e.CycleStart();
        double x = m.Count(AxisX) / m.Steps, before = x;
        int ticksOnLine0 = 0;
        for (int tick = 0;
             tick < 300 && !(tick > 0 && b.RunState == RunIdle && !e.Run.EndOfRun && m.AtRest()); ++tick)
        {
            e.Update(); // the line shown now is that of the slot the driver is about to run
            if (x > before + 1e-9 && x > 1.0 && x < 19.0)
            {
                ++ticksOnLine0;
                EXPECT_EQ(b.CurrentLine, 0) << "tick " << tick << " at X" << x;
            }
            m.Device().Advance(m.PeriodsPerTick());
            before = x;
            x = m.Count(AxisX) / m.Steps;
        }
        EXPECT_GT(ticksOnLine0, 10);
        EXPECT_EQ(m.Count(AxisX), 400);
        EXPECT_EQ(b.CurrentLine, 2) << "the run ended on its last line";
    }
}
