// Go-to moves, the G12/G13 circles and the coolant toggles: the G-code lines they run
// and, end to end on the virtual motion device, the path the machine takes.
#include "RunRig.h"
#include "engine/tests/ExecMachine.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using testing_support::ExecMachine;
using testing_support::RunRig;

namespace
{
constexpr double Steps = 100.0; // RunRig's steps per mm
using Point = std::array<double, 3>;

// A fast machine: axes that would take minutes at the default 2 mm/s.
void FastAxes(XmlProfile& p)
{
    for (int a = 0; a < 6; ++a)
    {
        p.WriteString("Preferences", "Vel" + std::to_string(a), "100");
        p.WriteString("Preferences", "Acc" + std::to_string(a), "1000");
        p.WriteString("Preferences", "Steps" + std::to_string(a), "100");
    }
}

// Ticks as the view's timer does, running the device one slot at a time and keeping
// where it stands after each, until the run has ended and the machine rests.
std::vector<Point> RunRecording(RunRig& m, int maxTicks = 20000)
{
    std::vector<Point> path;
    DriverBlock& b = m.B();
    for (int tick = 0; tick < maxTicks; ++tick)
    {
        m.engine->Update();
        while (RingFilled(b) > 0)
        {
            m.device->Advance(5);
            path.push_back(
                {b.Axes[0].Position / Steps, b.Axes[1].Position / Steps, b.Axes[2].Position / Steps});
        }
        if (b.RunState == RunIdle && !m.E().Run.EndOfRun && m.AtRest() && m.E().Commands.OpCount == 0 &&
            m.E().Lines.Empty())
            break;
    }
    return path;
}
} // namespace

// Safe Z by type: in machine coordinates never above the soft limit and never down,
// in work coordinates, above the work Z; refused when off, under a rotation and for
// a type that is not one; "G91" comes back after a move in incremental mode.
TEST(GotoMoves, SafeZByType)
{
    struct Case
    {
        const char* name;
        int type;
        double safeZ;
        double machineZ; // mm, where Z stands
        bool incremental, useSafeZ = true, softLimits = false;
        double rotation = 0.0;
        std::vector<std::string> lines;
        const char* status;
    } cases[] = {
        {"machine", 0, 2.0, -5.0, false, true, false, 0.0, {"G53G0Z2.0000"}, " "},
        {"capped",
         0,
         50.0,
         -5.0,
         false,
         true,
         true,
         0.0,
         {"G53G0Z10.0000"},
         " Safe_Z moved down to softlimit minimum. "},
        {"higher",
         0,
         2.0,
         3.0,
         false,
         true,
         false,
         0.0,
         {},
         " Safe_Z ignored, Z already higher than Safe_Z setting."},
        {"work", 1, 5.0, -5.0, true, true, false, 0.0, {"G0G90Z5.0000", "G91"}, " "},
        {"above", 2, 5.0, -5.0, false, true, false, 0.0, {"G90G0Z0.0000"}, " "},
        {"off", 0, 2.0, -5.0, false, false, false, 0.0, {}, "Safe Z turned off. Ignoring Safe_Z move"},
        {"rotated",
         1,
         2.0,
         -5.0,
         false,
         true,
         false,
         30.0,
         {},
         "No safe_Z in rotated coordinate mode. Ignoring Safe_Z move"},
        {"type 3",
         3,
         2.0,
         -5.0,
         false,
         true,
         false,
         0.0,
         {},
         "Safe Z type 3 is not 0, 1 or 2. Ignoring Safe_Z move"},
    };
    for (const Case& c : cases)
    {
        ExecMachine m;
        MotionEngine& e = m.E();
        e.SafeZType = c.type;
        e.SafeZHeight = c.safeZ;
        e.UseSafeZ = c.useSafeZ;
        e.SoftMaxUnits[AxisZ] = 10.0;
        m.B().SoftLimitsOn = c.softLimits;
        m.S().RotationAngle = c.rotation;
        m.S().Incremental = c.incremental;
        e.SetAxisPosition(AxisZ, int(c.machineZ * e.StepsPerUnit[AxisZ]));
        e.SetStatus(" ");
        e.GotoSafeZ();
        EXPECT_EQ(m.table.ExecutedLines, c.lines) << c.name;
        EXPECT_EQ(e.StatusLine(), c.status) << c.name;
        if (c.type == 2)
        {
            EXPECT_DOUBLE_EQ(e.WorkPosition[AxisZ], -5.0) << "type 2 lifts above the work Z";
        }
    }
}

