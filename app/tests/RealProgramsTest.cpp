// Programs as CAM and other controls write them, run on the demo machines as the
// operator runs them: the program named on the command line, Reset and Cycle Start
// on the screen, the virtual motion device on the test's clock. What is checked is
// where the machine went, period by period.
#include "ScriptStart.h"

#include "platform/core/MessageBox.h"

#include <pugixml.hpp>

#include <QtTest/QTest>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace corvane;

namespace
{
using Files = std::map<std::string, std::string>;
constexpr double kDemoStepsPerMm = 800.0; // the demo machines' steps per millimetre

// The machine position of X, Y, Z in millimetres, from the device's step counts (the
// profiles' native unit is the millimetre, whatever the program's).
std::array<double, 3> Machine(const DriverBlock& b)
{
    return {b.Axes[AxisX].Position / kDemoStepsPerMm, b.Axes[AxisY].Position / kDemoStepsPerMm,
            b.Axes[AxisZ].Position / kDemoStepsPerMm};
}

struct MachineRun
{
    std::vector<std::array<double, 3>> path; // every kernel period of the run
    bool ended = false;
    std::string status;
    int toolChanges = 0;
    std::vector<std::string> asked; // the texts of the boxes the run showed
};

// Starts the program on the profile as "corvane /pt PROFILE FILE" does, presses Reset
// and, once the program is drawn, Cycle Start; a tool change waits for Cycle Start
// again, which it gets. Runs until the machine has rested a while.
// With drawnFirst the operator waits for the path to be drawn before pressing Reset; program
// names a file of the demo folder when it starts with "GCode/".
MachineRun RunOnMachine(const std::string& profile, const std::string& program,
                        const std::function<void(MotionEngine&)>& prepare = {}, bool drawnFirst = false)
{
    MachineRun run;
    const bool demoFile = program.starts_with("GCode/");
    const std::string file = demoFile ? program : "GCode/program.tap";
    ScriptStart s(demoFile ? Files{} : Files{{file, program}});
    s.Profile = profile;
    EXPECT_TRUE(s.Start(file));
    if (s.engine == nullptr || s.app.MotionDevice == nullptr) return run;
    EXPECT_TRUE(s.TickUntil([&] { return s.RunnerFree(); }));
    const auto drawn = [&] {
        return s.TickUntil([&]
                           { return s.engine->ToolPathReady != 0 && s.engine->ToolPathRegenerating == 0; });
    };
    const std::string name = file.substr(file.rfind('/') + 1);
    EXPECT_TRUE(s.TickUntil([&] { return s.machine->LoadedFile().find(name) != std::string::npos; }));
    if (drawnFirst)
    {
        EXPECT_TRUE(drawn());
    }
    platform::ScriptedResponder boxes;
    QTest::mouseClick(s.Button(CodeReset), Qt::LeftButton);
    s.Tick();
    EXPECT_EQ(s.engine->Block.Emergency, 0) << s.machine->StatusLine();
    // The start loads the program and draws it before the operator can run it.
    EXPECT_TRUE(drawn());
    EXPECT_EQ(s.engine->Block.ProgramLine, 0);
    for (int i = 0; i < 10; ++i)
        s.Tick();
    if (prepare) prepare(*s.engine);
    QTest::mouseClick(s.Button(CodeCycleStart), Qt::LeftButton);

    MotionEngine& e = *s.engine;
    DriverBlock& b = e.Block;
    platform::VirtualMotionDevice& device = *s.app.MotionDevice;
    int quiet = 0;
    for (int tick = 0; tick < 3000 && quiet < 10; ++tick)
    {
        for (int64_t p = 0; p < device.KernelFrequency() / 10; ++p)
        {
            device.Advance(1);
            run.path.push_back(Machine(b));
        }
        s.view->ServiceTick();
        QCoreApplication::processEvents();
        QTest::qWait(1);
        if (e.Run.ToolChangeWait && e.Planner.IsDone() && RingEmpty(b) &&
            s.machine->StatusLine().find("Press CycleStart after Tool Change") != std::string::npos)
        {
            ++run.toolChanges;
            QTest::mouseClick(s.Button(CodeCycleStart), Qt::LeftButton);
            quiet = 0;
            continue;
        }
        const bool resting = s.RunnerFree() && b.RunState == RunIdle && !e.IsMachineBusy() && e.Lines.Empty();
        quiet = resting ? quiet + 1 : 0;
    }
    run.ended = quiet >= 10;
    run.status = s.machine->StatusLine();
    run.asked = boxes.Texts();
    s.app.ExitInstance();
    return run;
}

double Lowest(const MachineRun& run, int axis)
{
    double low = HUGE_VAL;
    for (const auto& p : run.path)
        low = std::min(low, p[axis]);
    return low;
}

// A work offset or a G92 shift set in millimetres and then the program switched to
// inches (or the other way round) is the same length: G0 Z0 goes to the same machine
// Z, never 25.4 times as far into the table. Each program starts the whole program
// afresh, in a process of its own.
struct UnitSwitchCase
{
    const char* name;
    const char* program;
    double z; // mm: machine Z where the program ends
    double x; // mm: machine X where it ends
};

class OffsetsAfterAUnitSwitch : public testing::TestWithParam<UnitSwitchCase>
{
};

TEST_P(OffsetsAfterAUnitSwitch, AreOneLengthWhateverTheUnit)
{
    const UnitSwitchCase& c = GetParam();
    // The demo mill stands at its Z maximum with soft limits on: the program's own offset takes
    // it down, and Cycle Start lets it run without a warning.
    const MachineRun run = RunOnMachine("Vexa3Mill", c.program);
    EXPECT_EQ(run.status.find("Soft warning"), std::string::npos) << run.status;
    ASSERT_TRUE(run.ended) << run.status;
    ASSERT_FALSE(run.path.empty());
    const double step = 1.0 / kDemoStepsPerMm;
    EXPECT_NEAR(run.path.back()[2], c.z, step) << run.status;
    EXPECT_NEAR(run.path.back()[0], c.x, step);
    EXPECT_GE(Lowest(run, 2), c.z - step) << "the machine went below the offset's Z";
    EXPECT_GE(Lowest(run, 0), -step);
}

INSTANTIATE_TEST_SUITE_P(
    RealPrograms, OffsetsAfterAUnitSwitch,
    testing::Values(UnitSwitchCase{"WorkOffsetThenInches", "G21 G10 L2 P1 Z-20\nG4 P0.5\nG20\nG0 Z0\nM2\n",
                                   -20.0, 0.0},
                    UnitSwitchCase{"G92ThenInches", "G21\nG92 Z20\nG20\nG0 Z0\nM2\n", -20.0, 0.0},
                    // The interpreter reads the unit switch while the machine still moves to Z0.
                    UnitSwitchCase{"SwitchReadAheadOfTheMotion",
                                   "G21 G10 L2 P1 Z-20\nG0 Z0\nG20\nG0 X0.1\nM2\n", -20.0, 2.54},
                    UnitSwitchCase{"MillimetresThroughout", "G21 G10 L2 P1 Z-20\nG0 Z0\nM2\n", -20.0, 0.0},
                    UnitSwitchCase{"InchesThroughout", "G20 G10 L2 P1 Z-1\nG0 Z0\nM2\n", -25.4, 0.0}),
    [](const testing::TestParamInfo<UnitSwitchCase>& info) { return std::string(info.param.name); });

// Where the path came within a step of a point (X, Y, Z).
bool Visits(const MachineRun& run, const std::array<double, 3>& at)
{
    const double step = 1.0 / kDemoStepsPerMm;
    for (const auto& p : run.path)
        if (std::fabs(p[0] - at[0]) <= step && std::fabs(p[1] - at[1]) <= step &&
            std::fabs(p[2] - at[2]) <= step)
            return true;
    return false;
}

// The same on a lathe, in X and Z.
bool Passes(const MachineRun& run, double x, double z)
{
    return Visits(run, {x, 0.0, z});
}

// The lathe's tool 1 has a nose radius of 0.4 mm, tip orientation 3. T0101 loads it;
// G41 (no D word) moves both tool offsets by -0.4 as it executes, G40 takes that back.
// The compensated corner at X12 Z-10 (exact stop) ends where the offset paths cross,
// the nose centre at X12.4 Z-9.6, so the tip the machine carries stands 0.4 below it in
// X and Z: on the programmed corner. Without the radius the machine would stand on the
// nose centre's path; without the take-back it would end 0.4 short of X30 Z-1.
TEST(RealPrograms, LatheNoseRadiusAppliedAtG41AndTakenBackAtG40)
{
    const MachineRun run =
        RunOnMachine("Vexa3Lathe",
                     "G21 G18 G90 G61\nT0101\nG0 X12 Z-1\nG41\nG1 X12 Z-10 F100\nG1 X20 Z-10\nG40\n"
                     "G0 X30 Z-1\nM30\n",
                     [](MotionEngine& e)
                     {
                         e.Tools.SetTipRadius(1, 0.4);
                         e.Tools.Find(1)->TipDirection = 3;
                     });
    ASSERT_TRUE(run.ended) << run.status;
    EXPECT_EQ(run.toolChanges, 1) << run.status;
    EXPECT_TRUE(Passes(run, 12.0, -10.0)) << "the compensated corner";
    EXPECT_TRUE(Passes(run, 19.6, -10.0)) << "the compensated line's end";
    EXPECT_FALSE(Passes(run, 12.4, -9.6)) << "the nose centre is not where the tip goes";
    const double step = 1.0 / kDemoStepsPerMm;
    EXPECT_NEAR(run.path.back()[0], 30.0, step);
    EXPECT_NEAR(run.path.back()[2], -1.0, step);
}

// The shipped programs on the shipped profiles they are written for, as a new user runs them:
// started from the command line, drawn, Reset, Cycle Start. The drawn path lies within the
// soft limits the profile file holds (they are on), so Cycle Start asks nothing; and the
// machine, seen period by period, stays within them, cuts the part and ends where the program
// ends: the lathe turns the shoulder at X10 Z-25 and the taper from X6 Z0, ending at X13 Z1;
// the mill faces at Z-10.5, pockets at Z-12, drills three holes to Z-13 and ends at X40 Y30 Z0.
struct ShippedProgram
{
    const char* profile;
    const char* program;
    std::vector<std::array<double, 3>> visits; // machine X, Y, Z in millimetres
    std::array<double, 3> end;
};

class ShippedPrograms : public testing::TestWithParam<ShippedProgram>
{
};

TEST_P(ShippedPrograms, RunWithinTheirMachineWithoutAQuestion)
{
    const ShippedProgram& c = GetParam();
    // The file read as it ships (a profile store would become the program's own and be written).
    pugi::xml_document shipped;
    ASSERT_TRUE(shipped.load_file(
        (std::string(CORVANE_SOURCE_DIR) + "/resources/profiles/" + c.profile + ".xml").c_str()));
    const pugi::xml_node preferences = shipped.child("profile").child("Preferences");
    ASSERT_STREQ(preferences.child("SoftLimit").text().as_string(), "1");
    double low[3], high[3];
    for (int a = 0; a < 3; ++a)
    {
        low[a] = preferences.child(("M" + std::to_string(a) + "Min").c_str()).text().as_double(-100);
        high[a] = preferences.child(("M" + std::to_string(a) + "Max").c_str()).text().as_double(100);
    }
    double drawnLow[3] = {}, drawnHigh[3] = {};
    const MachineRun run = RunOnMachine(
        c.profile, c.program,
        [&](MotionEngine& e)
        {
            for (int a = 0; a < 3; ++a)
            {
                drawnLow[a] = e.ProgramExtentsMin[a];
                drawnHigh[a] = e.ProgramExtentsMax[a];
            }
        },
        true);
    const double step = 1.0 / kDemoStepsPerMm;
    for (int a = 0; a < 3; ++a)
    {
        SCOPED_TRACE("axis " + std::to_string(a));
        EXPECT_GE(drawnLow[a], low[a]);
        EXPECT_LE(drawnHigh[a], high[a]);
        EXPECT_GE(Lowest(run, a), low[a] - step);
        double highest = -HUGE_VAL;
        for (const auto& p : run.path)
            highest = std::max(highest, p[a]);
        EXPECT_LE(highest, high[a] + step);
    }
    EXPECT_TRUE(run.asked.empty()) << run.asked.front();
    ASSERT_TRUE(run.ended) << run.status;
    for (const auto& at : c.visits)
        EXPECT_TRUE(Visits(run, at)) << at[0] << " " << at[1] << " " << at[2] << ": " << run.status;
    ASSERT_FALSE(run.path.empty());
    for (int a = 0; a < 3; ++a)
        EXPECT_NEAR(run.path.back()[a], c.end[a], step) << "axis " << a;
}

INSTANTIATE_TEST_SUITE_P(
    RealPrograms, ShippedPrograms,
    testing::Values(
        ShippedProgram{"Vexa3Lathe", "GCode/Turn.tap", {{10, 0, -25}, {6, 0, 0}, {0, 0, 0}}, {13, 0, 1}},
        ShippedProgram{"Vexa3Mill",
                       "GCode/Demo.tap",
                       {{75, 40, -10.5}, {50, 20, -12}, {20, 50, -13}, {40, 50, -13}, {60, 50, -13}},
                       {40, 30, 0}}),
    [](const testing::TestParamInfo<ShippedProgram>& info) { return std::string(info.param.profile); });

// An arc from X10 Z0 to X12 Z-2 about X10 Z-2 (K is an offset from the start): from where the
// machine leaves X10 Z0 until it reaches X12 Z-2 every point stands 2 mm from that centre in
// X and Z. How far off the circle the path strays; infinite when it never got there.
double OffTheArc(const std::vector<std::array<double, 3>>& path)
{
    const double step = 1.0 / kDemoStepsPerMm;
    size_t from = 0;
    while (from < path.size() && !(std::fabs(path[from][0] - 10) <= step && std::fabs(path[from][2]) <= step))
        ++from;
    double worst = HUGE_VAL;
    for (size_t i = from; i < path.size(); ++i)
    {
        if (worst == HUGE_VAL) worst = 0;
        worst = std::max(worst, std::fabs(std::hypot(path[i][0] - 10, path[i][2] + 2) - 2));
        if (std::fabs(path[i][0] - 12) <= step && std::fabs(path[i][2] + 2) <= step) return worst;
    }
    return HUGE_VAL;
}

constexpr const char* kLatheArc = "G3 X12 Z-2 K-2 F100";

// The lathe works in the XZ plane as shipped: its profile's initialisation line, run at the
// first Reset, selects G18. An arc with a K word in a program that names no plane is cut about
// its centre in X and Z.
TEST(RealPrograms, LatheProgramArcsAreInXZWithoutG18)
{
    const MachineRun run =
        RunOnMachine("Vexa3Lathe", std::string("G21 G90\nG0 X10 Z0\n") + kLatheArc + "\nG0 X20 Z5\nM30\n");
    ASSERT_TRUE(run.ended) << run.status;
    EXPECT_EQ(run.status.find("arc"), std::string::npos) << run.status;
    EXPECT_LE(OffTheArc(run.path), 2.0 / kDemoStepsPerMm) << run.status;
    ASSERT_FALSE(run.path.empty());
    EXPECT_NEAR(run.path.back()[0], 20.0, 1.0 / kDemoStepsPerMm);
}

// The same arc typed on the MDI line after the start and Reset.
TEST(RealPrograms, LatheMdiArcsAreInXZAfterTheStart)
{
    ScriptStart s;
    s.Profile = "Vexa3Lathe";
    ASSERT_TRUE(s.Start());
    ASSERT_TRUE(s.TickUntil([&] { return s.RunnerFree(); }));
    QTest::mouseClick(s.Button(CodeReset), Qt::LeftButton);
    s.Tick();
    ASSERT_EQ(s.engine->Block.Emergency, 0) << s.machine->StatusLine();
    MotionEngine& e = *s.engine;
    const auto atRest = [&]
    { return s.RunnerFree() && e.Block.RunState == RunIdle && !e.IsMachineBusy() && e.Lines.Empty(); };
    ASSERT_TRUE(s.TickUntil(atRest));
    ASSERT_TRUE(s.Mdi("G0 X10 Z0"));
    ASSERT_TRUE(s.TickUntil([&] { return atRest() && Machine(e.Block)[0] == 10.0; }))
        << s.machine->StatusLine();
    ASSERT_TRUE(s.Mdi(kLatheArc));
    std::vector<std::array<double, 3>> path;
    platform::VirtualMotionDevice& device = *s.app.MotionDevice;
    for (int tick = 0; tick < 100; ++tick)
    {
        for (int64_t p = 0; p < device.KernelFrequency() / 10; ++p)
        {
            device.Advance(1);
            path.push_back(Machine(e.Block));
        }
        s.view->ServiceTick();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(s.machine->StatusLine().find("arc"), std::string::npos) << s.machine->StatusLine();
    EXPECT_LE(OffTheArc(path), 2.0 / kDemoStepsPerMm) << s.machine->StatusLine();
    s.app.ExitInstance();
}

} // namespace
