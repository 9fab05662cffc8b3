// The macro a line starts reads its lines in its own modes, whatever modes the program
// left, and gives the program its modes back when it ends; a macro the line queue cannot
// take is refused before it moves. The whole program offscreen on the shipped lathe and
// mill, with the virtual motion device on a manual clock, judged by the path the device
// ran and the path the load drew.

#include "ScriptStart.h"

#include "engine/XmlProfile.h"
#include "platform/core/MessageBox.h"

#include <cmath>

#include <gtest/gtest.h>

using namespace corvane;

namespace macro_modes
{
constexpr double StepsPerMm = 800.0; // the demo machines' steps per millimetre

// A point of a path, in millimetres.
struct Point
{
    double X, Y, Z;
};

std::string Text(const std::vector<Point>& path)
{
    std::string text;
    for (const Point& p : path)
        text += " (" + std::to_string(p.X) + ", " + std::to_string(p.Y) + ", " + std::to_string(p.Z) + ")";
    return text;
}

// The path the device's axes ran, seen period by period, as each axis's turning points:
// where it reverses, then where it ended. Blended corners and the moment a move starts
// do not move them; a pass cut at another depth, or a move taken as an increment, does.
class Turns
{
  public:
    void See(const DriverBlock& b)
    {
        for (int a = 0; a < 3; ++a)
        {
            const int32_t at = b.Axes[a].Position;
            const int dir = (at > m_Last[a]) - (at < m_Last[a]);
            if (dir != 0 && m_Dir[a] != 0 && dir != m_Dir[a]) m_Turns[a].push_back(m_Last[a] / StepsPerMm);
            if (dir != 0) m_Dir[a] = dir;
            m_Last[a] = at;
        }
    }
    std::vector<Point> Path(int axis) const
    {
        std::vector<Point> path;
        for (double v : m_Turns[axis])
            path.push_back({axis == 0 ? v : 0.0, axis == 1 ? v : 0.0, axis == 2 ? v : 0.0});
        const double end = m_Last[axis] / StepsPerMm;
        path.push_back({axis == 0 ? end : 0.0, axis == 1 ? end : 0.0, axis == 2 ? end : 0.0});
        return path;
    }

