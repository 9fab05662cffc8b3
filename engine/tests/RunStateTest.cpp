// The line queue, the run commands and the soft limits.
#include "RunRig.h"

#include "platform/core/MessageBox.h"
#include "platform/core/UiThread.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

using testing_support::RunRig;

namespace
{
// A machine with a long program of 1 mm moves along X, loaded and drawn.
struct LongRun : RunRig
{
    explicit LongRun(int lines = 100)
    {
        std::string text = "G21 G90 F600\n";
        for (int i = 1; i <= lines; ++i)
            text += "G1 X" + std::to_string(i) + "\n";
        text += "M30\n";
        loaded = Load(Write("long.tap", text));
    }
    bool loaded = false;
};

// A machine whose planner holds a move and counts as full: lines given now wait.
struct BusyPlanner : RunRig
{
    BusyPlanner()
    {
        E().Planner.SetMaxVelocity(10.0);
        E().Planner.AddLine(5, 0, 0, 0, 0, 0);
        B().PlannerFillLimit = 1;
    }
};
} // namespace

// Lines given while the planner is full wait and run in order with their own numbers,
// also when the planner has room again before the tick has drained the queue (a
// script's lines arriving between ticks): a line never overtakes one queued before it.
TEST(LineQueue, BusyLinesWaitAndRunInOrderWithTheirOwnNumbers)
{
    for (const bool roomBeforeTheNext : {false, true})
    {
        SCOPED_TRACE(roomBeforeTheNext ? "room again before the next line" : "still full");
        BusyPlanner m;
        MotionEngine& e = m.E();
        ASSERT_TRUE(e.ExecuteLine("G21 G90 G1 Y1 F600", 40000)); // above 32767: kept whole
        if (roomBeforeTheNext) m.B().PlannerFillLimit = 8;
        ASSERT_TRUE(e.ExecuteLine("G1 Y2", 40001));
        EXPECT_EQ(e.Lines.Line[1], 40000);
        EXPECT_EQ(e.Lines.Line[2], 40001);
        EXPECT_EQ(e.Planner.QueueDepth(), 1);
        ASSERT_TRUE(m.RunToEnd());
        EXPECT_TRUE(e.Lines.Empty());
        EXPECT_EQ(m.B().Axes[1].Position, 200);
        EXPECT_EQ(m.SlotLines, (std::vector<int32_t>{40000, 40001}));
    }
}

TEST(LineQueue, OverflowEmptiesTheQueueAndStops)
{
    BusyPlanner m;
    MotionEngine& e = m.E();
    for (int i = 0; i < 4095; ++i)
        ASSERT_TRUE(e.ExecuteLine("G1 Y1", i));
    EXPECT_FALSE(e.ExecuteLine("G1 Y1", 4095));
    EXPECT_EQ(e.StatusLine(), "Macro Error, BufferOverRun.");
    EXPECT_EQ(e.Lines.Read, 0);
    EXPECT_EQ(e.Lines.Write, 0);
    EXPECT_EQ(e.Planner.QueueDepth(), 0); // Stop dropped the motion
    EXPECT_EQ(m.B().RunState, RunIdle);
}

TEST(LineQueue, NothingReachesTheInterpreterDuringAnEmergency)
{
    RunRig m;
    m.B().Emergency = 1;
    EXPECT_FALSE(m.E().ExecuteLine("G1 X1 F600", 0));
    EXPECT_EQ(m.E().Commands.OpCount, 0);
    EXPECT_TRUE(m.E().Lines.Empty());
}

TEST(RunStates, StopDropsTheMotionAndKeepsTheLineThatWasMoving)
{
    LongRun m;
    ASSERT_TRUE(m.loaded);
    m.E().CycleStart();
    while (m.B().Axes[0].Position < 1000)
        m.Tick();
    ASSERT_GT(m.E().Planner.GetExecLineId(), 11) << "the planner runs lines ahead of the machine";
    m.E().Stop();
    EXPECT_EQ(m.B().RunState, RunIdle);
    EXPECT_TRUE(RingEmpty(m.B()));
    EXPECT_EQ(m.E().Planner.QueueDepth(), 0);
    // Line i moves to X i: the line the machine stood in (at the end of one line the
    // next blends in), not one the planner had taken ahead of it.
    const int32_t at = m.B().Axes[0].Position;
    EXPECT_GE(m.B().ProgramLine, at / 100);
    EXPECT_LE(m.B().ProgramLine, (at + 99) / 100);
    EXPECT_EQ(m.B().CurrentLine, m.B().ProgramLine);
    for (int tick = 0; tick < 10; ++tick)
        m.Tick();
    EXPECT_EQ(m.B().Axes[0].Position, at);
}

