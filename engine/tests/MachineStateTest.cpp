// Units and motor settings, position resync and the machine actions.

#include "OnePlugin.h"
#include "engine/tests/ExecMachine.h"

#include "engine/detail/HostServices.h"
#include "platform/core/MessageBox.h"
#include "platform/core/OperatorDialogs.h"

#include <gtest/gtest.h>

#include <fstream>

namespace
{
using testing_support::ExecMachine;

// ---------------------------------------------------------------------------
// Units and motor settings
// ---------------------------------------------------------------------------

TEST(Units, MotorSettingsInTheCurrentUnit)
{
    ExecMachine m(std::map<std::string, std::string>{{"Units", "1"},
                                                     {"Steps0", "2000"},
                                                     {"Vel0", "1.0"},
                                                     {"Vel1", "0"},
                                                     {"Acc2", "fast"},
                                                     {"AAngular", "1"},
                                                     {"Steps3", "100"},
                                                     {"M0Max", "10"},
                                                     {"M3Max", "90"}});
    MotionEngine& e = m.E();
    e.SoftMaxConfig[0] = 10.0;
    e.SoftMaxConfig[3] = 90.0;
    m.B().CurrentUnits = 0; // configured inch, running millimetre
    e.LoadMotorSettings();
    EXPECT_DOUBLE_EQ(e.StepsPerUnit[0], 2000.0 / 25.4);
    EXPECT_DOUBLE_EQ(e.AxisMaxVelocity[0], 25.4);
    EXPECT_DOUBLE_EQ(e.SoftMaxUnits[0], 254.0);
    EXPECT_DOUBLE_EQ(e.StepsPerUnit[3], 100.0) << "an angular axis is never converted";
    EXPECT_DOUBLE_EQ(e.SoftMaxUnits[3], 90.0);
    EXPECT_DOUBLE_EQ(e.AxisMaxVelocity[1], 2.0 * 25.4) << "a zero velocity keeps the default";
    EXPECT_DOUBLE_EQ(e.AxisAcceleration[2], 4.0 * 25.4);
    std::string log = m.ErrorLog();
    EXPECT_NE(log.find("Vel1"), std::string::npos);
    EXPECT_NE(log.find("Acc2"), std::string::npos);
    EXPECT_DOUBLE_EQ(e.Fill.QuarterStep[0], 1.0 / (2000.0 / 25.4) / 4.0);

    // G20: back to the configured unit; the angular axis and its position stay.
    m.B().Axes[AxisA].Position = 4500; // 45 degrees
    e.ResyncPosition();
    ASSERT_NE(e.SetInchUnits(), 0);
    EXPECT_DOUBLE_EQ(e.StepsPerUnit[0], 2000.0);
    EXPECT_DOUBLE_EQ(e.StepsPerUnit[3], 100.0);
    EXPECT_DOUBLE_EQ(m.S().PosA, 45.0);
    EXPECT_EQ(e.SetInchUnits(), 0) << "already inch: nothing changes";
}

TEST(Units, BacklashWithNoAmountsIsOff)
{
    ExecMachine m(std::map<std::string, std::string>{{"BLState0", "1"}, {"BackSpeed", "50"}});
    m.B().BacklashOn = 1;
    m.E().LoadBacklashSettings();
    EXPECT_EQ(m.B().BacklashOn, 0);
    EXPECT_EQ(m.B().BacklashAxisOn[0], 1);

    ExecMachine m2(std::map<std::string, std::string>{{"BackX", "0.01"}, {"BackSpeed", "50"}});
    m2.B().BacklashOn = 1;
    m2.E().AxisMaxVelocity[0] = 2.0;
    m2.E().LoadBacklashSettings();
    EXPECT_EQ(m2.B().BacklashOn, 1);
    EXPECT_EQ(m2.B().BacklashSteps[0], 10);
    EXPECT_EQ(m2.B().BacklashSpeed[0], static_cast<int>(0.5 * 1000.0 * 2.0 * 2048.0));

    // A stored negative distance is not used (the error log names it): it no longer
    // cancels Y's distance, so backlash stays on for Y.
    ExecMachine m3(
        std::map<std::string, std::string>{{"BackX", "-0.05"}, {"BackY", "0.05"}, {"BackSpeed", "50"}});
    m3.B().BacklashOn = 1;
    m3.E().LoadBacklashSettings();
    EXPECT_EQ(m3.B().BacklashOn, 1);
    EXPECT_EQ(m3.B().BacklashSteps[0], 0);
    EXPECT_GT(m3.B().BacklashSteps[1], 0);
    EXPECT_NE(m3.ErrorLog().find("BackX = \"-0.05\" is not usable"), std::string::npos) << m3.ErrorLog();
}

// The take-up speed the backlash dialog shows when none is stored (20 %) is the one the
// engine uses; a stored speed nothing can take up at is refused aloud and the default kept.
TEST(Units, BacklashSpeedHasOneDefaultAndRefusesWhatCannotBeUsed)
{
    struct Case
    {
        const char* stored; // nullptr: no key
        double percent;
        bool refused;
    };
    const Case cases[] = {
        {nullptr, 20.0, false}, {"35", 35.0, false}, {"100", 100.0, false}, {"0", 20.0, true},
        {"-5", 20.0, true},     {"150", 20.0, true}, {"abc", 20.0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stored ? c.stored : "no key");
        std::map<std::string, std::string> keys{{"BackX", "0.01"}};
        if (c.stored) keys["BackSpeed"] = c.stored;
        ExecMachine m(keys);
        m.E().AxisMaxVelocity[0] = 2.0;
        m.E().LoadBacklashSettings();
        EXPECT_EQ(m.B().BacklashSpeed[0], static_cast<int>(c.percent / 100 * 1000.0 * 2.0 * 2048.0));
        EXPECT_EQ(m.ErrorLog().find("Setting BackSpeed") != std::string::npos, c.refused) << m.ErrorLog();
    }
}

TEST(Units, ToSetupUnits)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    e.SetupUnits = 1;
    e.CurrentUnits = 0;
    EXPECT_DOUBLE_EQ(e.ToSetupUnits(1.0), 25.4);
    e.SetupUnits = 0;
    e.CurrentUnits = 1;
    EXPECT_DOUBLE_EQ(e.ToSetupUnits(25.4), 1.0);
    e.CurrentUnits = 0;
    EXPECT_DOUBLE_EQ(e.ToSetupUnits(3.0), 3.0);
}