// Go home: a mill lifts to the safe height and moves only the referenced axes; a lathe
// in diameter mode sends its X reference doubled, from both home moves.
TEST(GotoMoves, HomeMovesTheReferencedAxes)
{
    {
        ExecMachine m;
        MotionEngine& e = m.E();
        e.UseSafeZ = true;
        e.SafeZType = 1;
        e.SafeZHeight = 4.0;
        e.Homing.HomePosition[AxisX] = 1.0, e.Homing.HomePosition[AxisY] = 2.0,
        e.Homing.HomePosition[AxisZ] = 3.0;
        m.B().Referenced[AxisZ] = 1;
        e.GotoHome();
        EXPECT_EQ(m.table.ExecutedLines, (std::vector<std::string>{"G0G90Z4.0000", "G0G53Z3.0000"}));
    }
    {
        ExecMachine m;
        MotionEngine& e = m.E();
        e.MillMachine = 0;
        m.S().DiameterMode = 1;
        e.Homing.HomePosition[AxisX] = 12.5, e.Homing.HomePosition[AxisZ] = -3.0;
        m.B().Referenced[AxisX] = m.B().Referenced[AxisZ] = 1;
        e.GotoHome();
        e.GotoHomeAxis(AxisX);
        e.GotoHomeAxis(AxisZ);
        e.GotoHomeAxis(AxisY);
        EXPECT_EQ(m.table.ExecutedLines, (std::vector<std::string>{"G0G53X25.0000", "G0G53Z-3.0000",
                                                                   "G0G53X25.0000", "G0G53Z-3.0000"}));
    }
}

// Goto Zero on a mill: Z rises to the safe height before X and Y move, and comes down
// to 0 last; the machine stays in G90.
TEST(GotoMoves, GotoZeroLiftsFirstAndComesDownLast)
{
    RunRig m(RunRig::Driver::VirtualDevice, Steps,
             [](XmlProfile& p)
             {
                 FastAxes(p);
                 p.WriteString("Preferences", "UseSafeZ", "1");
                 p.WriteString("Preferences", "SafeZType", "1");
                 p.WriteString("Preferences", "m_SafeZ", "5");
             });
    ASSERT_TRUE(m.E().ExecuteLine("G91 G0 X20 Y10 Z-3", 0));
    RunRecording(m);
    ASSERT_EQ(m.B().Axes[0].Position, 2000);
    m.Executed.clear();
    m.E().GotoZero();
    const std::vector<Point> path = RunRecording(m);
    EXPECT_EQ(m.Executed,
              (std::vector<std::string>{"G90", "G0G90Z5.0000", "G0X0Y0A0B0C0", "G0X0Y0Z0A0B0C0"}));
    ASSERT_FALSE(path.empty());
    bool lifted = false, xyHome = false;
    for (const Point& p : path)
    {
        if (p[0] != 20.0 || p[1] != 10.0)
        {
            EXPECT_TRUE(lifted) << "X, Y moved at Z" << p[2];
        }
        if (p[2] >= 5.0) lifted = true;
        if (p[2] < 5.0 && lifted)
        {
            EXPECT_TRUE(xyHome) << "Z came down at X" << p[0] << " Y" << p[1];
        }
        if (p[0] == 0.0 && p[1] == 0.0) xyHome = true;
    }
    EXPECT_EQ(path.back(), (Point{0, 0, 0}));
    EXPECT_EQ(m.E().Setup.Incremental, 0);
}

