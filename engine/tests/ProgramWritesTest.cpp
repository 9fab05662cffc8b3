// What a program writes into the machine: work offsets from G10 L2 and the axis DROs,
// tools from G10 L1, the M60 trigger wait and the M61 debounce; the probe command's
// action; a turning cycle whose macro cannot run; a peck cycle run from end to end.
#include "RunRig.h"
#include "TableMachine.h"

#include "engine/ProgramWrites.h"
#include "engine/RecordFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
using testing_support::RunRig;
using testing_support::TableMachine;
using testing_support::TempFolder;

// What the tick would do between lines: the queued actions run and the lines that
// waited behind them are executed.
void Settle(TableMachine& m)
{
    for (int i = 0; i < 20 && (!m.engine->Actions.Empty() || !m.engine->Lines.Empty()); ++i)
    {
        while (!m.engine->Actions.Empty())
            m.engine->DispatchAction(m.engine->Actions.HeadCode());
        m.engine->RunService();
    }
}

TEST(ProgramWrites, AxisDroWritesMoveTheOffsetAndARestartKeepsIt)
{
    TempFolder dir;
    {
        TableMachine m(dir.Path(), {{"OffDialogs", "0"}});
        m.setup->FixtureIndex = 1;
        m.engine->MachinePosition[AxisX] = 5.0;
        m.engine->DROs.SetDROValue(2.0, 800); // the X display shall read 2 where the machine stands at 5
        Settle(m);
        EXPECT_DOUBLE_EQ(m.engine->Fixtures.Offset(AxisX, 1), 3.0);
        EXPECT_DOUBLE_EQ(m.setup->WorkX, 3.0);
        EXPECT_DOUBLE_EQ(m.setup->TotalOffset[AxisX], 3.0);
        m.engine->DROs.SetDROValue(1.5, 48); // the Y offset of the current fixture
        Settle(m);
        EXPECT_DOUBLE_EQ(m.engine->Fixtures.Offset(AxisY, 1), 1.5);
        // A program's G10 L2 is kept too.
        EXPECT_TRUE(m.engine->ExecuteLine("G10 L2 P3 Z-7", 0));
        Settle(m);
        EXPECT_TRUE(m.engine->FixturesChanged);
    }
    TableMachine restarted(dir.Path());
    restarted.engine->Fixtures.Load();
    EXPECT_DOUBLE_EQ(restarted.engine->Fixtures.Offset(AxisX, 1), 3.0);
    EXPECT_DOUBLE_EQ(restarted.engine->Fixtures.Offset(AxisY, 1), 1.5);
    EXPECT_DOUBLE_EQ(restarted.engine->Fixtures.Offset(AxisZ, 3), -7.0);
}

TEST(ProgramWrites, G10L1SavesTheToolForTheNextStartAndG43UsesIt)
{
    TempFolder dir;
    {
        TableMachine m(dir.Path(), {{"OffDialogs", "0"}});
        ASSERT_TRUE(m.engine->ExecuteLine("G10 L1 P5 Z2.5 X6 (FACE MILL)", 0));
        EXPECT_FALSE(m.FileBytes("tools3.dat").empty());
    }
    TableMachine restarted(dir.Path());
    restarted.engine->Tools.Load();
    const ToolRecord& tool = *restarted.engine->Tools.Find(5);
    EXPECT_EQ(tool.Description, "FACE MILL");
    EXPECT_DOUBLE_EQ(tool.Height, 2.5);
    EXPECT_DOUBLE_EQ(tool.Diameter, 6.0);
    ::InitInterpreter(*restarted.setup);
    ASSERT_TRUE(restarted.engine->ExecuteLine("G43 H5", 0));
    EXPECT_DOUBLE_EQ(restarted.setup->PosZ, -2.5);
    EXPECT_EQ(restarted.setup->LengthOffsetTool, 5);
}

// Loading a program draws it; the tables and their files stay as they were.
TEST(ProgramWrites, ADrawingRunWritesNoTableFile)
{
    RunRig rig;
    MotionEngine& e = rig.E();
    e.Tools.Find(3)->Height = 1.0;
    ASSERT_TRUE(e.Tools.Save());
    const std::string path = ProfileRecordPath("tools3.dat");
    std::string before;
    ASSERT_TRUE(platform::ReadFileWhole(path, before));
    ASSERT_TRUE(rig.Load(rig.Write("t.nc", "G21\nG10 L1 P3 Z9 (NEW)\nG10 L2 P1 X4\nG0 X1\nM30\n")));
    std::string after;
    ASSERT_TRUE(platform::ReadFileWhole(path, after));
    EXPECT_EQ(after, before);
    EXPECT_EQ(e.Tools.Find(3)->Height, 1.0);
    EXPECT_FALSE(e.ToolsChanged);
    EXPECT_FALSE(e.FixturesChanged);
    EXPECT_EQ(e.Fixtures.Offset(AxisX, 1), 0.0);
}

