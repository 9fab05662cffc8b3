// G-code lines through the interpreter, the command-list executor, the planner, the
// action queue and "Display.dat": the interpreter works on the engine's own record.

#include "engine/MotionEngine.h"
#include "engine/tests/EngineRig.h"
#include "engine/tests/ExecMachine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>

namespace
{
using testing_support::Codes;
using testing_support::TempFolder;

struct LineMachine : testing_support::EngineRig
{
    // prefs, when given, fill the profile before the engine reads it.
    explicit LineMachine(const std::map<std::string, std::string>& prefs = {})
        : EngineRig(Options()
                        .ProfileIn("Mill.xml")
                        .WithPrefs(prefs)
                        .Before(
                            [](EngineRig& r)
                            {
                                r.setup->Plane = 1;
                                r.setup->PathMode = 2;
                                r.setup->MillMode = 1;
                            }))
    {
        InterpSetup& s = *setup;
        MotionEngine& e = *engine;
        for (int i = 0; i < 6; ++i)
        {
            block->Axes[i].Enabled = 1;
            e.StepsPerUnit[i] = 1000.0;
            e.AxisMaxVelocity[i] = 1000.0;
            e.AxisAcceleration[i] = 1000.0;
        }
        s.ArcIncremental = 1; // I and J from the start point
        e.PrepareInterpreter();
        InitInterpreter();
        e.Commands.OpCount = e.Commands.ValueCount = 0;
    }
    ~LineMachine()
    {
        SetInterpreterHost(nullptr);
        engine.reset();
    }

    // A line as the line feeder runs it: during a generation pass every queued
    // action is carried out right after the line, and the list runs to its end.
    bool Line(const std::string& text)
    {
        MotionEngine& e = *engine;
        bool ok = e.ExecuteLine(text, ++line);
        while (e.ToolPathRegenerating && (!e.Actions.Empty() || e.Commands.OpCount != 0))
        {
            while (!e.Actions.Empty())
                e.DispatchAction(e.Actions.HeadCode());
            if (e.Commands.OpCount != 0) e.RunCommandList();
        }
        return ok;
    }

    // The machine runs: the planner steps, and with the motion done the tick
    // dispatches one action, then the run service resumes the list.
    void RunMachine(int cycles = 1000000)
    {
        MotionEngine& e = *engine;
        for (int i = 0; i < cycles; ++i)
        {
            if (!e.Planner.IsDone())
                e.Planner.Advance();
            else if (!e.Actions.Empty())
                e.DispatchAction(e.Actions.HeadCode());
            else if (e.Commands.OpCount != 0 || !e.Lines.Empty())
                e.RunService();
            else
                break;
        }
    }

    int line = 0;
};

TEST(LineToMotion, AGenerationPassRecordsEveryMove)
{
    LineMachine m;
    MotionEngine& e = *m.engine;
    e.ToolPathRegenerating = 1;
    e.DisplayListRestart = 1;
    ASSERT_TRUE(m.Line("G0 X10 Y5"));
    ASSERT_TRUE(m.Line("G1 X20 F600"));
    ASSERT_TRUE(m.Line("G3 X30 Y5 I5 J0"));
    ASSERT_TRUE(m.Line("M3 S1000"));
    ASSERT_TRUE(m.Line("G1 Z-1"));
    e.Display.CloseWriter();
    e.ToolPathRegenerating = 0;

    EXPECT_EQ(e.Planner.QueueDepth(), 0) << "a generation pass drives nothing";
    ASSERT_EQ(e.DisplayRecordCount, 4);
    DisplayRecord r[4];
    for (int i = 0; i < 4; ++i)
        e.Display.GetRecord(&r[i], i);
    EXPECT_EQ(r[0].RapidMove, 1);
    EXPECT_DOUBLE_EQ(r[0].EndX, 10.0);
    EXPECT_EQ(r[0].LineNumber, 1);
    EXPECT_DOUBLE_EQ(r[1].FeedRate, 0.1) << "the F word is not executed during a generation pass";
    EXPECT_EQ(r[2].MoveKind, 0);
    EXPECT_DOUBLE_EQ(r[2].CentreX, 25.0);
    EXPECT_DOUBLE_EQ(r[2].Turn, 1.0);
    EXPECT_EQ(r[2].LineNumber, 3);
    EXPECT_DOUBLE_EQ(r[3].EndZ, -1.0);
    EXPECT_DOUBLE_EQ(e.Job.ExtentsMax[1], 5.0);
    EXPECT_NEAR(e.Job.ExtentsMin[1], 0.0, 0.01) << "the arc dips to Y 0 between its ends";
}

// Two engines in one process, each over its own driver block, setup record and
// profile, run different programs line by line in turn: every line is read into and
// executed on its own engine's record, and the program's record is left alone.
TEST(LineToMotion, TwoEnginesRunTheirOwnProgramsSideBySide)
{
    const InterpSetup programRecord = TheSetup;
    LineMachine mill;
    LineMachine lathe({{"LastMode", "Turning"}, {"FeedMode", "0"}});
    const char* const millProgram[] = {"G91 G1 X1 F60", "X1 Y2", "X1"};
    const char* const latheProgram[] = {"G1 X-4 Z-2 F120", "G0 X3", "G1 Z-7"};
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(mill.Line(millProgram[i])) << millProgram[i];
        mill.RunMachine();
        ASSERT_TRUE(lathe.Line(latheProgram[i])) << latheProgram[i];
        lathe.RunMachine();
    }