// A stop between two passes of the executor over one line's commands (the plane change
// taken, the move waiting) leaves nothing of that line behind to swallow the next one.
TEST(RunStates, TheFirstLineAfterAStopRunsWhole)
{
    RunRig m;
    ASSERT_TRUE(m.E().ExecuteLine("G18 G1 X2 F600", 0));
    ASSERT_GT(m.E().Commands.OpCount, 0) << "the feed move waits for the executor's next pass";
    m.E().Stop();
    ASSERT_TRUE(m.E().ExecuteLine("G0 X5", 0));
    for (int tick = 0; tick < 200 && !(m.AtRest() && m.E().Commands.OpCount == 0); ++tick)
        m.Tick();
    EXPECT_EQ(m.B().Axes[0].Position, 500);
}

TEST(RunStates, FeedHoldWithNothingRunningSaysSo)
{
    RunRig m;
    m.E().FeedHold();
    EXPECT_EQ(m.E().StatusLine(), "Nothing to Feedhold");
}

TEST(RunStates, FeedHoldAtTheEndOfTheRunPausesAndCycleStartResumes)
{
    RunRig m;
    // Every line is fed at once: the run is in its end while the machine still moves.
    ASSERT_TRUE(m.Load(m.Write("end.tap", "G21 G90 F600\nG1 X20\nG1 X40\nG1 X60\nM30\n")));
    m.E().CycleStart();
    // G21 and F600 each hold the list for a tick (the units action, the feed rate).
    for (int tick = 0; tick < 10 && !m.E().Run.EndOfRun; ++tick)
        m.Tick();
    ASSERT_EQ(m.E().Run.EndOfRun, 1);
    m.E().FeedHold();
    EXPECT_EQ(m.E().StatusLine(), "Note: Cycle Pause in effect..No jogging or Reverse!!");
    for (int tick = 0; tick < 30; ++tick)
        m.Tick();
    EXPECT_TRUE(m.E().Planner.IsPaused());
    const int32_t at = m.B().Axes[0].Position;
    m.Tick();
    EXPECT_EQ(m.B().Axes[0].Position, at);
    EXPECT_LT(at, 6000);
    m.E().CycleStart();
    ASSERT_TRUE(m.RunToEnd());
    EXPECT_EQ(m.B().Axes[0].Position, 6000);
}

TEST(RunStates, SingleStepRunsOneLinePerCycleStart)
{
    LongRun m(3);
    ASSERT_TRUE(m.loaded);
    m.E().ToggleSingleStep();
    EXPECT_EQ(m.E().Run.SingleStep, 1);
    for (int line = 0; line < 3; ++line)
    {
        m.E().CycleStart();
        EXPECT_EQ(m.B().ProgramLine, line + 1);
        ASSERT_TRUE(m.RunToEnd());
    }
    EXPECT_EQ(m.B().Axes[0].Position, 200); // line 0 set the modes, lines 1 and 2 moved
    m.E().ToggleSingleStep();
    m.E().CycleStart();
    ASSERT_TRUE(m.RunToEnd());
    EXPECT_EQ(m.B().Axes[0].Position, 300);
}