  private:
    int32_t m_Last[3] = {};
    int m_Dir[3] = {};
    std::vector<double> m_Turns[3];
};

// Ticks until the load's drawing has ended; between ticks the lines a macro of the drawing
// gives reach the engine through the user-interface thread's events, served at once as a
// free event loop would.
bool DrawLoaded(ScriptStart& s)
{
    if (!s.TickUntil([&] { return s.machine->LoadedFile().find("job.tap") != std::string::npos; }))
        return false;
    return s.TickUntil(
        [&]
        {
            for (int i = 0; i < 1000000 && s.engine->Scripting.Busy(); ++i)
                QCoreApplication::processEvents();
            return s.engine->ToolPathRegenerating == 0 && s.RunnerFree();
        });
}

// What one run of a program showed.
struct ProgramRun
{
    bool Done = false;
    std::vector<Point> Drawn;            // the end of every move the load drew, millimetres
    std::vector<Point> RanX, RanY, RanZ; // the turning points of X, Y and Z on the device
    std::vector<std::string> Asked;
    std::string Status;
    InterpSetup After{}; // the interpreter's record once the program has ended
};

// A program on a shipped machine: started with it, Reset, drawn, Cycle Start, and ticked
// with the device's clock period by period until the machine has rested a while.
ProgramRun RunProgram(const std::string& profile, const std::string& program, int ticks = 4000,
                      const std::map<std::string, std::string>& files = {})
{
    ProgramRun run;
    std::map<std::string, std::string> all = files;
    all["GCode/job.tap"] = program;
    ScriptStart s(all);
    s.Profile = profile;
    [&]
    {
        ASSERT_TRUE(s.Open("GCode/job.tap")) << s.machine->StatusLine();
        ASSERT_TRUE(DrawLoaded(s));
        ASSERT_TRUE(s.Settle());
    }();
    if (!s.engine || s.engine->ToolPathRegenerating) return run;
    const double drawnUnit = s.engine->Job.ExtentsUnits == 1 ? 25.4 : 1.0;
    for (const DisplayRecord& r : s.engine->Display.Records())
        run.Drawn.push_back({r.EndX * drawnUnit, r.EndY * drawnUnit, r.EndZ * drawnUnit});

    platform::ScriptedResponder boxes;
    s.view->PostButtonCode(CodeCycleStart);
    platform::VirtualMotionDevice& device = *s.app.MotionDevice;
    Turns turns;
    bool ran = false;
    int quiet = 0;
    for (int tick = 0; tick < ticks && !run.Done; ++tick)
    {
        for (int64_t p = 0; p < device.KernelFrequency() / 10; ++p)
        {
            device.Advance(1);
            turns.See(s.engine->Block);
        }
        s.view->ServiceTick();
        QCoreApplication::processEvents();
        QTest::qWait(1);
        ran = ran || s.engine->Block.RunState == RunRunning;
        quiet = ran && s.Resting() ? quiet + 1 : 0;
        run.Done = quiet >= 10;
    }
    run.RanX = turns.Path(AxisX);
    run.RanY = turns.Path(AxisY);
    run.RanZ = turns.Path(AxisZ);
    run.Asked = boxes.Texts();
    run.Status = s.machine->StatusLine();
    run.After = s.engine->Setup;
    platform::ScriptedResponder exitBoxes;
    s.app.ExitInstance();
    return run;
}

// The two paths are the same within tolerance millimetres, point by point.
void ExpectSamePath(const std::vector<Point>& expected, const std::vector<Point>& path, double tolerance,
                    const char* what)
{
    SCOPED_TRACE(std::string(what) + ": expected" + Text(expected) + "\n got" + Text(path));
    ASSERT_EQ(path.size(), expected.size());
    for (size_t i = 0; i < path.size(); ++i)
    {
        EXPECT_NEAR(path[i].X, expected[i].X, tolerance) << i;
        EXPECT_NEAR(path[i].Y, expected[i].Y, tolerance) << i;
        EXPECT_NEAR(path[i].Z, expected[i].Z, tolerance) << i;
    }
}

// A mode a program leaves before a cycle: the program, how closely its path must follow
// the one of the program in the cycle's own modes, and what shows that the program's mode
// is back after the cycle.
struct ModeMember
{
    const char* Modes;
    std::string Program;
    double Tolerance; // millimetres
    std::function<void(const InterpSetup&)> Kept;
};

// Each member runs on the profile and is judged against expected: no question asked, the
// same drawing, the same turning points of X and of the other axis of the path.
void SweepModes(const std::string& profile, const ProgramRun& expected, int otherAxis,
                const std::vector<ModeMember>& members)
{
    for (const ModeMember& m : members)
    {
        SCOPED_TRACE(m.Modes);
        const ProgramRun run = RunProgram(profile, m.Program);
        ASSERT_TRUE(run.Done) << run.Status;
        EXPECT_TRUE(run.Asked.empty()) << run.Asked.front();
        ExpectSamePath(expected.Drawn, run.Drawn, m.Tolerance, "drawn");
        ExpectSamePath(expected.RanX, run.RanX, m.Tolerance, "X ran");
        ExpectSamePath(otherAxis == AxisY ? expected.RanY : expected.RanZ,
                       otherAxis == AxisY ? run.RanY : run.RanZ, m.Tolerance, "the other axis ran");
        m.Kept(run.After);
    }
}

} // namespace macro_modes

using namespace macro_modes;

