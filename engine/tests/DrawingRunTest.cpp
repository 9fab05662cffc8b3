// The drawing run after loading: how much of the user-interface thread each tick
// takes, and what it leaves in the display list and the extents.
#include "engine/tests/ArcReference.h"
#include "engine/tests/CamProgram.h"
#include "engine/tests/RunRig.h"
#include "engine/DROValues.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace
{
using testing_support::ArcCase;
using testing_support::Box;
using testing_support::RunRig;

std::string StraightLines(int lines)
{
    std::string text = "G21 G90 G1 F600\n";
    for (int i = 1; i < lines; ++i)
        text += "X" + std::to_string(i % 100) + " Y" + std::to_string(i % 7) + "\n";
    return text;
}

// Lines each tick of a drawing run feeds, and the time it took on a manual clock on
// which every line costs perLine nanoseconds.
struct Ticks
{
    std::vector<int> Lines;
    std::vector<int64_t> Spent;
};

Ticks Draw(RunRig& m, const std::string& program, int64_t perLine)
{
    int64_t now = 0;
    int fed = 0;
    m.E().DrawingClock = [&now] { return now; };
    m.E().OnExecuteLine = [&](const std::string&, int32_t)
    {
        now += perLine;
        ++fed;
    };
    Ticks ticks;
    EXPECT_TRUE(m.E().LoadFile(m.Write("p.tap", program)));
    for (int tick = 0; tick < 100000 && m.E().ToolPathRegenerating; ++tick)
    {
        const int before = fed;
        const int64_t started = now;
        m.Tick();
        ticks.Lines.push_back(fed - before);
        ticks.Spent.push_back(now - started);
    }
    EXPECT_EQ(m.E().ToolPathRegenerating, 0);
    EXPECT_EQ(m.E().ToolPathReady, 1);
    m.E().DrawingClock = nullptr;
    m.E().OnExecuteLine = nullptr;
    return ticks;
}

std::vector<DisplayRecord> Records(RunRig& m)
{
    const std::span<const DisplayRecord> records = m.E().Display.Records();
    return {records.begin(), records.end()};
}
} // namespace

// A tick of the drawing run feeds at most 3999 lines, and stops sooner when the lines
// take so long that the next one would overrun the tick's budget: the screens get the
// thread back within the budget whatever the program holds. One line that alone takes
// longer than the budget still goes through, one a tick.
TEST(DrawingRun, EachTickFeedsAtMost3999LinesAndStaysWithinItsBudget)
{
    const int64_t budget = MotionEngine::DrawingTickBudgetNs;
    struct Case
    {
        int64_t PerLine;
        int MinLines; // fed by every tick but the last
    } cases[] = {
        {0, 3999},       {1'000, 3999}, {100'000, budget / 100'000 - 2}, {1'000'000, budget / 1'000'000 - 1},
        {budget * 3, 1},
    };
    const std::string program = StraightLines(10000);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.PerLine);
        RunRig m;
        const Ticks ticks = Draw(m, program, c.PerLine);
        ASSERT_GE(ticks.Lines.size(), 2u);
        int total = 0;
        for (size_t i = 0; i < ticks.Lines.size(); ++i)
        {
            total += ticks.Lines[i];
            EXPECT_LE(ticks.Lines[i], 3999);
            if (c.PerLine <= budget)
            {
                EXPECT_LT(ticks.Spent[i], budget) << "tick " << i;
            }
            if (total < 10000)
            {
                EXPECT_GE(ticks.Lines[i], c.MinLines) << "tick " << i;
            }
        }
        EXPECT_EQ(total, 10000);
    }
}