TEST(RunStates, ResetEntersAndLeavesTheEmergency)
{
    RunRig m;
    platform::ScriptedResponder boxes;
    m.B().Outputs[OutCurrentHiLow].Activate = 1;
    m.B().Outputs[OutOutput1].Activate = 1;
    m.E().Reset();
    EXPECT_EQ(m.B().Emergency, 1);
    EXPECT_EQ(m.B().EmergencyReason, 2);
    EXPECT_EQ(m.B().Outputs[OutOutput1].Activate, 0);
    EXPECT_EQ(m.B().Outputs[OutCurrentHiLow].Activate, 1);

    m.Executed.clear();
    m.E().Reset();
    EXPECT_EQ(m.B().Emergency, 0);
    EXPECT_EQ(m.B().RunState, RunIdle);
    EXPECT_EQ(m.B().Inputs[InEStop].Active, 1);             // re-armed
    EXPECT_EQ(m.Executed, std::vector<std::string>{"G80"}); // the first reset runs the init line

    // A driver request to reset is taken once, not every tick.
    m.B().DriverRequest = 5;
    m.E().ServiceResetRequest();
    EXPECT_EQ(m.B().Emergency, 1);
    EXPECT_EQ(m.B().DriverRequest, 0);
    m.E().ServiceResetRequest();
    EXPECT_EQ(m.B().Emergency, 1);
}

TEST(RunStates, RewindGoesBackToTheStartAndEmptiesTheRing)
{
    LongRun m;
    ASSERT_TRUE(m.loaded);
    m.E().CycleStart();
    for (int tick = 0; tick < 5; ++tick)
        m.Tick();
    m.E().Stop();
    m.E().Rewind();
    EXPECT_EQ(m.B().ProgramLine, 0);
    EXPECT_EQ(m.B().CurrentLine, 0);
    EXPECT_EQ(m.B().RingRead, 0);
    EXPECT_EQ(m.B().RingWrite, 0);
    EXPECT_EQ(m.B().RunState, RunIdle);
}

TEST(SoftLimits, StepLimitsAreComputedAndInvertedLimitsSwitchThemOff)
{
    RunRig m(RunRig::Driver::Simulated, 1000.0);
    MotionEngine& e = m.E();
    for (int a = 0; a < 6; ++a)
    {
        e.SoftMaxUnits[a] = 1.23456;
        e.SoftMinUnits[a] = -2.5;
    }
    e.SoftMaxUnits[4] = e.SoftMinUnits[4] = 0.0; // equal limits are allowed
    m.B().SoftLimitsOn = 1;
    e.UpdateSoftLimits();
    EXPECT_EQ(m.B().SoftMax[0], 1234);
    EXPECT_EQ(m.B().SoftMin[0], -2500);
    EXPECT_EQ(m.B().SoftLimitsOn, 1);
    EXPECT_EQ(e.SoftLimitsChanged, 1);

    e.SoftMaxUnits[2] = -3.0;
    e.UpdateSoftLimits();
    EXPECT_EQ(m.B().SoftLimitsOn, 0);
    EXPECT_EQ(e.StatusLine(), "Softlimits Max < Min");

    // Activation needs every axis inside, referenced or not.
    e.SoftMaxUnits[2] = 1.0;
    e.UpdateSoftLimits();
    m.B().Axes[3].Position = 5000;
    e.ToggleSoftLimits();
    EXPECT_EQ(m.B().SoftLimitsOn, 0);
    EXPECT_EQ(e.StatusLine(), "Machine out of limits for SoftLimit Activation. ");
    m.B().Axes[3].Position = 0;
    e.ToggleSoftLimits();
    EXPECT_EQ(m.B().SoftLimitsOn, 1);
    e.ToggleSoftLimits();
    EXPECT_EQ(m.B().SoftLimitsOn, 0);
}

TEST(SoftLimits, LimitsFromThePositionAreUnitsAndApplyAtOnce)
{
    RunRig m(RunRig::Driver::Simulated, 1000.0);
    MotionEngine& e = m.E();
    m.B().Axes[0].Position = 12345;
    m.B().Axes[2].Position = -500;
    e.SetSoftMaxFromPosition();
    EXPECT_DOUBLE_EQ(e.SoftMaxUnits[0], 12.345);
    EXPECT_DOUBLE_EQ(e.SoftMaxUnits[2], -0.5);
    EXPECT_EQ(m.B().SoftMax[0], 12345);
    e.SoftMinConfig[0] = -7;
    e.SoftMinConfig[3] = -9;
    e.RestoreSoftLimits();
    EXPECT_EQ(e.SoftMinUnits[0], -7);
    EXPECT_EQ(e.SoftMinUnits[3], -100);   // A, B, C untouched
    EXPECT_EQ(m.B().SoftMin[0], -100000); // and the steps wait for the next recomputation
}

