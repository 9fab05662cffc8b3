// What a machine starts with: its rotary axes in degrees, programs in the XY plane,
// a loaded program in the unit the machine is in, the tool-path view settings the
// start-up reads (and the shutdown keeps), and no display-list file left open.
#include "RunRig.h"

#include "platform/core/NumberText.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

using testing_support::RunRig;

namespace
{
// Runs a line by hand and ticks until the machine has carried it out.
void RunLine(RunRig& rig, const char* line)
{
    ASSERT_TRUE(rig.E().ExecuteLine(line, 0)) << line;
    for (int i = 0; i < 20 && !(rig.AtRest() && rig.E().Commands.OpCount == 0); ++i)
        rig.Tick();
}
} // namespace

// G20 and G21 rescale the linear axes; A, B and C stay in degrees unless the profile
// says they are linear.
TEST(StartState, RotaryAxesStayInDegreesAcrossUnits)
{
    for (bool linearA : {false, true})
    {
        RunRig rig(RunRig::Driver::Simulated, 100.0,
                   [linearA](XmlProfile& p)
                   {
                       if (linearA) p.WriteInt("Preferences", "AAngular", 0);
                   });
        MotionEngine& e = rig.E();
        RunLine(rig, "G20"); // configured in millimetres
        ASSERT_EQ(e.CurrentUnits, 1);
        EXPECT_DOUBLE_EQ(e.StepsPerUnit[AxisX], e.ConfiguredSteps[AxisX] * 25.4);
        EXPECT_DOUBLE_EQ(e.StepsPerUnit[AxisA], e.ConfiguredSteps[AxisA] * (linearA ? 25.4 : 1.0)) << linearA;
        EXPECT_DOUBLE_EQ(e.StepsPerUnit[AxisB], e.ConfiguredSteps[AxisB]);
        RunLine(rig, "G21");
        EXPECT_DOUBLE_EQ(e.StepsPerUnit[AxisA], e.ConfiguredSteps[AxisA]);
    }
}

TEST(StartState, ProgramsStartInTheXYPlane)
{
    RunRig rig;
    MotionEngine& e = rig.E();
    e.UpdateModalStatus();
    EXPECT_NE(e.ModalLine.find(" G17"), std::string::npos) << e.ModalLine;
    EXPECT_EQ(e.ModalLine.find(" G19"), std::string::npos) << e.ModalLine;
    // An arc before any G17, G18 or G19 is an XY arc.
    e.SetStatus("");
    EXPECT_TRUE(e.ExecuteLine("G2 X10 Y0 I5 J0 F600", 0));
    EXPECT_EQ(e.StatusLine(), "");
}

// A program loaded after G20 goes on in inches, whatever unit the settings configure.
TEST(StartState, ALoadedProgramKeepsTheUnitTheMachineIsIn)
{
    RunRig rig;
    MotionEngine& e = rig.E();
    ASSERT_EQ(e.SetupUnits, 0);
    RunLine(rig, "G20");
    ASSERT_TRUE(rig.Load(rig.Write("p.nc", "G1 X1 F10\n")));
    EXPECT_EQ(e.Setup.Units, 1);
    EXPECT_EQ(e.CurrentUnits, 1);
}

// The start-up reads the tool-path view's settings on every run, with their defaults;
// the shutdown writes them back.
TEST(StartState, TheStartUpReadsTheViewSettingsAndTheShutdownKeepsThem)
{
    struct Row
    {
        const char* Key;
        const char* Set;
        std::function<double(const MotionEngine&)> Field;
        double Default;
    } rows[] = {
        {"OriginSphere", "1", [](const MotionEngine& e) { return e.OriginSphere; }, 0},
        {"m_3dCompass", "0", [](const MotionEngine& e) { return e.Compass3D; }, 1},
        {"Boundries", "1", [](const MotionEngine& e) { return e.Boundaries; }, 0},
        {"ToolPosition", "0", [](const MotionEngine& e) { return e.ToolPosition; }, 1},
        {"AParallel", "2", [](const MotionEngine& e) { return e.AParallel; }, 0},
        {"AtoX", "1.5", [](const MotionEngine& e) { return e.AAxisCentre[0]; }, 0},
        {"AtoY", "-2", [](const MotionEngine& e) { return e.AAxisCentre[1]; }, 0},
        {"AtoZ", "3.25", [](const MotionEngine& e) { return e.AAxisCentre[2]; }, 0},
        {"AAngular", "0", [](const MotionEngine& e) { return e.AngularAxis[0]; }, 1},
        {"CAngular", "0", [](const MotionEngine& e) { return e.AngularAxis[2]; }, 1},
        {"TangentalControl", "1", [](const MotionEngine& e) { return e.TangentialControl; }, 0},
        {"LiftAngle", "30", [](const MotionEngine& e) { return e.LiftAngle; }, 45},
    };
    RunRig rig(RunRig::Driver::VirtualDevice);
    for (const Row& r : rows)
        EXPECT_DOUBLE_EQ(r.Field(rig.E()), r.Default) << r.Key;

    // Changed on a configuration page: the next I/O load reads them.
    for (const Row& r : rows)
        rig.profile->WriteString("Preferences", r.Key, r.Set);
    rig.E().LoadIoConfig();
    for (const Row& r : rows)
        EXPECT_DOUBLE_EQ(r.Field(rig.E()), platform::LeadingDouble(r.Set)) << r.Key;

    // The shutdown writes every one of them back as read.
    for (const Row& r : rows)
        rig.profile->WriteString("Preferences", r.Key, "7");
    rig.engine.reset();
    for (const Row& r : rows)
        EXPECT_DOUBLE_EQ(platform::LeadingDouble(rig.profile->GetString("Preferences", r.Key, "")),
                         platform::LeadingDouble(r.Set))
            << r.Key;
}

// A drawing cut short leaves "Display.dat" open for writing; the start-up closes it,
// so the tool-path views can read what was drawn.
TEST(StartState, TheStartUpClosesADisplayListLeftOpen)
{
    RunRig rig;
    MotionEngine& e = rig.E();
    e.ToolPathRegenerating = 1;
    e.DisplayListRestart = 1;
    e.StraightFeed(1, 0, 0, 0, 0, 0);
    ASSERT_TRUE(e.Display.WriterOpen());
    e.StartUpTail();
    EXPECT_FALSE(e.Display.WriterOpen());
    EXPECT_EQ(e.ToolPathRegenerating, 0);
    EXPECT_EQ(e.DisplayRecordCount, 1);
}