// ---------------------------------------------------------------------------
// Position resync
// ---------------------------------------------------------------------------

TEST(Resync, RefusedWhileTheMachineMoves)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    e.FeedRate = 1.0;
    e.StraightFeed(10, 0, 0, 0, 0, 0);
    StoreRingIndex(m.B().RingWrite, 7);
    EXPECT_EQ(e.ResyncPosition(), 0);
    EXPECT_EQ(m.B().RingWrite, 7);
    EXPECT_EQ(e.Planner.QueueDepth(), 1);
}

TEST(Resync, RebuildsThePositionFromTheStepCounts)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    m.B().Axes[AxisX].Position = 12000; // 12 units
    m.B().Axes[AxisY].Position = 5001;
    m.B().Axes[AxisA].Position = 9000;
    m.B().Axes[AxisA].Slaved = 1;
    m.S().TotalOffset[AxisX] = 2.0;
    m.S().PosY = 5.0; // within one step of 5.001: the program's value stands
    e.PulseSpeed = 6;
    StoreRingIndex(m.B().RingRead, 9);
    StoreRingIndex(m.B().RingWrite, 9);
    EXPECT_EQ(e.ResyncPosition(), 1);
    EXPECT_DOUBLE_EQ(m.B().LastTarget[AxisX], 10.0);
    EXPECT_DOUBLE_EQ(m.B().LastTarget[AxisY], 5.0);
    EXPECT_DOUBLE_EQ(m.B().LastTarget[AxisA], 0.0) << "a slaved axis reads 0";
    EXPECT_DOUBLE_EQ(m.S().PosX, 10.0);
    EXPECT_DOUBLE_EQ(e.Planner.GetCycleTime(), 0.00005);
    double p[6];
    e.Planner.CurrentPoint(p);
    EXPECT_DOUBLE_EQ(p[0], 10.0);

    m.S().PosY = 5.003; // two steps off: the counts decide
    e.ResyncPosition();
    EXPECT_DOUBLE_EQ(m.B().LastTarget[AxisY], 5.001);

    m.B().SimulationRun = 1;
    e.ResyncPosition();
    EXPECT_DOUBLE_EQ(e.Planner.GetCycleTime(), 0.006);
}