TEST(SoftLimits, CycleStartAsksBeforeAProgramOutsideTheLimits)
{
    struct Case
    {
        double minX;
        const char* status;
    };
    for (Case c : {Case{0.0, nullptr}, Case{0.0001, "Soft warning on X min"}})
    {
        RunRig m;
        MotionEngine& e = m.E();
        ASSERT_TRUE(m.Load(m.Write("p.tap", "G21 G90 F600\nG1 X2 Y1\nG1 X0\nM30\n")));
        for (int a = 0; a < 6; ++a)
        {
            e.SoftMinUnits[a] = a == 0 ? c.minX : -10;
            e.SoftMaxUnits[a] = 10;
        }
        m.B().SoftLimitsOn = 1;
        platform::ScriptedResponder boxes;
        boxes.Answer(platform::IDNO);
        e.CycleStart();
        if (c.status == nullptr)
        {
            EXPECT_TRUE(boxes.Texts().empty()); // equal to the limit passes
            EXPECT_EQ(m.B().RunState, RunRunning);
            continue;
        }
        EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Softlimit warning..continue?"});
        EXPECT_EQ(e.StatusLine(), c.status);
        EXPECT_EQ(m.B().RunState, RunIdle); // No: nothing changed
        boxes.Answer(platform::IDYES);
        e.CycleStart();
        EXPECT_EQ(m.B().RunState, RunRunning);
        // In the middle of a program the check is skipped.
        e.Stop();
        m.B().ProgramLine = 2;
        e.CycleStart();
        EXPECT_EQ(boxes.Texts().size(), 2u);
    }
}

TEST(SoftLimits, LoadingAProgramClearsALeftoverHit)
{
    RunRig m;
    m.B().SoftLimitHit = 1;
    ASSERT_TRUE(m.Load(m.Write("p.tap", "G0 X1\n")));
    EXPECT_EQ(m.B().SoftLimitHit, 0);
}

// X runs into its soft limit at 5 mm/s, 3 steps short of where its line ends; the
// next line moves Y. On either driver the machine stops in the slot that hit: X on
// its limit, Y never moved, no emergency, and the X DRO shows the limit.
TEST(SoftLimits, AHitStopsTheProgramInTheSlotThatHit)
{
    for (const RunRig::Driver driver : {RunRig::Driver::Simulated, RunRig::Driver::VirtualDevice})
    {
        SCOPED_TRACE(driver == RunRig::Driver::Simulated ? "simulated driver" : "virtual device");
        RunRig m(driver);
        ASSERT_TRUE(m.Load(m.Write("p.tap", "G21 G90 G61 F300\nG1 X10.03\nG1 Y5\nM30\n")));
        DriverBlock& b = m.B();
        b.SoftLimitsOn = 1;
        for (int a = 0; a < 3; ++a)
            b.Referenced[a] = 1;
        b.SoftMax[0] = 1000; // X 10 mm
        m.E().CycleStart();
        int ticks = 0;
        while (ticks < 200 && b.Axes[0].Position < 1000)
        {
            m.Tick();
            ++ticks;
        }
        ASSERT_EQ(b.Axes[0].Position, 1000);
        for (int i = 0; i < 5; ++i)
            m.Tick();
        EXPECT_EQ(b.Axes[0].Position, 1000);
        EXPECT_EQ(b.Axes[1].Position, 0) << "the next line began";
        EXPECT_EQ(b.Emergency, 0);
        EXPECT_EQ(b.RunState, RunIdle);
        EXPECT_TRUE(m.AtRest());
        EXPECT_EQ(m.E().StatusLine(), "Softlimits System Movement Aborted");
        EXPECT_DOUBLE_EQ(m.E().WorkPosition[0], 10.0);
        EXPECT_DOUBLE_EQ(m.E().WorkPosition[1], 0.0);
    }
}

