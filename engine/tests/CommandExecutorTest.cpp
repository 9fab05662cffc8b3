#include "engine/tests/ExecMachine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>

namespace
{
using testing_support::Codes;
using testing_support::ExecMachine;

bool ListEmpty(MotionEngine& e)
{
    return e.Commands.OpCount == 0 && e.Commands.ValueCount == 0 && e.Cursors.CommandNextOp == 0 &&
           e.Cursors.CommandValueRead == 0;
}

TEST(CommandExecutor, AnEmptyListResetsTheCursors)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    e.Commands.ValueCount = 4;
    e.Cursors.CommandValueRead = 3;
    EXPECT_TRUE(e.RunCommandList());
    EXPECT_TRUE(ListEmpty(e));
}

TEST(CommandExecutor, TraverseAfterFeedWaitsForTheModeSwitch)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    m.Op(1, {1, 0, 0, 0, 0, 0});
    m.Op(2, {5, 5, 5, 0, 0, 0});
    m.Op(9);
    EXPECT_TRUE(e.RunCommandList());
    EXPECT_EQ(Codes(e.Actions), (std::vector<int>{30}));
    EXPECT_EQ(e.Cursors.CommandNextOp, 1) << "the traverse is retried";
    EXPECT_EQ(e.Cursors.CommandValueRead, 6) << "with its values unread";
    EXPECT_EQ(e.Planner.QueueDepth(), 1);

    e.RunCommandList(); // still waiting: nothing changes
    EXPECT_EQ(e.Cursors.CommandNextOp, 1);
    EXPECT_EQ(e.Actions.Count(), 1);

    e.DispatchAction(30);
    EXPECT_TRUE(e.RapidMode);
    e.RunCommandList();
    EXPECT_EQ(e.Planner.QueueDepth(), 2);
    EXPECT_DOUBLE_EQ(m.B().LastTarget[0], 5.0);
    EXPECT_EQ(Codes(e.Actions), (std::vector<int>{25})) << "M5 then queued and the executor stopped";
    e.DispatchAction(25);
    e.RunCommandList();
    EXPECT_TRUE(ListEmpty(e));
}

TEST(CommandExecutor, APathGenerationRunsStraightThrough)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    m.StartGeneration();
    m.Op(1, {1, 0, 0, 0, 0, 0});
    m.Op(2, {5, 5, 5, 0, 0, 0});
    m.Op(11, {1});
    m.Op(28, {101, 1, 2, 3});
    m.Op(12, {1}); // the active plane already
    m.Op(3, {600});
    m.Op(7);
    m.Op(1, {2, 0, 0, 0, 0, 0});
    EXPECT_TRUE(e.RunCommandList());
    // No mode switch; the macro is still queued, and the unit switch is made at once (the
    // moves after it on its line are drawn in the new unit, as the machine runs them), in
    // the program alone: the machine's unit stays.
    EXPECT_EQ(Codes(e.Actions), (std::vector<int>{28}));
    EXPECT_EQ(e.Setup.Units, 1);
    EXPECT_EQ(e.Block.CurrentUnits, 0);
    EXPECT_TRUE(ListEmpty(e)) << "the plane in force holds nothing up";
    EXPECT_EQ(e.Planner.QueueDepth(), 0) << "a generation pass plans nothing";
    EXPECT_DOUBLE_EQ(e.MacroArgs[2], 3.0);
    EXPECT_NE(e.FeedRate, 10.0) << "the feed rate is skipped while generating";
    m.EndGeneration();
    EXPECT_EQ(e.DisplayRecordCount, 3);
}

TEST(CommandExecutor, DwellCountsAndSkippedCodes)
{
    struct Case
    {
        double seconds;
        bool milli;
        int code;
        double value;
    };
    const Case cases[] = {
        {-1.0, false, 1, 0.0},               // no negative dwell
        {0.5, false, (12500 << 8) | 1, 0.0}, // 0.5 s at 25 kHz
        {0.5, true, (12 << 8) | 1, 0.0},     // "DwellinMilli": the seconds were milliseconds
        {1000.0, false, 1, 25000000.0},      // too long for the code: the count rides in the value
    };
    for (const Case& c : cases)
    {
        ExecMachine m;
        MotionEngine& e = m.E();
        e.DwellInMilli = c.milli;
        m.Op(6, {c.seconds});
        e.RunCommandList();
        ASSERT_EQ(e.Actions.Count(), 1) << c.seconds;
        EXPECT_EQ(e.Actions.HeadCode(), c.code) << c.seconds;
        EXPECT_DOUBLE_EQ(e.Actions.HeadValue(), c.value) << c.seconds;
        e.DispatchAction(e.Actions.HeadCode());
        EXPECT_EQ(m.B().DwellCount, static_cast<int>(c.code == 1 ? c.value : c.code >> 8));
    }

    ExecMachine m;
    MotionEngine& e = m.E();
    m.Op(33);
    m.Op(0);
    m.Op(200);
    m.Op(-4);
    m.Op(3, {120});
    m.Op(5, {300}); // the traverse rate waits for the machine
    e.RunCommandList();
    EXPECT_EQ(e.Cursors.CommandValueRead, 2) << "skipped codes take no values";
    EXPECT_DOUBLE_EQ(e.FeedRate, 2.0);
}