TEST(Resync, WorkOffsetsFollowTheSetup)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    m.S().WorkX = 1.0;
    m.S().ShiftX = 0.5;
    m.S().WorkC = 30.0;
    e.OriginOffsetsLine = 12;
    e.UpdateWorkOffsets();
    EXPECT_DOUBLE_EQ(m.S().TotalOffset[AxisX], 1.5);
    EXPECT_DOUBLE_EQ(e.Fill.WorkOffsetShift[AxisC], 30.0) << "the slot writer adds them back";
    EXPECT_DOUBLE_EQ(m.B().LastTarget[AxisX], -1.5);
    EXPECT_EQ(e.LastModalLine, 12);
}

TEST(Resync, CompletionHooksRunOnceNoAxisHomes)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    DriverAxis& x = m.B().Axes[AxisX];
    const uint64_t verify = 1ull << 53, probe = 1ull << 54, deviceHome = 1ull << 56;
    e.WaitMask = verify | probe | deviceHome;
    m.S().Params[2000] = -77.0; // the probed X, once recorded
    x.ProbeStop = 1;
    x.GeneratorActive = 1;
    m.B().ProbeMoveActive = 1;
    e.Homing.DeviceHomingAxes = 1 << AxisZ;
    e.Homing.VerifyMoving = 1; // the verification moves have run
    m.B().EncoderChannels[AxisZ].Count = -4321;
    m.B().EncoderChannels[AxisX].Count = 99;

    {
        // A device plug-in still moving: the resync waits for it, nothing completes.
        OnePlugin device(&e);
        e.DeviceIdle = 0;
        EXPECT_EQ(e.ResyncPosition(), 0);
        EXPECT_EQ(m.B().ResyncRequest, 1);
        e.DeviceIdle = 1;
    }
    // An axis still homing: nothing completes either.
    m.B().Axes[AxisY].Homing = 1;
    e.ResyncPosition();
    EXPECT_EQ(e.HomingActive, 1);
    EXPECT_EQ(m.S().Params[2000], -77.0);
    EXPECT_EQ(e.Homing.VerifyMoving, 1);
    EXPECT_EQ(e.WaitMask, verify | probe | deviceHome);
    m.B().Axes[AxisY].Homing = 0;

    // At rest: the verify pass ends and Z takes its machine zero from its encoder; X is
    // still on its probe move, so no point yet.
    e.ResyncPosition();
    EXPECT_EQ(e.Homing.VerifyMoving, 0);
    EXPECT_EQ(e.Homing.VerifyDone, 1);
    EXPECT_EQ(e.Homing.MachineZeroCounts[AxisZ], -4321);
    EXPECT_EQ(e.Homing.MachineZeroCounts[AxisX], 0);
    EXPECT_EQ(e.Homing.DeviceHomingAxes, 0);
    EXPECT_EQ(e.WaitMask, probe);
    EXPECT_EQ(x.ProbeStop, 1);

    // The pass has planned its way back; once that has run and X's generator stops,
    // its probe flag clears and the point is recorded, once.
    EXPECT_FALSE(e.Planner.IsDone());
    e.Planner.Clear();
    x.GeneratorActive = 0;
    e.ResyncPosition();
    e.ResyncPosition();
    EXPECT_NE(m.S().Params[2000], -77.0) << "the point is recorded";
    EXPECT_EQ(x.ProbeStop, 0);
    EXPECT_EQ(e.WaitMask, 0u);
    EXPECT_EQ(m.B().ProbeMoveActive, 0);
}