TEST(RunStates, LinesAndCommandsFromOtherThreadsRunOnTheUiThread)
{
    RunRig m;
    platform::SetUiThread();
    std::mutex lock;
    std::condition_variable wake;
    std::function<void()> pending;
    bool done = false;
    platform::SetUiThreadCarrier(
        [&](const std::function<void()>& work)
        {
            std::unique_lock<std::mutex> l(lock);
            pending = work;
            wake.notify_all();
            wake.wait(l, [&] { return done; });
            done = false;
        });
    std::thread::id ranOn;
    m.E().OnExecuteLine = [&](const std::string&, int32_t) { ranOn = std::this_thread::get_id(); };
    bool result = false;
    std::thread script([&] { result = m.E().ExecuteLine("G1 X1", 0); });
    {
        // The UI thread's loop: run what was handed over, then let the caller go on.
        std::unique_lock<std::mutex> l(lock);
        wake.wait(l, [&] { return static_cast<bool>(pending); });
        std::function<void()> work = std::move(pending);
        pending = nullptr;
        l.unlock();
        work();
        l.lock();
        done = true;
        wake.notify_all();
    }
    script.join();
    platform::SetUiThreadCarrier(nullptr);
    EXPECT_TRUE(result);
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_EQ(m.E().Planner.QueueDepth(), 1);
}

namespace
{
// Cycle Start with the operator answering No: the run starts, or the question comes with the
// warning on the status line and nothing starts. A drawing the Cycle Start asks for runs to
// its end first.
void CycleStartWarnsOrRuns(RunRig& m, const char* status)
{
    MotionEngine& e = m.E();
    platform::ScriptedResponder boxes;
    boxes.Answer(platform::IDNO);
    e.CycleStart();
    for (int i = 0; i < 1000 && (e.ToolPathRegenerating || e.Run.RunAfterLoad); ++i)
        m.Tick();
    if (status == nullptr)
    {
        EXPECT_TRUE(boxes.Texts().empty()) << e.StatusLine();
        EXPECT_EQ(m.B().RunState, RunRunning);
        return;
    }
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Softlimit warning..continue?"});
    EXPECT_EQ(e.StatusLine(), status);
    EXPECT_EQ(m.B().RunState, RunIdle);
}
} // namespace

