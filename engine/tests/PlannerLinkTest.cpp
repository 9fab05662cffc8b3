// The motion planner as the engine runs it: planning with the profile's settings,
// its refusals and fail-safe reaching the operator and the error log, a hold handing
// the interpreter back its motion and position, the feed override posted from another
// thread.
#include "RunRig.h"

#include "platform/core/ErrorLog.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

using testing_support::RunRig;

namespace
{
std::string ErrorLogText()
{
    std::ifstream in(platform::ErrorLogPath());
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WritePrefs(XmlProfile& p, std::initializer_list<std::pair<const char*, const char*>> keys)
{
    for (const auto& [key, value] : keys)
        p.WriteString("Preferences", key, value);
}

// Runs a line by hand and ticks until its move is in the planner (a feed move first
// waits for the switch from rapids to feeds).
bool PlanLine(RunRig& rig, const char* line)
{
    if (!rig.E().ExecuteLine(line, 1)) return false;
    for (int i = 0; i < 5 && rig.E().Planner.FirstSegment() == nullptr; ++i)
        rig.Tick();
    return rig.E().Planner.FirstSegment() != nullptr;
}
} // namespace

TEST(PlannerLink, TheProfilesSettingsReachThePlanner)
{
    struct Row
    {
        const char* What;
        std::function<double(const PlannerHost&)> Field;
        double Default, Set;
    } rows[] = {
        {"NURBS", [](const PlannerHost& h) { return h.Nurbs; }, 1, 0},
        {"NoAngle", [](const PlannerHost& h) { return h.NoAngle; }, 1, 0},
        {"PlasmaMode", [](const PlannerHost& h) { return h.PlasmaMode; }, 0, 1},
        {"CVFeedOn", [](const PlannerHost& h) { return h.CVFeedOn; }, 0, 1},
        {"CVFeedRate", [](const PlannerHost& h) { return h.CVFeedRate; }, 1.0, 600},
        {"BlendFactor", [](const PlannerHost& h) { return h.BlendFactor; }, 180, 0.5},
        {"CVUseAngle", [](const PlannerHost& h) { return h.CornerCheck; }, 0, 1},
        {"CVDegrees", [](const PlannerHost& h) { return h.CornerAngle; }, 0, 30},
        {"LastMode Turning", [](const PlannerHost& h) { return h.ReverseArcs; }, 0, 1},
    };
    const std::function<void(XmlProfile&)> settings = [](XmlProfile& p)
    {
        WritePrefs(p, {{"NURBS", "0"},
                       {"NoAngle", "0"},
                       {"PlasmaMode", "1"},
                       {"CVFeedOn", "1"},
                       {"CVFeedRate", "600"},
                       {"BlendFactor", "0.5"},
                       {"CVUseAngle", "1"},
                       {"CVDegrees", "30"},
                       {"LastMode", "Turning"}}); // front tool post, "TurnRevArc" on
    };
    // The settings are the program's own: one machine at a time.
    for (bool changed : {false, true})
    {
        RunRig rig(RunRig::Driver::Simulated, 100.0, changed ? settings : nullptr);
        rig.Tick();
        for (const Row& r : rows)
            EXPECT_DOUBLE_EQ(r.Field(rig.E().MotionHost), changed ? r.Set : r.Default) << r.What;

        // The planner plans with them: a move 10 long lies beyond a blend factor of 0.5.
        ASSERT_TRUE(PlanLine(rig, "G1 X10 F600"));
        EXPECT_EQ(rig.E().Planner.IsFarFromSegmentEnd(rig.E().Planner.FirstSegment()), changed);

        // A setting changed on the screen (DRO 89) is planned with from the next tick on.
        rig.E().DROs.SetDROValue(45.0, 89);
        rig.Tick();
        EXPECT_DOUBLE_EQ(rig.E().MotionHost.BlendFactor, 45.0);
    }
}

// A motor that is off does not move, whatever the program asks of it.
TEST(PlannerLink, AnAxisWhoseMotorIsOffStaysWhereItIs)
{
    RunRig rig;
    rig.B().Axes[AxisY].Enabled = 0;
    rig.Tick();
    EXPECT_EQ(rig.E().MotionHost.AxisEnabled[AxisY], 0);
    EXPECT_EQ(rig.E().MotionHost.AxisEnabled[AxisX], 1);
    ASSERT_TRUE(PlanLine(rig, "G1 X10 Y10 F600"));
    const TrajectorySegment* seg = rig.E().Planner.FirstSegment();
    EXPECT_DOUBLE_EQ(seg->endPose[AxisX], 10.0);
    EXPECT_DOUBLE_EQ(seg->endPose[AxisY], 0.0);
}

TEST(PlannerLink, RefusalsAndTheFailSafeReachTheOperator)
{
    RunRig rig;
    MotionEngine& e = rig.E();
    ASSERT_TRUE(rig.Load(rig.Write("p.nc", "G21 G90\nG1 X20 F600\nG1 X0\nG1 X20\n")));
    e.CycleStart();
    rig.Tick();
    rig.Tick();
    ASSERT_EQ(rig.B().RunState, RunRunning);

    // A move the planner refuses stops the run; the operator and the log say why.
    EXPECT_EQ(e.Planner.AddLine(std::nan(""), 0, 0, 0, 0, 0), -1);
    EXPECT_EQ(e.StatusLine(), "Move refused: target is not a number");
    EXPECT_NE(ErrorLogText().find("Move refused: target is not a number"), std::string::npos);
    EXPECT_EQ(rig.B().RunState, RunIdle);
    EXPECT_TRUE(e.Lines.Empty());
    EXPECT_TRUE(e.Planner.IsDone());

    // A planned position that stops being a number: the emergency, and nothing more
    // reaches the driver.
    for (int i = 0; i < 200 && !rig.AtRest(); ++i)
        rig.Tick();
    ASSERT_TRUE(e.ExecuteLine("G1 X5 F600", 1));
    rig.Tick();
    TrajectorySegment* seg = e.Planner.FirstSegment();
    ASSERT_NE(seg, nullptr);
    seg->linearLine.direction.x = std::nan("");
    rig.Tick();
    EXPECT_EQ(rig.B().Emergency, 1);
    EXPECT_NE(e.StatusLine().find("not a number"), std::string::npos) << e.StatusLine();
    EXPECT_NE(ErrorLogText().find("motion aborted"), std::string::npos);
    rig.Tick(); // the emergency empties the ring and the planner
    EXPECT_TRUE(RingEmpty(rig.B()));
    EXPECT_TRUE(e.Planner.IsDone());
    for (int a = 0; a < 6; ++a)
        EXPECT_TRUE(std::isfinite(e.MachinePosition[a]));
}

// A hold inside an arc: the interpreter has read on into G1 lines, yet the program
// goes on from the arc, in G2, from the point where the hold stopped.
TEST(PlannerLink, AHoldHandsTheInterpreterItsMotionAndPosition)
{
    RunRig rig;
    MotionEngine& e = rig.E();
    // More lines than the planner takes at once: the hold comes before the end of the file.
    std::string program = "G21 G90 G17\nG2 X20 Y0 I10 J0 F600\n";
    for (int i = 1; i <= 30; ++i)
        program += "G1 X" + std::to_string(20 + i) + "\n";
    ASSERT_TRUE(rig.Load(rig.Write("arc.nc", program)));
    e.Setup.ToolLengthZ = 2.5; // the moves are planned 2.5 higher than programmed
    e.CycleStart();
    for (int i = 0; i < 50 && e.Setup.ActiveMotion != 10; ++i)
        rig.Tick();
    ASSERT_EQ(e.Setup.ActiveMotion, 10) << "the interpreter has read past the arc";
    e.FeedHold();
    for (int i = 0; i < 200 && !(rig.AtRest() && e.MotionHost.HoldPending == 0); ++i)
        rig.Tick();
    ASSERT_EQ(e.MotionHost.HoldPending, 0);
    EXPECT_EQ(e.Setup.ActiveMotion, 20);
    double held[6];
    e.Planner.SavedPosition(held);
    EXPECT_GT(held[AxisY], 0.0) << "stopped inside the arc";
    EXPECT_EQ(e.Setup.PosX, held[AxisX]);
    EXPECT_EQ(e.Setup.PosY, held[AxisY]);
    EXPECT_EQ(e.Setup.PosZ, held[AxisZ] - 2.5);
}

// The key-commands pipe posts the feed override from its own thread; it takes effect
// at the start of the next tick.
TEST(PlannerLink, APostedFeedOverrideTakesEffectAtTheNextTick)
{
    RunRig rig;
    MotionEngine& e = rig.E();
    ASSERT_TRUE(PlanLine(rig, "G1 X20 F600"));
    std::thread pipe([&e] { e.Planner.PostVelocityScale(0.5); });
    pipe.join();
    EXPECT_DOUBLE_EQ(e.Planner.GetRequestedScale(), 1.0);
    rig.Tick();
    EXPECT_DOUBLE_EQ(e.Planner.GetRequestedScale(), 0.5);
    EXPECT_DOUBLE_EQ(e.Planner.FirstSegment()->feedScale, 0.5);
}