TEST(Resync, ScrewMapCorrectsTheMachinePositionBeforeTheWorkOffsets)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    for (int i = 0; i < 3; ++i)
        e.StepsPerUnit[i] = 1000.0;
    m.B().Axes[AxisX].Position = 10000;
    m.B().Axes[AxisY].Position = 2000;
    m.B().Axes[AxisZ].Position = -3000;
    m.S().TotalOffset[AxisX] = 1.0;
    // X runs 1 % short; Y a little long; Z, mirrored, is looked up at minus Z (at +Z its
    // curve holds no correction).
    e.ScrewMap[AxisX].AddPoint(101.0, 100.0);
    e.ScrewMap[AxisY].AddPoint(100.0, 99.5);
    e.ScrewMap[AxisZ].Mirrored = true;
    e.ScrewMap[AxisZ].AddPoint(-100.0, -100.2);

    e.ResyncPosition();
    EXPECT_DOUBLE_EQ(m.B().LastTarget[AxisX], 9.0) << "maps off: no correction";
    e.MapOn[AxisX] = e.MapOn[AxisY] = e.MapOn[AxisZ] = true;
    e.ResyncPosition();
    EXPECT_NEAR(m.B().LastTarget[AxisX], 10.1 - 1.0, 1e-9);
    EXPECT_NEAR(m.B().LastTarget[AxisY], 2.0 * 100.0 / 99.5, 1e-9);
    const double z = -3.0 - (3.0 * 100.0 / 100.2 - 3.0);
    EXPECT_NEAR(m.B().LastTarget[AxisZ], z, 1e-9);
    EXPECT_NEAR(m.S().PosZ, z, 1e-9);
}

// ---------------------------------------------------------------------------
// Machine actions
// ---------------------------------------------------------------------------

TEST(MachineActions, UnitChangesNotifyEveryPluginThatListens)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    std::vector<std::string> calls;
    g_Plugins.Count = 3;
    g_Plugins.Slots[0].Notify = [&](int code) { calls.push_back("disabled " + std::to_string(code)); };
    g_Plugins.Slots[2].Enabled = 1;
    g_Plugins.Slots[2].Notify = [&](int code) { calls.push_back("enabled " + std::to_string(code)); };
    e.SetInchUnits();
    e.SetInchUnits(); // already inch: no rescale, no notice
    e.SetMetricUnits();
    g_Plugins.Count = 0;
    g_Plugins.Slots[0] = g_Plugins.Slots[2] = PluginSlot{};
    EXPECT_EQ(calls, (std::vector<std::string>{"disabled 7", "enabled 7", "disabled 7", "enabled 7"}));
}

// Touch-off on a lathe: the tool's offset is set so that the position reads what the
// operator entered, in radius and in diameter mode alike.
TEST(MachineActions, TouchOffMakesThePositionReadTheEnteredValue)
{
    struct Case
    {
        const char* what;
        uint8_t diameterMode;
        double shownX, touchX;
    };
    const Case cases[] = {{"radius", 0, 10.0, 9.5}, {"diameter", 1, 20.0, 19.0}};
    for (const Case& c : cases)
    {
        ExecMachine m(std::map<std::string, std::string>{{"LastMode", "Turning"}});
        MotionEngine& e = m.E();
        for (int i = 0; i < 3; ++i)
            e.StepsPerUnit[i] = 1000.0;
        e.Tools.SetXOffset(2, 1.0);
        e.Tools.SetDiameterWear(2, 0.1);
        e.Tools.SetHeight(2, 5.0);
        e.Tools.SetHeightWear(2, 0.2);
        e.ToolsChanged = false;
        m.S().SpindleTool = 2;
        m.S().DiameterMode = c.diameterMode;
        m.S().ToolOffsetX = 0.9;
        m.S().ToolLengthZ = 4.8;
        m.B().Axes[AxisX].Position = 10900; // machine X 10.9: program X 10 with the offset
        m.B().Axes[AxisZ].Position = 6800;  // machine Z 6.8: program Z 2
        e.WorkPosition[AxisX] = c.shownX;
        e.WorkPosition[AxisZ] = 2.0;
        e.TouchX = c.touchX;
        e.TouchZ = 0.0;

        e.TouchOffToolX();
        EXPECT_DOUBLE_EQ(e.Tools.GetXOffset(2), 1.5) << c.what;
        EXPECT_DOUBLE_EQ(m.S().ToolOffsetX, 1.4) << c.what;
        EXPECT_DOUBLE_EQ(m.S().PosX, 9.5) << c.what << ": the radius the operator entered";
        EXPECT_EQ(e.StatusLine(), " Tool Offset Adjusted.") << c.what;

        e.SetStatus("");
        e.TouchOffToolZ();
        EXPECT_DOUBLE_EQ(e.Tools.GetHeight(2), 7.0) << c.what;
        EXPECT_DOUBLE_EQ(m.S().ToolLengthZ, 6.8) << c.what;
        EXPECT_NEAR(m.S().PosZ, 0.0, 1e-12) << c.what;
        EXPECT_EQ(e.StatusLine(), "") << c.what << ": Z says nothing";
        e.ToolsChanged = false;
    }
}