// The drawn extents are compared as the machine positions the run reaches: the program's own
// G10 and G92 move the path, and so does an offset the operator sets after the drawing. Z
// may go from its maximum at 0 (where the machine stands) down to -100.
TEST(SoftLimits, ProgramsThatSetTheirOwnOffsetsAreCheckedWhereTheyGo)
{
    struct Case
    {
        const char* name;
        const char* program;
        const char* operatorLine; // given after the drawing, before Cycle Start
        const char* status;       // the warning, or nullptr for none
        double zMin = -100;       // in millimetres, the machine's unit (a drawing never switches it)
    };
    const Case cases[] = {
        {"no offsets, inside", "G21 G0 Z-5\nM2\n", nullptr, nullptr},
        {"no offsets, past Z max", "G21 G0 Z5\nM2\n", nullptr, "Soft warning on Z max"},
        {"own G10 down to Z-20", "G21 G10 L2 P1 Z-20\nG0 Z0\nM2\n", nullptr, nullptr},
        {"own G10 up to Z20", "G21 G10 L2 P1 Z20\nG0 Z0\nM2\n", nullptr, "Soft warning on Z max"},
        {"own G10 past Z min", "G21 G10 L2 P1 Z-90\nG0 Z-20\nM2\n", nullptr, "Soft warning on Z min"},
        {"own G92 down to Z-20", "G21\nG92 Z20\nG0 Z0\nM2\n", nullptr, nullptr},
        {"own G92 up to Z20", "G21\nG92 Z-20\nG0 Z0\nM2\n", nullptr, "Soft warning on Z max"},
        {"own G10, then inches", "G21 G10 L2 P1 Z-20\nG0 Z0\nG20\nG0 X0.1\nM2\n", nullptr, nullptr},
        // Z-20 mm is 0.787 in: within a Z min of -1 in (-25.4 mm); a program in inches reaches
        // Z-1.1 in (-27.94 mm) past it.
        {"own G10, then inches, near Z min", "G21 G10 L2 P1 Z-20\nG0 Z0\nG20\nG0 X0.1\nM2\n", nullptr,
         nullptr, -25.4},
        {"inches, then past Z min", "G21 G0 Z-20\nG20\nG0 Z-1.1\nM2\n", nullptr, "Soft warning on Z min",
         -25.4},
        {"operator's G92 after the drawing", "G21 G0 Z-5\nM2\n", "G21 G92 Z-10", "Soft warning on Z max"},
        // Z-5 in is -127 mm: past the limit, though the number is not.
        {"inches past Z min in millimetres", "G20 G0 Z-5\nM2\n", nullptr, "Soft warning on Z min"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RunRig m;
        MotionEngine& e = m.E();
        ASSERT_TRUE(m.Load(m.Write("p.tap", c.program)));
        if (c.operatorLine != nullptr)
        {
            ASSERT_TRUE(e.ExecuteLine(c.operatorLine, 0));
            ASSERT_TRUE(m.RunToEnd());
        }
        for (int a = 0; a < 6; ++a)
        {
            e.SoftMinUnits[a] = a == 2 ? c.zMin : -100;
            e.SoftMaxUnits[a] = a == 2 ? 0 : 100;
        }
        m.B().SoftLimitsOn = 1;
        m.Tick();
        CycleStartWarnsOrRuns(m, c.status);
    }
}

// With formula axes on the machine goes where the formulas send each target, and the extent
// check follows it: X doubled sends a program that stays within X 60 to X 120, past the X
// limit of 100. Formulas switched after the drawing are taken at Cycle Start: the program is drawn again
// and checked before it runs.
TEST(SoftLimits, FormulaAxesAreCheckedWhereTheMachineGoes)
{
    struct Case
    {
        const char* name;
        const char* program;
        bool formulasAtLoad; // else switched on after the drawing
        const char* xFormula;
        const char* status; // the warning, or nullptr for none
    };
    const Case cases[] = {
        {"doubled past X max", "G21 G0 X60\nM2\n", true, "x*2", "Soft warning on X max"},
        {"doubled within", "G21 G0 X40\nM2\n", true, "x*2", nullptr},
        {"halved within though programmed past", "G21 G0 X150\nM2\n", true, "x/2", nullptr},
        {"switched on after the drawing", "G21 G0 X60\nM2\n", false, "x*2", "Soft warning on X max"},
        {"switched on after the drawing, within", "G21 G0 X40\nM2\n", false, "x*2", nullptr},
        {"an arc's end", "G21 G0 X0 Y0\nG2 X60 Y0 I30 J0 F100\nM2\n", true, "x*2", "Soft warning on X max"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        RunRig m;
        MotionEngine& e = m.E();
        auto formulas = [&e, &c](bool on)
        {
            e.Planning.AxisFormula[0] = c.xFormula;
            e.Planning.FormulasOn = on;
            e.PublishPlannerSettings();
        };
        formulas(c.formulasAtLoad);
        ASSERT_TRUE(m.Load(m.Write("p.tap", c.program)));
        for (int a = 0; a < 6; ++a)
        {
            e.SoftMinUnits[a] = -100;
            e.SoftMaxUnits[a] = 100;
        }
        m.B().SoftLimitsOn = 1;
        m.Tick();
        if (!c.formulasAtLoad) formulas(true);
        CycleStartWarnsOrRuns(m, c.status);
    }
}

// The demo mill's Z: 800 steps per mm, its soft maximum at 0 mm where it was referenced.
// An MDI rapid up to Z15 is stopped on the limit; a G53 rapid to Z-10, Z zeroed there, a
// square loaded and Cycle Start: the run goes on past its plunge into the square, at
// whatever moment each step was taken, on either driver and on the device's own thread.
TEST(SoftLimits, ARunAfterAStoppedMdiMoveGoesOn)
{
    const std::string square = "G21 G90\nG0 Z5\nG0 X0 Y0\nG1 Z-1 F200\nG1 X40 F300\nG1 Y30\nG1 X0\nG1 Y0\n"
                               "G0 Z5\nM30\n";
    auto demo = [](XmlProfile& p)
    {
        const std::map<std::string, std::string> keys = {
            {"Steps0", "800"}, {"Vel0", "25"},    {"Acc0", "500"},   {"M0Max", "300"},
            {"M0Min", "0"},    {"Steps1", "800"}, {"Vel1", "25"},    {"Acc1", "500"},
            {"M1Max", "200"},  {"M1Min", "0"},    {"Steps2", "800"}, {"Vel2", "15"},
            {"Acc2", "300"},   {"M2Max", "0"},    {"M2Min", "-120"}, {"SoftLimit", "1"}};
        for (const auto& [key, value] : keys)
            p.WriteString("Preferences", key, value);
    };
    for (const RunRig::Driver driver :
         {RunRig::Driver::Simulated, RunRig::Driver::VirtualDevice, RunRig::Driver::VirtualDeviceThread})
    {
        SCOPED_TRACE(driver == RunRig::Driver::Simulated       ? "simulated driver"
                     : driver == RunRig::Driver::VirtualDevice ? "virtual device"
                                                               : "virtual device on its thread");
        RunRig m(driver, 800.0, demo);
        MotionEngine& e = m.E();
        DriverBlock& b = m.B();
        e.LoadMotorSettings();
        for (int a = 0; a < 3; ++a)
            b.Referenced[a] = 1;
        b.SoftLimitsOn = 1;
        e.UpdateSoftLimits();
        const bool threaded = driver == RunRig::Driver::VirtualDeviceThread;
        auto tick = [&]
        {
            m.Tick();
            if (threaded) std::this_thread::sleep_for(std::chrono::milliseconds(3));
        };
        auto settled = [&]
        {
            for (int i = 0; i < 20000; ++i)
            {
                if (b.RunState == RunIdle && !e.Run.EndOfRun && m.AtRest() && !e.IsMachineBusy()) return true;
                tick();
            }
            return false;
        };
        const std::string path = m.Write("square.tap", square);
        // On its own thread the device runs in real time: the moments there are few.
        const std::vector<int> waits =
            threaded ? std::vector<int>{-1, 0} : std::vector<int>{-1, 0, 1, 2, 3, 5, 8};
        for (int wait : waits)
        {
            SCOPED_TRACE("ticks between the steps: " + std::to_string(wait));
            auto pause = [&]
            {
                if (wait < 0)
                    ASSERT_TRUE(settled());
                else
                    for (int i = 0; i < wait; ++i)
                        tick();
            };
            e.Run.MdiLineRunning = 1;
            e.ExecuteLine("G0 Z15", b.CurrentLine);
            pause();
            ASSERT_TRUE(settled());
            EXPECT_EQ(b.Axes[2].Position, 0);
            e.Run.MdiLineRunning = 1;
            e.ExecuteLine("G53 G0 Z-10", b.CurrentLine);
            pause();
            ASSERT_TRUE(settled());
            ASSERT_EQ(b.Axes[2].Position, -8000);
            e.ZeroAxis(2);
            pause();
            ASSERT_TRUE(settled());
            ASSERT_TRUE(m.Load(path));
            pause();
            e.CycleStart();
            // The plunge to Z-1 and then X on its way to 40: the run went on past them.
            int32_t leastZ = 0;
            bool ended = false;
            for (int i = 0; i < 20000 && !(leastZ <= -8800 && b.Axes[0].Position >= 800); ++i)
            {
                tick();
                leastZ = std::min<int32_t>(leastZ, b.Axes[2].Position);
                if (b.RunState == RunIdle && !e.Run.EndOfRun && m.AtRest())
                {
                    ended = true;
                    break;
                }
            }
            EXPECT_FALSE(ended) << "the run ended at X " << b.Axes[0].Position << " Z " << b.Axes[2].Position
                                << ", line " << b.CurrentLine << ": \"" << e.StatusLine() << "\"";
            EXPECT_EQ(leastZ, -8800);
            e.Stop();
            ASSERT_TRUE(settled());
            e.Run.MdiLineRunning = 1;
            e.ExecuteLine("G0 X20 Y20", b.CurrentLine);
            ASSERT_TRUE(settled());
        }
    }
}