// However the ticks divide the drawing, the display list is the same, record for
// record, and so are the extents.
TEST(DrawingRun, TheDisplayListDoesNotDependOnHowTheTicksDivideTheRun)
{
    // One machine at a time: each owns the process's working folder while it lives.
    struct Drawn
    {
        std::vector<DisplayRecord> Records;
        double Max[6], Min[6];
        size_t Ticks;
    };
    auto draw = [](int64_t perLine)
    {
        RunRig m;
        Drawn d;
        d.Ticks = Draw(m, testing_support::CamProgram(6000), perLine).Lines.size();
        d.Records = Records(m);
        std::copy(m.E().Job.ExtentsMax, m.E().Job.ExtentsMax + 6, d.Max);
        std::copy(m.E().Job.ExtentsMin, m.E().Job.ExtentsMin + 6, d.Min);
        return d;
    };
    const Drawn whole = draw(0), paced = draw(150'000);
    EXPECT_GT(paced.Ticks, 100u);
    const std::vector<DisplayRecord>& a = whole.Records;
    const std::vector<DisplayRecord>& b = paced.Records;
    ASSERT_GT(a.size(), 5000u);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(std::memcmp(&a[i], &b[i], sizeof a[i]), 0) << "record " << i;
    for (int axis = 0; axis < 6; ++axis)
    {
        EXPECT_EQ(whole.Max[axis], paced.Max[axis]);
        EXPECT_EQ(whole.Min[axis], paced.Min[axis]);
    }
}

// Programs with arcs in all three planes, clockwise and counter-clockwise, in centre
// and radius format, full circles and helices: every move is recorded as it was
// programmed, and the extents reach exactly as far as the path does.
TEST(DrawingRun, ExtentsReachExactlyAsFarAsTheArcsOfAProgram)
{
    const char* programs[] = {
        "G21 G90 G17 G91.1 F600\n"
        "G0 X10 Y0 Z1\n"
        "G1 Z-1\n"
        "G3 X0 Y10 I-10 J0\n"
        "G3 X-10 Y0 R10\n"
        "G2 X0 Y-10 I10 J0\n"
        "G2 X10 Y0 I0 J10 Z-2\n"
        "G3 X10 Y0 I-5 J0\n"
        "G2 X10 Y0 I-5 J0 Z-4\n"
        "#1=3\n"
        "G3 X[10+#1] Y[#1] R[#1]\n"
        "G2 X13.5 Y2.5 I0.25 J-0.25\n"
        "M30\n",
        "G21 G90 G18 G91.1 F600\n"
        "G0 X5 Y2 Z0\n"
        "G2 X-5 Z0 I-5 K0\n"
        "G3 X5 Z0 I5 K0 Y4\n"
        "G2 X5 Z0 I-3 K0\n"
        "G3 X8 Z3 I3 K0\n"
        "M30\n",
        "G21 G90 G19 G91.1 F600\n"
        "G0 X1 Y0 Z4\n"
        "G3 Y-4 Z0 J0 K-4\n"
        "G2 Y0 Z-4 J4 K0 X3\n"
        "G3 Y0 Z-4 J0 K2\n"
        "G2 Y-2 Z-2 R2\n"
        "M30\n",
    };
    for (const char* program : programs)
    {
        SCOPED_TRACE(program);
        RunRig m;
        ASSERT_TRUE(m.Load(m.Write("arcs.tap", program)));
        // The path again from the records: ends, and arcs from the end before them.
        Box exact;
        double at[3] = {0, 0, 0};
        int arcs = 0;
        for (const DisplayRecord& r : Records(m))
        {
            const double end[3] = {r.EndX, r.EndY, r.EndZ};
            if (r.MoveKind == 0)
            {
                ++arcs;
                const ArcCase arc{"",
                                  {at[0], at[1], at[2]},
                                  {end[0], end[1], end[2]},
                                  PoseCart{r.CentreX, r.CentreY, r.CentreZ},
                                  PoseCart{r.Normal[0], r.Normal[1], r.Normal[2]},
                                  static_cast<int>(r.Turn)};
                const Box box = testing_support::ExactExtents(arc);
                exact.Add(box.Max);
                exact.Add(box.Min);
            }
            exact.Add(end);
            std::copy(end, end + 3, at);
        }
        EXPECT_GE(arcs, 4);
        for (int axis = 0; axis < 3; ++axis)
        {
            SCOPED_TRACE(axis);
            EXPECT_NEAR(m.E().Job.ExtentsMax[axis], exact.Max[axis], 1e-9);
            EXPECT_NEAR(m.E().Job.ExtentsMin[axis], exact.Min[axis], 1e-9);
            EXPECT_NEAR(m.E().ProgramExtentsMax[axis], exact.Max[axis], 1e-9);
            EXPECT_NEAR(m.E().ProgramExtentsMin[axis], exact.Min[axis], 1e-9);
        }
    }
}

// A program that switches units has its extents in one unit, the unit of its last move,
// wherever on a line the switch stands (the machine's own switch runs after the line's
// moves are drawn).
TEST(DrawingRun, ExtentsStandInOneUnitAcrossAUnitSwitch)
{
    struct Case
    {
        const char* program;
        double min, max; // Z
    };
    for (const Case c : {Case{"G20 G0 Z-1\nM2\n", -1, -1}, Case{"G20\nG0 Z-1\nM2\n", -1, -1},
                         Case{"G21 G0 Z-10\nG20\nG0 Z-1\nM2\n", -1, -10 / 25.4},
                         Case{"G21 G0 Z-10\nG20 G0 Z-1\nM2\n", -1, -10 / 25.4},
                         Case{"G20 G0 Z-1\nG21\nG0 Z-10\nM2\n", -25.4, -10}})
    {
        SCOPED_TRACE(c.program);
        RunRig m;
        ASSERT_TRUE(m.Load(m.Write("units.tap", c.program)));
        EXPECT_NEAR(m.E().Job.ExtentsMin[2], c.min, 1e-9);
        EXPECT_NEAR(m.E().Job.ExtentsMax[2], c.max, 1e-9);
    }
}

// A unit switch in the middle of a program draws the moves after it from where the program
// stands, in the new unit: the machine standing elsewhere does not move the drawn path.
TEST(DrawingRun, TheMoveAfterAUnitSwitchStartsWhereTheProgramStands)
{
    struct Case
    {
        const char* program;
        double x, z; // the last move's end, in the unit after the switch
    };
    for (const Case c : {Case{"G21 G0 Z-10\nG20\nG0 X0.1\nM2\n", 0.1, -10 / 25.4},
                         Case{"G20 G0 Z-1\nG21\nG0 X5\nM2\n", 5, -25.4},
                         Case{"G21 G0 X3 Z-10\nG20 G91\nG0 X0.1\nM2\n", 3 / 25.4 + 0.1, -10 / 25.4}})
    {
        SCOPED_TRACE(c.program);
        RunRig m;
        ASSERT_TRUE(m.Load(m.Write("switch.tap", c.program)));
        const std::vector<DisplayRecord> records = Records(m);
        ASSERT_FALSE(records.empty());
        EXPECT_NEAR(records.back().EndX, c.x, 1e-9);
        EXPECT_NEAR(records.back().EndZ, c.z, 1e-9);
    }
}

// A CAM post switches the plane on the line of the arc itself (G18 G2 X.. Z.. I.. K..):
// the arc is drawn in the new plane, as the machine cuts it, exactly as when the plane
// stands on a line of its own; the extents and the extent check follow it.
TEST(DrawingRun, AnArcOnTheLineThatSwitchesThePlaneLiesInTheNewPlane)
{
    const char* const programs[] = {
        "G21 G17 G90 G91.1\nG0 X20 Y20 Z-5\nG18 G2 X30 Z-5 I5 K0 F600\nG17 G2 X40 Y20 I5 J0\nM2\n",
        "G21 G17 G90 G91.1\nG0 X20 Y20 Z-5\nG18\nG2 X30 Z-5 I5 K0 F600\nG17\nG2 X40 Y20 I5 J0\nM2\n",
    };
    for (const char* program : programs)
    {
        SCOPED_TRACE(program);
        RunRig m;
        ASSERT_TRUE(m.Load(m.Write("planes.tap", program)));
        std::vector<DisplayRecord> arcs;
        for (const DisplayRecord& r : Records(m))
            if (r.MoveKind == 0) arcs.push_back(r);
        ASSERT_EQ(arcs.size(), 2u);
        const DisplayRecord& xz = arcs[0];
        EXPECT_EQ((std::array{xz.EndX, xz.EndY, xz.EndZ}), (std::array{30.0, 20.0, -5.0}));
        EXPECT_EQ((std::array{xz.CentreX, xz.CentreY, xz.CentreZ}), (std::array{25.0, 20.0, -5.0}));
        EXPECT_EQ((std::array{xz.Normal[0], xz.Normal[1], xz.Normal[2]}), (std::array{0.0, 1.0, 0.0}));
        const DisplayRecord& xy = arcs[1];
        EXPECT_EQ((std::array{xy.EndX, xy.EndY, xy.EndZ}), (std::array{40.0, 20.0, -5.0}));
        EXPECT_EQ((std::array{xy.CentreX, xy.CentreY, xy.CentreZ}), (std::array{35.0, 20.0, -5.0}));
        EXPECT_EQ((std::array{xy.Normal[0], xy.Normal[1], xy.Normal[2]}), (std::array{0.0, 0.0, 1.0}));
        // Y never leaves 20..25: the clockwise XY arc rises to 25, the XZ arc keeps Y.
        EXPECT_NEAR(m.E().Job.ExtentsMin[AxisY], 20.0, 1e-9);
        EXPECT_NEAR(m.E().Job.ExtentsMax[AxisY], 25.0, 1e-9);
        EXPECT_NEAR(m.E().Job.ExtentsMin[AxisZ], -10.0, 1e-9) << "G2 about +Y dips below its ends";
        EXPECT_NEAR(m.E().Job.ExtentsMax[AxisZ], -5.0, 1e-9);

        // Cycle Start's extent check with Y limited to 10 and up.
        MotionEngine& e = m.E();
        m.B().SoftLimitsOn = 1;
        for (int a = 0; a < 3; ++a)
        {
            e.SoftMinUnits[a] = a == AxisY ? 10.0 : -100.0;
            e.SoftMaxUnits[a] = 100.0;
        }
        EXPECT_TRUE(e.CheckProgramExtents()) << e.StatusLine();
        m.B().SoftLimitsOn = 0;
    }
}

// A move on the line of a unit switch (G20 G0 X1) is drawn where the machine goes: with the
// work offsets in the new unit, not the old unit's number.
TEST(DrawingRun, AMoveOnTheLineOfAUnitSwitchCarriesTheOffsetsInTheNewUnit)
{
    for (const char* program : {"G20 G0 X1 Y1\nM2\n", "G20\nG0 X1 Y1\nM2\n"})
    {
        SCOPED_TRACE(program);
        RunRig m;
        ASSERT_TRUE(m.E().ExecuteLine("G21 G10 L2 P1 X18 Y16", 0));
        ASSERT_TRUE(m.RunToEnd());
        ASSERT_NEAR(m.E().Setup.TotalOffset[AxisX], 18.0, 1e-9);
        ASSERT_TRUE(m.Load(m.Write("inch.tap", program)));
        const std::vector<DisplayRecord> records = Records(m);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_NEAR(records[0].EndX, 1.0 + 18.0 / 25.4, 1e-9);
        EXPECT_NEAR(records[0].EndY, 1.0 + 16.0 / 25.4, 1e-9);
        EXPECT_NEAR(m.E().Job.ExtentsMax[AxisX], 1.0 + 18.0 / 25.4, 1e-9);
    }
}

// DRO 211-216, the room the run takes (the extents widened by where the machine stood at
// the load), stand in the program's unit like the extents: a machine at X10 mm that loads
// an inch program going to X1 reads 0.3937 .. 1.
TEST(DrawingRun, TheRoomDrosStandInTheProgramsUnit)
{
    RunRig m;
    ASSERT_TRUE(m.E().ExecuteLine("G21 G90 G0 X10", 0));
    ASSERT_TRUE(m.RunToEnd());
    ASSERT_TRUE(m.Load(m.Write("inch.tap", "G20 G90 G0 X1\nM2\n")));
    DROValues dros(m.E());
    EXPECT_NEAR(dros.GetDROValue(211), 10.0 / 25.4, 1e-9);
    EXPECT_NEAR(dros.GetDROValue(214), 1.0, 1e-9);
}