// Script threads that take nothing: the hand-over waits as it is.
struct IdleScripts : ScriptServices
{
    void StopRunningScript() override {}
    void StartEditThread(const std::string&) override {}
    void StartEditorThread() override {}
    void StartMacroPump() override {}
    bool MacroPumpStarted() const override { return false; }
    bool StopAndJoin(int) override { return true; }
};

void WriteFile(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

TEST(MachineActions, MacrosComeFromTheProfileFolderOrTheProgramFolder)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    ScriptingHost& host = e.Scripting;
    WriteFile(m.dir.File("Macros/Mill/M6Start.m1s"), "Code \"G0 Z1\"\r\n");
    WriteFile(m.dir.File("M1076.m1s"), "A\nB\n");

    // No script runner: logged, and the run goes on.
    m.B().RunState = RunRunning;
    e.RunMacro("M6Start");
    EXPECT_EQ(m.B().RunState, RunRunning);
    EXPECT_FALSE(host.Pending());
    EXPECT_NE(m.ErrorLog().find("No script runner: macro M6Start not run"), std::string::npos);

    e.AttachScriptServices(std::make_unique<IdleScripts>());
    e.RunMacro("M6Start");
    EXPECT_EQ(host.PendingText(), "Code \"G0 Z1\"\n");
    EXPECT_TRUE(host.Pending());
    EXPECT_EQ(m.B().RunState, RunIdle) << "the run waits for the macro";
    EXPECT_EQ(e.Run.SavedRunState, RunRunning);
    EXPECT_EQ(host.ScriptFilePath(), m.dir.File("Macros/Mill/M6Start.m1s"));
    // One script at a time: the next waits in the queue, and the run state the first
    // saved stays.
    e.RunMacro("M1076");
    EXPECT_EQ(host.PendingText(), "Code \"G0 Z1\"\n");
    EXPECT_EQ(host.QueuedText(), "A\nB\n");
    EXPECT_EQ(e.Run.SavedRunState, RunRunning);
    std::string taken;
    ASSERT_TRUE(host.TakePending(taken));
    host.ScriptEnded();
    host.DropPendingIf(taken);
    m.B().RunState = RunRunning;
    e.Update();
    EXPECT_EQ(host.PendingText(), "A\nB\n") << "the tick hands the queued macro over";
    EXPECT_EQ(host.ScriptFilePath(), m.dir.File("M1076.m1s"));
    EXPECT_EQ(m.B().RunState, RunIdle);
    EXPECT_EQ(e.Run.SavedRunState, RunRunning);
    ASSERT_TRUE(host.TakePending(taken));
    host.ScriptEnded();
    host.DropPendingIf(taken);

    // "M3" does nothing during a generation pass; "M4" still runs.
    WriteFile(m.dir.File("Macros/Mill/M3.m1s"), "three\n");
    WriteFile(m.dir.File("Macros/Mill/M4.m1s"), "four\n");
    e.ToolPathRegenerating = 1;
    e.RunMacro("M3");
    EXPECT_EQ(host.PendingText(), "");
    e.RunMacro("M4");
    EXPECT_EQ(host.PendingText(), "four\n");
    ASSERT_TRUE(host.TakePending(taken));
    host.ScriptEnded();
    host.DropPendingIf(taken);

    // A missing macro makes no script and no pause.
    m.B().RunState = RunRunning;
    e.RunMacro("M77");
    EXPECT_EQ(host.PendingText(), "");
    EXPECT_EQ(m.B().RunState, RunRunning);
}