// G76 on the shipped lathe (its macro M1076 cuts the passes) after each mode a program can
// leave that a line's words are read by: the distance mode, the unit, the plane, the arc
// centre mode, the feed mode, scaling. Each runs the same thread as the program that
// leaves the lathe's own modes: every pass at the same place, the drawing the same, no
// soft-limit question; and the line after the cycle is read in the program's mode again
// (it ends at X30 Z10 in each program's own words).
TEST(MacroModes, G76CutsTheSameThreadWhateverModesTheProgramLeft)
{
    const std::string cycle = "G76 X18.8 Z-15 P1.5 H0.3 J0.1 Q1 C1\n";
    const ProgramRun expected =
        RunProgram("Vexa3Lathe", "G95 S600\nG0 X20 Z2\n" + cycle + "G0 X30 Z10\nM30\n");
    ASSERT_TRUE(expected.Done) << expected.Status;
    ASSERT_TRUE(expected.Asked.empty());
    ASSERT_GE(expected.RanX.size(), 20u) << Text(expected.RanX);

    SweepModes("Vexa3Lathe", expected, AxisZ,
               {
                   {"G91", "G95 S600\nG0 X20 Z2\nG91\n" + cycle + "G0 X9 Z8\nM30\n", 1.5 / StepsPerMm,
                    [](const InterpSetup& s) { EXPECT_EQ(s.Incremental, 1); }},
                   {"G20",
                    "G20 G95 S600\nG0 X0.787402 Z0.07874\nG76 X0.740157 Z-0.590551 P0.0590551 H0.011811 "
                    "J0.003937 Q1 "
                    "C0.03937\nG0 X1.181102 Z0.393701\nM30\n",
                    3.0 / StepsPerMm, [](const InterpSetup& s) { EXPECT_EQ(s.Units, 1); }},
                   {"G17", "G17 G95 S600\nG0 X20 Z2\n" + cycle + "G0 X30 Z10\nM30\n", 1.5 / StepsPerMm,
                    [](const InterpSetup& s) { EXPECT_EQ(s.Plane, PlaneXY); }},
                   {"G19", "G19 G95 S600\nG0 X20 Z2\n" + cycle + "G0 X30 Z10\nM30\n", 1.5 / StepsPerMm,
                    [](const InterpSetup& s) { EXPECT_EQ(s.Plane, PlaneYZ); }},
                   {"G91.1", "G91.1 G95 S600\nG0 X20 Z2\n" + cycle + "G0 X30 Z10\nM30\n", 1.5 / StepsPerMm,
                    [](const InterpSetup& s) { EXPECT_EQ(s.ArcIncremental, 1); }},
                   {"G94 F100", "S600\nG0 X20 Z2\nG94 F100\n" + cycle + "G0 X30 Z10\nM30\n", 1.5 / StepsPerMm,
                    [](const InterpSetup& s)
                    {
                        EXPECT_EQ(s.FeedKind, 0);
                        EXPECT_NEAR(s.Feed * 60.0, 100.0, 1e-9);
                    }},
                   {"G95 F0.2", "G95 S600 F0.2\nG0 X20 Z2\n" + cycle + "G0 X30 Z10\nM30\n", 1.5 / StepsPerMm,
                    [](const InterpSetup& s)
                    {
                        EXPECT_EQ(s.FeedKind, 2);
                        EXPECT_NEAR(s.Feed * 60.0, 0.2, 1e-9);
                    }},
                   {"G51 X2 Z2",
                    "G95 S600\nG51 X2 Z2\nG0 X10 Z1\nG76 X9.4 Z-7.5 P1.5 H0.3 J0.1 Q1 C1\nG0 X15 Z5\nM30\n",
                    1.5 / StepsPerMm,
                    [](const InterpSetup& s)
                    {
                        EXPECT_EQ(s.Scale[AxisX], 2.0);
                        EXPECT_EQ(s.Scale[AxisZ], 2.0);
                    }},
               });
}

// The mill's own cycle that runs lines of its own, the G12/G13 circle about where the tool
// stands, after each mode a program can leave: the same circle in the XY plane, and the
// program's mode for the line after it.
TEST(MacroModes, G12AndG13CutTheSameCircleWhateverModesTheProgramLeft)
{
    for (const char* g : {"G12", "G13"})
    {
        SCOPED_TRACE(g);
        const std::string circle = std::string(g) + " I5\n";
        const ProgramRun expected =
            RunProgram("Vexa3Mill", "G21 G90 G17 G94 F600\nG0 X10 Y10 Z0\n" + circle + "G0 X0 Y0\nM30\n");
        ASSERT_TRUE(expected.Done) << expected.Status;
        ASSERT_GE(expected.RanY.size(), 3u) << Text(expected.RanY);
        SweepModes(
            "Vexa3Mill", expected, AxisY,
            {
                {"G91", "G21 G90 G17 G94 F600\nG0 X10 Y10 Z0\nG91\n" + circle + "G0 X-10 Y-10\nM30\n",
                 1.5 / StepsPerMm, [](const InterpSetup& s) { EXPECT_EQ(s.Incremental, 1); }},
                {"G20",
                 "G20 G90 G17 G94 F23.622\nG0 X0.393701 Y0.393701 Z0\n" + std::string(g) +
                     " I0.19685\nG0 X0 Y0\nM30\n",
                 // The circle's lines have four decimals: 0.0001 inch is 2 steps.
                 5.0 / StepsPerMm, [](const InterpSetup& s) { EXPECT_EQ(s.Units, 1); }},
                {"G18", "G21 G90 G18 G94 F600\nG0 X10 Y10 Z0\n" + circle + "G0 X0 Y0\nM30\n",
                 1.5 / StepsPerMm, [](const InterpSetup& s) { EXPECT_EQ(s.Plane, PlaneXZ); }},
                {"G19", "G21 G90 G19 G94 F600\nG0 X10 Y10 Z0\n" + circle + "G0 X0 Y0\nM30\n",
                 1.5 / StepsPerMm, [](const InterpSetup& s) { EXPECT_EQ(s.Plane, PlaneYZ); }},
                {"G91.1", "G21 G90 G17 G91.1 G94 F600\nG0 X10 Y10 Z0\n" + circle + "G0 X0 Y0\nM30\n",
                 1.5 / StepsPerMm, [](const InterpSetup& s) { EXPECT_EQ(s.ArcIncremental, 1); }},
                {"G51 X2 Y2", "G21 G90 G17 G94 F600\nG51 X2 Y2\nG0 X5 Y5 Z0\n" + circle + "G0 X0 Y0\nM30\n",
                 1.5 / StepsPerMm, [](const InterpSetup& s) { EXPECT_EQ(s.Scale[AxisX], 2.0); }},
            });
    }
}