// M60 P4 holds the program on the wait bit of input 32 until something ends the wait.
TEST(ProgramWrites, M60HoldsLineFeedingUntilTheWaitEnds)
{
    const std::pair<const char*, std::function<void(MotionEngine&)>> enders[] = {
        {"Resume", [](MotionEngine& e) { e.Resume(); }},
        {"Feed hold", [](MotionEngine& e) { e.FeedHold(); }},
        {"Stop", [](MotionEngine& e) { e.Stop(); }},
        {"Rewind", [](MotionEngine& e) { e.Rewind(); }},
    };
    for (const auto& [what, end] : enders)
    {
        RunRig rig;
        MotionEngine& e = rig.E();
        rig.B().Inputs[InOemTrig1 + 3].Active = 1;
        ASSERT_TRUE(rig.Load(rig.Write("m60.nc", "G21 G90\nG0 X1\nM60 P4\nG0 X2\nM61 P6\nM30\n")));
        EXPECT_EQ(e.WaitMask, 0u) << "a drawing run waits for nothing";
        e.CycleStart();
        for (int tick = 0; tick < 300; ++tick)
            rig.Tick();
        EXPECT_EQ(e.WaitMask, TriggerWaitBit(32)) << what;
        EXPECT_EQ(e.WaitMask, uint64_t{1} << 32);
        EXPECT_EQ(rig.B().Axes[AxisX].Position, 100) << what << ": the line after M60 waits";
        end(e);
        EXPECT_EQ(e.WaitMask, 0u) << what;
        if (std::string(what) == "Resume")
        {
            ASSERT_TRUE(rig.RunToEnd());
            EXPECT_EQ(rig.B().Axes[AxisX].Position, 200);
            EXPECT_EQ(rig.B().Debounce, 6);
        }
    }
}

TEST(ProgramWrites, M60ThatCannotWaitSaysSoAndTheRunGoesOn)
{
    const std::pair<std::function<void(DriverBlock&)>, const char*> cases[] = {
        {[](DriverBlock&) {}, " OEM Trigger not enabled."},
        {[](DriverBlock& b)
         {
             b.Inputs[InOemTrig1 + 3].Active = 1;
             b.Inputs[InOemTrig1 + 3].State = 1;
         },
         " M60 trigger already Active, wait cancelled."},
    };
    for (const auto& [prepare, text] : cases)
    {
        RunRig rig;
        prepare(rig.B());
        ASSERT_TRUE(rig.Load(rig.Write("m60.nc", "G21 G90\nM60 P4\nG0 X2\nM30\n")));
        rig.E().CycleStart();
        ASSERT_TRUE(rig.RunToEnd());
        EXPECT_EQ(rig.B().Axes[AxisX].Position, 200) << text;
        EXPECT_EQ(rig.E().WaitMask, 0u);
        EXPECT_EQ(rig.E().StatusLine(), text);
    }
}

TEST(ProgramWrites, G31QueuesTheProbeAction)
{
    RunRig rig;
    MotionEngine& e = rig.E();
    ASSERT_NE(e.Setup.Feed, 0.0);
    ASSERT_TRUE(e.ExecuteLine("G31 Z-4", 4));
    ASSERT_FALSE(e.Actions.Empty());
    EXPECT_EQ(e.Actions.HeadCode(), ActProbe);
    EXPECT_EQ(e.Actions.HeadLine(), 4);
    EXPECT_EQ(e.Probe.EndPoint[AxisZ], -4.0);
}

// Without a script engine a turning cycle cannot be cut: the run stops at its line
// and says so, rather than passing over it. Drawing the program passes over it.
TEST(ProgramWrites, ATurningCycleWhoseMacroCannotRunStopsTheRun)
{
    RunRig rig(RunRig::Driver::Simulated, 100.0,
               [](XmlProfile& p) { p.WriteString("Preferences", "LastMode", "Turning"); });
    MotionEngine& e = rig.E();
    ASSERT_EQ(e.MillMachine, 0);
    ASSERT_TRUE(rig.Load(rig.Write("turn.nc", "G21 G90 G18\nG0 X1 Z1\nG77 X1 Z-5\nG0 X2\nM30\n")));
    e.CycleStart();
    rig.RunToEnd();
    EXPECT_EQ(rig.B().RunState, RunIdle);
    EXPECT_EQ(rig.B().ProgramLine, 2);
    EXPECT_NE(e.StatusLine().find("M1077 cannot run"), std::string::npos) << e.StatusLine();
    EXPECT_NE(rig.B().Axes[AxisX].Position, 200) << "the line after the cycle did not run";
}

// A peck cycle on both drivers: every slot of its pecks carries the cycle's line and
// the axes end exactly where the program ends.
TEST(ProgramWrites, APeckCycleRunsUnderItsOwnLine)
{
    for (const RunRig::Driver driver : {RunRig::Driver::Simulated, RunRig::Driver::VirtualDevice})
    {
        RunRig rig(driver);
        ASSERT_TRUE(rig.Load(
            rig.Write("peck.nc", "G21 G90 F600\nG0 X0 Y0 Z5\nG99 G83 X10 Y5 Z-3 R1 Q1\nG0 Z10\nM30\n")));
        rig.E().CycleStart();
        ASSERT_TRUE(rig.RunToEnd());
        EXPECT_EQ(rig.SlotLines, (std::vector<int32_t>{1, 2, 3}));
        EXPECT_EQ(rig.B().Axes[AxisX].Position, 1000);
        EXPECT_EQ(rig.B().Axes[AxisY].Position, 500);
        EXPECT_EQ(rig.B().Axes[AxisZ].Position, 1000);
    }
}

} // namespace