// A macro that comes while the runner still runs a script that never gives the run back
// (the start-up's first) pauses the run at once: the move after it waits. The run comes
// back when the macro ends, unless Stop was pressed meanwhile; a text from the macro
// dialog that has to wait leaves the run alone.
TEST(MachineActions, AMacroWaitingForTheRunnerPausesTheRunAtOnce)
{
    for (const bool stopped : {false, true})
    {
        SCOPED_TRACE(stopped ? "Stop while the macro waits" : "the macro waits");
        ExecMachine m;
        MotionEngine& e = m.E();
        ScriptingHost& host = e.Scripting;
        WriteFile(m.dir.File("Macros/Mill/M101.m1s"), "macro\n");
        e.AttachScriptServices(std::make_unique<IdleScripts>());
        std::string taken;
        host.HandOver("VBTest() ", false);
        ASSERT_TRUE(host.TakePending(taken));

        m.B().RunState = RunRunning;
        e.Run.SavedRunState = RunIdle;
        e.PendingMacroNumber = 101;
        e.RunMCodeMacro();
        EXPECT_EQ(host.QueuedText(), "macro\n");
        EXPECT_EQ(m.B().RunState, RunIdle) << "the run waits for the macro";
        if (stopped) e.Stop();

        // The first script ends; the tick hands the macro over.
        host.ScriptEnded();
        host.DropPendingIf(taken);
        e.Update();
        EXPECT_EQ(host.PendingText(), "macro\n");
        EXPECT_EQ(m.B().RunState, RunIdle);
        EXPECT_EQ(e.Run.SavedRunState, stopped ? RunIdle : RunRunning) << "what the macro's end gives back";
        ASSERT_TRUE(host.TakePending(taken));
        host.ScriptEnded();
        host.DropPendingIf(taken);

        // A text that waits leaves the run state alone, now and when it is handed over.
        host.HandOver("first\n");
        ASSERT_TRUE(host.TakePending(taken));
        m.B().RunState = RunRunning;
        e.RunScriptText("text\n");
        EXPECT_EQ(m.B().RunState, RunRunning);
        host.ScriptEnded();
        host.DropPendingIf(taken);
        e.Update();
        EXPECT_EQ(host.PendingText(), "text\n");
        EXPECT_EQ(m.B().RunState, RunRunning);
    }
}

TEST(MachineActions, ToolChanges)
{
    ExecMachine mill;
    mill.E().IgnoreToolChange = true;
    mill.B().RunState = RunRunning;
    mill.E().QueueAction(15, 3, 4.0);
    mill.DispatchAll();
    EXPECT_EQ(mill.B().RunState, RunRunning) << "ignored on a mill: no pause";
    EXPECT_EQ(mill.E().ToolChangeNumber, 4);

    ExecMachine lathe(std::map<std::string, std::string>{{"LastMode", "Turning"}});
    MotionEngine& e = lathe.E();
    e.Tools.SetHeight(2, 5.0);
    e.Tools.SetHeightWear(2, 0.5);
    e.Tools.SetXOffset(2, 1.0);
    lathe.S().PosZ = 10.0;
    lathe.B().RunState = RunRunning;
    e.QueueAction(15, 3, 2.0);
    lathe.DispatchAll();
    EXPECT_DOUBLE_EQ(lathe.S().ToolLengthZ, 4.5);
    EXPECT_DOUBLE_EQ(lathe.S().ToolOffsetX, 1.0);
    EXPECT_DOUBLE_EQ(lathe.S().PosZ, 5.5) << "the tip stays where it was";
    EXPECT_EQ(lathe.S().SpindleTool, 2);
    EXPECT_EQ(lathe.B().RunState, RunIdle) << "the run waits for Cycle Start";
}