// G76 without J takes the least depth of a pass from the profile: on the shipped lathe, in
// millimetres, 0.05 (the first pass 0.1, each 70 % of the one before, then 0.05 a pass down
// to the end X: 23 passes and the spring pass). A program in inches reads the profile's
// lengths in inches (0.1 mm is 0.003937 inch) and cuts the same thread.
TEST(MacroModes, G76WithoutJTakesTheProfilesLeastDepthInTheProgramsUnit)
{
    const ProgramRun mm =
        RunProgram("Vexa3Lathe", "G95 S600\nG0 X20 Z2\nG76 X18.8 Z-15 P1.5\nG0 X30 Z10\nM30\n");
    ASSERT_TRUE(mm.Done) << mm.Status;
    EXPECT_TRUE(mm.Asked.empty());
    EXPECT_EQ(mm.Status, "23 passes, 1 spring passes");
    ASSERT_GE(mm.RanX.size(), 3u);
    // X turns at the start (20), at each pass's depth and at the clearance (20.1), and ends at 30.
    EXPECT_NEAR(mm.RanX[1].X, 19.9, 1.5 / StepsPerMm) << "the first pass 0.1 deep";
    EXPECT_NEAR(mm.RanX[mm.RanX.size() - 2].X, 18.8, 1.5 / StepsPerMm) << "the spring pass at the end X";

    const ProgramRun inch =
        RunProgram("Vexa3Lathe", "G20 G95 S600\nG0 X0.787402 Z0.07874\nG76 X0.740157 Z-0.590551 "
                                 "P0.0590551\nG0 X1.181102 Z0.393701\nM30\n");
    ASSERT_TRUE(inch.Done) << inch.Status;
    EXPECT_EQ(inch.Status, "23 passes, 1 spring passes");
    ExpectSamePath(mm.RanX, inch.RanX, 3.0 / StepsPerMm, "X ran");
    ExpectSamePath(mm.RanZ, inch.RanZ, 3.0 / StepsPerMm, "Z ran");
}