TEST(CommandExecutor, HomingBlocksTheExecutor)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    m.Op(1, {1, 0, 0, 0, 0, 0});
    e.HomingActive = 1;
    EXPECT_FALSE(e.RunCommandList());
    EXPECT_EQ(e.Cursors.CommandNextOp, 0);
    EXPECT_EQ(e.Planner.QueueDepth(), 0);
}

TEST(CommandExecutor, ListsThatEndEarlyAreDroppedWithALogLine)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    m.Op(1, {1, 2, 3}); // three of six values
    e.RunCommandList();
    EXPECT_TRUE(ListEmpty(e));
    EXPECT_EQ(e.Planner.QueueDepth(), 0);
    EXPECT_NE(m.ErrorLog().find("command killed due to buffer error."), std::string::npos);

    e.Commands.OpCount = kCommandOpCapacity + 5; // a corrupted count
    e.RunCommandList();
    EXPECT_TRUE(ListEmpty(e));
}

// Every kind of bad input ends with the list dropped or worked off, a log line or a
// status text saying what happened, and no position, feed or offset that is not a
// number. A run stops where running on would leave out part of a block.
TEST(CommandExecutor, BadInputIsReportedAndNeverPoisonsTheMachine)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* what;
        std::function<void(ExecMachine&)> build;
        const char* log;    // expected in the error log, or null
        const char* status; // expected on the status line, or null
        bool runStops;
        int planned; // segments in the planner afterwards; -1: not checked
    };
    const char* killed = "command killed due to buffer error.";
    const char* notANumber = "command killed: value is not a number";
    const Case cases[] = {
        {"values end early",
         [](ExecMachine& m) {
             m.Op(2, {1, 2});
         },
         killed, nullptr, false, 0},
        {"values end early after a good move",
         [](ExecMachine& m)
         {
             m.Op(1, {1, 0, 0, 0, 0, 0});
             m.Op(4, {1, 1, 0, 0});
         },
         killed, nullptr, false, 1},
        {"op count beyond the list",
         [](ExecMachine& m)
         {
             m.Op(1, {1, 0, 0, 0, 0, 0});
             m.E().Commands.OpCount = kCommandOpCapacity + 1;
         },
         killed, nullptr, false, 0},
        {"unknown op codes are skipped",
         [](ExecMachine& m)
         {
             m.Op(0);
             m.Op(200);
             m.Op(-7);
             m.Op(1, {1, 0, 0, 0, 0, 0});
         },
         "unknown op code 0 skipped", nullptr, false, 1},
        {"a feed move that is not a number",
         [&](ExecMachine& m)
         {
             m.Op(1, {1, 0, 0, 0, 0, 0});
             m.Op(1, {nan, 0, 0, 0, 0, 0});
             m.Op(1, {3, 0, 0, 0, 0, 0});
         },
         notANumber, notANumber, true, 1},
        {"an infinite feed rate", [&](ExecMachine& m) { m.Op(3, {inf}); }, notANumber, notANumber, true, 0},
        {"a tool length that is not a number",
         [&](ExecMachine& m) {
             m.Op(16, {nan, 0});
         },
         notANumber, notANumber, true, 0},
        {"an arc centre that is not a number",
         [&](ExecMachine& m) {
             m.Op(4, {1, 0, nan, 0, 1, 0, 0, 0, 0});
         },
         notANumber, notANumber, true, 0},
        {"a zero-length arc",
         [](ExecMachine& m) {
             m.Op(4, {0, 0, 0, 0, 1, 0, 0, 0, 0});
         },
         "Arc with no radius planned as a straight move", nullptr, false, -1},
        {"a Display.dat that cannot be created",
         [](ExecMachine& m)
         {
             std::filesystem::create_directory(m.E().Display.FilePath());
             m.StartGeneration();
             m.Op(1, {1, 0, 0, 0, 0, 0});
         },
         "Display.dat cannot be created", " Display file reinitialized. Error report.", false, 0},
    };
    for (const Case& c : cases)
    {
        ExecMachine m;
        MotionEngine& e = m.E();
        m.B().RunState = RunRunning;
        c.build(m);
        for (int guard = 0; guard < 50 && e.Commands.OpCount != 0; ++guard)
        {
            e.RunCommandList();
            m.DispatchAll();
        }
        EXPECT_TRUE(ListEmpty(e)) << c.what;
        if (c.log)
        {
            EXPECT_NE(m.ErrorLog().find(c.log), std::string::npos) << c.what;
        }
        if (c.status)
        {
            EXPECT_NE(e.StatusLine().find(c.status), std::string::npos) << c.what;
        }
        EXPECT_EQ(m.B().RunState, c.runStops ? RunIdle : RunRunning) << c.what;
        if (c.planned >= 0)
        {
            EXPECT_EQ(e.Planner.QueueDepth(), c.planned) << c.what;
        }
        for (int i = 0; i < 6; ++i)
            EXPECT_TRUE(std::isfinite(m.B().LastTarget[i])) << c.what;
        EXPECT_TRUE(std::isfinite(e.FeedRate)) << c.what;
        EXPECT_TRUE(std::isfinite(m.S().ToolLengthZ)) << c.what;
        EXPECT_TRUE(std::isfinite(m.S().PosX)) << c.what;
    }
}