// A lathe's preparation panel shows X as its DROs do, and says which: in radius mode the
// radius (10, not the diameter 20 it once showed unnamed), in diameter mode the diameter. The
// machine standing on the target, the panel's X is the X DRO's; the move's X word means the
// same in either mode.
TEST(MachineActions, ALathesPreparationPanelShowsXAsItsDrosDo)
{
    for (const bool diameter : {false, true})
    {
        ExecMachine lathe(std::map<std::string, std::string>{{"LastMode", "Turning"}});
        MotionEngine& e = lathe.E();
        lathe.S().DiameterMode = diameter ? 1 : 0;
        e.StepsPerUnit[AxisX] = e.StepsPerUnit[AxisZ] = 1000;
        lathe.B().Axes[AxisX].Position = 10000; // radius 10
        lathe.B().Axes[AxisZ].Position = -3000;
        e.UpdatePositions();
        e.SetLastTarget(10, 0, -3, 0, 0, 0);
        e.Planner.SetPosition(10, 0, -3, 0, 0, 0);
        e.SavePlannerPosition();
        platform::PreparationMoveChoice shown{};
        auto previous = platform::SetPreparationMoveHandler(
            [&](platform::PreparationMoveChoice& v)
            {
                shown = v;
                return 1;
            });
        e.ReturnToSavedPosition();
        platform::SetPreparationMoveHandler(previous);
        EXPECT_EQ(shown.XName, diameter ? "X (diameter)" : "X (radius)");
        EXPECT_DOUBLE_EQ(shown.Target[AxisX], diameter ? 20.0 : 10.0);
        EXPECT_DOUBLE_EQ(shown.Target[AxisX], e.DROs.GetDROValue(800)) << "as the X DRO shows it";
        ASSERT_FALSE(lathe.table.ExecutedLines.empty());
        EXPECT_EQ(lathe.table.ExecutedLines.back().rfind(diameter ? "G0X20.0000" : "G0X10.0000", 0), 0u)
            << lathe.table.ExecutedLines.back();
    }
}

TEST(MachineActions, PreparationMoveAndSavedPosition)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    e.SetLastTarget(1, 2, 3, 4, 5, 6);
    e.Planner.SetPosition(1, 2, 3, 4, 5, 6);
    e.SavePlannerPosition();

    platform::PreparationMoveChoice shown{};
    auto previous = platform::SetPreparationMoveHandler(
        [&](platform::PreparationMoveChoice& v)
        {
            shown = v;
            return platform::IDCANCEL;
        });
    e.ReturnToSavedPosition();
    EXPECT_DOUBLE_EQ(shown.Target[4], 5.0);
    EXPECT_DOUBLE_EQ(shown.Target[5], 6.0);
    EXPECT_TRUE(m.table.ExecutedLines.empty()) << "cancel moves nothing";
    EXPECT_EQ(m.B().DialogOpen, 0);

    platform::SetPreparationMoveHandler(
        [](platform::PreparationMoveChoice& v)
        {
            v.StartSpindle = true;
            return 1;
        });
    e.ReturnToSavedPosition();
    // A mill lifts Z first, safe Z moves on or off: to the panel's Safe Z (0) or the target's
    // Z (3) where that is higher, from the machine's Z 0; each part waits for the one before.
    EXPECT_EQ(m.table.ExecutedLines,
              (std::vector<std::string>{"G53G0Z3.0000", "G4P0", "G0X1.0000Y2.0000A4.0000B5.0000C6.0000",
                                        "G4P0", "G0X1.0000Y2.0000Z3.0000A4.0000B5.0000C6.0000"}));
    EXPECT_EQ(e.Spindle.Direction, 0) << "clockwise";

    // Under G91 every part runs in G90, the lift too (G53 takes no incremental distance),
    // and G91 comes back after the last.
    m.table.ExecutedLines.clear();
    e.Setup.Incremental = 1;
    e.ReturnToSavedPosition();
    EXPECT_EQ(
        m.table.ExecutedLines,
        (std::vector<std::string>{"G90", "G53G0Z3.0000", "G4P0", "G0X1.0000Y2.0000A4.0000B5.0000C6.0000",
                                  "G4P0", "G0X1.0000Y2.0000Z3.0000A4.0000B5.0000C6.0000", "G91"}));
    platform::SetPreparationMoveHandler(previous);
}
} // namespace