// G12 and G13 of radius 5 about X10 Y10, in G90 and G91, in millimetres and inches:
// out along X to the circle, the whole circle, back to the centre, and the program
// goes on from there in its own distance mode.
TEST(GotoMoves, G12AndG13CutAWholeCircleAboutWhereTheToolStands)
{
    for (const bool inch : {false, true})
        for (const bool incremental : {false, true})
            for (const bool clockwise : {true, false})
            {
                const std::string name = std::string(clockwise ? "G12" : "G13") +
                                         (incremental ? " G91" : " G90") + (inch ? " inch" : " mm");
                RunRig m(RunRig::Driver::VirtualDevice, Steps, FastAxes);
                const std::string text = std::string(inch ? "G20" : "G21") +
                                         " G17 G61 G90 F6000\nG0 X10 Y10\n" + (incremental ? "G91\n" : "") +
                                         (clockwise ? "G12" : "G13") + " I5\n" +
                                         (incremental ? "G1 Y10\n" : "G1 Y20\n") + "M30\n";
                ASSERT_TRUE(m.Load(m.Write("circle.tap", text))) << name;
                m.E().CycleStart();
                const std::vector<Point> path = RunRecording(m);
                const double unit = inch ? 25.4 : 1.0;
                const double cx = 10 * unit, cy = 10 * unit, r = 5 * unit, tolerance = 1.5 / Steps;
                ASSERT_FALSE(path.empty()) << name;
                // On the circle, or on the way out to it and back along Y10.
                double swept = 0, last = NAN, turn = 0;
                int direction = 0;
                size_t onCircle = 0;
                for (const Point& p : path)
                {
                    const double d = std::hypot(p[0] - cx, p[1] - cy);
                    const bool radial = std::fabs(p[1] - cy) <= tolerance && p[0] >= cx - tolerance &&
                                        p[0] <= cx + r + tolerance;
                    const bool after =
                        std::fabs(p[0] - cx) <= tolerance && p[1] >= cy - tolerance; // the G1 on
                    const bool before =
                        std::fabs(p[1] - cy) <= tolerance || std::fabs(p[0] - p[1]) <= tolerance;
                    if (std::fabs(d - r) <= tolerance)
                    {
                        const double a = std::atan2(p[1] - cy, p[0] - cx);
                        if (!std::isnan(last))
                        {
                            double da = a - last;
                            while (da > M_PI)
                                da -= 2 * M_PI;
                            while (da < -M_PI)
                                da += 2 * M_PI;
                            turn += da;
                            swept = std::max(swept, std::fabs(turn));
                        }
                        last = a;
                        ++onCircle;
                    }
                    else
                    {
                        last = NAN; // a new run along the circle starts from here
                        turn = 0;
                        EXPECT_TRUE(radial || after || before)
                            << name << ": off the circle at " << p[0] << ", " << p[1] << " (" << d - r << ")";
                    }
                    if (std::fabs(turn) >= 2 * M_PI - 1e-3) direction = turn < 0 ? -1 : 1;
                }
                EXPECT_GT(onCircle, 100u) << name;
                EXPECT_GE(swept, 2 * M_PI - 1e-3) << name << ": the circle is whole";
                EXPECT_EQ(direction, clockwise ? -1 : 1) << name;
                EXPECT_EQ(path.back(), (Point{cx, 20 * unit, 0})) << name << ": the run went on from X10 Y10";
                EXPECT_EQ(m.B().RunState, RunIdle) << name;
            }
}

// A circle without a radius cuts nothing and stops the run; a refused circle line
// stops it with the interpreter's message.
TEST(GotoMoves, ACircleOfRadiusZeroStopsTheRun)
{
    RunRig m(RunRig::Driver::Simulated, Steps, FastAxes);
    ASSERT_TRUE(m.Load(m.Write("c.tap", "G21 G90 F600\nG0 X10 Y10\nG12 I0\nG1 X30\nM30\n")));
    m.E().CycleStart();
    ASSERT_TRUE(m.RunToEnd());
    EXPECT_EQ(m.E().StatusLine(), "G12 circle of radius 0: no circle cut. ");
    EXPECT_EQ(m.B().Axes[0].Position, 1000) << "nothing after it ran";
}

TEST(GotoMoves, CoolantTogglesSwitchOverEachTime)
{
    ExecMachine m;
    MotionEngine& e = m.E();
    e.ToggleMist();
    e.ToggleFlood();
    EXPECT_TRUE(e.Spindle.Mist);
    EXPECT_TRUE(e.Spindle.Flood);
    e.ToggleMist();
    EXPECT_FALSE(e.Spindle.Mist);
    EXPECT_TRUE(e.Spindle.Flood);
    e.ToggleFlood();
    EXPECT_FALSE(e.Spindle.Flood);
}