    const InterpSetup& m = *mill.setup;
    const InterpSetup& l = *lathe.setup;
    EXPECT_EQ(m.MillMode, 1);
    EXPECT_EQ(l.MillMode, 0);
    EXPECT_EQ(m.Incremental, 1);
    EXPECT_EQ(l.Incremental, 0);
    EXPECT_DOUBLE_EQ(m.PosX, 3.0);
    EXPECT_DOUBLE_EQ(m.PosY, 2.0);
    EXPECT_DOUBLE_EQ(m.PosZ, 0.0);
    EXPECT_DOUBLE_EQ(l.PosX, 3.0);
    EXPECT_DOUBLE_EQ(l.PosZ, -7.0);
    EXPECT_DOUBLE_EQ(m.Feed, 1.0);
    EXPECT_DOUBLE_EQ(l.Feed, 2.0);
    EXPECT_DOUBLE_EQ(mill.block->LastTarget[0], 3.0);
    EXPECT_DOUBLE_EQ(mill.block->LastTarget[1], 2.0);
    EXPECT_DOUBLE_EQ(lathe.block->LastTarget[0], 3.0);
    EXPECT_DOUBLE_EQ(lathe.block->LastTarget[2], -7.0);
    EXPECT_DOUBLE_EQ(mill.engine->FeedRate, 1.0);
    EXPECT_DOUBLE_EQ(lathe.engine->FeedRate, 2.0);
    EXPECT_EQ(std::memcmp(&TheSetup, &programRecord, sizeof TheSetup), 0)
        << "neither engine reads or writes the program's record";
}

TEST(LineToMotion, ARunPlansFeedsAndRapidsApartAndActionsInLineOrder)
{
    LineMachine m;
    MotionEngine& e = *m.engine;
    ASSERT_TRUE(m.Line("G1 X1 F600"));
    EXPECT_DOUBLE_EQ(e.FeedRate, 10.0);
    EXPECT_EQ(e.Commands.OpCount, 0) << "the feed rate holds up nothing: the move is planned with it";
    EXPECT_EQ(e.Planner.QueueDepth(), 1);
    m.RunMachine();
    EXPECT_DOUBLE_EQ(m.block->LastTarget[0], 1.0);

    ASSERT_TRUE(m.Line("G0 X5"));
    EXPECT_EQ(Codes(e.Actions), (std::vector<int>{30})) << "the rapid waits until the feed has run";
    EXPECT_NE(e.Commands.OpCount, 0);
    m.RunMachine();
    EXPECT_TRUE(e.RapidMode);
    EXPECT_DOUBLE_EQ(m.block->LastTarget[0], 5.0);

    ASSERT_TRUE(m.Line("M11 P2"));
    EXPECT_EQ(e.Fill.SyncOutputWrite, 1);
    EXPECT_EQ(e.Fill.SyncOutputQueue[0].Output, 2) << "output 2 switches on in step with the line ids";
    EXPECT_EQ(e.Fill.SyncOutputQueue[0].On, 1);
    ASSERT_TRUE(m.Line("M8"));
    ASSERT_TRUE(m.Line("G4 P0.5"));
    ASSERT_TRUE(m.Line("G18"));
    m.RunMachine();
    EXPECT_TRUE(e.Spindle.Flood);
    EXPECT_EQ(m.block->DwellCount, 12500);
    EXPECT_EQ(e.ActivePlane, 3);
    EXPECT_EQ(e.Commands.OpCount, 0);
}

TEST(LineToMotion, UnitsChangeRescalesPositionsFeedsAndLimits)
{
    LineMachine m;
    MotionEngine& e = *m.engine;
    e.SetupUnits = 0; // millimetre profile
    e.ConfiguredVelocity[0] = 254.0;
    e.ConfiguredSteps[0] = 100.0;
    e.Block.Axes[0].Position = 25400; // X at 254 mm
    e.LoadMoveSettings();
    e.RescaleForUnits();
    e.ResyncPosition();
    e.SetFeedRate(25.4);
    ASSERT_DOUBLE_EQ(m.block->LastTarget[0], 254.0);

    ASSERT_TRUE(m.Line("G20"));
    m.RunMachine();
    EXPECT_EQ(m.block->CurrentUnits, 1);
    EXPECT_NEAR(m.block->LastTarget[0], 10.0, 1e-9);
    EXPECT_NEAR(m.setup->PosX, 10.0, 1e-9);
    EXPECT_NEAR(e.FeedRate, 1.0, 1e-12);
    EXPECT_NEAR(e.AxisMaxVelocity[0], 10.0, 1e-9);
    EXPECT_NEAR(e.StepsPerUnit[0], 2540.0, 1e-9);
    EXPECT_TRUE(m.Line("G20"));
    m.RunMachine();
    EXPECT_NEAR(e.FeedRate, 1.0, 1e-12) << "a second G20 changes nothing";
}
} // namespace
