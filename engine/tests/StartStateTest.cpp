// What a machine starts with: its rotary axes in degrees, programs in the XY plane, every
// axis's stored work offset in force,
// a loaded program in the unit the machine is in, the tool-path view settings the
// start-up reads (and the shutdown keeps), and no display-list file left open.
#include "RunRig.h"

#include "platform/core/NumberText.h"

#include <filesystem>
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
    {
        RunRig rig(RunRig::Driver::VirtualDevice);
        for (const Row& r : rows)
            EXPECT_DOUBLE_EQ(r.Field(rig.E()), r.Default) << r.Key;
    }

    // Stored before the start: the start-up reads them.
    RunRig rig(RunRig::Driver::VirtualDevice, 100.0,
               [&rows](XmlProfile& p)
               {
                   for (const Row& r : rows)
                       p.WriteString("Preferences", r.Key, r.Set);
               });
    for (const Row& r : rows)
        EXPECT_DOUBLE_EQ(r.Field(rig.E()), platform::LeadingDouble(r.Set)) << r.Key;

    // Once the machine runs, its values are the ones in force: a key written behind the
    // engine's back does not take them back at the next I/O load, and the shutdown writes
    // every one of them back as read.
    for (const Row& r : rows)
        rig.profile->WriteString("Preferences", r.Key, "7");
    rig.E().LoadIoConfig();
    for (const Row& r : rows)
        EXPECT_DOUBLE_EQ(r.Field(rig.E()), platform::LeadingDouble(r.Set)) << r.Key;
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

// With "DROPERSIST" on, the axis positions at the end of a run are the positions at the
// next start, also after a Reset (a machine without home switches keeps where it is); with
// it off every axis starts at 0. The engine is started twice over the same profile file.
TEST(StartState, PersistentPositionsSurviveARestart)
{
    struct Case
    {
        const char* persist;
        int32_t atStart, afterRestart; // X in steps
    } cases[] = {{"1", 21048, -3500}, {"0", 0, 0}};
    for (const Case& c : cases)
    {
        testing_support::TempFolder dir;
        const auto start = [&](testing_support::EngineRig& rig)
        {
            rig.E().NoDriver = 1;
            rig.E().StartUp();
            rig.E().Reset();
            for (int i = 0; i < 5; ++i)
                rig.E().Update();
        };
        {
            testing_support::EngineRig rig(testing_support::EngineRig::Options()
                                               .InFolder(dir.Path())
                                               .WithPrefs({{"DROPERSIST", c.persist},
                                                           {"XStart", "21048"},
                                                           {"Motor0Active", "1"},
                                                           {"Motor1Active", "1"}}));
            start(rig);
            EXPECT_EQ(rig.E().GetAxisPosition(AxisX), c.atStart) << c.persist;
            EXPECT_DOUBLE_EQ(rig.E().ResyncedPosition[AxisX], c.atStart / rig.E().StepsPerUnit[AxisX])
                << "the program stands where the axis is";
            rig.E().SetAxisPosition(AxisX, -3500); // moved during the run
        }
        testing_support::EngineRig again(testing_support::EngineRig::Options().InFolder(dir.Path()));
        start(again);
        EXPECT_EQ(again.E().GetAxisPosition(AxisX), c.afterRestart) << c.persist;
    }
}

// "KeepRef" on: every axis without a home switch counts as referenced from the start; an
// axis with one is still to be referenced. Off: none is.
TEST(StartState, KeptReferencesMarkTheAxesWithoutAHomeSwitch)
{
    for (const char* keep : {"1", "0"})
    {
        testing_support::EngineRig rig(testing_support::EngineRig::Options().WithPrefs(
            {{"KeepRef", keep}, {"Input5Active", "1"}})); // Y Home
        rig.E().NoDriver = 1;
        rig.E().StartUp();
        for (int a = 0; a < 6; ++a)
            EXPECT_EQ(rig.B().Referenced[a], keep[0] == '1' && a != AxisY ? 1 : 0) << keep << " axis " << a;
    }
}

// The work offsets stored for G54 are in force for every axis once the machine starts again,
// on the shipped mill and on the shipped lathe, whose G54 leaves its rotary axes alone: each
// axis's work position is its machine position less the offset, and a move to a work
// position goes there plus the offset.
TEST(StartState, EveryAxisStartsWithItsStoredOffset)
{
    const double stored[6] = {1.5, 2.5, -3.5, 45.0, 30.0, 15.0};
    for (const char* profile : {"Vexa3Mill.xml", "Vexa3Lathe.xml"})
    {
        SCOPED_TRACE(profile);
        testing_support::TempFolder dir;
        const auto shipped = [profile](XmlProfile& p)
        {
            std::filesystem::copy_file(std::string(CORVANE_SOURCE_DIR "/resources/profiles/") + profile,
                                       p.Path(), std::filesystem::copy_options::overwrite_existing);
            p.Reload();
        };
        {
            RunRig first(RunRig::Driver::VirtualDevice, 100.0, shipped, dir.Path());
            for (int a = 0; a < 6; ++a)
                first.E().Fixtures.SetNativeOffset(a, 1, stored[a]);
            ASSERT_TRUE(first.E().Fixtures.Save());
        }
        RunRig again(RunRig::Driver::VirtualDevice, 100.0, shipped, dir.Path());
        MotionEngine& e = again.E();
        for (int a = 0; a < 6; ++a)
            EXPECT_DOUBLE_EQ(e.Setup.TotalOffset[a], stored[a]) << "XYZABC"[a];
        again.Tick();
        EXPECT_NEAR(e.DROs.GetDROValue(803), e.Block.Axes[AxisA].Position / 100.0 - stored[AxisA], 1e-6);
        ASSERT_TRUE(e.ExecuteLine("G0 A1", 0));
        for (int i = 0, still = 0; i < 5000 && still < 10; ++i)
        {
            const int32_t before = e.Block.Axes[AxisA].Position;
            again.Tick();
            still = before == e.Block.Axes[AxisA].Position && again.AtRest() ? still + 1 : 0;
        }
        EXPECT_NEAR(e.Block.Axes[AxisA].Position / 100.0, 1.0 + stored[AxisA], 0.01) << "machine A";
        EXPECT_NEAR(e.DROs.GetDROValue(803), 1.0, 0.01) << "work A";
    }
}