// A macro that gives more lines than the line queue holds (G76 with a least depth of
// 0.0005 mm: some 1,750 passes) is refused before any of it moves, and the reason stays on
// the status line: the load's drawing finds it and the program is not started; typed on
// the MDI line it is refused as it is given, the machine standing where it stood.
TEST(MacroModes, AMacroTheLineQueueCannotTakeIsRefusedBeforeItMoves)
{
    ScriptStart s(std::map<std::string, std::string>{
        {"GCode/job.tap", "G95 S600\nG0 X20 Z2\nG76 X18.8 Z-15 P1.5 J0.0005\nG0 X30 Z10\nM30\n"}});
    s.Profile = "Vexa3Lathe";
    ASSERT_TRUE(s.Open("GCode/job.tap")) << s.machine->StatusLine();
    ASSERT_TRUE(DrawLoaded(s));
    ASSERT_TRUE(s.Settle()) << s.machine->StatusLine();
    const std::string drawn =
        "Macro Error, BufferOverRun. Macro M1076 of line 2 gives more lines than the line "
        "queue holds (4095): none of them ran. The program is not started while it holds "
        "that line.";
    EXPECT_EQ(s.machine->StatusLine(), drawn);
    DriverBlock& b = s.engine->Block;
    const int32_t x = b.Axes[AxisX].Position, z = b.Axes[AxisZ].Position;
    platform::ScriptedResponder boxes;
    s.view->PostButtonCode(CodeCycleStart);
    for (int i = 0; i < 20; ++i)
        s.Tick();
    EXPECT_EQ(
        s.machine->StatusLine(),
        "Macro Error, BufferOverRun. The macro of line 2 gives more lines than the line queue holds (4095): "
        "the program is not started.");
    EXPECT_EQ(b.Axes[AxisX].Position, x);
    EXPECT_EQ(b.Axes[AxisZ].Position, z);
    EXPECT_EQ(b.RunState, RunIdle);
    EXPECT_TRUE(boxes.Texts().empty());

    // By hand, where no drawing looks first: typed at X20 Z2 in G91, refused whole as it is
    // given; the program's mode stands for the next line.
    ASSERT_TRUE(s.Line("G90 G0 X20 Z2"));
    ASSERT_TRUE(s.Line("G91"));
    const int32_t atX = b.Axes[AxisX].Position, atZ = b.Axes[AxisZ].Position;
    ASSERT_TRUE(s.Mdi("G76 X18.8 Z-15 P1.5 J0.0005"));
    // The macro's thousands of lines reach the engine through the user-interface thread's
    // events: served here with the machine's clock standing, as a free event loop would.
    ASSERT_TRUE(s.TickUntil([&] { return s.engine->Scripting.Busy(); }));
    for (int i = 0; i < 1000000 && s.engine->Scripting.Busy(); ++i)
        QCoreApplication::processEvents();
    ASSERT_TRUE(s.Settle()) << s.machine->StatusLine();
    for (int i = 0; i < 20; ++i)
        s.Tick();
    EXPECT_EQ(s.machine->StatusLine(),
              "Macro Error, BufferOverRun. Macro M1076 of line 0 gives more lines than "
              "the line queue holds (4095): none of them ran.");
    EXPECT_EQ(b.Axes[AxisX].Position, atX);
    EXPECT_EQ(b.Axes[AxisZ].Position, atZ);
    EXPECT_EQ(s.engine->Setup.Incremental, 1) << "the program's G91 back";
    ASSERT_TRUE(s.Line("G0 X1"));
    EXPECT_EQ(b.Axes[AxisX].Position, atX + int32_t(StepsPerMm)) << "the next line an increment";
    EXPECT_TRUE(boxes.Texts().empty());
    platform::ScriptedResponder exitBoxes;
    s.app.ExitInstance();
}

// A machine builder's macro that finds the machine not ready says why and stops the program
// itself: its words stay on the status line (its own Stop cuts no other script short), and
// Cycle Start comes back to the macro's line rather than passing over it.
TEST(MacroModes, AMacroThatStopsTheProgramItselfKeepsItsReasonAndItsLine)
{
    ScriptStart s(std::map<std::string, std::string>{
        {"GCode/job.tap", "G21 G90 G94\nG0 X0 Y0 Z0\nM200\nG0 X10\nM30\n"},
        {"Macros/Vexa3Mill/M200.m1s",
         "If IsLoading() = 0 Then\n  Message \"Clamp open: the program stopped\"\n  DoButton 3\nEnd If\n"}});
    ASSERT_TRUE(s.Open("GCode/job.tap")) << s.machine->StatusLine();
    ASSERT_TRUE(DrawLoaded(s));
    ASSERT_TRUE(s.Settle());
    platform::ScriptedResponder boxes;
    s.view->PostButtonCode(CodeCycleStart);
    ASSERT_TRUE(s.TickUntil([&] { return s.machine->StatusLine() == "Clamp open: the program stopped"; }))
        << s.machine->StatusLine();
    ASSERT_TRUE(s.Settle());
    for (int i = 0; i < 20; ++i)
        s.Tick();
    EXPECT_EQ(s.machine->StatusLine(), "Clamp open: the program stopped");
    EXPECT_EQ(s.engine->Block.Axes[AxisX].Position, 0) << "the line after the macro did not run";
    EXPECT_EQ(s.engine->Block.ProgramLine, 2) << "Cycle Start goes on with the macro's line";
    EXPECT_TRUE(boxes.Texts().empty());
    platform::ScriptedResponder exitBoxes;
    s.app.ExitInstance();
}