TEST(CommandExecutor, ImmediateCommandsAndQueuedActions)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    e.Run.ExecLine = 40;
    e.IgnoreToolChange = false;
    m.B().ProgramLine = 77;
    m.B().RunState = RunRunning;
    m.Op(13, {4});
    m.Op(128);
    m.Op(129, {0.4, 2, 1});
    m.Op(125, {1, 2, 3, 4, 5, 6});
    m.Op(119);
    m.Op(19);
    m.Op(21);
    e.Run.DebugThisRun = 1;
    e.RunCommandList();
    EXPECT_TRUE(ListEmpty(e));
    EXPECT_EQ(Codes(e.Actions), (std::vector<int>{25, 15, 45, 46, 130}));
    EXPECT_EQ(e.Actions.Line[1], 40);
    EXPECT_DOUBLE_EQ(e.ThreadTarget[5], 6.0);
    EXPECT_EQ(e.NoseCompSide, 1);
    EXPECT_EQ(m.B().RunState, RunIdle);
    EXPECT_EQ(m.B().CurrentLine, 77);
    EXPECT_EQ(e.Run.EndOfRun, 1);
    EXPECT_NE(e.StatusLine().find("Program End Reached"), std::string::npos);
}

TEST(CommandExecutor, AFullPlannerHoldsTheMoveBack)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    e.FeedRate = 1000.0;
    for (int i = 0; i < TrajectoryPlanner::StorageCapacity; ++i)
        m.Op(1, {double(i + 1), 0, 0, 0, 0, 0});
    e.RunCommandList();
    EXPECT_LE(e.Planner.QueueDepth(), TrajectoryPlanner::StorageCapacity);
    EXPECT_GT(e.Cursors.CommandNextOp, 0);
    const int waiting = e.Cursors.CommandNextOp;
    // The planner runs: room appears and the rest follows.
    for (int guard = 0; guard < 2000000 && e.Commands.OpCount != 0; ++guard)
    {
        e.Planner.Advance();
        e.RunCommandList();
    }
    EXPECT_TRUE(ListEmpty(e));
    EXPECT_GT(waiting, 1);
    EXPECT_DOUBLE_EQ(m.B().LastTarget[0], TrajectoryPlanner::StorageCapacity);
}

TEST(CommandExecutor, CirclesStopsAndThreadMoves)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    // G12 after rapids: both modes cleared at once, the circle waits for the switch.
    e.RapidMode = true;
    e.PendingRapidMode = true;
    m.Op(123, {2.5});
    e.RunCommandList();
    EXPECT_FALSE(e.RapidMode);
    EXPECT_FALSE(e.PendingRapidMode);
    EXPECT_EQ(Codes(e.Actions), (std::vector<int>{30}));
    e.DispatchAction(30);
    m.S().PosX = 1.0;
    m.S().PosY = 2.0;
    e.RunCommandList();
    // The circle's lines run at once, about where the tool stands.
    EXPECT_EQ(m.table.ExecutedLines,
              (std::vector<std::string>{"G1X3.5000", "G2X3.5000I1.0000J2.0000", "G1X1.0000"}));

    // M1 with the optional-stop switch off runs on.
    m.S().OptStop = 0;
    m.B().RunState = RunRunning;
    m.Op(20);
    e.RunCommandList();
    EXPECT_EQ(m.B().RunState, RunRunning);
    m.S().OptStop = 1;
    m.Op(20);
    e.RunCommandList();
    EXPECT_EQ(m.B().RunState, RunIdle);

    // G32 with spindle feedback: the thread follows the kernel the driver runs, at
    // full scale, and holds the dispatcher until the pass has run. The spindle, run by
    // hand, is measured turning.
    e.SpinActual = true;
    m.B().NoSpindle = 1;
    e.Spindle.RequestedSpeed = e.Spindle.MeasuredSpeed = 400.0;
    m.B().KernelHz = 50000;
    e.FeedRate = 1.0;
    e.Planner.SetVelocityScale(0.5);
    m.Op(125, {0, 0, -10, 0, 0, 0});
    e.RunCommandList();
    e.DispatchAction(130);
    EXPECT_TRUE(e.SpindleSyncActive);
    EXPECT_EQ(m.B().DwellActive, 1);
    EXPECT_DOUBLE_EQ(e.Planner.GetCycleTime(), 5.0 / 50000);
    EXPECT_DOUBLE_EQ(e.Planner.GetVelocityScale(), 0.5) << "the scale is restored after the move";
    EXPECT_DOUBLE_EQ(m.B().LastTarget[AxisZ], -10.0);
}
} // namespace
